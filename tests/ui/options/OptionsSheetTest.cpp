/*
 * Exercises the configuration sheet from stored settings to widgets and back. A test writes
 * settings through Profile, opens a CPS_Options on one tab, works its controls by object name,
 * presses OK or Cancel and then reads the settings again. Nested dialogs are answered by OnModal
 * handlers and message boxes by a MessageBoxRecorder, both of which have to exist before the click
 * that brings them up. The last tests go through OnConfiguration and RunOptionsSheet, which run
 * the sheet modally themselves.
 */
#include "ui/dialogs/CD_PasswdCheck.h"
#include "ui/options/CD_ConnectionText.h"
#include "ui/options/CPP_OptionsTerm.h"
#include "ui/options/CPP_OptionsUSER.h"
#include "ui/options/CPS_Options.h"
#include "ui/options/TerminalEditState.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/passwords/PasswordStore.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/TerminalSettings.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"
#include "tests/ui/StoredTerminals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using DialogDriver::OnModal;
using DialogDriver::ShowActive;

const QString kSettings = QStringLiteral("Settings");
const QString kDatabases = QStringLiteral("Databases");

// The values are the tab positions in the sheet and serve both as page numbers and as tab indexes.
// The loop from kReports5 to kPhoto also relies on them being consecutive.
enum Tab
{
    kControllers,
    kReports5,
    kReports7,
    kReports7Second,
    kUser,
    kPhoto
};

// Holds a document over a fake user interface and a settings file of its own for each test, plus
// helpers for opening and working the sheet.
class OptionsSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = TestEnvironment::NewFolder("options") + "/Tallyx.conf";
        Profile::SetPath(m_path);
    }
    void TearDown() override
    {
        // The wizard is set through a static function, so one installed by a test has to be taken
        // out before the next.
        CPP_OptionsTerm::SetWizard({});
        Profile::SetPath(QString());
    }

    // The sheet shown on `tab`.
    std::unique_ptr<CPS_Options> Open(int tab = kControllers)
    {
        // The sheet is shown but not run modally, so the test goes on and can read result() after
        // a button was pressed. The caller owns the sheet.
        auto sheet = std::make_unique<CPS_Options>("Configuration", &m_doc, nullptr, tab, false);
        EXPECT_TRUE(ShowActive(sheet.get()));
        return sheet;
    }
    template <typename T>
    static T* Control(CPS_Options& sheet, int tab, const char* id)
    {
        // The search is limited to one page because object names repeat: "1073" is the port field
        // on the controllers page and a check box on the photograph page.
        auto* control = sheet.Page(tab)->findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    static CPP_OptionsTerm& TermPage(const CPS_Options& sheet)
    {
        // The cast is valid because the page at kControllers is the CPP_OptionsTerm.
        return static_cast<CPP_OptionsTerm&>(*sheet.Page(kControllers));
    }
    static void PressOk(CPS_Options& sheet) { sheet.findChild<QPushButton*>("1")->click(); }
    QByteArray FileBytes() const
    {
        // The raw file content, for showing that nothing at all was written. A file that cannot be
        // opened gives an empty array.
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the document, which takes it by reference, so it is built first and
    // destroyed last.
    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
    QString m_path;
};

// ---- the controllers page

TEST_F(OptionsSheetTest, ControllersPageShowsItsSettingsAndOkWritesThemBack)
{
    Profile::WriteInt(kSettings, "ListMaxRegs", 250);
    Profile::WriteInt(kSettings, "RegFile monthly", 0);
    Profile::WriteInt(kSettings, "TCP Port", 16000);
    Profile::WriteString(kSettings, "RegMailAddr", "office@example.org");
    auto sheet = Open();
    auto* listLength = Control<QLineEdit>(*sheet, kControllers, "1072");
    auto* monthly = Control<QCheckBox>(*sheet, kControllers, "1011");
    auto* port = Control<QLineEdit>(*sheet, kControllers, "1073");
    auto* mail = Control<QLineEdit>(*sheet, kControllers, "1159");
    auto* idle = Control<QLineEdit>(*sheet, kControllers, "1157");
    EXPECT_EQ(listLength->text(), "250");
    EXPECT_FALSE(monthly->isChecked());
    EXPECT_EQ(port->text(), "16000");
    EXPECT_EQ(mail->text(), "office@example.org");
    // No MaxIdle was stored, so the field shows its default of 10.
    EXPECT_EQ(idle->text(), "10");

    // The new numbers sit on the edges of the accepted ranges: 5000 and 65535 are upper limits, 1
    // is the lowest idle value.
    listLength->setText("5000");
    monthly->setChecked(true);
    port->setText("65535");
    mail->clear();
    idle->setText("1");
    PressOk(*sheet);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(Profile::GetInt(kSettings, "ListMaxRegs", 0), 5000);
    EXPECT_EQ(Profile::GetInt(kSettings, "RegFile monthly", 0), 1);
    EXPECT_EQ(Profile::GetInt(kSettings, "TCP Port", 0), 65535);
    EXPECT_EQ(Profile::GetInt(kSettings, "MaxIdle", 0), 1);
    // A cleared address is stored as an empty text and the key is not removed. Contains and the
    // default "x" tell the two apart.
    EXPECT_TRUE(Profile::Contains(kSettings, "RegMailAddr"));
    EXPECT_EQ(Profile::GetString(kSettings, "RegMailAddr", "x"), "");
    // With no controllers in the list a count of 0 is still written; a missing key would give -1.
    EXPECT_EQ(Profile::GetInt(TerminalSettings::kSection, TerminalSettings::kNum, -1), 0);
}

TEST_F(OptionsSheetTest, CancelWritesNothing)
{
    StoredTerminals::Write({new C_SerialTerm(3, 9600, 0, 1, 0, 1, 0, "Gate")});
    Profile::WriteInt(kSettings, "TCP Port", 16000);
    // Taken after the settings were prepared, so any later difference comes from the sheet.
    const QByteArray before = FileBytes();
    auto sheet = Open();
    Control<QLineEdit>(*sheet, kControllers, "1073")->setText("17000");
    // Answers Yes to the question about removing the controller, so the list has really changed by
    // the time the sheet is cancelled.
    MessageBoxRecorder yes(MessageBox::IdYes);
    auto* list = Control<QTreeWidget>(*sheet, kControllers, "1013");
    list->setCurrentItem(list->topLevelItem(0));
    Control<QPushButton>(*sheet, kControllers, "1068")->click();
    // Every other page is visited as well, because a page that was never shown would write nothing
    // even on OK and so would prove little here.
    for (int tab = kReports5; tab <= kPhoto; ++tab)
        sheet->Tabs()->setCurrentIndex(tab);
    sheet->findChild<QPushButton*>("2")->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(OptionsSheetTest, PagesNeverShownWriteNothing)
{
    auto sheet = Open(kControllers);
    PressOk(*sheet);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(Profile::Contains(kSettings, "TCP Port"));
    // Only the controllers page was on view, so its port is stored while the keys of the other
    // pages stay absent and their defaults remain in force.
    for (const char* key : {"SQL Server", "SQL Server Use", "SQL Server ODBC", "SQL Server2",
                            "SQL Server3", "USER Database", "USER Database Parse"})
        EXPECT_FALSE(Profile::Contains(kDatabases, key)) << key;
    EXPECT_FALSE(Profile::Contains(kSettings, "SpTallyxRegZT7"));
    EXPECT_FALSE(Profile::Contains("Photograph", "Photo Use"));
}

TEST_F(OptionsSheetTest, FieldsOutOfRangeKeepTheSheetOpen)
{
    struct Case
    {
        const char* id;
        const char* value;
        bool accepted;
    };
    // Values on both sides of each limit: the port runs from 1025 to 65535 and the list length
    // from 50 to 5000. The idle value accepts 65535 and refuses 0 and an empty field.
    const Case cases[] = {
        {"1073", "65535", true}, {"1073", "65536", false}, {"1073", "1024", false},
        {"1073", "1025", true},  {"1072", "50", true},     {"1072", "5000", true},
        {"1072", "49", false},   {"1072", "5001", false},  {"1157", "0", false},
        {"1157", "65535", true}, {"1157", "", false},
    };
    for (const Case& c : cases) {
        // An accepted round stores the port, so the key is removed before each round. It then
        // serves as the sign that the page was written, whichever field the case changes.
        Profile::Remove(kSettings, "TCP Port");
        auto sheet = Open();
        Control<QLineEdit>(*sheet, kControllers, c.id)->setText(c.value);
        // Starts recording after the sheet is open, so only boxes brought up by OK are counted.
        MessageBoxRecorder boxes;
        PressOk(*sheet);
        EXPECT_EQ(sheet->result() == QDialog::Accepted, c.accepted) << c.id << " " << c.value;
        EXPECT_EQ(boxes.Texts().size(), c.accepted ? 0 : 1) << c.id << " " << c.value;
        EXPECT_EQ(Profile::Contains(kSettings, "TCP Port"), c.accepted) << c.id << " " << c.value;
        if (!c.accepted) {
            EXPECT_TRUE(boxes.Texts().value(0).startsWith("Please enter an integer between"));
            // Leaving the page is refused too.
            sheet->Tabs()->setCurrentIndex(kUser);
            EXPECT_EQ(sheet->Tabs()->currentIndex(), int(kControllers));
        }
    }
}

TEST_F(OptionsSheetTest, UnreadableTerminalLinesAreDroppedWhenConfirmed)
{
    StoredTerminals::Write({new C_SerialTerm(3, 9600, 0, 1, 0, 1, 0, "Gate"),
                            new C_SerialTerm(4, 9600, 0, 1, 0, 1, 0, "Bad"),
                            new C_TCPTerm("192.168.1.20", "Hall")});
    // Makes the second of the three stored terminals unreadable. Key 3 lies past the three that
    // were written and must come through untouched.
    Profile::WriteString(TerminalSettings::kSection, "1", "9#nothing");
    Profile::WriteString(TerminalSettings::kSection, "3", "1#kept");
    auto sheet = Open();
    auto* list = Control<QTreeWidget>(*sheet, kControllers, "1013");
    // The unreadable line gives no row, so Hall moves up from position 2 to position 1.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Serial");
    EXPECT_TRUE(list->topLevelItem(0)->text(1).startsWith("COM3;"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), "TCP/IP");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "192.168.1.20; Name: Hall");
    // Only network terminals enter their names here; the serial one adds nothing.
    EXPECT_EQ(TermPage(*sheet).EditState().m_lstTcpNamesInUse, QStringList{"192.168.1.20"});

    PressOk(*sheet);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    // The remaining terminals are numbered anew without a gap: the count drops to 2 and Hall is
    // now stored under key 1.
    EXPECT_EQ(Profile::GetInt(TerminalSettings::kSection, TerminalSettings::kNum, 0), 2);
    EXPECT_EQ(CreateTerminal(Profile::GetString(TerminalSettings::kSection, "1"))->GetParams(),
              "192.168.1.20; Name: Hall");
    EXPECT_EQ(Profile::GetString(TerminalSettings::kSection, "3"), "1#kept");
}

TEST_F(OptionsSheetTest, RemoveAsksAndForgetsOnlyNetworkNames)
{
    // The third terminal is a network one whose name looks like a serial port, which matters when
    // it is removed below.
    StoredTerminals::Write({new C_SerialTerm(3, 9600, 0, 1, 0, 1, 0, "Gate"),
                            new C_TCPTerm("192.168.1.20", "Hall"), new C_TCPTerm("COM5", "Odd")});
    auto sheet = Open();
    auto* list = Control<QTreeWidget>(*sheet, kControllers, "1013");
    auto* remove = Control<QPushButton>(*sheet, kControllers, "1068");
    const QStringList all{"192.168.1.20", "COM5"};
    ASSERT_EQ(TermPage(*sheet).EditState().m_lstTcpNamesInUse, all);

    {
        // With no row selected the button asks nothing. Each recorder in these blocks ends with
        // its block, so the answers do not mix.
        MessageBoxRecorder none(MessageBox::IdYes);
        list->clearSelection();
        remove->click();
        EXPECT_TRUE(none.Texts().isEmpty());
    }
    {
        MessageBoxRecorder no(MessageBox::IdNo);
        list->setCurrentItem(list->topLevelItem(1));
        remove->click();
        ASSERT_EQ(no.Boxes().size(), 1);
        EXPECT_EQ(no.Boxes()[0].caption, "Remove this controller ?");
        EXPECT_EQ(no.Boxes()[0].text, "Remove this controller ?\n\n192.168.1.20; Name: Hall");
        // Answering No leaves all three rows in place.
        EXPECT_EQ(list->topLevelItemCount(), 3);
    }
    MessageBoxRecorder yes(MessageBox::IdYes);
    // Rows move up after each removal. Gate, Hall, Odd loses row 0 and leaves Hall, Odd; removing
    // row 1 then leaves Hall, which is row 0 for the last step.
    list->setCurrentItem(list->topLevelItem(0));
    remove->click();
    EXPECT_EQ(TermPage(*sheet).EditState().m_lstTcpNamesInUse, all);
    list->setCurrentItem(list->topLevelItem(1)); // "COM5; Name: Odd"
    remove->click();
    // Removing COM5 takes away its row, yet its name stays among those in use.
    EXPECT_EQ(TermPage(*sheet).EditState().m_lstTcpNamesInUse, all);
    list->setCurrentItem(list->topLevelItem(0));
    remove->click();
    EXPECT_EQ(TermPage(*sheet).EditState().m_lstTcpNamesInUse, QStringList{"COM5"});
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(TermPage(*sheet).TerminalCount(), 0);
}

TEST_F(OptionsSheetTest, AddAndEditRunTheWizardWithTheEditedName)
{
    StoredTerminals::Write(
        {new C_TCPTerm("10.0.0.7", "Hall"), new C_SerialTerm(3, 9600, 0, 1, 0, 1, 0, "Gate")});
    QStringList editedNames;
    bool finish = true;
    const TerminalEditState* handed = nullptr;
    // Stands in for the wizard: it checks what the page hands over, notes the edited name and
    // returns either a new terminal or null, which means cancelled.
    CPP_OptionsTerm::SetWizard(
        [&](C_ZelComm2Doc* doc, const C_Terminal* edited, TerminalEditState& editState) {
            EXPECT_EQ(doc, &m_doc);
            // The flag tells editing from adding and has to match whether a terminal was passed.
            EXPECT_EQ(editState.m_bEditingTerminal, edited != nullptr);
            editedNames << editState.m_strEditedTcpName;
            // The address is kept to show later that the wizard worked on the page's own state and
            // not on a copy.
            handed = &editState;
            return finish ? std::make_unique<C_TCPTerm>("10.0.0.9", "New")
                          : std::unique_ptr<C_TCPTerm>();
        });
    auto sheet = Open();
    auto* list = Control<QTreeWidget>(*sheet, kControllers, "1013");
    list->setCurrentItem(list->topLevelItem(0));
    Control<QPushButton>(*sheet, kControllers, "1067")->click();
    list->setCurrentItem(list->topLevelItem(1));
    finish = false;
    Control<QPushButton>(*sheet, kControllers, "1067")->click();
    // The second name is empty because the terminal edited there is a serial one, which has no
    // network name.
    EXPECT_EQ(editedNames, (QStringList{"10.0.0.7", ""}));
    ASSERT_EQ(handed, &TermPage(*sheet).EditState());
    // The page ends the editing state once the wizard returns, even when it was cancelled.
    EXPECT_FALSE(handed->m_bEditingTerminal);
    // The finished edit replaced the terminal in its own row, while the cancelled one left the
    // serial row as it was.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "10.0.0.9; Name: New");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Serial");

    finish = true;
    Control<QPushButton>(*sheet, kControllers, "1114")->click();
    // Adding makes a third row, and the edited terminal keeps position 0 when the list is stored.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetInt(TerminalSettings::kSection, TerminalSettings::kNum, 0), 3);
    EXPECT_EQ(CreateTerminal(Profile::GetString(TerminalSettings::kSection, "0"))->GetParams(),
              "10.0.0.9; Name: New");
}

// ---- the database pages

TEST_F(OptionsSheetTest, Reports5PageUsesTheDataSourceUnlessToldOtherwise)
{
    // "SQL Server ODBC" is deliberately not written. In its absence the page chooses the data
    // source, even though a connection text is stored.
    Profile::WriteInt(kDatabases, "SQL Server Use", 1);
    Profile::WriteString(kDatabases, "SQL Server", "DSN=Other");
    auto sheet = Open(kReports5);
    auto* odbc = Control<QRadioButton>(*sheet, kReports5, "1026");
    auto* custom = Control<QRadioButton>(*sheet, kReports5, "1028");
    auto* text = Control<QPlainTextEdit>(*sheet, kReports5, "1024");
    auto* build = Control<QPushButton>(*sheet, kReports5, "1003");
    EXPECT_TRUE(odbc->isChecked());
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(build->isEnabled());
    custom->click();
    EXPECT_FALSE(odbc->isChecked());
    EXPECT_TRUE(text->isEnabled());
    EXPECT_TRUE(build->isEnabled());

    // Switched off: everything disabled, the text still stored.
    Control<QCheckBox>(*sheet, kReports5, "1027")->click();
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(custom->isEnabled());
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetInt(kDatabases, "SQL Server Use", -1), 0);
    // The custom text was selected before the page was switched off, and that choice is stored as
    // 0 all the same.
    EXPECT_EQ(Profile::GetInt(kDatabases, "SQL Server ODBC", -1), 0);
    EXPECT_EQ(Profile::GetString(kDatabases, "SQL Server"), "DSN=Other");
}

TEST_F(OptionsSheetTest, EachReports7PageKeepsToItsOwnKeys)
{
    struct Case
    {
        int tab;
        const char* text;
        const char* use;
        const char* mode;
        const char* otherText;
    };
    // Both pages have the same control names, so a mix-up of their keys would not show in the
    // widgets. Each row therefore also names the other page's key, which must stay absent.
    const Case cases[] = {
        {kReports7, "SQL Server2", "SQL Server2 Use", "SpTallyxRegZT7", "SQL Server3"},
        {kReports7Second, "SQL Server3", "SQL Server3 Use", "SpTallyxRegZT7_2", "SQL Server2"},
    };
    for (const Case& c : cases) {
        // Each round gets a settings file of its own, so keys written for the first page cannot
        // affect the checks on the second.
        Profile::SetPath(TestEnvironment::NewFolder(c.text) + "/Tallyx.conf");
        Profile::WriteString(kDatabases, c.text, "DSN=Mine");
        Profile::WriteInt(kDatabases, c.use, 1);
        Profile::WriteInt(kSettings, c.mode, 1);
        auto sheet = Open(c.tab);
        auto* text = Control<QPlainTextEdit>(*sheet, c.tab, "1150");
        EXPECT_EQ(text->toPlainText(), "DSN=Mine");
        EXPECT_TRUE(Control<QRadioButton>(*sheet, c.tab, "1166")->isChecked());
        EXPECT_TRUE(text->isEnabled());
        // Moves the choice from 1166 to 1165, which changes the stored mode from 1 to 0. The
        // edited text is stored regardless of the mode.
        Control<QRadioButton>(*sheet, c.tab, "1165")->click();
        text->setPlainText("DSN=Changed");
        PressOk(*sheet);
        EXPECT_EQ(Profile::GetString(kDatabases, c.text), "DSN=Changed") << c.text;
        EXPECT_EQ(Profile::GetInt(kSettings, c.mode, -1), 0) << c.text;
        EXPECT_EQ(Profile::GetInt(kDatabases, c.use, -1), 1) << c.text;
        EXPECT_FALSE(Profile::Contains(kDatabases, c.otherText)) << c.text;
    }
}

TEST_F(OptionsSheetTest, PasswordsInConnectionTextsAreMasked)
{
    const QString stored = "Driver={PostgreSQL Unicode};Server=db;Uid=tallyx;Pwd=s3cret";
    Profile::WriteString(kDatabases, "SQL Server2", stored);
    // Both pages start from the same text, so the two results differ only through the edits made
    // below.
    Profile::WriteString(kDatabases, "SQL Server3", stored);
    auto sheet = Open(kReports7);
    // The second page has to be shown as well, since a page that was never on view writes nothing
    // on OK.
    sheet->Tabs()->setCurrentIndex(kReports7Second);
    auto* first = Control<QPlainTextEdit>(*sheet, kReports7, "1150");
    auto* second = Control<QPlainTextEdit>(*sheet, kReports7Second, "1150");
    EXPECT_EQ(first->toPlainText(),
              "Driver={PostgreSQL Unicode};Server=db;Uid=tallyx;Pwd=********");
    // The mask left alone keeps the password; one typed over it replaces it.
    first->setPlainText(first->toPlainText().replace("Server=db", "Server=db2"));
    second->setPlainText(second->toPlainText().replace("********", "n3w"));
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetString(kDatabases, "SQL Server2"),
              "Driver={PostgreSQL Unicode};Server=db2;Uid=tallyx;Pwd=s3cret");
    EXPECT_EQ(Profile::GetString(kDatabases, "SQL Server3"),
              "Driver={PostgreSQL Unicode};Server=db;Uid=tallyx;Pwd=n3w");
}

TEST_F(OptionsSheetTest, UserPageShowsTheDefaultTemplateAndItsPreview)
{
    // The clock is fixed so that the preview is predictable. The single digits show the padding: 7
    // March becomes 07.03. and 8:05:09 becomes 08:05:09.
    Clock::Set(QDateTime(QDate(2026, 3, 7), QTime(8, 5, 9)));
    Profile::WriteInt(kDatabases, "USER Database Use", 1);
    auto sheet = Open(kUser);
    auto* preview = Control<QPlainTextEdit>(*sheet, kUser, "1038");
    EXPECT_EQ(preview->toPlainText(), "DATE: 07.03.2026.\nTIME: 08:05:09\n"
                                      "ID: 0A1B2C3D  ACTION: 02   TERM NUM: 05   COM PORT: 01");
    PressOk(*sheet);
    Clock::Reset();
    // No template was stored beforehand, so OK writes the default one out in full.
    EXPECT_EQ(Profile::GetString(kDatabases, "USER Database Parse"),
              CPP_OptionsUSER::kDefaultTemplate);
    EXPECT_EQ(Profile::GetInt(kDatabases, "USER Database Use", 0), 1);
}

TEST_F(OptionsSheetTest, TemplatePreviewIsStrictOnceTheFieldIsLeft)
{
    Profile::WriteInt(kDatabases, "USER Database Use", 1);
    // An empty text is stored here, which differs from an absent key: the field starts empty
    // instead of with the default template, so it holds just what is typed.
    Profile::WriteString(kDatabases, "USER Database Parse", "");
    auto sheet = Open(kUser);
    auto* templ = Control<QPlainTextEdit>(*sheet, kUser, "1025");
    auto* preview = Control<QPlainTextEdit>(*sheet, kUser, "1038");
    templ->setFocus();
    QTest::keyClicks(templ, "N=%rn D=%dq");
    // While the field has the focus, the unknown %dq is simply left out and the preview ends after
    // "D=".
    EXPECT_EQ(preview->toPlainText(), "N=12379832424275505135 D=");
    // Moving the focus to another field ends the editing, and from then on the unknown %dq makes
    // the whole preview an error.
    Control<QPlainTextEdit>(*sheet, kUser, "1024")->setFocus();
    EXPECT_EQ(preview->toPlainText(), "ERROR !!!");
    PressOk(*sheet);
    // The error concerns the preview alone; OK stores the template exactly as typed.
    EXPECT_EQ(Profile::GetString(kDatabases, "USER Database Parse"), "N=%rn D=%dq");
}

// ---- the photograph page

TEST_F(OptionsSheetTest, PhotographPageStartsCustomAndDisabled)
{
    auto sheet = Open(kPhoto);
    EXPECT_TRUE(Control<QRadioButton>(*sheet, kPhoto, "1154")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*sheet, kPhoto, "1130")->text(), "2");
    EXPECT_EQ(Control<QLineEdit>(*sheet, kPhoto, "1131")->text(), "4");
    // The grid is on, as the photograph window has it while the key is absent.
    EXPECT_TRUE(Control<QCheckBox>(*sheet, kPhoto, "1000")->isChecked());
    // "Photo Use" was never stored, so the page is switched off and its controls are disabled.
    // QWidget is used as the type because the ids belong to different kinds of control.
    for (const char* id : {"1152", "1154", "1000", "1049", "1050", "1055", "1130"})
        EXPECT_FALSE(Control<QWidget>(*sheet, kPhoto, id)->isEnabled()) << id;

    // A reporting database as the source: only the source and the grid can be set.
    Control<QCheckBox>(*sheet, kPhoto, "1073")->click();
    Control<QRadioButton>(*sheet, kPhoto, "1152")->click();
    for (const char* id : {"1152", "1154", "1000", "1130", "1131"})
        EXPECT_TRUE(Control<QWidget>(*sheet, kPhoto, id)->isEnabled()) << id;
    for (const char* id : {"1049", "1054", "1050", "1055", "1053", "1058"})
        EXPECT_FALSE(Control<QWidget>(*sheet, kPhoto, id)->isEnabled()) << id;
    // The table list stays empty, as no database of the page's own is in use.
    EXPECT_EQ(Control<QComboBox>(*sheet, kPhoto, "1050")->count(), 0);
    PressOk(*sheet);
    // The source chosen by 1152 is stored as 0. The grid and its 2 rows were not touched, so their
    // defaults are written.
    EXPECT_EQ(Profile::GetInt("Photograph", "DBType", -1), 0);
    EXPECT_EQ(Profile::GetInt("Photograph", "MultiPic", -1), 1);
    EXPECT_EQ(Profile::GetInt("Photograph", "MaxRows", -1), 2);
}

TEST_F(OptionsSheetTest, PhotographPageListsTheTablesAndColumnsOfItsDatabase)
{
    const QString file = TestEnvironment::NewFolder("photos") + "/photos.db";
    {
        DbConnection db;
        ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file, DbConnection::Create::Yes));
        // The names test the filter: MSysObjects is to be left out, while XMSysKept has the same
        // letters further in and stays. Staff shows that views are listed. AUTOINCREMENT makes
        // SQLite add its internal sqlite_sequence table, which must not appear.
        for (const char* sql :
             {"CREATE TABLE People (Badge TEXT, Picture BLOB, First TEXT, Last TEXT)",
              "CREATE TABLE Visitors (Other TEXT)", "CREATE TABLE MSysObjects (a TEXT)",
              "CREATE TABLE XMSysKept (b TEXT)", "CREATE VIEW Staff AS SELECT Badge FROM People",
              "CREATE TABLE Seq (id INTEGER PRIMARY KEY AUTOINCREMENT)"})
            ASSERT_TRUE(db.Exec(sql)) << sql;
    }
    Profile::WriteInt("Photograph", "Photo Use", 1);
    Profile::WriteString("Photograph", "Database", "Provider=SQLite;Data Source=" + file);
    Profile::WriteString("Photograph", "Table", "People");
    Profile::WriteString("Photograph", "ID", "Badge");
    // People has no column Tint, so this checks that a stored name survives although the database
    // does not offer it.
    Profile::WriteString("Photograph", "Color", "Tint");
    auto sheet = Open(kPhoto);
    auto* table = Control<QComboBox>(*sheet, kPhoto, "1050");
    auto* id = Control<QComboBox>(*sheet, kPhoto, "1055");
    QStringList tables;
    for (int i = 0; i < table->count(); ++i)
        tables << table->itemText(i);
    EXPECT_EQ(tables, (QStringList{"People", "Seq", "Staff", "Visitors", "XMSysKept"}));
    EXPECT_EQ(table->currentText(), "People");
    EXPECT_EQ(id->currentText(), "Badge");
    QStringList columns;
    for (int i = 0; i < id->count(); ++i)
        columns << id->itemText(i);
    // The columns come in alphabetical order, not in the table's own order of Badge, Picture,
    // First, Last.
    EXPECT_EQ(columns, (QStringList{"Badge", "First", "Last", "Picture"}));

    // The colour column unchecked: disabled, its name still stored.
    auto* colour = Control<QComboBox>(*sheet, kPhoto, "1060");
    EXPECT_FALSE(colour->isEnabled());
    EXPECT_EQ(colour->currentText(), "Tint");
    Control<QComboBox>(*sheet, kPhoto, "1053")->setCurrentText("Picture");
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetString("Photograph", "Photo"), "Picture");
    EXPECT_EQ(Profile::GetString("Photograph", "Color"), "Tint");
    // The name and the flag are stored separately, so a column that is switched off is still
    // remembered.
    EXPECT_EQ(Profile::GetInt("Photograph", "Color Use", -1), 0);
}

TEST_F(OptionsSheetTest, BuildStringListsTheTablesOfTheNewDatabase)
{
    const QString file = TestEnvironment::NewFolder("built") + "/new.db";
    {
        DbConnection db;
        ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file, DbConnection::Create::Yes));
        ASSERT_TRUE(db.Exec("CREATE TABLE Cards (Badge TEXT, Picture BLOB)"));
    }
    Profile::WriteInt("Photograph", "Photo Use", 1);
    // A column name from an earlier configuration, which the new database does not contain.
    Profile::WriteString("Photograph", "ID", "Old");
    auto sheet = Open(kPhoto);
    // Takes the place of a person in the connection dialog: picks SQLite, names the file and
    // accepts. The click below returns only after this has run.
    OnModal<CD_ConnectionText> build([&](CD_ConnectionText* dialog) {
        auto* source = dialog->findChild<QComboBox*>("source");
        source->setCurrentIndex(source->findText("SQLite file"));
        dialog->findChild<QLineEdit*>("database")->setText(file);
        dialog->accept();
    });
    Control<QPushButton>(*sheet, kPhoto, "1054")->click();
    ASSERT_EQ(build.Count(), 1);
    auto* table = Control<QComboBox>(*sheet, kPhoto, "1050");
    auto* id = Control<QComboBox>(*sheet, kPhoto, "1055");
    ASSERT_EQ(table->count(), 1);
    // The new database's only table is chosen by itself and its two columns are offered. The old
    // name "Old" is dropped, so the ID starts empty.
    EXPECT_EQ(table->currentText(), "Cards");
    EXPECT_EQ(id->count(), 2);
    EXPECT_EQ(id->currentText(), "");
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetString("Photograph", "Database"), "Provider=SQLite;Data Source=" + file);
    EXPECT_EQ(Profile::GetString("Photograph", "Table"), "Cards");
}

TEST_F(OptionsSheetTest, CancelledPromptKeepsTheTypedConnectionText)
{
    struct Case
    {
        int tab;
        const char* edit;
        const char* button;
    };
    const Case cases[] = {
        {kReports5, "1024", "1003"}, {kReports7, "1150", "1151"}, {kUser, "1024", "1003"}};
    // The connection button works only while its page is switched on. The first page also needs
    // "SQL Server ODBC" at 0, because with the data source chosen its button is disabled.
    Profile::WriteInt(kDatabases, "SQL Server Use", 1);
    Profile::WriteInt(kDatabases, "SQL Server ODBC", 0);
    Profile::WriteInt(kDatabases, "SQL Server2 Use", 1);
    Profile::WriteInt(kDatabases, "USER Database Use", 1);
    for (const Case& c : cases) {
        auto sheet = Open(c.tab);
        auto* text = Control<QPlainTextEdit>(*sheet, c.tab, c.edit);
        // This text is nowhere in the settings, so a page that reloaded its stored value after the
        // prompt would lose it.
        text->setPlainText("DSN=Typed");
        OnModal<CD_ConnectionText> cancel([](CD_ConnectionText* dialog) { dialog->reject(); });
        Control<QPushButton>(*sheet, c.tab, c.button)->click();
        EXPECT_EQ(cancel.Count(), 1) << c.tab;
        EXPECT_EQ(text->toPlainText(), "DSN=Typed") << c.tab;
    }
}

TEST_F(OptionsSheetTest, PhotographSwitchedOffKeepsTheStoredNames)
{
    Profile::WriteInt("Photograph", "Photo Use", 1);
    Profile::WriteString("Photograph", "Table", "People");
    Profile::WriteString("Photograph", "ID", "Badge");
    auto sheet = Open(kPhoto);
    Control<QCheckBox>(*sheet, kPhoto, "1073")->click();
    // setEditText works on a disabled control too. The change must be ignored, because a page that
    // is switched off stores only the switch and leaves the names alone.
    Control<QComboBox>(*sheet, kPhoto, "1050")->setEditText("Changed");
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetInt("Photograph", "Photo Use", -1), 0);
    EXPECT_EQ(Profile::GetString("Photograph", "Table"), "People");
    EXPECT_EQ(Profile::GetString("Photograph", "ID"), "Badge");
}

// ---- the Configuration command

TEST_F(OptionsSheetTest, ConfigurationWithoutPasswordsOpensTheSheetAndCancelDoesNotRestart)
{
    OnModal<CPS_Options> cancel([](CPS_Options* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Configuration");
        // Opened by the command, the sheet has no button 12321. At start-up it has one that stays
        // disabled.
        EXPECT_EQ(sheet->findChild<QPushButton*>("12321"), nullptr);
        sheet->reject();
    });
    // False tells the caller that nothing was confirmed, and the fake interface counts no request
    // to rebuild the view.
    EXPECT_FALSE(OnConfiguration(m_doc));
    EXPECT_EQ(cancel.Count(), 1);
    EXPECT_EQ(m_ui.calls.count("PostRecreateView"), 0);
}

TEST_F(OptionsSheetTest, ConfigurationRefusedAtThePromptOpensNoSheet)
{
    // With an administrator password stored, the command asks for it before it opens the sheet.
    ASSERT_TRUE(PasswordStore::Store(PasswordStore::Administrator, "boss"));
    OnModal<CD_PasswdCheck> prompt([](CD_PasswdCheck* dialog) { dialog->reject(); });
    // Expected not to run. If the sheet did open, this would close it and count it instead of
    // leaving the test waiting in a modal loop.
    OnModal<CPS_Options> sheet([](CPS_Options* dialog) { dialog->reject(); });
    EXPECT_FALSE(OnConfiguration(m_doc));
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(sheet.Count(), 0);
}

TEST_F(OptionsSheetTest, StartUpSheetKeepsADisabledApplyAndTellsItsOutcome)
{
    struct Case
    {
        bool confirm;
        AppUi::SheetResult result;
    };
    // Cancelled has to come first: the confirmed round stores the port, and that key would then be
    // present in a cancelled round after it.
    for (const Case c :
         {Case{false, AppUi::SheetResult::Cancelled}, Case{true, AppUi::SheetResult::Confirmed}}) {
        OnModal<CPS_Options> close([&](CPS_Options* sheet) {
            auto* apply = sheet->findChild<QPushButton*>("12321");
            ASSERT_NE(apply, nullptr);
            EXPECT_FALSE(apply->isEnabled());
            sheet->findChild<QPushButton*>(c.confirm ? "1" : "2")->click();
        });
        EXPECT_EQ(RunOptionsSheet(m_doc), c.result);
        EXPECT_EQ(Profile::Contains(kSettings, "TCP Port"), c.confirm);
    }
}

TEST_F(OptionsSheetTest, AFolderChosenInACancelledSheetRunsButIsNotStoredByTheNextOk)
{
    C_ZelComm2App app(m_ui);
    const QString stored = TestEnvironment::NewFolder("stored-regs");
    const QString chosen = TestEnvironment::NewFolder("chosen-regs");
    Profile::WriteString(kSettings, "RegFileFolder", stored);
    // The running program and the settings start with the same folder, so the checks can tell
    // which of the two the chooser changed.
    app.m_strRegFileFolder = stored;
    {
        // The block destroys the cancelled sheet, so the second one is built afresh from the
        // settings.
        auto sheet = Open();
        OnModal<QFileDialog> choose([&](QFileDialog* dialog) {
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog)->accept();
        });
        Control<QPushButton>(*sheet, kControllers, "1137")->click();
        EXPECT_EQ(Control<QLineEdit>(*sheet, kControllers, "1138")->text(), chosen);
        sheet->reject();
    }
    EXPECT_EQ(app.m_strRegFileFolder, chosen) << "the running program takes it at once";
    auto sheet = Open();
    // The new sheet reads the stored folder, not the one the program is using, so its OK writes
    // the stored folder back unchanged.
    EXPECT_EQ(Control<QLineEdit>(*sheet, kControllers, "1138")->text(), stored);
    PressOk(*sheet);
    EXPECT_EQ(Profile::GetString(kSettings, "RegFileFolder"), stored);
}

} // namespace
