/*
 * Drives the taskbar pop-up by hand through its three timers: timer 1 slides it in, timer 2 holds
 * it up and timer 3 slides it out. The tests call OnTimer directly instead of waiting, so
 * positions and tick counts are exact. The screen and work area are fed in by a callback, and the
 * gap between the two decides the taskbar edge, the start position and the direction of the slide.
 * A full run shows a message, runs timer 1 to its end, fires timer 2 once and then runs timer 3.
 */
#include "ui/frame/CTaskbarNotifier.h"

#include "ui/controls/FixedPictures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QRect kScreen(0, 0, 1920, 1080);

// The frame's notifier: skin 204 without its white corners, 100 ms in, 3000 ms up, 100 ms out.
class NotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_notifier.CreatePopup(&m_owner);
        ASSERT_TRUE(m_notifier.LoadSkin(FixedPictures::kNotifierSkin, 255, 255, 255));
        SetWorkArea(QRect(0, 0, 1920, 1040));
    }
    void SetWorkArea(const QRect& work)
    {
        // The rectangle is captured by value because the callback is used after this call has
        // returned.
        m_notifier.SetScreenAreas([work](QRect& w, QRect& s) {
            w = work;
            s = kScreen;
        });
    }
    void Show() { m_notifier.ShowMessage("Tallyx is still active", 100, 3000, 100); }
    // Ticks of timer `id` until its animation phase ends; the number of ticks that moved.
    int Run(int id)
    {
        int moves = 0;
        while (m_notifier.Timer(id).isActive() && moves < 1000) {
            const QPoint before = m_notifier.pos();
            m_notifier.OnTimer(id);
            // A tick that leaves the window hidden does not count as a move, whatever it does to
            // the position.
            if (m_notifier.pos() != before && m_notifier.isVisible())
                ++moves;
        }
        return moves;
    }

    QWidget m_owner;
    CTaskbarNotifier m_notifier;
};

TEST_F(NotifierTest, RisesFromTheTaskbarStaysAndSinksBack)
{
    Show();
    EXPECT_EQ(m_notifier.TaskbarEdge(), CTaskbarNotifier::kBottom);
    EXPECT_TRUE(m_notifier.isVisible());
    EXPECT_EQ(m_notifier.geometry(), QRect(1820, 1040, 100, 70));
    // 70 px at 2 px a tick make 35 ticks, and 100 ms over 35 ticks is 2 ms in whole numbers.
    EXPECT_EQ(m_notifier.Timer(1).interval(), 100 / 35);

    EXPECT_EQ(Run(1), 35);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kWaiting);
    EXPECT_EQ(m_notifier.geometry(), QRect(1820, 970, 100, 70));
    EXPECT_EQ(m_notifier.Timer(2).interval(), 3000);

    m_notifier.OnTimer(2);
    EXPECT_FALSE(m_notifier.Timer(2).isActive());
    EXPECT_EQ(m_notifier.Timer(3).interval(), 2);
    m_notifier.OnTimer(3);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kDisappearing);
    Run(3);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kIdle);
    EXPECT_FALSE(m_notifier.isVisible());
    EXPECT_EQ(m_notifier.size(), QSize(0, 0));
}

TEST_F(NotifierTest, EachTaskbarEdgeHasItsStartAndSlide)
{
    struct Case
    {
        QRect work;
        CTaskbarNotifier::Edge edge;
        QPoint start, shown;
        int steps;
    };
    // For the 100 by 70 skin the left case starts at 60 - 100 = -40 and ends at 60. Sideways
    // slides take 100 / 2 = 50 ticks, the top one 70 / 2 = 35.
    const std::vector<Case> cases{
        {QRect(60, 0, 1860, 1080), CTaskbarNotifier::kLeft, {-40, 1010}, {60, 1010}, 50},
        {QRect(0, 0, 1860, 1080), CTaskbarNotifier::kRight, {1860, 1010}, {1760, 1010}, 50},
        {QRect(0, 40, 1920, 1040), CTaskbarNotifier::kTop, {1820, -30}, {1820, 40}, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        SetWorkArea(c.work);
        Show();
        EXPECT_EQ(m_notifier.TaskbarEdge(), c.edge);
        EXPECT_EQ(m_notifier.pos(), c.start);
        EXPECT_EQ(Run(1), c.steps);
        EXPECT_EQ(m_notifier.pos(), c.shown);
        // Without this the next Show would meet a pop-up that is still up and skip the slide.
        m_notifier.HideNotifier();
    }
}

TEST_F(NotifierTest, ANewTextWhileUpRestartsTheStayAndWhileLeavingComesBack)
{
    Show();
    Run(1);
    m_notifier.ShowMessage("again", 100, 3000, 100);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kWaiting);
    EXPECT_TRUE(m_notifier.Timer(2).isActive());
    EXPECT_EQ(m_notifier.Text(), "again");

    m_notifier.OnTimer(2);
    for (int i = 0; i < 10; ++i)
        m_notifier.OnTimer(3);
    // Ten ticks of 2 px down from 970.
    EXPECT_EQ(m_notifier.pos(), QPoint(1820, 990));
    Show();
    EXPECT_FALSE(m_notifier.Timer(3).isActive());
    EXPECT_TRUE(m_notifier.Timer(2).isActive());
    EXPECT_EQ(m_notifier.pos(), QPoint(1820, 970));
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kWaiting);
}

TEST_F(NotifierTest, TheSkinShapesTheWindowAndAClickTellsTheOwner)
{
    // White is left out of the skin, so the corner lies outside the mask and the middle inside.
    EXPECT_FALSE(m_notifier.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(m_notifier.mask().contains(QPoint(50, 35)));
    EXPECT_FALSE(m_notifier.LoadSkin(9999));

    Show();
    Run(1);
    QSignalSpy clicks(&m_notifier, &CTaskbarNotifier::Clicked);
    QTest::mouseClick(&m_notifier, Qt::LeftButton, {}, QPoint(50, 35));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kWaiting);
}

TEST_F(NotifierTest, ATinySkinStillSlides)
{
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    ASSERT_TRUE(m_notifier.LoadSkin(tiny));
    Show();
    // 1 / 2 is 0 in whole numbers, yet the slide counts as one step, so the interval is the full
    // 100 ms.
    EXPECT_EQ(m_notifier.Timer(1).interval(), 100);
    EXPECT_LE(Run(1), 1);
    EXPECT_EQ(m_notifier.AnimState(), CTaskbarNotifier::kWaiting);
}

} // namespace
