/*
 * Checks the start-up splash, the delayed-start dialog and the about box without starting the
 * program. The splash is followed through its texts to its own deletion, the delay dialog through
 * both ways of cancelling it.
 */
#include "ui/frame/CAboutDlg.h"
#include "ui/frame/CD_DelayStart.h"
#include "ui/frame/CD_Start.h"

#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(StartSplash, ShowsEachStepAndGoesAfterFinish)
{
    // The splash deletes itself after Finish, so a plain pointer would dangle; QPointer becomes
    // null and makes the deletion visible.
    QPointer<CD_Start> splash = new CD_Start();
    auto* status = splash->findChild<QLabel*>("1118");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(splash->isVisible());
    QElapsedTimer timer;
    timer.start();
    splash->SetText("Opening LOG file ...");
    EXPECT_GE(timer.elapsed(), 100) << "each text waits 100 ms";
    EXPECT_EQ(status->text(), "Opening LOG file ...");
    splash->Finish();
    EXPECT_EQ(status->text(), "Starting finished !");
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return splash.isNull(); }, 3000))
        << "the splash deletes itself";
}

TEST(DelayStart, StartNowAndEscCancelTheWait)
{
    for (bool useEsc : {false, true}) {
        CD_DelayStart dialog;
        dialog.show();
        // Setting the member alone does not change the label; UpdateCount copies it there.
        dialog.m_strCount = "5";
        dialog.UpdateCount();
        EXPECT_EQ(dialog.findChild<QLabel*>("1144")->text(), "5");
        EXPECT_EQ(dialog.windowTitle(), "TallyX - Delayed Start");
        if (useEsc)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton*>("2"), Qt::LeftButton);
        // Esc and the button must leave the same mark for the caller and close the dialog.
        EXPECT_EQ(dialog.m_bCancelled, 1) << useEsc;
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(AboutBox, ShowsTheVersion)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Tallyx");
    EXPECT_EQ(about.findChild<QLabel*>("1123")->text(), "3.5.5");
}

} // namespace
