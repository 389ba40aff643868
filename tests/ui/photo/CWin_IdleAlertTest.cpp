/*
 * Checks the idle alert window against a fixed clock and a temporary profile, so its times, row
 * images and stored placement can be compared exactly. The fixture builds terminal pages on one
 * document, each page resting on a record that the fixture owns separately. A test sets up pages
 * first, then passes the document to Init, which fills the list, and calls Refresh after changing
 * the clock or the pages. The later tests cover the context menu, closing and the saved placement.
 */
#include "ui/photo/CWin_IdleAlert.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "ui/controls/WindowPlacement.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Noon keeps the expected texts easy to work out: 9 min 59 s earlier is 11:50:01, and 25 hours
// earlier falls on the day before.
const QDateTime kNow(QDate(2013, 4, 23), QTime(12, 0, 0));

class IdleAlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("idle");
        Profile::SetPath(m_home + "/Tallyx.conf");
        Clock::Set(kNow);
        // The limit is in minutes and inclusive: 00:09:59 is still green, 00:10:00 is red.
        m_app.m_nMaxIdle = 10;
    }
    void TearDown() override
    {
        // The pages go first, while the records and the document they were given pointers to still
        // exist.
        m_pages.clear();
        Clock::Reset();
        Profile::SetPath(QString());
    }
    // An empty address makes a serial record, any other a TCP one. The returned pointer is owned
    // by m_pages and dangles once that entry is erased.
    CPP_TermRT74* Page(int port, const QString& name, const QString& address = QString())
    {
        if (address.isEmpty())
            m_records.push_back(std::make_unique<C_SerialTerm>(port, 9600, 0, 1, 0, 1, 0, name));
        else
            m_records.push_back(std::make_unique<C_TCPTerm>(address, name));
        m_pages.push_back(std::make_unique<CPP_TermRT74>(
            &m_doc, m_records.back().get(), address.isEmpty() ? "Normal RT74/73" : "TCP/IP",
            address));
        CPP_TermRT74* page = m_pages.back().get();
        page->m_nComPort = port;
        page->m_strName = name;
        return page;
    }
    static QString Text(CWin_IdleAlert& window, int row, int column)
    {
        return window.List().topLevelItem(row)->text(column);
    }

    QString m_home;
    // Declared before the application and the document because both are constructed with a
    // reference to it, and so destroyed after them.
    FakeAppUi m_ui;
    C_ZelComm2App m_app{m_ui};
    C_ZelComm2Doc m_doc{m_ui};
    std::vector<std::unique_ptr<C_Terminal>> m_records;
    std::vector<std::unique_ptr<CPP_TermRT74>> m_pages;
};

TEST_F(IdleAlertTest, RowsShowEachPageWithItsLastRegistrationAndIdleFlag)
{
    struct Case
    {
        int port;
        QString address;
        QDateTime last;
        QString wantName, wantLast, wantIdle;
        int wantImage;
    };
    // A page that never registered has empty time columns and is red. A registration an hour ahead
    // of the clock gives a negative idle time and stays green, and hours run past 24 instead of
    // turning into days.
    const std::vector<Case> cases{
        {3, {}, QDateTime(), "COM03 (Gate)", "", "", CWin_IdleAlert::kRed},
        {4,
         {},
         kNow.addSecs(-(9 * 60 + 59)),
         "COM04 (Gate)",
         "23.04.2013. 11:50:01",
         "00:09:59",
         CWin_IdleAlert::kGreen},
        {5,
         {},
         kNow.addSecs(-600),
         "COM05 (Gate)",
         "23.04.2013. 11:50:00",
         "00:10:00",
         CWin_IdleAlert::kRed},
        {-1, "10.0.0.7", kNow.addSecs(3600), "10.0.0.7 (Gate)", "23.04.2013. 13:00:00", "-01:00:00",
         CWin_IdleAlert::kGreen},
        {6,
         {},
         kNow.addSecs(-25 * 3600),
         "COM06 (Gate)",
         "22.04.2013. 11:00:00",
         "25:00:00",
         CWin_IdleAlert::kRed},
    };
    for (const Case& c : cases)
        Page(c.port, "Gate", c.address)->m_timeLastReg = c.last;

    CWin_IdleAlert window;
    window.Init(&m_doc);
    ASSERT_EQ(window.List().topLevelItemCount(), int(cases.size()));
    for (int i = 0; i < int(cases.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(window, i, 0), cases[i].wantName);
        EXPECT_EQ(Text(window, i, 1), cases[i].wantLast);
        EXPECT_EQ(Text(window, i, 2), cases[i].wantIdle);
        EXPECT_EQ(window.RowImage(i), cases[i].wantImage);
    }

    // Time goes on: the refresh turns the 9:59 terminal red.
    Clock::Set(kNow.addSecs(1));
    window.Refresh();
    EXPECT_EQ(Text(window, 1, 2), "00:10:00");
    EXPECT_EQ(window.RowImage(1), CWin_IdleAlert::kRed);
}

TEST_F(IdleAlertTest, ARowOfAPageThatWentIsDropped)
{
    Page(3, "Gate")->m_timeLastReg = kNow;
    Page(4, "Hall")->m_timeLastReg = kNow;
    CWin_IdleAlert window;
    window.Init(&m_doc);
    // Destroys the page itself; its record stays in m_records, so the row has to go because of the
    // page alone.
    m_pages.erase(m_pages.begin());
    window.Refresh();
    ASSERT_EQ(window.List().topLevelItemCount(), 1);
    EXPECT_EQ(Text(window, 0, 0), "COM04 (Hall)");
}

TEST_F(IdleAlertTest, GetDataOnANetworkTerminalShowsTheError)
{
    Page(-1, "Hall", "10.0.0.7");
    CWin_IdleAlert window;
    window.Init(&m_doc);
    MessageBoxRecorder boxes;
    window.OnGetData(); // nothing selected: nothing
    EXPECT_TRUE(boxes.Texts().isEmpty());
    window.List().setCurrentItem(window.List().topLevelItem(0));
    // The action is found by its object name, so renaming it makes findChild return null here.
    window.ContextMenu().findChild<QAction*>("32801")->trigger();
    EXPECT_EQ(boxes.Texts(), QStringList{LoadString(103)});
}

TEST_F(IdleAlertTest, CloseHidesAndClearsTheShowFlagAndThePlacementIsKept)
{
    CWin_IdleAlert window;
    window.Init(&m_doc);
    // Set beforehand, so that the false expected after close() can only come from closing.
    m_doc.SetShowIdleAlert(true);
    window.show();
    window.setGeometry(30, 40, 250, 180);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(m_doc.ShowIdleAlert());
    window.DestroyWindow();
    WindowPlacement stored;
    ASSERT_TRUE(stored.FromBytes(Profile::GetBinary("Settings", "PlacementIdleAlert")));
    EXPECT_EQ(stored.m_rectNormal, WindowPlacement::ScreenRect(window));
}

TEST_F(IdleAlertTest, TheFirstShowTakesTheStoredPlacement)
{
    TestEnvironment::RunInFreshProcess([] {
        WindowPlacement stored;
        // Wider than the columns need: a narrower one would grow.
        stored.m_rectNormal = QRect(70, 80, 900, 170);
        // Written before the window exists, so the value is there whenever the window reads it.
        Profile::WriteBinary("Settings", "PlacementIdleAlert", stored.ToBytes());
        CWin_IdleAlert window;
        EXPECT_EQ(window.windowTitle(), "Last registrations");
        window.show();
        EXPECT_EQ(WindowPlacement::ScreenRect(window), stored.m_rectNormal);
    });
}

} // namespace
