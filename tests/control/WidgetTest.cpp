/*
 * Exercises the control as a visible widget: the picture it paints for its state, the events its
 * clicks raise, and its two dialogs. Pictures are compared pixel by pixel with those of
 * ControlPictures. The dialogs are modal and block the test, so each is inspected and closed by a
 * timer callback queued before it opens.
 */
#include "control/CRT74CommAboutBox.h"
#include "control/CRT74CommCtrl.h"
#include "control/CRT74CommPropPage.h"
#include "control/ControlPictures.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Pending events run first, so a queued state change is painted. Both sides of a comparison need
// the same format, since QImage treats images of different formats as unequal.
QImage Rendered(CRT74CommCtrl& control)
{
    QCoreApplication::processEvents();
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ControlWidget, DrawsThePictureOfItsState)
{
    TerminalSimulator terminal;
    ControlTest::MapPort(2, terminal);
    CRT74CommCtrl control;
    // The size of the pictures; with another size the grabbed image could not equal one.
    control.resize(48, 48);
    control.SetAsciiFileName(TestEnvironment::NewFolder("regs") + "/OCX_reg.txt");
    const auto picture = [](int state) {
        return ControlPictures::Picture(state).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(Rendered(control), picture(0));
    EXPECT_EQ(ControlPictures::BitmapId(control.DrawState()), 205);
    // Opening COM2 moves the control from state 0 to 3, and CloseComm leads to 1 rather than back
    // to 0.
    ASSERT_TRUE(control.InitTerminal(1, false));
    EXPECT_EQ(Rendered(control), picture(3));
    EXPECT_EQ(ControlPictures::BitmapId(control.DrawState()), 202);
    control.CloseComm();
    EXPECT_EQ(Rendered(control), picture(1));
    EXPECT_EQ(ControlPictures::BitmapId(control.DrawState()), 203);
    // Every state has a picture of its own.
    EXPECT_NE(picture(0), picture(1));
    EXPECT_NE(picture(1), picture(2));
    EXPECT_NE(picture(2), picture(3));
    EXPECT_EQ(ControlPictures::Picture(2).size(), QSize(48, 48));
    EXPECT_LE(ControlPictures::Picture(2).colorCount(), 16);
}

TEST(ControlWidget, ClicksBecomeEvents)
{
    CRT74CommCtrl control;
    control.resize(48, 48);
    control.show();
    QSignalSpy clicks(&control, &CRT74CommCtrl::Click);
    QSignalSpy doubles(&control, &CRT74CommCtrl::DblClick);
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // A double click also sends presses and releases, so the single clicks are counted before it.
    QTest::mouseDClick(&control, Qt::LeftButton);
    EXPECT_EQ(doubles.count(), 1);
}

TEST(ControlWidget, AboutBoxShowsNameAndVersionAndClosesWithOk)
{
    CRT74CommCtrl control;
    QString title, text;
    // With a delay of 0 the callback waits for the next event loop, which is the one the modal box
    // runs inside Invoke. Its click on IDOK lets Invoke return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CRT74CommAboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->findChild<QLabel*>("text")->text();
        box->findChild<QPushButton*>("IDOK")->click();
    });
    EXPECT_EQ(control.Invoke(_DRT74Comm2::DISPID_AboutBox), RT74Comm2Result::S_OK);
    EXPECT_EQ(title, "About RT74Comm Control");
    EXPECT_EQ(text, "RT74Comm Control, Version 1.0");
}

TEST(ControlWidget, PropertyPageIsGeneralWithoutFields)
{
    CRT74CommCtrl control;
    QString tab;
    QTimer::singleShot(0, [&] {
        QWidget* frame = QApplication::activeModalWidget();
        ASSERT_NE(frame, nullptr);
        // The page is found by its object name, so "100" must stay in step with the control.
        auto* page = frame->findChild<CRT74CommPropPage*>("100");
        ASSERT_NE(page, nullptr);
        tab = page->windowTitle();
        EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
        // Ends the modal loop; ShowProperties would not return without it.
        static_cast<QDialog*>(frame)->accept();
    });
    control.ShowProperties();
    EXPECT_EQ(tab, "General");
}

} // namespace
