#include "control/CRT74CommApp.h"
#include "control/CRT74CommCtrl.h"
#include "control/ControlPictures.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Outcome = TerminalSimulator::Outcome;

// Reads the INI file from `folder` for the test's time, and an empty folder afterwards.
class IniFolder
{
public:
    // Empty contents write no INI file at all, which is a different case from a file that lacks
    // the wanted key.
    explicit IniFolder(const QByteArray& contents)
    {
        const QString folder = TestEnvironment::NewFolder("program") + '/';
        if (!contents.isEmpty()) {
            // The file lives only in this block, so it is closed and its bytes are on disk before
            // InitInstance reads the folder.
            QFile ini(folder + "RT74Comm.ini");
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(contents);
        }
        CRT74CommApp::Instance().InitInstance(folder);
    }
    ~IniFolder()
    {
        // The application object is shared by all controls, so a CommReset value left here would
        // give later tests a reopen timer.
        CRT74CommApp::Instance().InitInstance(TestEnvironment::NewFolder("none") + '/');
    }
};

// A control that answers answers within kAnswerBoundMs: a block that gets nothing for this
// long gets nothing at all.
constexpr int kRefusalMs = 2500;

class ControlLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.IsValid());
        ControlTest::MapPort(4, terminal);
        file = TestEnvironment::NewFolder("regs") + "/OCX_reg.txt";
        control.SetAsciiFileName(file);
        QObject::connect(&control, &CRT74CommCtrl::RxRegs, [this](short n) { counts.append(n); });
    }

    // A good block of one record, answered? `answerMs`: how long the terminal waits for it.
    bool Delivers(int answerMs = 5000)
    {
        const qsizetype before = terminal.Attempts().size();
        TerminalSimulator::Block block;
        block.records = ControlTest::Records(1);
        block.retries = 0;
        block.answerMs = answerMs;
        terminal.SendBlock(block);
        TestEnvironment::WaitFor(
            [&] { return terminal.Idle() && terminal.Attempts().size() > before; }, 10000);
        return terminal.Attempts().size() > before &&
               terminal.Attempts().last().outcome == Outcome::Ack;
    }

    // Declared before the control so that it is destroyed after it: the port's other end must
    // outlive the control's use of the line.
    TerminalSimulator terminal;
    CRT74CommCtrl control;
    QString file;
    QList<short> counts;
};

TEST_F(ControlLifecycleTest, InitTerminalOpensFileAndPortAndWatchesThePort)
{
    EXPECT_EQ(control.DrawState(), ControlPictures::Nothing);
    // The port argument counts from zero, so 3 opens the COM4 that SetUp mapped. The second
    // argument asks for polling.
    ASSERT_TRUE(control.InitTerminal(3, true));
    EXPECT_EQ(control.DrawState(), ControlPictures::PortAndFile);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(control.IsPolling());
    EXPECT_EQ(control.ReopenInterval(), -1);
    EXPECT_TRUE(control.DebugLogPath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_TRUE(Delivers());
}

TEST_F(ControlLifecycleTest, APortThatCannotBeOpenedLeavesTheFileOpenAndNothingRunning)
{
    Profile::WriteString("Serial Ports", "COM9", "/nonexistent/tty");
    // With CommReset set, a successful start would give a reopen interval. The -1 below therefore
    // shows that a failed open starts no timer.
    IniFolder ini("[Konstante]\nCommReset=2\n");
    EXPECT_FALSE(control.InitTerminal(8, true));
    EXPECT_EQ(control.DrawState(), ControlPictures::FileOnly);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(control.IsPolling());
    EXPECT_EQ(control.ReopenInterval(), -1);
}

TEST_F(ControlLifecycleTest, AFileThatCannotBeOpenedLeavesThePortClosed)
{
    // The folder "missing" is not created, so the file cannot be either. The mapped port could be
    // opened, which makes the closed port below a result of the file's failure.
    control.SetAsciiFileName(TestEnvironment::NewFolder("gone") + "/missing/OCX_reg.txt");
    EXPECT_FALSE(control.InitTerminal(3, true));
    EXPECT_EQ(control.DrawState(), ControlPictures::Nothing);
    EXPECT_FALSE(control.Port().IsOpen());
    EXPECT_FALSE(control.IsPolling());
}

TEST_F(ControlLifecycleTest, OfflineInitStartsNoPolling)
{
    ASSERT_TRUE(control.InitTerminal(3, false));
    EXPECT_FALSE(control.IsPolling());
    EXPECT_TRUE(control.Port().IsOpen());
}

TEST_F(ControlLifecycleTest, DestroyStopsThePollingThreadAndAllowsAnotherInit)
{
    control.DestroyTerminal(); // never initialised: nothing happens
    ASSERT_TRUE(control.InitTerminal(3, true));
    TestEnvironment::WaitFor([] { return false; }, 150);
    QElapsedTimer clock;
    clock.start();
    control.DestroyTerminal();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(control.IsPolling());
    EXPECT_FALSE(control.Port().IsOpen());
    EXPECT_EQ(control.DrawState(), ControlPictures::FileOnly);
    EXPECT_FALSE(Delivers(kRefusalMs));

    ASSERT_TRUE(control.InitTerminal(3, true));
    EXPECT_TRUE(Delivers());
    EXPECT_EQ(counts, QList<short>{1});
}

TEST_F(ControlLifecycleTest, AControlDestroyedWhilePollingEndsItsThreadFirst)
{
    auto other = std::make_unique<CRT74CommCtrl>();
    other->SetAsciiFileName(file);
    ASSERT_TRUE(other->InitTerminal(3, true));
    TestEnvironment::WaitFor([] { return false; }, 100);
    other.reset();
    // The port is free again.
    ASSERT_TRUE(control.InitTerminal(3, true));
}

TEST_F(ControlLifecycleTest, TheSecondControlOnAPortIsRefused)
{
    ASSERT_TRUE(control.InitTerminal(3, true));
    CRT74CommCtrl other;
    other.SetAsciiFileName(file);
    // The second control still opens its file, so it ends as FileOnly like any control whose port
    // fails.
    EXPECT_FALSE(other.InitTerminal(3, true));
    EXPECT_EQ(other.DrawState(), ControlPictures::FileOnly);
}

TEST_F(ControlLifecycleTest, CommResetReadsItsMinutesFromTheIniFile)
{
    {
        IniFolder ini("");
        EXPECT_EQ(CRT74CommApp::Instance().CommResetMinutes(), -1);
    }
    {
        IniFolder ini("[Konstante]\nOther=1\n");
        EXPECT_EQ(CRT74CommApp::Instance().CommResetMinutes(), -1);
    }
    // This one stays until the test ends, because InitTerminal takes the interval from it: 2
    // minutes * 60 * 1000 = 120000 ms.
    IniFolder ini("[Konstante]\nCommReset=2\n");
    EXPECT_EQ(CRT74CommApp::Instance().CommResetMinutes(), 2);
    ASSERT_TRUE(control.InitTerminal(3, true));
    EXPECT_EQ(control.ReopenInterval(), 120000);
    control.DestroyTerminal();
    EXPECT_EQ(control.ReopenInterval(), -1);
}

TEST_F(ControlLifecycleTest, TheReopenTimerReopensThePortAndReceptionGoesOn)
{
    ASSERT_TRUE(control.InitTerminal(3, true));
    control.SetReopenPause(100);
    control.OnTimer(CRT74CommCtrl::kReopenTimer);
    EXPECT_TRUE(control.Port().IsOpen());
    EXPECT_EQ(control.DrawState(), ControlPictures::PortAndFile);
    EXPECT_TRUE(Delivers());
}

TEST_F(ControlLifecycleTest, TakeComPortKeepsThePollingThreadOffThePort)
{
    ASSERT_TRUE(control.InitTerminal(3, true));
    control.TakeComPort();
    EXPECT_FALSE(Delivers(kRefusalMs));
    control.FreeComPort();
    EXPECT_TRUE(Delivers());
}

TEST_F(ControlLifecycleTest, DebugLogGetsOnlyTheLinesAskedFor)
{
    Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)));
    ASSERT_TRUE(control.InitTerminal(3, true));
    EXPECT_EQ(QFileInfo(control.DebugLogPath()).fileName(), "COM4-2013-04-23.log");
    // A line gives the port lock's count of its moment: held here, so that the polling thread
    // cannot hold it instead.
    control.Lock();
    control.WriteDebugLine("not for the file", false);
    control.WriteDebugLine("GetStatus: Dobio mutex", true);
    control.Unlock();
    control.DestroyTerminal();
    Clock::Reset();
    EXPECT_EQ(ControlTest::ReadAll(control.DebugLogPath()),
              "P4 M1 2013-04-23 08:00:05 GetStatus: Dobio mutex\r\n");
}

TEST_F(ControlLifecycleTest, LockKeepsTheReceptionWaiting)
{
    ASSERT_TRUE(control.InitTerminal(3, true));
    // The host's own Lock on the interface thread: the handler cannot take the lock and drops
    // the request instead of waiting for ever on its own thread.
    control.Lock();
    EXPECT_FALSE(Delivers(kRefusalMs));
    control.Unlock();
    EXPECT_TRUE(Delivers());
}

} // namespace
