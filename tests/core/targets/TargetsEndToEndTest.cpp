/*
 * The document runs here with its real writers, workers and databases, and registrations given to
 * it are followed to five PostgreSQL targets, directly or by way of the SQLite buffer. The fixture
 * creates the targets and writes their settings to a profile before the document opens its
 * databases. The tests then stop, resume or freeze the server and wake the workers themselves, as
 * the view's timer would. A small relay between document and server lets one test freeze the
 * server at a chosen call.
 */
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TargetOpener.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Kind = ReportingDatabase::Kind;

// One table for each writer, in the order of m_targets and of the settings written in Open.
const char* const kBufferTables[] = {"Regs_MDB", "Regs_SQL", "Regs_SQL_2", "Regs_SQL_3",
                                     "Regs_USER"};

// All five targets on one PostgreSQL server, each in a schema of its own, and the document that
// writes to them.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("e2e") + "/Tallyx.conf");
        m_savedWait = g_nDBTransferWait;
        g_nDBTransferWait = 0;
    }
    void TearDown() override
    {
        // The document is cleaned up and destroyed before the targets, so its writers are gone
        // when the databases go. It is still empty when a test skips before creating it.
        if (m_doc)
            m_doc->Cleanup();
        m_doc.reset();
        m_targets = {};
        g_nDBTransferWait = m_savedWait;
        Profile::SetPath(QString());
    }

    // The targets, their settings, and the document with its writers built from them.
    void Open(const QString& server)
    {
        for (auto& target : m_targets) {
            target = std::make_unique<ReportingDatabase>(Kind::Postgres, server);
            ASSERT_TRUE(target->Create());
        }
        // Gives terminal 05 the code X7 between 07:00 and 10:00, which covers the 09:n of every
        // Add. 1899-12-30 is day zero of OLE Automation dates, so the bounds stand for times of
        // day only.
        ASSERT_TRUE(m_targets[0]->Exec(
            "INSERT INTO tblTermAct (TermNo, IDAct, \"From\", \"To\", TransCode) VALUES "
            "('05', 'T2', '1899-12-30 07:00:00', '1899-12-30 10:00:00', 'X7')"));
        // Card 1 alone is seeded, so that ExpectStored can tell the update of a row from the
        // adding of one.
        ASSERT_TRUE(m_targets[0]->Exec("INSERT INTO tblLastReg (CardNo) VALUES (?)", {Card(1)}));

        // The two lists of keys and m_targets are matched by index, so their orders must change
        // together.
        const char* const use[] = {"Access MDB Use", "SQL Server Use", "SQL Server2 Use",
                                   "SQL Server3 Use", "USER Database Use"};
        const char* const text[] = {"Access MDB", "SQL Server", "SQL Server2", "SQL Server3",
                                    "USER Database"};
        for (int i = 0; i < 5; ++i) {
            Profile::WriteInt("Databases", use[i], 1);
            Profile::WriteString("Databases", text[i], m_targets[i]->ConnectionText());
        }
        Profile::WriteInt("Databases", "Access MDB ODBC", 0);
        Profile::WriteInt("Databases", "SQL Server ODBC", 0);
        Profile::WriteString("Databases", "USER Database Parse",
                             "INSERT INTO userregs (card, note) VALUES ('%ri', '%dd.%dm.%dy "
                             "%th:%tm %rt')");
        Profile::WriteInt("Settings", "SpTallyxRegZT7_2", 1);

        m_doc = std::make_unique<C_ZelComm2Doc>(m_ui);
        m_doc->SetLogForTest(std::make_unique<CF_LogMain>());
        ASSERT_TRUE(m_doc->Log()->m_log.Open(TestEnvironment::NewFolder("e2e-log") + "/x.log"));
        m_doc->OpenDatabases();
        // The start-up's first openings, with their boxes, are over before a test stops the server.
        m_doc->Opener()->Wait();
        // State 0 is online; a test that stops the server must start from writers that were
        // connected.
        ASSERT_TRUE(WaitStates(0));
    }

    // Card n: a quote and a semicolon in each, stored as they are.
    static QString Card(int n) { return QStringLiteral("O'Neil;%1").arg(n); }

    // At 09:n on 5 April 2013, terminal 5, action 1 ("T2", "X7" in the desktop's action table).
    void Add(int n)
    {
        // The minute is padded in the input, "09:07" for 7, while the targets below store it in
        // forms of their own.
        C_Registration reg;
        reg.SetFromText(Card(n), "05.04.13", QString::asprintf("09:%02d", n), "1", "5", 2);
        // The tests look into the targets or the buffer right after Add when the server is up or
        // fully stopped, so the registration has to be stored one way or the other by the time
        // this returns.
        m_doc->AddRegistration(reg, 0, true, true);
    }

    // Every worker must be in the state at the same poll; one that does not exist yet counts as
    // not ready, so the wait goes on.
    bool WaitStates(int state, int ms = 30000)
    {
        return TestEnvironment::WaitFor(
            [&] {
                for (C_ZelComm2Thread* worker : m_doc->Workers())
                    if (!worker || worker->AccessState(C_ZelComm2Thread::ReadOnly) != state)
                        return false;
                return true;
            },
            ms);
    }

    static int BufferRows(const char* table)
    {
        DbConnection db;
        QSqlQuery rows;
        // A failure gives -1, which matches none of the expected counts, so it cannot be taken for
        // a drained buffer.
        if (!db.Open(CDB_Buffer::ConnectionText()) ||
            !db.Select(QStringLiteral("SELECT count(*) FROM %1").arg(table), {}, rows) ||
            !rows.next())
            return -1;
        return rows.value(0).toInt();
    }

    // What each target holds after registrations from..to.
    void ExpectStored(int from, int to)
    {
        // The same registration looks different in each kind of target. For card 7 the desktop
        // holds 2013-04-05 09:07:00, the procedures get 4/5/2013 9:7 without padding, and the user
        // database has 05.04.2013 09:07 05.
        QStringList regs, calls, callsAll, user;
        for (int n = from; n <= to; ++n) {
            // The chained arg calls rely on the card holding no percent sign; a "%2" inside it
            // would be replaced by the minute.
            regs << QStringLiteral("%1|2013-04-05 00:00:00|2013-04-05 09:%2:00|X7|05")
                        .arg(Card(n))
                        .arg(n, 2, 10, QChar('0'));
            const QString args =
                QStringLiteral("|%1|4/5/2013|4/5/2013 9:%2|999|05|1").arg(Card(n)).arg(n);
            calls << "spTallyxReg" + args;
            callsAll << "spTallyxReg_all" + args;
            user << QStringLiteral("%1|05.04.2013 09:%2 05").arg(Card(n)).arg(n, 2, 10, QChar('0'));
        }
        EXPECT_EQ(m_targets[0]->Regs(), regs);
        // Only card 1 has a row, and only its own registration changes it.
        EXPECT_EQ(m_targets[0]->LastRegs(),
                  QStringList({Card(1) + "|2013-04-05 00:00:00|2013-04-05 09:01:00|X7"}));
        // Whole lists are compared, so a call that is missing, repeated or out of order fails.
        EXPECT_EQ(m_targets[1]->Calls(), calls);
        EXPECT_EQ(m_targets[2]->Calls(), calls);
        EXPECT_EQ(m_targets[3]->Calls(), callsAll);
        EXPECT_EQ(m_targets[4]->UserRegs(), user);
    }

    FakeAppUi m_ui;
    MessageBoxRecorder m_boxes;
    std::array<std::unique_ptr<ReportingDatabase>, 5> m_targets;
    // Declared after m_ui, which it is built with, so it is destroyed first even without TearDown.
    std::unique_ptr<C_ZelComm2Doc> m_doc;
    int m_savedWait = 10;
};

TEST_F(EndToEndTest, RegistrationFromTheIntakeReachesEveryTarget)
{
    if (!ReportingDatabase::Available(Kind::Postgres))
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    // A failed ASSERT inside Open leaves only Open; this wrapper makes it end the test as well.
    ASSERT_NO_FATAL_FAILURE(Open(TestEnvironment::PostgresConnectionText()));
    Add(1);
    ExpectStored(1, 1);
    // Empty buffers show that the rows went straight to the targets.
    for (const char* table : kBufferTables)
        EXPECT_EQ(BufferRows(table), 0) << table;
    EXPECT_EQ(m_doc->List().rowCount(), 1);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
}

TEST_F(EndToEndTest, StoppedServerSendsRegistrationsToTheBufferAndTheWorkersMoveThemAcross)
{
    if (!ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL server programs or no scripts/pg-cluster";
    // This test needs a server of its own, since it stops it for everyone connected.
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    ASSERT_NO_FATAL_FAILURE(Open(cluster.ConnectionText()));
    // One registration while online proves that the writers had working connections before the
    // server went away.
    Add(1);
    for (const char* table : kBufferTables)
        EXPECT_EQ(BufferRows(table), 0) << table;

    // The intake goes on while the server is down; every writer buffers.
    ASSERT_TRUE(cluster.Stop());
    // Cards 2 to 6 make the five rows expected in each buffer table.
    for (int n = 2; n <= 6; ++n)
        Add(n);
    EXPECT_EQ(m_doc->List().rowCount(), 6);
    // Losing the databases must not make the document ask the program to quit.
    EXPECT_FALSE(m_ui.calls.contains("PostQuit"));
    for (const char* table : kBufferTables)
        EXPECT_EQ(BufferRows(table), 5) << table;
    EXPECT_TRUE(WaitStates(1, 10000));

    // Woken while the server is still down, the workers stay offline and keep every row.
    for (C_ZelComm2Thread* worker : m_doc->Workers())
        worker->Wake();
    // A condition that never holds turns WaitFor into a pause, here half a second for the woken
    // workers to try the server and fail.
    TestEnvironment::WaitFor([] { return false; }, 500);
    EXPECT_TRUE(WaitStates(1, 10000));
    for (const char* table : kBufferTables)
        EXPECT_EQ(BufferRows(table), 5) << table;

    // Back: the next wake-ups (the view's timer) move the rows across, in order, each once.
    ASSERT_TRUE(cluster.Resume());
    const bool drained = TestEnvironment::WaitFor(
        [&] {
            // Only workers that are offline are woken, again on each round, because a wake-up may
            // come before the server takes connections.
            for (C_ZelComm2Thread* worker : m_doc->Workers())
                if (worker->AccessState(C_ZelComm2Thread::ReadOnly) == 1)
                    worker->Wake();
            TestEnvironment::WaitFor([] { return false; }, 100);
            for (const char* table : kBufferTables)
                if (BufferRows(table) != 0)
                    return false;
            return true;
        },
        60000);
    ASSERT_TRUE(drained);
    // The tables can be empty shortly before the workers report online, and card 7 has to find
    // them online to go straight to the targets.
    ASSERT_TRUE(WaitStates(0));

    // Online again: straight to the targets, the writers opening new connections.
    Add(7);
    for (const char* table : kBufferTables)
        EXPECT_EQ(BufferRows(table), 0) << table;
    // The order must hold across both paths: card 1 direct, 2 to 6 through the buffer, 7 direct
    // again.
    ExpectStored(1, 7);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
}

// Passes loopback connections on to a server's port, both ways. The first time a client sends
// bytes holding `marker`, `freeze` runs before they go on: the server stops at a chosen call.
class FreezingRelay
{
public:
    // Listens on a free loopback port chosen by the system, which is what port 0 asks for, and
    // reads the number back with getsockname. If a step fails, m_port stays 0 and no thread
    // starts, so the user must check Port() first.
    FreezingRelay(int serverPort, QByteArray marker, std::function<void()> freeze)
        : m_serverPort(serverPort), m_marker(std::move(marker)), m_freeze(std::move(freeze))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { Accept(); });
    }
    // The order matters. The flag stops the pumps within one poll, and the shutdown wakes the
    // blocked accept. The accepting thread is joined before m_pumps is walked, because it may
    // still add to it. The listening socket is closed last, when no thread can use its descriptor.
    ~FreezingRelay()
    {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_accepting.joinable())
            m_accepting.join();
        for (std::thread& pump : m_pumps)
            pump.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    FreezingRelay(const FreezingRelay&) = delete;
    FreezingRelay& operator=(const FreezingRelay&) = delete;

    int Port() const { return m_port; }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Opens one server connection for each client and gives the pair to a new pump. A server that
    // cannot be reached costs only that client its connection; the loop goes on until accept
    // fails, as it does after the destructor's shutdown.
    void Accept()
    {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = Loopback(m_serverPort);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            m_pumps.emplace_back([this, client, server] { Pump(client, server); });
        }
    }

    // One thread carries both directions of a connection and owns both descriptors. An end or
    // error on either side leaves the loop and closes both.
    void Pump(int client, int server)
    {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        while (!m_stop) {
            // The 100 ms limit lets the loop see m_stop even when neither side sends.
            if (::poll(fds, 2, 100) <= 0)
                continue;
            // Anything reported for the client is taken first; if the server is ready too, the
            // next round serves it. A hang-up also counts, and the read then returns zero or less
            // and ends the loop.
            const int from = (fds[0].revents != 0) ? 0 : 1;
            const ssize_t got = ::read(fds[from].fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            // The marker is looked for in the client's bytes only, in each read by itself. The
            // exchange lets a single pump run the freeze, however many connections carry the
            // marker. It comes before the write, so the server is already stopped when the bytes
            // reach its socket.
            if (from == 0 && QByteArray(buffer, int(got)).contains(m_marker) &&
                !m_frozen.exchange(true))
                m_freeze();
            if (::write(fds[1 - from].fd, buffer, std::size_t(got)) != got)
                break;
        }
        ::close(client);
        ::close(server);
    }

    int m_serverPort;
    QByteArray m_marker;
    std::function<void()> m_freeze;
    // -1 means no socket, which the destructor tests before the shutdown and the close.
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_frozen{false};
    std::thread m_accepting;
    // Made and joined by the accepting thread and the destructor, after it.
    std::vector<std::thread> m_pumps;
};

// The server stops answering while the start-up's check lists its procedures, right after its
// login: the check is cut at the query time-out, the opening reports the target down without a
// second wait, the registration waits in the buffer, and the target comes back once the server
// goes on.
TEST_F(EndToEndTest, ServerHungDuringTheProcedureCheckLeavesTheTargetDownNotTheOpenerHeld)
{
    if (!ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL server programs or no scripts/pg-cluster";
    constexpr int kTimeoutSeconds = 3;
    constexpr int kMarginMs = 8000;
    // The longest time one cut check may take: 3 seconds of time-out and 8 of allowance make 11000
    // ms, plus the connection's own margin.
    const int cutMs = (kTimeoutSeconds + DbConnection::kCutMarginSeconds) * 1000 + kMarginMs;
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    // Both time-outs hold for all connections of the process, so they are kept here and put back
    // at the end.
    const int savedQuery = DbConnection::QueryTimeoutSeconds();
    const int savedLogin = DbConnection::LoginTimeoutSeconds();
    DbConnection::SetQueryTimeoutSeconds(kTimeoutSeconds);
    DbConnection::SetLoginTimeoutSeconds(kTimeoutSeconds);
    // Runs on every way out from here, a failed ASSERT included, and before the cluster is
    // destroyed, because a process under SIGSTOP does nothing until SIGCONT arrives.
    const auto restore = qScopeGuard([&] {
        cluster.Signal(SIGCONT);
        DbConnection::SetQueryTimeoutSeconds(savedQuery);
        DbConnection::SetLoginTimeoutSeconds(savedLogin);
    });
    // Connects to the server directly, so that creating the target and reading its calls do not
    // pass through the relay and cannot set off the freeze.
    ReportingDatabase target(Kind::Postgres, cluster.ConnectionText());
    ASSERT_TRUE(target.Create());
    const QRegularExpression port("Port=(\\d+);");
    const int serverPort = port.match(cluster.ConnectionText()).captured(1).toInt();
    // The listing of procedures is the one call that names their table.
    FreezingRelay relay(serverPort, "pg_proc", [&] { cluster.Signal(SIGSTOP); });
    ASSERT_NE(relay.Port(), 0);
    Profile::WriteInt("Databases", "SQL Server Use", 1);
    Profile::WriteInt("Databases", "SQL Server ODBC", 0);
    // Only the document's setting gets the relay's port; the rest of the connection text stays the
    // same.
    Profile::WriteString(
        "Databases", "SQL Server",
        target.ConnectionText().replace(port, QStringLiteral("Port=%1;").arg(relay.Port())));

    // Started before the document exists, so the measured time covers the whole opening.
    QElapsedTimer timer;
    timer.start();
    m_doc = std::make_unique<C_ZelComm2Doc>(m_ui);
    m_doc->OpenDatabases();
    const QString down = "ERROR: Can't open database !";
    // The box and the writer's description are both awaited, since one may show before the other.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return !m_boxes.Texts().isEmpty() && m_doc->Writer(1)->Description() == down; },
        cutMs));
    EXPECT_TRUE(m_boxes.Texts().join('\n').contains("did not answer"))
        << m_boxes.Texts().join('\n').toStdString();
    // No second opening waits for the hung server.
    m_doc->Opener()->Wait();
    // Measured after the opener has finished, so a second wait for the frozen server would add its
    // own time-out to the total.
    EXPECT_LT(timer.elapsed(), cutMs);
    EXPECT_EQ(m_boxes.Texts().size(), 1) << m_boxes.Texts().join('\n').toStdString();

    // The server is still frozen here, so the registration can only go to the buffer, and it may
    // take a while to get there.
    Add(1);
    EXPECT_TRUE(TestEnvironment::WaitFor([] { return BufferRows("Regs_SQL") == 1; }, 30000));

    ASSERT_TRUE(cluster.Signal(SIGCONT));
    const bool drained = TestEnvironment::WaitFor(
        [&] {
            // Index 1 is the "SQL Server" target, the one switched on in this test.
            m_doc->Workers()[1]->Wake();
            TestEnvironment::WaitFor([] { return false; }, 100);
            // An empty table is not enough: the worker must also be online again.
            return BufferRows("Regs_SQL") == 0 &&
                   m_doc->Workers()[1]->AccessState(C_ZelComm2Thread::ReadOnly) == 0;
        },
        60000);
    ASSERT_TRUE(drained);
    // Exactly one call shows that the buffered row was neither lost nor sent twice.
    EXPECT_EQ(target.Calls().size(), 1) << target.Calls().join('\n').toStdString();
}

} // namespace
