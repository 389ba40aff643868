// kill -9 of the real program while a reporting server had stopped answering, with some 10,000
// registrations in its journal: the next start answers at once, writes each only to the targets
// that lacked it, and announces as possible doubles only the rows whose write was under way.
#include "platform/DbConnection.h"
#include "tests/app/ProgramHome.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/StationPeer.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTcpSocket>

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kPushes = 10000;
constexpr int kPushers = 8;

QByteArray Card(int n)
{
    return QByteArray::number(0xB0000000 + n, 16).toUpper();
}

// The cards of the rows a run left held but not yet handed to the writers.
QByteArray HeldCard(int n)
{
    return QByteArray::number(0xC0000000 + n, 16).toUpper();
}

QByteArray Record(int n)
{
    return TerminalSimulator::Record(23, 4, 2013, 8, n % 60, '1', Card(n), '1');
}

QByteArray Exchange(quint16 port, const QByteArray& message, int ms)
{
    return StationPeer::ExchangeWithin(port, message, ms);
}

// How often each of the acknowledged cards is in the rows.
std::map<QByteArray, int> Counts(const QStringList& rows, const std::set<QByteArray>& cards)
{
    std::map<QByteArray, int> byCard;
    for (const QString& row : rows)
        for (const QString& field : row.split('|'))
            if ((field.startsWith('B') || field.startsWith('C')) && field.size() == 8)
                ++byCard[field.toLatin1()];
    std::map<QByteArray, int> counts;
    for (const QByteArray& card : cards)
        counts[card] = byCard[card];
    return counts;
}

} // namespace

TEST(JournalReplay, AfterAKillTheListenerAnswersAtOnceAndOnlyRowsUnderWayAreAnnounced)
{
    if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres) ||
        !ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL server programs";
    const QString home = TestEnvironment::NewFolder("replay");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ReportingDatabase reporting(ReportingDatabase::Kind::Postgres, cluster.ConnectionText());
    ASSERT_TRUE(desktop.Create());
    ASSERT_TRUE(reporting.Create());
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(home + "/config/Vantrel/Tallyx.conf", QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
        settings.setValue("Settings/DB check interval", 1);
        settings.setValue("Settings/DB Transfer wait", 1);
        settings.setValue("Settings/RegFileFolder", home + "/regs");
        desktop.UseAs("Access MDB", settings);
        reporting.UseAs("SQL Server", settings);
        settings.setValue("Terminals/Num", 1);
        settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
    }
    QDir().mkpath(home + "/regs");

    QProcess tallyx;
    QProcessEnvironment env = ProgramEnvironment(home);
    env.insert("TALLYX_UNATTENDED", "1");
    tallyx.setProcessEnvironment(env);
    tallyx.setProgram(TestEnvironment::BinDir() + "/Tallyx");
    tallyx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto end = qScopeGuard([&] {
        cluster.Signal(SIGCONT);
        if (tallyx.state() != QProcess::NotRunning) {
            tallyx.kill();
            tallyx.waitForFinished(10000);
        }
    });
    // Milliseconds from the start to the listener's first answer.
    const auto start = [&]() -> qint64 {
        QElapsedTimer timer;
        timer.start();
        tallyx.start();
        if (!tallyx.waitForStarted(10000) ||
            !TestEnvironment::WaitFor([&] { return Exchange(port, "?", 500) == "OK"; }, 60000))
            return -1;
        return timer.elapsed();
    };
    ASSERT_GE(start(), 0) << "the program did not start";
    // A few pushes, one by one, until the writers write straight to the targets on connections
    // of their own (the first may go through a buffer while a worker is still connecting).
    std::set<int> acknowledged;
    for (int n = -3; n < 0; ++n) {
        ASSERT_EQ(Exchange(port, "REG" + Record(n + 3 + kPushes + 1), 5000), "ACK");
        acknowledged.insert(n + 3 + kPushes + 1);
        const int rows = int(acknowledged.size());
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] {
                return int(desktop.Regs().size()) == rows && int(reporting.Calls().size()) == rows;
            },
            20000));
    }

    // The reporting server stops answering: its writer's call hangs, the pushes go on.
    ASSERT_TRUE(cluster.Signal(SIGSTOP));
    std::mutex lock;
    std::atomic<int> next{0};
    QElapsedTimer pushing;
    pushing.start();
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p)
        pushers.emplace_back([&] {
            // Bounded in count and time: the hanging call is cut after 30 s.
            for (int n = ++next; n <= kPushes && pushing.elapsed() < 20000; n = ++next)
                if (Exchange(port, "REG" + Record(n), 2000) == "ACK") {
                    const std::lock_guard guard(lock);
                    acknowledged.insert(n);
                }
        });
    for (std::thread& t : pushers)
        t.join();
    // The desktop has what the terminals were told is taken; the server has none of it.
    TestEnvironment::WaitFor([&] { return int(desktop.Regs().size()) >= int(acknowledged.size()); },
                             10000);
    tallyx.kill();
    ASSERT_TRUE(tallyx.waitForFinished(10000));
    std::cout << acknowledged.size() << " acknowledged in " << pushing.elapsed() << " ms"
              << std::endl;
    ASSERT_GT(acknowledged.size(), std::size_t(kPushes / 2));

    // The journal as the kill left it: rows owed to the server, those under way there.
    int journalRows = 0, inFlight = 0, owedToDesktop = 0;
    std::set<QByteArray> cards;
    for (const int n : acknowledged)
        cards.insert(Card(n));
    {
        DbConnection db;
        ASSERT_TRUE(
            db.Open("Provider=SQLite;Data Source=" + home + "/data/Vantrel/Tallyx/Buffer2012.db"));
        // What a run killed with a long queue before its drain leaves: held, handed to no writer.
        ASSERT_TRUE(db.Begin());
        for (int n = 0; n < kPushes; ++n) {
            ASSERT_TRUE(db.Exec("INSERT INTO Regs_Journal (validate, iButton, cardNumber, dateDay, "
                                "dateMonth, dateYear, fullYear, timeHour, timeMin, timeSec, "
                                "action, action2, useAction2, tranGiven, actionTran, termNo, "
                                "ComPortNum) VALUES (1, ?, 0, 23, 4, 13, 2013, 8, ?, 0, 1, 0, 0, "
                                "0, '', 1, 0)",
                                {QString::fromLatin1(HeldCard(n)), n % 60}));
            cards.insert(HeldCard(n));
        }
        ASSERT_TRUE(db.Commit());
        QSqlQuery rows;
        ASSERT_TRUE(db.Select("SELECT count(*), coalesce(sum((underWay & 2) != 0 AND "
                              "(confirmed & 2) = 0), 0), coalesce(sum((confirmed & 1) = 0), 0) "
                              "FROM Regs_Journal",
                              {}, rows));
        ASSERT_TRUE(rows.next());
        journalRows = rows.value(0).toInt();
        inFlight = rows.value(1).toInt();
        owedToDesktop = rows.value(2).toInt();
        QSqlQuery buffered;
        if (db.Select("SELECT count(*) FROM Regs_SQL", {}, buffered) && buffered.next())
            std::cout << buffered.value(0).toInt() << " in the server's buffer table" << std::endl;
    }
    std::cout << journalRows << " rows in the journal, " << inFlight << " under way to the server, "
              << owedToDesktop << " owed to the desktop" << std::endl;
    EXPECT_GE(journalRows, kPushes);
    // The server's block whose call hung, at least.
    EXPECT_GT(inFlight, 0);

    ASSERT_TRUE(cluster.Signal(SIGCONT));
    const qint64 firstAnswerMs = start();
    ASSERT_GE(firstAnswerMs, 0) << "the program did not start again";
    std::cout << "first answer " << firstAnswerMs << " ms after the start" << std::endl;
    EXPECT_LT(firstAnswerMs, 5000);
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
            return int(reporting.Calls().size()) >= int(cards.size()) &&
                   int(desktop.Regs().size()) >= int(cards.size());
        },
        120000));
    ::kill(pid_t(tallyx.processId()), SIGTERM);
    ASSERT_TRUE(tallyx.waitForFinished(60000));

    const QString log = QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(home + "/data/Vantrel/Tallyx/Tallyx.log")));
    int announced = 0, summaries = 0;
    QStringList announcedCards;
    for (const QString& line : log.split('\n')) {
        if (line.contains("where its write was under way: possibly a double")) {
            ++announced;
            announcedCards << line.section(' ', 3, 3);
        }
        if (line.contains("After a stop,"))
            ++summaries;
    }
    EXPECT_EQ(announced, inFlight);
    EXPECT_EQ(summaries, 1) << log.toStdString();
    // Each target has each card once; a double only among the announced ones.
    const std::pair<const char*, QStringList> targets[] = {{"desktop", desktop.Regs()},
                                                           {"server", reporting.Calls()}};
    for (const auto& [name, rows] : targets) {
        int doubles = 0, lost = 0;
        for (const auto& [card, count] : Counts(rows, cards)) {
            lost += count == 0;
            if (count > 1) {
                ++doubles;
                EXPECT_TRUE(announcedCards.contains(QString::fromLatin1(card)))
                    << name << " " << card.constData() << " doubled without a note";
            }
        }
        std::cout << name << ": " << doubles << " doubles, " << lost << " lost" << std::endl;
        EXPECT_EQ(lost, 0) << name;
    }
}
