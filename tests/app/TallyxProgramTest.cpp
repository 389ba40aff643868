/*
 * Runs the built program as a child process in a private home folder and judges it from outside:
 * by its exit status, its replies on the station port, the files it leaves and the rows that reach
 * throwaway databases. A test puts its settings on disk, calls Start, usually waits for the
 * program's channel with WaitUntilRunning, and then ends the run with a single SIGTERM. Settings
 * objects sit in inner blocks or are synced where a value must be on disk before the child reads
 * it. Logs and data files are read after the child has ended, when nothing is still being written.
 */
#include "tests/app/ProgramHome.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/StationPeer.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <iostream>
#include <memory>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Runs the real program in a private settings and data home, unattended.
class TallyxProgramTest : public ::testing::Test
{
protected:
    // The one terminal sits on COM1, mapped to a path in the new folder that nothing creates, so
    // these defaults need no serial hardware. Tests change single keys of the same file
    // afterwards, and what they leave alone, such as the COM1 mapping, stays in force unless they
    // truncate the file.
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("program");
        QDir().mkpath(m_home + "/runtime");
        // Mode 0700, as the XDG rules demand of a runtime folder; Qt checks it when it looks the
        // folder up.
        QFile::setPermissions(m_home + "/runtime", QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Terminals/Num", 1);
        settings.setValue("Terminals/0", "1#COM 1#1#9600");
        settings.setValue("Serial Ports/COM1", m_home + "/no-such-port");
    }

    QString ConfigPath() const { return m_home + "/config/Vantrel/Tallyx.conf"; }

    // Returns once the process exists, not once it serves, so callers still have to wait for the
    // channel or the port. A failed assertion in here leaves only this helper; the calling test
    // goes on to its own next check.
    void Start(QProcess& process, const QStringList& arguments = {}, bool unattended = true)
    {
        QProcessEnvironment env = ProgramEnvironment(m_home);
        // The environment starts as a copy of the test runner's, which may have the variable set,
        // so the attended case has to remove it and not merely leave it out.
        if (unattended)
            env.insert("TALLYX_UNATTENDED", "1");
        else
            env.remove("TALLYX_UNATTENDED");
        env.insert("QT_LOGGING_RULES", "tallyx.trace.debug=true");
        process.setProcessEnvironment(env);
        process.setProgram(TestEnvironment::BinDir() + "/Tallyx");
        process.setArguments(arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The program answers later starts once its channel is open.
    bool WaitUntilRunning()
    {
        // Looks only at the path, under the XDG_RUNTIME_DIR that Start passes on. With two
        // processes in one home it therefore shows that one of them has opened the channel, not
        // which one.
        return TestEnvironment::WaitFor(
            [&] { return QFile::exists(m_home + "/runtime/CInstanceChecker_MMF_Tallyx"); }, 20000);
    }

    // Ends the program with one SIGTERM; true when it then ended cleanly within a few seconds.
    static bool EndsOnOneSigterm(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        // All three conditions are needed: a process that dies of an unhandled SIGTERM finishes
        // too, but QProcess reports that as CrashExit. On a timeout the result is false and the
        // process is still running.
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString m_home;
};

// Resident memory of a running process, in megabytes.
long ResidentMegabytes(qint64 pid)
{
    // The kernel gives the figure in kB: "VmRSS:  204800 kB" is cut to "204800 kB", then to
    // 204800, and yields 200. The file is read in one go because files under /proc report a size
    // of 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    // Reached when the status has no VmRSS line, as for a process that has ended but has not been
    // waited for.
    return -1;
}

// A push of a registration from a configured network terminal: three bytes the listener skips,
// then the raw record (1 June, 12:05, action 2, card A1B2C3D4, terminal 1).
const QByteArray kPush = "PSH0106312052A1B2C3D41";

// Each case sets its damaged text beside an intact port and an intact terminal 0. The acknowledged
// push and its line in the monthly file then show that the rest of the settings was still read and
// used.
TEST_F(TallyxProgramTest, ADamagedSettingsFileCostsOnlyItsDamagedValues)
{
    // The binary line is built with an explicit length of 7 because it contains a zero byte, at
    // which a plain literal would be cut off.
    const struct
    {
        const char* what;
        // Raw text added at the end of the section of that name; an empty one adds nothing.
        QByteArray settings, terminals, databases;
    } cases[] = {
        {"huge DB check interval", "DB check interval=2147483647\n", "", ""},
        {"huge Date check interval", "Date check interval=3000000\n", "", ""},
        {"huge DB Transfer wait", "DB Transfer wait=2147483647\n", "", ""},
        {"huge status interval", "Status check interval=2147483647\n", "", ""},
        {"huge list length", "ListMaxRegs=2147483647\nMaxIdle=-5\n", "", ""},
        {"huge terminal count", "", "Num=2147483647\n", ""},
        {"2 MB of no UTF-8", "", "", "SQL Server=" + QByteArray(2 << 20, '\xff') + "\n"},
        {"200 KB terminal name", "", "1=4#10.9.9.9#" + QByteArray(200 << 10, 'N') + "\n", ""},
        {"unusable terminal", "", "1=1#3#19200#1#0#0#1#0#Fast\n", ""},
        {"binary line", QByteArray("\x01\x02=\x00\x7f[\n", 7), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const quint16 port = TestEnvironment::FreeTcpPort();
        QFile config(ConfigPath());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written as bytes, since QSettings would escape the damaged values on their way to the
        // file. The extra terminal text follows the valid Num=2, so the huge count repeats a key
        // that has already been given.
        config.write("[Settings]\nTCP Port=" + QByteArray::number(port) + "\n" + c.settings +
                     "[Terminals]\nNum=2\n0=4#127.0.0.1#Hall\n" + c.terminals + "[Databases]\n" +
                     c.databases);
        config.close();
        // Every case pushes the same record into the same home, so a file left by the case before
        // would satisfy the check at the end.
        QDir(m_home + "/data").removeRecursively();

        QProcess tallyx;
        Start(tallyx);
        ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
        EXPECT_EQ(StationPeer::Exchange(port, kPush), "ACK");
        // Measured after the push and before the stop, while the lists and terminals set up from
        // the damaged numbers are still in memory.
        EXPECT_LT(ResidentMegabytes(tallyx.processId()), 1000);
        EXPECT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
        // The name follows the computer's date, not the record's 1 June: a run in March 2024 looks
        // for OCX_reg-2024-03.txt. The parts in single quotes are literal text to QDate.
        const QString file = m_home + "/data/Vantrel/Tallyx/" +
                             QDate::currentDate().toString("'OCX_reg-'yyyy-MM'.txt'");
        QFile filed(file);
        ASSERT_TRUE(filed.open(QIODevice::ReadOnly)) << qPrintable(file);
        // The record is expected without the three leading bytes of the push.
        EXPECT_TRUE(filed.readAll().contains("0106312052A1B2C3D41"));
    }
}

TEST_F(TallyxProgramTest, TheDataHomeAndTheFilesThatHoldRegistrationsArePrivate)
{
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
        // Terminal 0 is the network one the push is sent for; terminal 1 adds a serial line, and a
        // COM1 log is among the files checked below.
        settings.setValue("Terminals/Num", 2);
        settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
        settings.setValue("Terminals/1", "1#1#9600#0#1#0#1#0#Gate");
        settings.setValue("Databases/Access MDB Use", 1);
        settings.setValue("Databases/Access MDB ODBC", 0);
        settings.setValue("Databases/Access MDB",
                          "Provider=SQLite;Data Source=" + m_home + "/desktop.db");
    }
    // The usual umask, which would leave the files readable by every user.
    const mode_t previous = ::umask(022);
    // A child inherits the umask at the fork, so it is set before Start and put back as soon as
    // Start returns. Under 022 a file created with 0666 becomes 0644; the 0600 expected below must
    // therefore come from the program itself.
    QProcess tallyx;
    Start(tallyx);
    ::umask(previous);
    ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
    EXPECT_EQ(StationPeer::Exchange(port, kPush), "ACK");
    ASSERT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();

    const QString home = m_home + "/data/Vantrel/Tallyx";
    // Keeps the nine permission bits, so a regular file's 0100600 becomes 0600. A file that is
    // missing gives -1 and fails the comparison instead of being passed over.
    const auto mode = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(home), 0700);
    const QDate today = QDate::currentDate();
    for (const QString& name :
         {QStringLiteral("Tallyx.log"), QStringLiteral("Buffer2012.db"),
          today.toString("'OCX_reg-'yyyy-MM'.txt'"), today.toString("'COM1-'yyyy-MM-dd'.log'")})
        EXPECT_EQ(mode(home + '/' + name), 0600) << qPrintable(name);
}

TEST_F(TallyxProgramTest, AnUpgradedDataHomeHasTheFilesOthersCouldReadMadePrivate)
{
    // What an earlier version left: the log and the buffer readable by every user.
    const QString home = m_home + "/data/Vantrel/Tallyx";
    ASSERT_TRUE(QDir().mkpath(home));
    // Together these make 0644 for the files; the three execute bits added for the folder make it
    // 0755.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(home, open | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                QFileDevice::ExeOther));
    // The files stay empty because only their modes matter here, and SQLite takes an empty file as
    // a new database.
    for (const char* name : {"Tallyx.log", "Buffer2012.db"}) {
        QFile file(home + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QFile::setPermissions(file.fileName(), open));
    }
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", TestEnvironment::FreeTcpPort());
    }
    QProcess tallyx;
    Start(tallyx);
    ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
    ASSERT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
    const auto mode = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(home), 0700);
    for (const char* name : {"Tallyx.log", "Buffer2012.db"})
        EXPECT_EQ(mode(home + '/' + name), 0600) << name;
}

TEST_F(TallyxProgramTest, AStationPortThatIsTakenAtStartIsServedOnceItIsFree)
{
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
    }
    // Held by pointer so that the port can be given up in the middle of the test. It listens
    // before Start, so the program's first bind is bound to fail.
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::Any, port));
    QProcess tallyx;
    Start(tallyx);
    ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
    // The channel file says nothing about the port, so this leaves time for the first bind to fail
    // before the port is freed. The 15 s allowed afterwards cover about three of the program's 5 s
    // rounds.
    QThread::msleep(2000);
    holder.reset();
    // The program tries again every 5 s.
    EXPECT_TRUE(
        TestEnvironment::WaitFor([&] { return StationPeer::Exchange(port, "?") == "OK"; }, 15000));
    ASSERT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
    const QByteArray log =
        LogTestSupport::Text(LogTestSupport::ReadFile(m_home + "/data/Vantrel/Tallyx/Tallyx.log"));
    // Exactly one failure and one success: the taken port is reported once, and the later try
    // opens one listener.
    EXPECT_EQ(log.count("no station server, bind() failed"), 1) << log.constData();
    EXPECT_EQ(log.count("listening"), 1);
}

TEST_F(TallyxProgramTest, StartUpBoxesHoldNothingBackAndOneSigtermEndsThem)
{
    // No language library, and two targets that cannot be opened: three boxes, nobody to answer.
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
        // The folder "none" is never created, and SQLite creates a missing file but not a missing
        // folder, so the open fails. The second target adds a "2" to get a path of its own, x.db2.
        const QString missing = "Provider=SQLite;Data Source=" + m_home + "/none/x.db";
        settings.setValue("Databases/Access MDB Use", 1);
        settings.setValue("Databases/Access MDB ODBC", 0);
        settings.setValue("Databases/Access MDB", missing);
        settings.setValue("Databases/USER Database Use", 1);
        settings.setValue("Databases/USER Database", missing + "2");
    }
    QProcess tallyx;
    // Attended, so the boxes really open and stay open.
    Start(tallyx, {}, false);
    // The listener serves while the boxes wait for a person.
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
            // A bare connection is enough to show that the port is being served. Each poll uses a
            // new socket, so a refused attempt leaves no state behind for the next.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(500);
        },
        20000));
    EXPECT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
}

TEST_F(TallyxProgramTest, OneSigtermEndsALongCountDownAndKeepsTheStoredIntervals)
{
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/DB check interval", 45);
    }
    QProcess tallyx;
    // 214749 s outgrow an int counted in milliseconds x 10.
    Start(tallyx, {"p214749"});
    // 214749 s x 1000 x 10 is 2,147,490,000, just over the int limit of 2,147,483,647. Still
    // running after 2 s means that the count-down did not wrap and end early.
    ASSERT_FALSE(tallyx.waitForFinished(2000)) << tallyx.readAllStandardError().toStdString();
    EXPECT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
    QSettings settings(ConfigPath(), QSettings::IniFormat);
    // An ordinary stop writes the intervals back, 30 if none was set, as
    // StartsAndStopsCleanlyOnSigterm shows. A stop during the count-down must not replace the
    // stored 45 with such a default.
    EXPECT_EQ(settings.value("Settings/DB check interval").toInt(), 45);
    EXPECT_FALSE(QFile::exists(m_home + "/data/Vantrel/Tallyx/Tallyx.log")) << "nothing started";
}

TEST_F(TallyxProgramTest, StartsAndStopsCleanlyOnSigterm)
{
    QProcess tallyx;
    Start(tallyx);
    ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
    ::kill(pid_t(tallyx.processId()), SIGTERM);
    ASSERT_TRUE(tallyx.waitForFinished(20000));
    EXPECT_EQ(tallyx.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tallyx.exitCode(), 0) << tallyx.readAllStandardError().toStdString();

    // The shut-down ran: it writes the intervals back.
    QSettings settings(ConfigPath(), QSettings::IniFormat);
    // SetUp stores neither key and a missing one reads as 0, so both values can only have been
    // written by the program.
    EXPECT_EQ(settings.value("Settings/DB check interval").toInt(), 30);
    EXPECT_EQ(settings.value("Settings/RT74Online").toInt(), 1);
}

TEST_F(TallyxProgramTest, OneSigtermEndsTheProgramInItsBoundWhileTheTargetServerIsFrozen)
{
    if (!ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL server programs";
    // One cluster serves both cases, so each case has to leave it running again for the next.
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    const struct
    {
        const char* what;
        // The workers are inside their calls to the frozen server (a login), not idle.
        bool workersInCalls;
    } cases[] = {{"writers holding open connections", false}, {"workers inside a call", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        using Kind = ReportingDatabase::Kind;
        ReportingDatabase desktop(Kind::Postgres, cluster.ConnectionText());
        ReportingDatabase reporting(Kind::Postgres, cluster.ConnectionText());
        ReportingDatabase user(Kind::Postgres, cluster.ConnectionText());
        ASSERT_TRUE(desktop.Create() && reporting.Create() && user.Create());
        const quint16 port = TestEnvironment::FreeTcpPort();
        {
            QSettings settings(ConfigPath(), QSettings::IniFormat);
            settings.setValue("Settings/TCP Port", port);
            // An interval of 1 keeps the workers calling the server so that the freeze catches
            // them in a call; with 30 they are mostly idle and only hold their connections.
            settings.setValue("Settings/DB check interval", c.workersInCalls ? 1 : 30);
            settings.setValue("Settings/DB Transfer wait", c.workersInCalls ? 1 : 10);
            settings.setValue("Terminals/Num", 1);
            settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
            desktop.UseAs("Access MDB", settings);
            reporting.UseAs("SQL Server", settings);
            settings.setValue("Databases/USER Database Use", 1);
            settings.setValue("Databases/USER Database", user.ConnectionText());
            settings.setValue("Databases/USER Database Parse",
                              "INSERT INTO userregs (card, note) VALUES ('%ri', '%th:%tm')");
        }
        QProcess tallyx;
        Start(tallyx);
        ASSERT_TRUE(WaitUntilRunning()) << tallyx.readAllStandardError().toStdString();
        // True once the card is in all three targets, so a wait on it also shows that each writer
        // has got through to its server.
        const auto everywhere = [&](const QString& card) {
            return desktop.Regs().join(' ').contains(card) &&
                   reporting.Calls().join(' ').contains(card) &&
                   user.UserRegs().join(' ').contains(card);
        };
        // The second push goes straight to the targets, on connections the writers then keep
        // open.
        EXPECT_EQ(StationPeer::Exchange(port, kPush), "ACK");
        // The first push may pass through the buffer while a writer is still connecting, hence the
        // longer wait. It has to arrive before the second is sent, or that one might be buffered
        // as well.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return everywhere("A1B2C3D4"); }, 60000));
        // Differs from kPush in the minute, 06, and the card, A1B2C3D5, so its rows cannot be
        // mistaken for the first push's.
        EXPECT_EQ(StationPeer::Exchange(port, "PSH0106312062A1B2C3D51"), "ACK");
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return everywhere("A1B2C3D5"); }, 20000));
        if (c.workersInCalls) {
            // A registration buffered while the server is down; back, it freezes while the
            // workers, woken every second, log in to move it across.
            ASSERT_TRUE(cluster.Stop());
            // The acknowledgement must come although no target can be reached.
            EXPECT_EQ(StationPeer::Exchange(port, "PSH0106312072A1B2C3D61"), "ACK");
            ASSERT_TRUE(cluster.Resume());
        }
        // A stopped process keeps its sockets, so calls to it hang; a server that had been shut
        // down would refuse them at once and the shut-down would not be put to the test.
        ASSERT_TRUE(cluster.Signal(SIGSTOP));
        // Declared after the databases, so it runs before they are destroyed and also when an
        // assertion leaves the case early.
        const auto resume = qScopeGuard([&] { cluster.Signal(SIGCONT); });
        // Three seconds span several of the one-second wake-ups, so the workers have begun a login
        // that gets no answer.
        if (c.workersInCalls)
            QThread::msleep(3000);
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(tallyx.processId()), SIGTERM);
        // Waits well beyond the limits checked below, so that a slow exit is reported with its
        // time and not just as a timeout.
        const bool ended = tallyx.waitForFinished(120000);
        const qint64 elapsed = timer.elapsed();
        // The process is killed before the fatal assertion, which would otherwise leave the test
        // with it still running.
        if (!ended) {
            tallyx.kill();
            tallyx.waitForFinished();
        }
        ASSERT_TRUE(ended) << "still running after 120 s";
        EXPECT_EQ(tallyx.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tallyx.exitCode(), 0) << tallyx.readAllStandardError().right(3000).toStdString();
        // The README's bound with these intervals: the workers' wait, the closes, the pause
        // for the stations' QUIT.
        EXPECT_LT(elapsed, c.workersInCalls ? 30000 : 60000);
        std::cout << c.what << ": exit with the target server frozen in " << elapsed << " ms\n";
    }
}

TEST_F(TallyxProgramTest, SigtermWhileTheFirstStartAsksForATerminalEndsIt)
{
    QSettings settings(ConfigPath(), QSettings::IniFormat);
    settings.setValue("Terminals/Num", 0);
    // This object lives to the end of the test, so without the sync its change might reach the
    // file only after the program had read it.
    settings.sync();
    QProcess tallyx;
    Start(tallyx);
    // The configuration sheet is up, modal, inside the start-up.
    ASSERT_FALSE(tallyx.waitForFinished(3000));
    ::kill(pid_t(tallyx.processId()), SIGTERM);
    ASSERT_TRUE(tallyx.waitForFinished(20000));
    EXPECT_EQ(tallyx.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tallyx.exitCode(), 0) << tallyx.readAllStandardError().toStdString();
}

TEST_F(TallyxProgramTest, SecondStartActivatesTheFirstAndEnds)
{
    QProcess first;
    Start(first);
    // The first must have its channel open before the second starts; otherwise either of them
    // could be the one to give way.
    ASSERT_TRUE(WaitUntilRunning());

    QProcess second;
    Start(second);
    // No signal is sent to the second: it has to end by itself.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    // Lack of this start-up message shows that the second gave way before it got that far, not
    // after a full start.
    const QString secondErrors = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(secondErrors.contains("No languages found")) << "the second start ends at once";
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    // Read after the first has ended, so its output is complete; the word shows that the second's
    // call reached it.
    EXPECT_TRUE(QString::fromLocal8Bit(first.readAllStandardError()).contains("activated"));
}

TEST_F(TallyxProgramTest, QuickSecondStartDoesNotRunBesideTheFirst)
{
    // Both started at once: only one of them may go on.
    QProcess first, second;
    Start(first);
    Start(second);
    // Either process may have made the file, so this does not tell which one won.
    ASSERT_TRUE(WaitUntilRunning());
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
        },
        20000));
    // The order of the starts does not settle who stays, so the survivor is picked by its state.
    // Had both ended, this would pick the second, and the assertion below would fail.
    QProcess& running = first.state() == QProcess::Running ? first : second;
    ASSERT_EQ(running.state(), QProcess::Running);
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(20000));
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
