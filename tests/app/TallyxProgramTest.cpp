#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Runs the real program in a private settings and data home, unattended.
class TallyxProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("program");
        QDir().mkpath(m_home + "/runtime");
        QFile::setPermissions(m_home + "/runtime", QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Terminals/Num", 1);
        settings.setValue("Terminals/0", "1#COM 1#1#9600");
        settings.setValue("Serial Ports/COM1", m_home + "/no-such-port");
    }

    QString ConfigPath() const { return m_home + "/config/Vantrel/Tallyx.conf"; }

    void Start(QProcess& process, const QStringList& arguments = {}, bool unattended = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_home + "/config");
        env.insert("XDG_DATA_HOME", m_home + "/data");
        env.insert("XDG_RUNTIME_DIR", m_home + "/runtime");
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
        return TestEnvironment::WaitFor(
            [&] { return QFile::exists(m_home + "/runtime/CInstanceChecker_MMF_Tallyx"); }, 20000);
    }

    // Ends the program with one SIGTERM; true when it then ended cleanly within a few seconds.
    static bool EndsOnOneSigterm(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString m_home;
};

TEST_F(TallyxProgramTest, StartUpBoxesHoldNothingBackAndOneSigtermEndsThem)
{
    // No language library, and two targets that cannot be opened: three boxes, nobody to answer.
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(ConfigPath(), QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
        const QString missing = "Provider=SQLite;Data Source=" + m_home + "/none/x.db";
        settings.setValue("Databases/Access MDB Use", 1);
        settings.setValue("Databases/Access MDB ODBC", 0);
        settings.setValue("Databases/Access MDB", missing);
        settings.setValue("Databases/USER Database Use", 1);
        settings.setValue("Databases/USER Database", missing + "2");
    }
    QProcess tallyx;
    Start(tallyx, {}, false);
    // The listener serves while the boxes wait for a person.
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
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
    ASSERT_FALSE(tallyx.waitForFinished(2000)) << tallyx.readAllStandardError().toStdString();
    EXPECT_TRUE(EndsOnOneSigterm(tallyx)) << tallyx.readAllStandardError().toStdString();
    QSettings settings(ConfigPath(), QSettings::IniFormat);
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
    EXPECT_EQ(settings.value("Settings/DB check interval").toInt(), 30);
    EXPECT_EQ(settings.value("Settings/RT74Online").toInt(), 1);
}

TEST_F(TallyxProgramTest, SigtermWhileTheFirstStartAsksForATerminalEndsIt)
{
    QSettings settings(ConfigPath(), QSettings::IniFormat);
    settings.setValue("Terminals/Num", 0);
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
    ASSERT_TRUE(WaitUntilRunning());

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    const QString secondErrors = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(secondErrors.contains("No languages found")) << "the second start ends at once";
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(first.readAllStandardError()).contains("activated"));
}

TEST_F(TallyxProgramTest, QuickSecondStartDoesNotRunBesideTheFirst)
{
    // Both started at once: only one of them may go on.
    QProcess first, second;
    Start(first);
    Start(second);
    ASSERT_TRUE(WaitUntilRunning());
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
        },
        20000));
    QProcess& running = first.state() == QProcess::Running ? first : second;
    ASSERT_EQ(running.state(), QProcess::Running);
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(20000));
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
