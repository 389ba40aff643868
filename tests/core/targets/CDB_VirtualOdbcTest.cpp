#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// A target in a throwaway PostgreSQL cluster (scripts/pg-cluster), reached through unixODBC and
// the PostgreSQL driver.
class PostgresTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString source = qEnvironmentVariable("TALLYX_SOURCE_DIR");
        if (source.isEmpty())
            GTEST_SKIP() << "TALLYX_SOURCE_DIR is not set";
        m_script = source + "/scripts/pg-cluster";
        // Below /tmp: when run as root the server runs as another user, who must reach it.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tallyx-pg-XXXXXX");
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
        m_cluster = m_dir->path() + "/cluster";
        const QString out = Cluster("start");
        const QRegularExpressionMatch port = QRegularExpression("TALLYX_PG_PORT=(\\d+)").match(out);
        if (!port.hasMatch())
            GTEST_SKIP() << "no PostgreSQL cluster: " << out.toStdString();
        m_connection = TestEnvironment::PostgresConnectionText(port.captured(1).toInt());
        m_bufferFile = TestEnvironment::NewFolder("pg") + "/Buffer2012.db";
        DbConnection db;
        ASSERT_TRUE(db.Open(m_connection)) << db.LastError().description.toStdString();
        ASSERT_TRUE(db.Exec("CREATE TABLE regs (seq SERIAL PRIMARY KEY, "
                            "card TEXT CHECK (card <> 'REFUSED'), day INTEGER, month INTEGER, "
                            "year INTEGER, hour INTEGER, minute INTEGER, second INTEGER, "
                            "action INTEGER, actionTran TEXT, termNo INTEGER, comPort INTEGER)"))
            << db.LastError().description.toStdString();
        m_savedWait = g_nDBTransferWait;
        g_nDBTransferWait = 0;
        m_savedTimeout = DbConnection::QueryTimeoutSeconds();
    }

    void TearDown() override
    {
        m_writer.reset();
        if (m_dir) {
            Signal(SIGCONT);
            Cluster("remove");
        }
        g_nDBTransferWait = m_savedWait;
        DbConnection::SetQueryTimeoutSeconds(m_savedTimeout);
    }

    // The writer on the server with its buffer and worker, once the worker is online; null when
    // it does not get there.
    C_ZelComm2Thread* StartWriter()
    {
        m_writer = std::make_unique<SqliteTestTarget>();
        m_writer->m_pBuffer->m_strTable = "[Regs_SQL]";
        m_writer->Open(m_connection, false);
        if (!m_writer->m_pBuffer->Open("Provider=SQLite;Data Source=" + m_bufferFile))
            return nullptr;
        m_writer->SetLogHook([this](const QString& line) {
            QMutexLocker lock(&m_logLock);
            m_log << line;
        });
        C_ZelComm2Thread* worker = m_writer->StartWorker("SQL Server");
        return TestEnvironment::WaitFor(
                   [&] {
                       return worker->AccessState(C_ZelComm2Thread::ReadOnly) ==
                              C_ZelComm2Thread::Online;
                   },
                   30000)
                   ? worker
                   : nullptr;
    }

    // Stops (SIGSTOP) or continues (SIGCONT) the cluster's server processes: a hung host.
    bool Signal(int signal) { return ThrowawayCluster::SignalServer(m_cluster, signal); }

    // Lets the stopped server go on; the cards the target holds once the worker has moved at
    // least `rows` there and is online again (empty when it did not).
    QStringList ResumeAndDrain(C_ZelComm2Thread* worker, int rows)
    {
        if (!Signal(SIGCONT) || !TestEnvironment::WaitFor(
                                    [&] {
                                        worker->Wake();
                                        return SqliteTestTarget::ReadAllFrom(m_connection).size() >=
                                                   rows &&
                                               worker->AccessState(C_ZelComm2Thread::ReadOnly) == 0;
                                    },
                                    60000))
            return {};
        QStringList cards;
        for (const auto& row : SqliteTestTarget::ReadAllFrom(m_connection))
            cards << row.card;
        return cards;
    }

    QStringList Log()
    {
        QMutexLocker lock(&m_logLock);
        return m_log;
    }

    QString Cluster(const char* command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_script, {command, m_cluster});
        if (!p.waitForFinished(120000))
            return "pg-cluster did not finish";
        return QString::fromUtf8(p.readAll());
    }

    QString m_script;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cluster;
    QString m_connection;
    QString m_bufferFile;
    std::unique_ptr<SqliteTestTarget> m_writer;
    int m_savedWait = 10;
    int m_savedTimeout = DbConnection::kQueryTimeoutSeconds;
    QMutex m_logLock;
    QStringList m_log;
};

// Cards with a quote in them: O'0001 for n = 1 and so on.
C_Registration Quoted(int n)
{
    C_Registration reg = AprilRegistration(QStringLiteral("O'%1").arg(n, 4, 10, QChar('0')));
    reg.m_nSecond = std::uint8_t(n % 60);
    return reg;
}

} // namespace

TEST_F(PostgresTargetTest, ConnectionDescribesItselfAndReportsTheServersErrors)
{
    DbConnection db;
    ASSERT_TRUE(db.Open(m_connection));
    EXPECT_EQ(db.DefaultDatabase(), "tallyx");
    EXPECT_FALSE(db.Exec("INSERT INTO missing VALUES (?)", {1}));
    EXPECT_EQ(db.LastError().source, "QODBC");
    EXPECT_TRUE(db.LastError().description.contains("relation \"missing\" does not exist"))
        << db.LastError().description.toStdString();
    // The driver's native code, then Qt's text for what failed.
    EXPECT_TRUE(db.LastError().codeMeaning.endsWith(" QODBC: Unable to execute statement"))
        << db.LastError().codeMeaning.toStdString();
}

TEST_F(PostgresTargetTest, StoppedServerTakesRegistrationsIntoTheBufferUntilItIsBack)
{
    C_ZelComm2Thread* worker = StartWriter();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->TwinDescription(), " - tallyx");

    C_Registration first = Quoted(1);
    ASSERT_TRUE(m_writer->Write(first));
    Cluster("stop");
    for (int n = 2; n <= 6; ++n) {
        C_Registration reg = Quoted(n);
        ASSERT_TRUE(m_writer->Write(reg));
    }
    EXPECT_EQ(worker->AccessState(C_ZelComm2Thread::ReadOnly), C_ZelComm2Thread::Offline);

    Cluster("start");
    worker->Wake();
    QStringList cards;
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            cards.clear();
            for (const auto& row : SqliteTestTarget::ReadAllFrom(m_connection))
                cards << row.card;
            return cards.size() >= 6 &&
                   worker->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online;
        },
        30000));
    QStringList expected;
    for (int n = 1; n <= 6; ++n)
        expected << Quoted(n).m_strCard;
    EXPECT_EQ(cards, expected);
}

TEST_F(PostgresTargetTest, LockedTargetTimesOutIntoTheBufferAndDoesNotHoldUpTheWorkersEnd)
{
    constexpr int kTimeoutSeconds = 2;
    constexpr int kMarginMs = 8000;
    DbConnection::SetQueryTimeoutSeconds(kTimeoutSeconds);
    C_ZelComm2Thread* worker = StartWriter();
    ASSERT_NE(worker, nullptr);

    // A report holds the table and does not let go.
    DbConnection holder;
    ASSERT_TRUE(holder.Open(m_connection));
    ASSERT_TRUE(holder.Begin());
    ASSERT_TRUE(holder.Exec("LOCK TABLE regs IN ACCESS EXCLUSIVE MODE"));

    QElapsedTimer timer;
    timer.start();
    C_Registration reg = Quoted(1);
    EXPECT_TRUE(m_writer->Write(reg));
    EXPECT_LT(timer.elapsed(), kTimeoutSeconds * 1000 + kMarginMs);
    EXPECT_EQ(worker->AccessState(C_ZelComm2Thread::ReadOnly), C_ZelComm2Thread::Offline)
        << "the next registrations go to the buffer at once";

    // The worker meets the same lock; deleting the writer does not wait for the lock.
    worker->Wake();
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            QSqlQuery rows;
            return holder.Select("SELECT count(*) FROM pg_locks WHERE NOT granted", {}, rows) &&
                   rows.next() && rows.value(0).toInt() > 0;
        },
        15000));
    timer.restart();
    m_writer.reset();
    EXPECT_LT(timer.elapsed(), kTimeoutSeconds * 1000 + kMarginMs);
    holder.Rollback();

    DbConnection buffer;
    ASSERT_TRUE(buffer.Open("Provider=SQLite;Data Source=" + m_bufferFile));
    QSqlQuery rows;
    ASSERT_TRUE(buffer.Select("SELECT iButton FROM [Regs_SQL]", {}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), Quoted(1).m_strCard) << "kept for the next transfer";
    EXPECT_FALSE(rows.next());
}

TEST_F(PostgresTargetTest, HungServerHoldsNoThreadPastTheTimeOutAndEveryRegistrationArrives)
{
    constexpr int kTimeoutSeconds = 2;
    constexpr int kMarginMs = 6000;
    DbConnection::SetQueryTimeoutSeconds(kTimeoutSeconds);
    C_ZelComm2Thread* worker = StartWriter();
    ASSERT_NE(worker, nullptr);
    const auto restore = qScopeGuard([&] { Signal(SIGCONT); });

    for (int n = 1; n <= 3; ++n) {
        C_Registration reg = Quoted(n);
        ASSERT_TRUE(m_writer->Write(reg));
    }
    // The server stops answering mid-stream, as a hung host or a pulled cable does.
    ASSERT_TRUE(Signal(SIGSTOP));
    for (int n = 4; n <= 8; ++n) {
        QElapsedTimer timer;
        timer.start();
        C_Registration reg = Quoted(n);
        ASSERT_TRUE(m_writer->Write(reg));
        // The one that meets the hang waits for the time-out; the others go to the buffer at once.
        EXPECT_LT(timer.elapsed(),
                  n == 4 ? (kTimeoutSeconds + DbConnection::kCutMarginSeconds) * 1000 + kMarginMs
                         : 1000)
            << n;
    }
    EXPECT_EQ(worker->AccessState(C_ZelComm2Thread::ReadOnly), 1);

    const QStringList cards = ResumeAndDrain(worker, 8);
    ASSERT_FALSE(cards.isEmpty());
    QStringList firstSeen, doubled;
    for (const QString& card : cards)
        (firstSeen.contains(card) ? doubled : firstSeen) << card;
    firstSeen.sort();
    QStringList expected;
    for (int n = 1; n <= 8; ++n)
        expected << Quoted(n).m_strCard;
    EXPECT_EQ(firstSeen, expected);
    // The statement cut off on its way may have been carried out when the server went on: only
    // that one may come twice, and the log says so.
    EXPECT_LE(doubled.size(), 1);
    for (const QString& card : doubled)
        EXPECT_EQ(Log().filter("written again").filter(card).size(), 1) << card.toStdString();
}

// A block meets the hang once: one time-out, then the whole block is buffered, and every
// registration of it arrives once the server goes on.
TEST_F(PostgresTargetTest, BlockMeetingAHungServerWaitsOnceAndEveryRegistrationArrives)
{
    constexpr int kTimeoutSeconds = 2;
    constexpr int kMarginMs = 6000;
    DbConnection::SetQueryTimeoutSeconds(kTimeoutSeconds);
    C_ZelComm2Thread* worker = StartWriter();
    ASSERT_NE(worker, nullptr);
    const auto restore = qScopeGuard([&] { Signal(SIGCONT); });
    C_Registration first = Numbered(1);
    ASSERT_TRUE(m_writer->Write(first));

    ASSERT_TRUE(Signal(SIGSTOP));
    std::vector<C_Registration> regs;
    for (int n = 2; n <= 6; ++n)
        regs.push_back(Numbered(n));
    std::vector<C_Registration*> block;
    for (C_Registration& reg : regs)
        block.push_back(&reg);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(m_writer->WriteBlock(block), std::vector<bool>(5, true));
    EXPECT_LT(timer.elapsed(),
              (kTimeoutSeconds + DbConnection::kCutMarginSeconds) * 1000 + kMarginMs);
    EXPECT_EQ(worker->AccessState(C_ZelComm2Thread::ReadOnly), 1);

    QStringList cards = ResumeAndDrain(worker, 6);
    // Stopped before the block began: nothing of it was committed there, so nothing comes twice.
    cards.sort();
    QStringList expected;
    for (int n = 1; n <= 6; ++n)
        expected << Numbered(n).m_strCard;
    EXPECT_EQ(cards, expected);
}

// The catalog listings meet a server that stopped answering right after the login as a
// statement does: cut at the query time-out, the connection closed, and the next one lists again
// once the server goes on.
TEST_F(PostgresTargetTest, ListingsOfAHungServerEndAtTheQueryTimeOut)
{
    constexpr int kTimeoutSeconds = 1;
    constexpr int kMarginMs = 6000;
    DbConnection::SetQueryTimeoutSeconds(kTimeoutSeconds);
    const auto restore = qScopeGuard([&] { Signal(SIGCONT); });
    struct Case
    {
        const char* name;
        std::function<bool(DbConnection&, QStringList&)> list;
        QString expected; // a name the listing holds once the server answers again
    };
    const Case cases[] = {
        {"procedures",
         [](DbConnection& db, QStringList& names) { return db.ProcedureNames(names); },
         "sptallyxreg"},
        {"tables", [](DbConnection& db, QStringList& names) { return db.TableNames(names); },
         "regs"},
        {"tables without views",
         [](DbConnection& db, QStringList& names) {
             return db.TableNames(names, DbConnection::Views::Without);
         },
         "regs"},
        {"columns",
         [](DbConnection& db, QStringList& names) { return db.ColumnNames("regs", names); },
         "card"},
    };
    {
        DbConnection db;
        ASSERT_TRUE(db.Open(m_connection));
        ASSERT_TRUE(db.Exec("CREATE FUNCTION spTallyxReg() RETURNS void LANGUAGE sql AS "
                            "$$ SELECT 1 $$"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbConnection db;
        ASSERT_TRUE(db.Open(m_connection));
        ASSERT_TRUE(Signal(SIGSTOP));
        QElapsedTimer timer;
        timer.start();
        QStringList names{"left over"};
        EXPECT_FALSE(c.list(db, names));
        EXPECT_LT(timer.elapsed(),
                  (kTimeoutSeconds + DbConnection::kCutMarginSeconds) * 1000 + kMarginMs);
        EXPECT_TRUE(db.LastCallCut());
        EXPECT_FALSE(db.IsOpen());
        EXPECT_TRUE(names.isEmpty());
        EXPECT_TRUE(db.LastError().description.contains("did not answer"))
            << db.LastError().description.toStdString();

        ASSERT_TRUE(Signal(SIGCONT));
        ASSERT_TRUE(db.Open(m_connection)) << db.LastError().description.toStdString();
        EXPECT_TRUE(c.list(db, names)) << db.LastError().description.toStdString();
        EXPECT_FALSE(db.LastCallCut());
        EXPECT_TRUE(names.contains(c.expected)) << names.join(' ').toStdString();
    }
}

TEST_F(PostgresTargetTest, ExitWhileTheServerIsHungEndsWithinItsBoundAndKeepsTheBuffer)
{
    DbConnection::SetQueryTimeoutSeconds(20);
    const int savedInterval = g_nDBCheckInterval;
    g_nDBCheckInterval = 1;
    const auto restore = qScopeGuard([&] {
        g_nDBCheckInterval = savedInterval;
        Signal(SIGCONT);
    });
    C_ZelComm2Thread* worker = StartWriter();
    ASSERT_NE(worker, nullptr);
    // Buffered rows, and a worker that meets the hung server in its pass.
    worker->AccessState(C_ZelComm2Thread::Offline);
    for (int n = 1; n <= 3; ++n) {
        C_Registration reg = Quoted(n);
        ASSERT_TRUE(m_writer->Write(reg));
    }
    ASSERT_TRUE(Signal(SIGSTOP));
    worker->Wake();
    QThread::msleep(500);

    QElapsedTimer timer;
    timer.start();
    m_writer.reset();
    EXPECT_LT(timer.elapsed(), (g_nDBCheckInterval + g_nDBTransferWait + 1) * 1000 + 2000);

    ASSERT_TRUE(Signal(SIGCONT));
    // Nothing lost: each row is in the buffer or in the target, none in both unannounced.
    DbConnection buffer;
    ASSERT_TRUE(buffer.Open("Provider=SQLite;Data Source=" + m_bufferFile));
    QSqlQuery rows;
    ASSERT_TRUE(buffer.Select("SELECT iButton FROM [Regs_SQL]", {}, rows));
    QStringList cards;
    while (rows.next())
        cards << rows.value(0).toString();
    rows = QSqlQuery();
    for (const auto& row : SqliteTestTarget::ReadAllFrom(m_connection))
        if (!cards.contains(row.card))
            cards << row.card;
    cards.sort();
    EXPECT_EQ(cards, QStringList({Quoted(1).m_strCard, Quoted(2).m_strCard, Quoted(3).m_strCard}));
}

namespace {

// Two online writers on two databases of the cluster: "tallyx" (its table refuses "REFUSED") and
// "tallyx2" (takes every card).
class TwoTargetsTest : public PostgresTargetTest
{
protected:
    void SetUp() override
    {
        PostgresTargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_second = QString(m_connection).replace("Database=tallyx;", "Database=tallyx2;");
        {
            DbConnection db;
            ASSERT_TRUE(db.Open(m_connection));
            ASSERT_TRUE(db.Exec("CREATE DATABASE tallyx2"))
                << db.LastError().description.toStdString();
        }
        DbConnection db;
        ASSERT_TRUE(db.Open(m_second));
        ASSERT_TRUE(db.Exec("CREATE TABLE regs (seq SERIAL PRIMARY KEY, card TEXT, day INTEGER, "
                            "month INTEGER, year INTEGER, hour INTEGER, minute INTEGER, "
                            "second INTEGER, action INTEGER, actionTran TEXT, termNo INTEGER, "
                            "comPort INTEGER)"));
    }

    void TearDown() override
    {
        m_writers.clear();
        PostgresTargetTest::TearDown();
    }

    // An online writer on `connection`, buffered in table `table`; null when it does not get
    // online.
    SqliteTestTarget* StartTarget(const QString& connection, const QString& table)
    {
        auto writer = std::make_unique<SqliteTestTarget>();
        writer->m_pBuffer->m_strTable = table;
        writer->Open(connection, false);
        if (!writer->m_pBuffer->Open("Provider=SQLite;Data Source=" + m_bufferFile))
            return nullptr;
        C_ZelComm2Thread* worker = writer->StartWorker("SQL Server");
        if (!TestEnvironment::WaitFor(
                [&] {
                    return worker->AccessState(C_ZelComm2Thread::ReadOnly) ==
                           C_ZelComm2Thread::Online;
                },
                30000))
            return nullptr;
        m_writers.push_back(std::move(writer));
        return m_writers.back().get();
    }

    // As the feeds store a block: each writer's WriteBlock on a copy of its own.
    std::vector<std::vector<bool>> Store(const std::vector<C_Registration>& regs)
    {
        std::vector<std::vector<bool>> taken;
        for (const auto& writer : m_writers) {
            std::vector<C_Registration> copies = regs;
            std::vector<C_Registration*> block;
            for (C_Registration& reg : copies)
                block.push_back(&reg);
            taken.push_back(writer->WriteBlock(block));
        }
        return taken;
    }

    static QStringList Cards(const QString& connection)
    {
        QStringList cards;
        for (const auto& row : SqliteTestTarget::ReadAllFrom(connection))
            cards << row.card;
        cards.sort();
        return cards;
    }

    QStringList BufferedCards(const QString& table)
    {
        DbConnection db;
        QStringList cards;
        QSqlQuery rows;
        if (db.Open("Provider=SQLite;Data Source=" + m_bufferFile) &&
            db.Select(QStringLiteral("SELECT * FROM %1").arg(table), {}, rows))
            while (rows.next()) {
                C_Registration reg;
                if (m_writers.front()->m_pBuffer->ReadReg(reg, rows, false))
                    cards << reg.m_strCard;
            }
        cards.sort();
        return cards;
    }

    QString m_second;
    std::vector<std::unique_ptr<SqliteTestTarget>> m_writers;
};

} // namespace

// The first target refuses the block while the second takes it: the first stores each
// registration on its own road (the refused one, and those after it, buffered), and each
// registration is in each target or its buffer exactly once.
TEST_F(TwoTargetsTest, ATargetRefusingTheBlockLeavesTheOtherWhole)
{
    ASSERT_NE(StartTarget(m_connection, "[Regs_SQL]"), nullptr);
    ASSERT_NE(StartTarget(m_second, "[Regs_SQL_2]"), nullptr);
    std::vector<C_Registration> regs = {Numbered(1), Numbered(2), Numbered(3), Numbered(4)};
    regs[2].m_strCard = "REFUSED";
    QStringList all;
    for (const C_Registration& reg : regs)
        all << reg.m_strCard;
    all.sort();
    EXPECT_EQ(Store(regs), std::vector<std::vector<bool>>(2, std::vector<bool>(4, true)));
    const QStringList first = Cards(m_connection);
    EXPECT_TRUE(first.contains(Numbered(1).m_strCard) && first.contains(Numbered(2).m_strCard))
        << first.join(' ').toStdString();
    EXPECT_FALSE(first.contains("REFUSED"));
    QStringList firstAll = first + BufferedCards("[Regs_SQL]");
    firstAll.sort();
    EXPECT_EQ(firstAll, all);
    EXPECT_EQ(Cards(m_second), all);
    EXPECT_TRUE(BufferedCards("[Regs_SQL_2]").isEmpty());
}
