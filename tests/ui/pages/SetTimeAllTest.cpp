/*
 * Runs the view's command that sets the time on all terminals and checks the one message box it
 * ends with, once with a simulated terminal on COM3 and once with a network terminal only. SetUp
 * prepares settings and clock but no document content: each test calls Start with its terminals,
 * then arms AcceptConfirmation, and only then calls OnSetTimeAll, which shows the confirmation.
 * The recorder member collects the boxes for the checks.
 */
#include "ui/view/C_ZelComm2View.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/pages/CD_SetTimeAll.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Accepts the confirmation as soon as it is shown.
void AcceptConfirmation()
{
    // A zero timer fires only when an event loop runs, so it can be armed before the dialog
    // exists.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* confirm = qobject_cast<CD_SetTimeAll*>(w); confirm && confirm->isVisible())
                return confirm->accept();
        // Reached only when no visible confirmation was found; the search repeats on the next turn
        // of the event loop.
        AcceptConfirmation();
    });
}

class SetTimeAllTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("settime");
        Profile::SetPath(m_home + "/Tallyx.conf");
        Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
        m_app.m_strRegFileFolder = m_home;
        CPP_TermRT74::InstallPageBuilders();
        Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)), true);
    }
    void TearDown() override
    {
        m_doc.Cleanup();
        m_view.reset();
        Clock::Reset();
        Profile::SetPath(QString());
    }

    // Num must match the numbered entries: two terminals give Num 2 and the entries "0" and "1".
    void Start(const QStringList& terminals)
    {
        Profile::WriteInt("Terminals", "Num", int(terminals.size()));
        for (int i = 0; i < terminals.size(); ++i)
            Profile::WriteString("Terminals", QString::number(i), terminals[i]);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_view = std::make_unique<C_ZelComm2View>(&m_doc);
        m_view->OnInitialUpdate({});
    }

    QString m_home;
    FakeAppUi m_ui;
    C_ZelComm2App m_app{m_ui};
    C_ZelComm2Doc m_doc{m_ui};
    std::unique_ptr<C_ZelComm2View> m_view;
    MessageBoxRecorder m_boxes;
};

TEST_F(SetTimeAllTest, ReportsEveryTerminalOnAComPort)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ControlTest::MapPort(3, terminal);
    Start({"1#3#9600#0#0#0#0#0#Gate", "4#127.0.0.1#Hall"});
    AcceptConfirmation();
    m_view->OnSetTimeAll();
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    // Only COM3 has a line in the report; the network terminal Hall is left out.
    EXPECT_EQ(m_boxes.Boxes()[0].text, "COM3 OK (1x) \n");
    EXPECT_EQ(m_boxes.Boxes()[0].icon, MessageBox::Icon::Information);
}

TEST_F(SetTimeAllTest, WithoutASerialTerminalSaysSo)
{
    Start({"4#127.0.0.1#Hall"});
    AcceptConfirmation();
    m_view->OnSetTimeAll();
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "There is no controller connected through COM port.");
    EXPECT_EQ(m_boxes.Boxes()[0].icon, MessageBox::Icon::Error);
}

} // namespace
