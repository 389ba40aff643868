/*
 * Checks how small dialogs react to Enter, Esc and their buttons, what some of them draw, and how
 * the dialling dialog works with its page. AfterKey opens a fresh dialog, presses one key and lets
 * OutcomeOf turn the state into one value. In the dialling tests a fake page records the calls it
 * gets, and QPointers show when the dialog is really destroyed. Deferred deletion needs a push
 * from FlushDeletes, because no event loop is running at that point.
 */
#include "ui/frame/CD_Close.h"
#include "ui/pages/CD_ModemDial.h"
#include "ui/pages/CD_SendDateTime.h"
#include "ui/pages/CD_SetTimeAll.h"
#include "ui/pages/CD_SyncWarning.h"
#include "ui/pages/ModemDialPage.h"

#include "platform/Clock.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using DialogDriver::Press;
using DialogDriver::ShowActive;

// Where a dialog stands after a key: still open, or ended with Accepted / Rejected.
enum class Outcome
{
    Open,
    Accepted,
    Rejected
};

Outcome OutcomeOf(const QDialog& dialog)
{
    // Visibility comes first: a QDialog that is still open has the result 0, which equals
    // Rejected.
    if (dialog.isVisible())
        return Outcome::Open;
    return dialog.result() == QDialog::Accepted ? Outcome::Accepted : Outcome::Rejected;
}

// T must be a QDialog with a default constructor. Each call builds its own dialog, so one key
// cannot influence the next case.
template <typename T>
Outcome AfterKey(Qt::Key key)
{
    T dialog;
    EXPECT_TRUE(ShowActive(&dialog));
    Press(&dialog, key);
    return OutcomeOf(dialog);
}

TEST(SmallDialogs, EnterAndEscOnTheModalDialogs)
{
    // Enter on the time confirmation for one terminal is NO: YES must be chosen explicitly.
    EXPECT_EQ(AfterKey<CD_SendDateTime>(Qt::Key_Return), Outcome::Rejected);
    EXPECT_EQ(AfterKey<CD_SendDateTime>(Qt::Key_Escape), Outcome::Rejected);
    EXPECT_EQ(AfterKey<CD_SetTimeAll>(Qt::Key_Return), Outcome::Accepted);
    // Qt reports the Enter key of the numeric keypad as Key_Enter and the main one as Key_Return,
    // so both are tried.
    EXPECT_EQ(AfterKey<CD_SetTimeAll>(Qt::Key_Enter), Outcome::Accepted);
    EXPECT_EQ(AfterKey<CD_SetTimeAll>(Qt::Key_Escape), Outcome::Rejected);
    EXPECT_EQ(AfterKey<CD_SyncWarning>(Qt::Key_Return), Outcome::Accepted);
    EXPECT_EQ(AfterKey<CD_SyncWarning>(Qt::Key_Escape), Outcome::Rejected);
}

TEST(SmallDialogs, SendDateTimeAnswersYesOnlyByItsButton)
{
    CD_SendDateTime dialog;
    EXPECT_EQ(dialog.windowTitle(), "Send PC date and time");
    EXPECT_EQ(dialog.m_staticText.Line(0), "12.12.9999.");
    ASSERT_TRUE(ShowActive(&dialog));
    // The button with this name gives Accepted, while Return on the same dialog gives Rejected in
    // the test above.
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(OutcomeOf(dialog), Outcome::Accepted);
}

// Counts exact matches only, so blended pixels at the edges of letters do not add to the sum. The
// area has to lie inside the image.
int CountPixels(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    // QRect::bottom() and right() are the last row and column inside the area: 90 rows from 0 end
    // at 89. Hence "<=".
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

TEST(SmallDialogs, FourLineTextDrawsTheTerminalClockBlueAndThePcClockRed)
{
    CD_SendDateTime dialog;
    CRStatic& text = dialog.m_staticText;
    text.SetLine(0, "Date and Time in controller is:");
    text.SetLine(1, "05. May 2026. 120000");
    text.SetLine(2, "Send this date and time ?");
    text.SetLine(3, " 5. May 2026.  12:01 ");
    ASSERT_TRUE(ShowActive(&dialog));
    const QImage image = text.grab().toImage();
    const QColor blue(0, 128, 255), red(255, 0, 0);
    // The last two values are width and height, so the lower part begins at row 90 and takes what
    // is left. For a height of 180 that is rows 90 to 179.
    const QRect top(0, 0, image.width(), 90), bottom(0, 90, image.width(), image.height() - 90);
    // The limit of 50 only asks for visible text and leaves room for different fonts, while the
    // other colour must be absent entirely.
    EXPECT_GT(CountPixels(image, top, blue), 50);
    EXPECT_EQ(CountPixels(image, top, red), 0);
    EXPECT_GT(CountPixels(image, bottom, red), 50);
    EXPECT_EQ(CountPixels(image, bottom, blue), 0);
    // Centred: the ink of the first line lies on both sides of the middle.
    const int middle = image.width() / 2;
    EXPECT_GT(CountPixels(image, QRect(0, 0, middle, 50), blue), 10);
    EXPECT_GT(CountPixels(image, QRect(middle, 0, middle, 50), blue), 10);
}

TEST(SmallDialogs, SetTimeAllClockAdvancesEverySecond)
{
    const QDateTime start(QDate(2026, 3, 7), QTime(9, 5, 58));
    // Set before the dialog is built, because its label already shows the time before the dialog
    // is opened.
    Clock::Set(start, true);
    CD_SetTimeAll dialog;
    auto* clock = dialog.findChild<QLabel*>("1156");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->text(), "07.03.2026. 09:05:58");
    EXPECT_EQ(dialog.m_strClock, clock->text());
    ASSERT_TRUE(ShowActive(&dialog));
    // A loaded machine may skip a second; the text only has to follow the clock.
    EXPECT_TRUE(
        TestEnvironment::WaitFor([&] { return clock->text() >= "07.03.2026. 09:06:00"; }, 3500))
        << clock->text().toStdString();
    // The label may lag behind the clock but must not run ahead of it.
    EXPECT_LE(clock->text(), Clock::Now().toString("dd.MM.yyyy. hh:mm:ss"));
    // The test clock is shared, so later tests would otherwise see the date of 2026.
    Clock::Reset();
}

TEST(SmallDialogs, SyncWarningShowsItsIconAndText)
{
    CD_SyncWarning dialog;
    EXPECT_EQ(dialog.windowTitle(), "Warning");
    EXPECT_FALSE(dialog.findChild<QLabel*>("1135")->pixmap().isNull());
    EXPECT_TRUE(dialog.findChild<QLabel*>("1136")->text().startsWith(
        "If you choose to periodically synchronise your controller's clock"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("1")->text(), "I understand");
}

TEST(SmallDialogs, ClosingNoticeStaysOnTopUntilDeleted)
{
    CD_Close notice;
    // The notice is visible without a call to show(), so its constructor has to open it.
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(notice.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NE(notice.findChild<QLabel*>()->text(), QString());
    Press(&notice, Qt::Key_Escape);
    Press(&notice, Qt::Key_Return);
    EXPECT_TRUE(notice.isVisible());
}

// Stands in for the modem terminal page: records the calls and keeps the dialog as the page does.
class FakeModemPage final : public ModemDialPage
{
public:
    void Dial(const QString& number) override
    {
        calls << "Dial " + number;
        // Destroys the dialog in the middle of its own call to Dial, the hardest moment for it.
        if (removeOnDial)
            delete m_pDialDlg.data();
    }
    void CancelDial() override { calls << "CancelDial"; }
    void DialDialogClosed() override
    {
        calls << "Closed";
        // Only forgets the dialog. Deleting it is left to the dialog itself, which is still
        // running the code that made this call.
        m_pDialDlg.clear();
    }

    QStringList calls;
    bool removeOnDial = false;
    // Becomes null by itself when the dialog is destroyed, so deleting through it twice does no
    // harm.
    QPointer<CD_ModemDial> m_pDialDlg;
};

// deleteLater() only posts an event. This delivers such events for all objects at once, so that a
// test can check that a dialog is gone.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ModemDial, DialThenCancelRemovesTheDialog)
{
    // Declared before the page and therefore destroyed after it; as the parent it also deletes a
    // dialog that a failed test leaves behind.
    QWidget mainWindow;
    FakeModemPage page;
    page.m_pDialDlg = new CD_ModemDial(&page, &mainWindow);
    // A second pointer is needed because the page clears its own when the dialog reports that it
    // has closed.
    QPointer<CD_ModemDial> dialog = page.m_pDialDlg;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Dialing");
    dialog->m_strNumber = "0123456";
    // Brings the number from the member into the field, from which Dial takes it.
    dialog->ShowData();
    ASSERT_TRUE(ShowActive(dialog));

    auto* number = dialog->findChild<QLineEdit*>("1107");
    auto* button = dialog->findChild<QPushButton*>("1108");
    auto* status = dialog->findChild<QLabel*>("1106");
    Press(dialog, Qt::Key_Return); // Dial is the default button
    EXPECT_EQ(page.calls, QStringList{"Dial 0123456"});
    EXPECT_TRUE(dialog->m_bDialling);
    EXPECT_EQ(button->text(), "Cancel");
    EXPECT_FALSE(number->isEnabled());
    EXPECT_EQ(status->text(), "Dialing 0123456");

    button->click();
    // The order matters: the page stops the dialling first and lets go of the dialog afterwards.
    EXPECT_EQ(page.calls, (QStringList{"Dial 0123456", "CancelDial", "Closed"}));
    EXPECT_TRUE(number->isEnabled());
    EXPECT_EQ(button->text(), "Dial");
    EXPECT_FALSE(dialog->m_bDialling);
    EXPECT_TRUE(page.m_pDialDlg.isNull());
    // A second press cannot reach the page: the dialog is hidden, its button off, then gone.
    EXPECT_FALSE(dialog->isVisible());
    button->click();
    EXPECT_EQ(page.calls.size(), 3);
    // Up to here the dialog is hidden but alive, which is why its button could still be clicked
    // above.
    FlushDeletes();
    EXPECT_TRUE(dialog.isNull());
}

TEST(ModemDial, EscOnlyHidesTheDialogAndTheDiallingGoesOn)
{
    QWidget mainWindow;
    FakeModemPage page;
    page.m_pDialDlg = new CD_ModemDial(&page, &mainWindow);
    QPointer<CD_ModemDial> dialog = page.m_pDialDlg;
    ASSERT_TRUE(ShowActive(dialog));
    QTest::keyClicks(dialog->findChild<QLineEdit*>("1107"), "555");
    Press(dialog, Qt::Key_Return);
    Press(dialog, Qt::Key_Escape);
    // Would destroy the dialog if Esc had asked for deletion, so that hiding and closing can be
    // told apart.
    FlushDeletes();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->m_bDialling);
    EXPECT_EQ(page.calls, QStringList{"Dial 555"});
    // The page later removes it after the modem's answer; the main window no longer holds it.
    delete page.m_pDialDlg.data();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(mainWindow.findChildren<CD_ModemDial*>().isEmpty());
}

TEST(ModemDial, APageThatRemovesTheDialogWhileDiallingIsSafe)
{
    QWidget mainWindow;
    FakeModemPage page;
    page.removeOnDial = true;
    page.m_pDialDlg = new CD_ModemDial(&page, &mainWindow);
    QPointer<CD_ModemDial> dialog = page.m_pDialDlg;
    // The button is destroyed inside its own click, so after Dial returns the dialog must not
    // touch its members.
    dialog->findChild<QPushButton*>("1108")->click();
    EXPECT_TRUE(dialog.isNull());
    // No number was entered, so the recorded call ends after the space. There is no "Closed"
    // either, because the dialog was gone before it could report.
    EXPECT_EQ(page.calls, QStringList{"Dial "});
}

} // namespace
