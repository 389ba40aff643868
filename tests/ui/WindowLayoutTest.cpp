/*
 * Opens the program's dialogs, option and wizard pages and main window with long or typical texts
 * and expects LayoutCheck::Check to return an empty string. The fixture points the settings at a
 * file in a new folder, so a test first stores the terminals and values it wants and then builds
 * the document and windows that use them. Check shows a window but does not hide it, and it
 * measures the visible page alone, so sheets and wizards are turned page by page. Some tests go on
 * to title bar buttons, elided rows, a click on the list, immediate painting and the contrast of
 * the notifier's text.
 */
#include "ui/controls/DialogTitleButtons.h"
#include "ui/controls/FixedPictures.h"
#include "ui/dialogs/CD_ImportRegistracija.h"
#include "ui/dialogs/CD_NewPasword.h"
#include "ui/dialogs/CD_PasswdCheck.h"
#include "ui/dialogs/CD_PasswdConfig.h"
#include "ui/dialogs/CD_RegistracijaRucna.h"
#include "ui/frame/CAboutDlg.h"
#include "ui/frame/CD_Close.h"
#include "ui/frame/CD_DelayStart.h"
#include "ui/frame/CD_Start.h"
#include "ui/frame/CTaskbarNotifier.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/options/CD_ConnectionText.h"
#include "ui/options/CD_UserDBStr.h"
#include "ui/options/CD_UserManReg.h"
#include "ui/options/CPS_Options.h"
#include "ui/options/TerminalEditState.h"
#include "ui/pages/CD_ModemDial.h"
#include "ui/pages/CD_SendDateTime.h"
#include "ui/pages/CD_SetTimeAll.h"
#include "ui/pages/CD_SyncWarning.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPS_Term.h"
#include "ui/pages/ModemDialPage.h"
#include "ui/photo/CWin_IdleAlert.h"
#include "ui/view/C_ZelComm2View.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/passwords/PasswordThrottle.h"
#include "core/registrations/C_Registration.h"
#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/TerminalSettings.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/MainWindowStart.h"
#include "tests/ui/StoredTerminals.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The dial dialog needs a page to report to; these empty bodies let it be shown without any call
// being made.
class NoModem final : public ModemDialPage
{
public:
    void Dial(const QString&) override {}
    void CancelDial() override {}
    void DialDialogClosed() override {}
};

class WindowLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // NewFolder adds a serial number, so two tests in one process do not share a settings
        // file.
        m_folder = TestEnvironment::NewFolder("layout");
        Profile::SetPath(m_folder + "/Tallyx.conf");
    }
    // The path is process-wide, so it is taken back here; otherwise code running after the test
    // would still use this test's file.
    void TearDown() override { Profile::SetPath(QString()); }

    QString m_folder;
};

// Most dialogs live in a block of their own and are gone before the next one opens. The second
// argument of Check also names the screenshot, so it must differ from check to check.
TEST_F(WindowLayoutTest, SmallDialogs)
{
    {
        // The text is set before the check, so the splash is measured with a long status line and
        // not with an empty one.
        CD_Start splash;
        splash.SetText("Initialising terminal page number 0, ( RT74/73 )");
        EXPECT_EQ(LayoutCheck::Check(&splash, "splash"), "");
    }
    {
        CD_Close notice;
        EXPECT_EQ(LayoutCheck::Check(&notice, "close"), "");
    }
    {
        CD_DelayStart delay;
        EXPECT_EQ(LayoutCheck::Check(&delay, "delay"), "");
    }
    {
        NoModem page;
        // The page is declared first and the dialog deleted before the block ends, so the dialog
        // does not outlive the page it was given.
        auto* dial = new CD_ModemDial(&page, nullptr);
        dial->m_strNumber = "0038512345678";
        dial->m_strStatus = "UNKNOWN STRING RECEIVED";
        // Called after both strings are set, so that the check measures the dialog with them in
        // it.
        dial->ShowData();
        EXPECT_EQ(LayoutCheck::Check(dial, "modemdial"), "");
        delete dial;
    }
    {
        CD_SendDateTime send;
        send.m_staticText.SetLine(0, "Date and Time in controller is:");
        send.m_staticText.SetLine(1, "23.04.2013. 08:05:09");
        send.m_staticText.SetLine(2, "Send this date and time ?");
        send.m_staticText.SetLine(3, "23.04.2013. 08:05:09");
        EXPECT_EQ(LayoutCheck::Check(&send, "senddatetime"), "");
        const QFontMetrics metrics(send.m_staticText.font());
        // The control holds its four lines separately, so each is compared with the control's
        // width on its own, and a failure names the line by its index, 0 to 3.
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(metrics.horizontalAdvance(send.m_staticText.Line(i)),
                      send.m_staticText.width())
                << "line " << i << " is cut";
    }
    {
        CD_SetTimeAll all;
        EXPECT_EQ(LayoutCheck::Check(&all, "settimeall"), "");
    }
    {
        CD_SyncWarning warning;
        EXPECT_EQ(LayoutCheck::Check(&warning, "syncwarning"), "");
    }
    {
        CD_NewPasword a;
        EXPECT_EQ(LayoutCheck::Check(&a, "newpassword"), "");
        CD_PasswdCheck b;
        EXPECT_EQ(LayoutCheck::Check(&b, "passwdcheck"), "");
        CD_PasswdConfig c;
        EXPECT_EQ(LayoutCheck::Check(&c, "passwdconfig"), "");
    }
    {
        // The longest wait's text, after a miss, and in a prompt opened during the wait.
        PasswordThrottle::Instance().SetPolicy([](int) { return std::chrono::seconds(30); });
        // The throttle is one object for the whole process, so the 30-second policy must not reach
        // later tests. The guard is declared before the dialogs and therefore runs after they are
        // destroyed, also when the block is left early.
        const auto restore = qScopeGuard([] { PasswordThrottle::Instance().SetPolicy({}); });
        CD_PasswdCheck missed;
        missed.show();
        // The children are found by object name, and here those names are numbers written as text:
        // the field is "1007" and the button "1". Renaming one makes findChild return null.
        QTest::keyClicks(missed.findChild<QLineEdit*>("1007"), "wrong");
        missed.findChild<QPushButton*>("1")->click();
        // The click ran the password check directly, so the label can be read without waiting for
        // events.
        auto* wait = missed.findChild<QLabel*>("wait");
        EXPECT_EQ(wait->text(), "Wrong password. Please wait 30 s before the next try.");
        EXPECT_EQ(LayoutCheck::Check(&missed, "passwdcheck-missed"), "");
        // Opened while the wait from the first prompt is still running. No password was typed in
        // this one, so its text lacks the "Wrong password." in front; it is read after Check has
        // shown the dialog.
        CD_PasswdCheck later;
        EXPECT_EQ(LayoutCheck::Check(&later, "passwdcheck-wait"), "");
        EXPECT_EQ(later.findChild<QLabel*>("wait")->text(),
                  "Please wait 30 s before the next try.");
    }
}

TEST_F(WindowLayoutTest, DialogsHaveOnlyTheCloseButton)
{
    // Created before any dialog is shown and alive until the test ends, so that it covers each
    // show() below.
    const DialogTitleButtons titleButtons(qApp);
    CD_PasswdConfig plain;
    QMessageBox box(QMessageBox::Warning, "Tallyx", "Text", QMessageBox::Ok);
    CD_Close notice;
    // Kept from before show(), to compare with the flags afterwards.
    const Qt::WindowFlags noticeFlags = notice.windowFlags();
    // One of the program's dialogs and one of Qt's own go through the same expectations. The casts
    // give the list a single element type.
    for (QWidget* dialog : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&box)}) {
        dialog->show();
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        // Without this flag Qt adds its default title bar buttons, and the hints tested above
        // would not decide which ones appear.
        EXPECT_TRUE(dialog->windowFlags() & Qt::CustomizeWindowHint);
        // The window system sees the flags of the native window, so a change that stays in the
        // widget alone would have no effect. The handle exists because show() came first.
        EXPECT_EQ(dialog->windowHandle()->flags(), dialog->windowFlags());
        // The type shares the same flag word as the hints, so changing the hints must not lose it.
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    }
    // A window with its own title bar keeps it.
    notice.show();
    EXPECT_EQ(notice.windowFlags(), noticeFlags);
}

TEST_F(WindowLayoutTest, OptionsSheet)
{
    // A modem's parameters may be wider than this 800-pixel screen allows; its name then shows
    // through the middle ellipsis.
    StoredTerminals::Write({new C_TCPTerm("192.168.100.200", "Reception hall"),
                            new C_SerialTerm(3, 9600, 1, 10, 1, 60, 0, "Gate")});
    // Declared in the order of use: the document takes the interface and the sheet takes the
    // document, and they are destroyed in reverse.
    FakeAppUi ui;
    C_ZelComm2Doc doc(ui);
    CPS_Options sheet("Configuration", &doc, nullptr, 0, false);
    auto* tabs = sheet.findChild<QTabWidget*>();
    // Pages behind the current tab are not visible and would go unmeasured, so each is made
    // current first; the pictures are options0, options1 and so on.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_EQ(LayoutCheck::Check(&sheet, QStringLiteral("options%1").arg(i)), "");
    }
    {
        // A long row leaves the sheet as wide as it was: the row elides and still ends with its
        // terminal's name.
        const QString name =
            "Warehouse gate at the far end of the northern loading yard, beside the old mill";
        // Write stores the whole list and its count again, so the two short terminals are repeated
        // and the long one becomes row 2. The records belong to Write, which deletes them once
        // stored.
        StoredTerminals::Write(
            {new C_TCPTerm("192.168.100.200", "Reception hall"),
             new C_SerialTerm(3, 9600, 1, 10, 1, 60, 0, "Gate"),
             new C_ModemTerm(4, 9600, "ATZ", "00385123456789", "Pw9x", 1, 30, 1, 60, 0, name)});
        CPS_Options longer("Configuration", &doc, nullptr, 0, false);
        EXPECT_EQ(LayoutCheck::Check(&longer, "options-longrow"), "");
        // The first sheet is still open with its two short rows and serves as the measure.
        EXPECT_EQ(longer.width(), sheet.width());
        auto* list = longer.findChild<QTreeWidget*>("1013");
        const QTreeWidgetItem* row = list->topLevelItem(2);
        // Repeats the elision of the list: the cell loses the focus margin and one more pixel on
        // either side. With a margin of 2, a column of 300 leaves 300 - 4 - 2 = 294 for the text.
        const QString shown = list->fontMetrics().elidedText(
            row->text(1), Qt::ElideMiddle,
            list->header()->sectionSize(1) -
                2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 2);
        // Guards the next expectation: a row that fits whole would end with the name anyway and
        // prove nothing about eliding.
        EXPECT_NE(shown, row->text(1)) << "the row is not long enough to show the case";
        // The last six characters, "d mill", have to survive behind the ellipsis.
        EXPECT_TRUE(shown.endsWith(name.right(6))) << shown.toStdString();
        // The tool tip carries the text in full, since the cell cannot.
        EXPECT_EQ(row->toolTip(1), row->text(1));
    }
    const QString text = QStringLiteral("Provider=SQLite;Data Source=") + m_folder + "/user.db";
    {
        // The block ends the connection before the dialogs use the same file. The folder is new,
        // so the database file has to be created here.
        DbConnection db;
        ASSERT_TRUE(db.Open(text, DbConnection::Create::Yes));
        db.Exec("CREATE TABLE EmployeeRegistrations (EmployeeCardIdentifier TEXT, "
                "RegistrationTimestamp TEXT)");
    }
    // The steps build on one another: the connection text is set before OnInitDialog, a table is
    // chosen after it, and row 0 can be ticked once the table is chosen. The dialog is then
    // measured filled.
    CD_UserDBStr builder;
    builder.m_strConnection = text;
    builder.OnInitDialog();
    builder.OnSelChangeTable("EmployeeRegistrations");
    builder.OnCheckRow(0, true);
    EXPECT_EQ(LayoutCheck::Check(&builder, "userdbstr"), "");
    CD_UserManReg manual;
    // As with the builder, the text has to be in place before OnInitDialog is called by hand.
    manual.m_strConnection = text;
    manual.OnInitDialog();
    EXPECT_EQ(LayoutCheck::Check(&manual, "usermanreg"), "");
    CD_ConnectionText connection;
    EXPECT_EQ(LayoutCheck::Check(&connection, "connection"), "");
}

// Counts what a widget paints: the value of `property` at each paint.
class PaintLog : public QObject
{
public:
    PaintLog(QWidget* widget, const char* property) : m_property(property)
    {
        widget->installEventFilter(this);
    }
    // A filter runs before the widget handles its paint event, so the value noted is the one about
    // to be drawn. An update() that is still pending leaves no entry.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted << watched->property(m_property).toString();
        // Returning true would swallow the event, and the widget would not be painted.
        return false;
    }
    QStringList painted;

private:
    // Holds the pointer and not a copy, so the name must outlive the log; the string literals
    // passed below do.
    const char* m_property;
};

TEST_F(WindowLayoutTest, MainFrameShowsTheListWholeAndPaintsTheRequestAtOnce)
{
    // Comes before the frame and document are built, as the three terminal pages expected further
    // down have to be made with them.
    CPP_TermRT74::InstallPageBuilders();
    // Ports that lead nowhere: the pages stay without a terminal.
    Profile::WriteString("Serial Ports", "COM3", m_folder + "/no-port");
    Profile::WriteString("Serial Ports", "COM4", m_folder + "/no-port");
    // One terminal of each kind, network, serial and modem, which gives the three pages counted
    // below.
    StoredTerminals::Write(
        {new C_TCPTerm("127.0.0.1", "Hall"), new C_SerialTerm(3, 9600, 0, 1, 0, 1, 0, "Gate"),
         new C_ModemTerm(4, 9600, "ATZ", "5551234", "Pw9x", 0, 1, 0, 1, 0, "Remote")});
    // A port reserved for this process, so that tests running in parallel do not collide on it.
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    Profile::WriteInt("Photograph", "Photo Use", 1);
    Profile::WriteInt("Photograph", "Show", 1);
    Profile::WriteInt("Photograph", "MultiPic", 0);
    // Any message box raised while this lives gets its default answer at once, where a real one
    // would wait for a user and hold up the test.
    MessageBoxRecorder boxes;
    // The frame comes first because the document is built on it; the document is therefore
    // destroyed before the frame.
    C_MainFrame frame;
    C_ZelComm2Doc doc(frame);
    ASSERT_TRUE(ShowNewDocument(frame, doc));
    C_Registration reg;
    reg.m_strCard = "A1B2C3D4";
    // Only the full year is set; the two-digit m_nYear is left alone here and expected to be 13
    // after the click below.
    reg.m_nFullYear = 2013;
    reg.m_nMonth = 4;
    reg.m_nDay = 23;
    reg.m_nHour = 8;
    reg.m_nMinute = 5;
    reg.m_nSecond = 9;
    reg.m_nAction = 2;
    reg.m_nTermNo = 5;
    doc.List().AddRow(reg, true);
    EXPECT_EQ(LayoutCheck::Check(&frame, "mainframe"), "");
    CPS_Term* sheet = frame.View()->m_pTermSheet;
    ASSERT_EQ(sheet->count(), 3);
    // Each page is measured inside the whole frame, so a page that pushes the frame's other parts
    // out of place is caught too.
    for (int i = 0; i < sheet->count(); ++i) {
        sheet->setCurrentIndex(i);
        EXPECT_EQ(LayoutCheck::Check(&frame, QStringLiteral("mainframe-page%1").arg(i)), "");
    }

    EXPECT_EQ(frame.windowTitle(), "Tallyx");
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frame.windowFlags() & Qt::CustomizeWindowHint)
        << "without it the window manager puts its own buttons";
    EXPECT_EQ(frame.minimumSize(), frame.maximumSize()) << "the view sizes the frame";
    EXPECT_FALSE(frame.statusBar()->isSizeGripEnabled());
    // The options sheet uses the same object name for its list, so the search starts at the view.
    auto* list = frame.View()->findChild<QTableView*>("1013");
    QStringList headers;
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        headers << list->model()->headerData(c, Qt::Horizontal).toString();
        // Row 0 exists because of the registration added above; an invalid index would give 0 and
        // fail the comparison.
        EXPECT_EQ(list->model()->index(0, c).data(Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignCenter));
    }
    EXPECT_EQ(headers, QStringList({"Media ID", "Date", "Time", "HC", "Controller"}));

    // A click on the row shows its holder: the photograph window takes it as the last one.
    doc.SetLastRegistration(C_Registration());
    // The last registration was blanked just before, so the values found afterwards can come only
    // from this click. It goes to the viewport, because visualRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 2)).center());
    EXPECT_EQ(doc.LastRegistration().m_strCard, "A1B2C3D4");
    EXPECT_EQ(doc.LastRegistration().m_nFullYear, 2013);
    // Derived from the full year: 2013 gives 13.
    EXPECT_EQ(doc.LastRegistration().m_nYear, 13);
    EXPECT_EQ(doc.LastRegistration().m_nMonth, 4);
    EXPECT_EQ(doc.LastRegistration().m_nDay, 23);
    EXPECT_EQ(doc.LastRegistration().m_nHour, 8);
    EXPECT_EQ(doc.LastRegistration().m_nMinute, 5);
    EXPECT_EQ(doc.LastRegistration().m_nSecond, 9);

    // A station request runs before the event loop comes back: lamp and text are painted first.
    auto* lamp = frame.findChild<QLabel*>("61448");
    auto* text = frame.findChild<QLabel*>("0");
    // Both logs are attached before the signal is sent, so they miss no paint that it causes.
    PaintLog lampLog(lamp, "bitmap");
    PaintLog textLog(text, "text");
    ASSERT_NE(frame.View()->m_pTermSheet, nullptr);
    // No events are processed between the signal and the expectations. The entries must come from
    // a repaint made inside the connected slots; a mere update() would still be waiting.
    emit frame.View()->m_pTermSheet->requestStarted("192.168.1.20");
    EXPECT_TRUE(lampLog.painted.contains("153"));
    EXPECT_TRUE(textLog.painted.contains("Computer: 192.168.1.20"));
    emit frame.View()->m_pTermSheet->requestFinished();
    // The last entry counts here, since the earlier ones belong to the running request: lamp and
    // text must end in the idle state.
    EXPECT_EQ(lampLog.painted.last(), "154");
    EXPECT_EQ(textLog.painted.last(), "Ready");

    // Closing shows the notifier: its text fits its caption rectangle and reads on the skin.
    frame.close();
    CTaskbarNotifier* notifier = nullptr;
    // The test holds no pointer to the notifier, so it is looked up among the application's
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* n = qobject_cast<CTaskbarNotifier*>(w))
            notifier = n;
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(notifier->Text(), "Tallyx is still active");
    const QRect caption = notifier->CaptionRect();
    EXPECT_EQ(caption, QRect(8, 20, 84, 42));
    // The wrapped text keeps the caption's width and grows in height, so a text with too many
    // lines sticks out of the rectangle and fails the test below.
    const QRect needed =
        QFontMetrics(notifier->NormalFont())
            .boundingRect(caption, Qt::AlignCenter | Qt::TextWordWrap, notifier->Text());
    EXPECT_TRUE(caption.contains(needed))
        << "the text needs " << needed.width() << " x " << needed.height();
    const QImage skin = FixedPictures::Bitmap(FixedPictures::kNotifierSkin);
    // Holds the lowest contrast found so far and starts at 21, the highest value Contrast can
    // give.
    double darkest = 21;
    // Samples every fourth pixel: x runs from 8 to 88 and y from 20 to 60, which is 21 x 11 = 231
    // points.
    for (int y = caption.top(); y <= caption.bottom(); y += 4)
        for (int x = caption.left(); x <= caption.right(); x += 4)
            darkest = std::min(
                darkest, LayoutCheck::Contrast(skin.pixelColor(x, y), notifier->NormalColor()));
    // As the minimum is tested, the worst sampled point must still reach 4.5; a good average would
    // not do.
    EXPECT_GE(darkest, 4.5) << "the text does not stand out from the skin";
    EXPECT_EQ(LayoutCheck::Check(notifier, "notifier"), "");

    frame.CreateIdleAlertWnd(true);
    CWin_IdleAlert* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<CWin_IdleAlert*>(w))
            alert = a;
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(LayoutCheck::Check(alert, "idlealert"), "");
    // Called while the frame, on which the document was built, still exists.
    doc.Cleanup();
}

TEST_F(WindowLayoutTest, WizardAndRegistrationDialogs)
{
    FakeAppUi ui;
    C_ZelComm2Doc doc(ui);
    // These terminals are handed to the wizard directly and not stored in the settings, so they
    // must outlive the loop.
    const C_SerialTerm serial(3, 9600, 0, 1, 0, 1, 0, "Gate");
    const C_ModemTerm modem(4, 9600, "ATZ", "5551234", "Pw9x", 0, 1, 0, 1, 0, "Remote");
    const C_TCPTerm network("192.168.100.200", "Reception hall");
    int n = 0;
    // The casts bring the three kinds to their common base, as the list needs one element type.
    for (const C_Terminal* edited :
         {static_cast<const C_Terminal*>(&serial), static_cast<const C_Terminal*>(&modem),
          static_cast<const C_Terminal*>(&network)}) {
        // Each round starts with a fresh state, declared before the wizard so that it outlives the
        // wizard using it.
        TerminalEditState editState;
        CPS_TermiWizard wizard(&doc, edited, editState);
        EXPECT_EQ(LayoutCheck::Check(&wizard, QStringLiteral("wizard%1-main").arg(n)), "");
        // Only the current page is visible to the check, so the second page is opened and measured
        // on its own. The names run from wizard0-main to wizard2-kind.
        wizard.next();
        EXPECT_EQ(LayoutCheck::Check(&wizard, QStringLiteral("wizard%1-kind").arg(n)), "");
        ++n;
    }
    {
        // Covers both dialogs of this block, so that a message box from either is answered and
        // cannot stall the test.
        MessageBoxRecorder boxes;
        CD_RegistracijaRucna manual(doc, m_folder);
        EXPECT_EQ(LayoutCheck::Check(&manual, "manual"), "");
        CD_ImportRegistracija import(doc);
        EXPECT_EQ(LayoutCheck::Check(&import, "import"), "");
    }
    CAboutDlg about;
    EXPECT_EQ(LayoutCheck::Check(&about, "about"), "");
}

} // namespace
