/*
 * Checks the delay parameter of the command line, the version text, and the application's way from
 * InitInstance to ExitInstance. Settings are written through Profile before InitInstance, which
 * reads them; the tests then look at globals, at the calls a FakeAppUi noted and at recorded
 * message boxes. Each application test closes the document, by Cleanup or OnCloseDocument, before
 * it calls ExitInstance.
 */
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"

#include "core/targets/TimingValues.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Gives each test its own settings file, a user interface that notes calls, and a recorder that
// takes the message boxes.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path comes first, so that the port below is written to this test's file.
        Profile::SetPath(TestEnvironment::NewFolder("app") + "/Tallyx.conf");
        // A port of its own: a parallel test's listener on the default one would add a box.
        Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    }
    void TearDown() override { Profile::SetPath(QString()); }

    FakeAppUi ui;
    MessageBoxRecorder boxes;
};

TEST(CommandLine, DelayParameter)
{
    // A '/' or '-' before the p is optional and the p must be lower case. Digits are read up to
    // the first other character, so "p3s" gives 3, and none at all give 0.
    struct Case
    {
        const char* param;
        bool delay;
        int seconds;
    } cases[] = {
        {"p5", true, 5},  {"/p5", true, 5}, {"-p12", true, 12}, {"p0", true, 0},
        {"px", true, 0},  {"p", true, 0},   {"P5", false, 0},   {"file.txt", false, 0},
        {"-x", false, 0}, {"p3s", true, 3},
    };
    for (const Case& c : cases) {
        // A value no row expects, so a call that reports a delay without setting the seconds is
        // caught.
        int seconds = -99;
        EXPECT_EQ(CCommandLineInfoTQX::IsDelayParam(c.param, seconds), c.delay) << c.param;
        if (c.delay) {
            EXPECT_EQ(seconds, c.seconds) << c.param;
        }
    }
}

TEST(CommandLine, CountDownShowsEverySecondAndStartNowEndsIt)
{
    FakeAppUi ui;
    CCommandLineInfoTQX info;
    QElapsedTimer timer;
    timer.start();
    info.ParseParam("p2", ui);
    // A little under the two seconds, to leave room for timer rounding.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_EQ(ui.counts.first(), 2);
    // The count is shown ten times a second: "p2" gives ten times 2 and then ten times 1, with 0
    // not checked.
    EXPECT_EQ(ui.counts.count(2), 10);
    EXPECT_EQ(ui.counts.count(1), 10);
    EXPECT_EQ(ui.calls, QStringList({"OpenDelayStart", "CloseDelayStart"}));

    FakeAppUi pressed;
    // The fake presses "start now" at the third count, so the 30 seconds must end after about 0.3.
    pressed.startNowAfter = 3;
    timer.restart();
    info.ParseParam("/p30", pressed);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(pressed.counts.size(), 3);

    // A delay of 0 opens no window, and a parameter that is no delay is kept for later. The same
    // info object served all the calls, so m_otherParams also shows that the p parameters are not
    // kept.
    FakeAppUi none;
    info.ParseParam("p0", none);
    info.ParseParam("report.txt", none);
    EXPECT_TRUE(none.calls.isEmpty());
    EXPECT_EQ(info.m_otherParams, QStringList({"report.txt"}));
}

TEST(Version, FormatVersionText)
{
    // The first three of four parts are joined with dots and the last is dropped; a text without
    // commas comes back as it is.
    EXPECT_EQ(FormatVersionText("3, 5, 5, 5567"), "3.5.5");
    EXPECT_EQ(FormatVersionText("1, 0, 0, 1"), "1.0.0");
    EXPECT_EQ(FormatVersionText("7"), "7");
    EXPECT_EQ(C_ZelComm2App::AboutVersionText(), "3.5.5");
}

TEST_F(AppTest, TimingValuesFallBackToTheirDefaults)
{
    // Zero, a word and a negative number each give way to the default, while 25 is taken as it
    // stands.
    Profile::WriteInt("Settings", "DB check interval", 0);
    Profile::WriteInt("Settings", "DB Transfer wait", 25);
    Profile::WriteString("Settings", "Date check interval", "soon");
    Profile::WriteInt("Settings", "Status check interval", -5);
    C_ZelComm2App app(ui);
    ASSERT_TRUE(app.InitInstance({"Tallyx"}));
    EXPECT_EQ(g_nDBCheckInterval, 30);
    EXPECT_EQ(g_nDBTransferWait, 25);
    EXPECT_EQ(g_nDateCheckInterval, 60);
    EXPECT_EQ(g_nStatusCheckInterval, 18000);
    app.Document()->Cleanup();
    EXPECT_EQ(app.ExitInstance(), 0);
    // The corrected 30 has replaced the stored 0; the fallback -1 would show a key that is
    // missing.
    EXPECT_EQ(Profile::GetInt("Settings", "DB check interval", -1), 30);
    EXPECT_EQ(Profile::GetInt("Settings", "DB Transfer wait", -1), 25);
    // Fails only if 18000 itself was stored; a missing key and the old -5 both pass.
    EXPECT_FALSE(Profile::Contains("Settings", "Status check interval") &&
                 Profile::GetInt("Settings", "Status check interval", 0) == 18000)
        << "the status interval is not written back";
}

TEST_F(AppTest, StartUpStepsAndMessages)
{
    // With a count of 0 the start-up would ask for a terminal through the options sheet.
    Profile::WriteInt("Terminals", "Num", 1);
    C_ZelComm2App app(ui);
    ASSERT_TRUE(app.InitInstance({"Tallyx"}));
    EXPECT_EQ(ui.calls.first(), "CreateMainWindow");
    EXPECT_TRUE(ui.calls.contains("ShowMainWindow"));
    // It comes once the start-up is through.
    EXPECT_TRUE(boxes.Texts().isEmpty());
    // The box is queued during the start-up and comes only when events are processed, hence the
    // empty list before this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        boxes.Texts(),
        QStringList({"No languages found, or no default language library found.\nUsing English."}));
    EXPECT_EQ(Profile::GetString("Settings", "Program Path"), app.m_strProgramFolder);
    // The two folders follow different rules: code that appends a file name must add the slash
    // itself for m_strRegFileFolder.
    EXPECT_TRUE(app.m_strProgramFolder.endsWith('/'));
    EXPECT_FALSE(app.m_strRegFileFolder.endsWith('/'));
    EXPECT_EQ(app.m_nMaxIdle, 10);
    EXPECT_EQ(theApp, &app);
    app.Document()->OnCloseDocument();
    app.ExitInstance();
    EXPECT_TRUE(ui.calls.contains("EndCloseNotice"));
}

} // namespace

namespace {

// Stands outside the fixture, whose SetUp would name a readable file, and so has to reset the
// profile path itself at the end.
TEST(AppSettings, UnreadableSettingsFileIsReportedAndDefaultsUsed)
{
    FakeAppUi ui;
    MessageBoxRecorder boxes;
    const QString folder = TestEnvironment::NewFolder("unreadable-settings");
    // The path names a folder, which cannot be read as a settings file.
    Profile::SetPath(folder);
    C_ZelComm2App app(ui);
    ASSERT_TRUE(app.InitInstance({"Tallyx"}));
    QCoreApplication::processEvents();
    // Read as defaults, the settings name the default station port, which a parallel test may
    // hold: its box may come too.
    const QString texts = boxes.Texts().join('\n');
    EXPECT_TRUE(texts.contains("cannot be read")) << texts.toStdString();
    EXPECT_EQ(app.m_nMaxIdle, 10);
    EXPECT_EQ(app.Document()->TcpPort(), 15027);
    app.Document()->Cleanup();
    app.ExitInstance();
    Profile::SetPath(QString());
}

} // namespace
