// The language libraries in the running program: the start-up takes the one the settings name,
// View > Languages switches to another while the terminal keeps sending, and what is built
// afterwards comes up in the new language.
#include "control/RT74Comm2Interface.h"
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/registrations/C_Registration.h"
#include "platform/Clock.h"
#include "platform/DataHome.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/controls/FixedPictures.h"
#include "ui/frame/CAboutDlg.h"
#include "ui/frame/CD_Start.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/pages/CD_SetTimeAll.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPS_Term.h"
#include "ui/view/C_ZelComm2View.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// A program folder holding the control and the two test languages.
QString ProgramFolder()
{
    // The trailing slash is part of the result, so file names can be appended directly, here and
    // in the tests.
    QString folder = TestEnvironment::NewFolder("program") + '/';
    const QString bin = TestEnvironment::BinDir() + '/';
    QFile::link(bin + RT74Comm2Id::LibraryFile, folder + RT74Comm2Id::LibraryFile);
    // The copies get the plain language name: tallyx_lang_Deutsch.so becomes Deutsch.so. One test
    // deletes that file from this folder, which leaves the source library in place.
    for (const QString language : {"Srpski", "Deutsch"})
        QFile::copy(bin + "../test-languages/tallyx_lang_" + language + ".so",
                    folder + language + ".so");
    return folder;
}

// Gives an empty string for a missing command, so a comparison fails with a readable message
// instead of dereferencing null.
QString CommandText(const C_MainFrame& frame, const char* id)
{
    const auto* action = frame.findChild<QAction*>(id);
    return action ? action->text() : QString();
}

// The Languages entry of that name.
QAction* LanguageAction(const C_MainFrame& frame, const QString& name)
{
    // An entry counts as a language only when its object name is a number from 37376 up. Names
    // that are not numbers convert to 0 and are passed over, so another command with the same text
    // is not picked by mistake.
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->objectName().toInt() >= 37376 && action->text() == name)
            return action;
    return nullptr;
}

// Returns the first checked entry in the same number range, or an empty string when none is
// checked.
QString CheckedLanguage(const C_MainFrame& frame)
{
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->objectName().toInt() >= 37376 && action->isChecked())
            return action->text();
    return QString();
}

// Searches the descendants at every depth and compares the whole label text.
bool HasLabel(const QWidget& widget, const QString& text)
{
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

// Gives each test its own settings file and its own program folder with the language libraries,
// both of which have to be in place before InitInstance chooses a language.
class LanguageSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings path comes first, because the port below is written to the file it names.
        Profile::SetPath(TestEnvironment::NewFolder("switch") + "/Tallyx.conf");
        m_program = ProgramFolder();
        DataHome::SetProgramFolder(m_program);
        Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
        CPP_TermRT74::InstallPageBuilders();
    }
    void TearDown() override
    {
        // The program folder and the settings path are process-wide, so both are put back for the
        // tests that run later.
        DataHome::SetProgramFolder(QString());
        Profile::SetPath(QString());
    }

    // The program folder with its trailing slash, kept so that a test can remove a library from
    // it.
    QString m_program;
};

TEST_F(LanguageSwitchTest, MenuWindowsAndLaterDialogsFollowTheChosenLanguage)
{
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "4#127.0.0.1#Hall");
    Profile::WriteInt("Photograph", "Photo Use", 1);
    Profile::WriteInt("Photograph", "Show", 1);
    MessageBoxRecorder boxes;
    C_MainFrame frame;
    {
        // The application refers to the frame, so it lives in an inner block and is destroyed
        // first.
        C_ZelComm2App app(frame);
        ASSERT_TRUE(app.InitInstance({"Tallyx"}));
        ASSERT_TRUE(app.m_lang.IsLoaded()) << "\"Srpski\" is the default language";
        EXPECT_EQ(CommandText(frame, "32773"), "&Konfiguracija...");
        EXPECT_EQ(CheckedLanguage(frame), "Srpski");
        // The picture's size tells which library supplied it: 4 by 3 with Srpski, 6 by 5 with
        // Deutsch.
        EXPECT_EQ(FixedPictures::Bitmap(FixedPictures::kSilhouette).size(), QSize(4, 3));

        // What one switch has to change, taken from different places: the menu, dialogs built
        // later, pictures, Qt's buttons, the list header and windows already open.
        struct Case
        {
            QString language;
            QString menu;
            QString label;
            QString photograph;
            QString action;
            QSize silhouette;
            bool splash; // the library brings the start-up dialog's picture
            QString ok;  // Qt's own button text
            QString dateColumn;
            QString idleAlert;
        };
        // The program starts in Srpski, so these two rows are real switches, there and back. The
        // Deutsch row expects "Date" and "Last registrations", because texts that library lacks
        // come up in English and must not linger from Srpski.
        const Case cases[] = {
            {"Deutsch",
             "&Konfiguration...",
             "Aktuelle Zeit:",
             "Foto",
             "Kommen",
             {6, 5},
             true,
             "Einverstanden",
             "Date",
             "Last registrations"},
            {"Srpski",
             "&Konfiguracija...",
             "Trenutno vreme:",
             "Fotografija",
             "Dolazak",
             {4, 3},
             false,
             "U redu",
             "Datum",
             "Poslednje registracije"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.language.toStdString());
            // A QPointer turns null when its object is deleted, which tells a rebuilt view from
            // one that was only relabelled. Comparing addresses would not do, since a new view may
            // land where the old one was.
            const QPointer<C_ZelComm2View> before = frame.View();
            QAction* choice = LanguageAction(frame, c.language);
            ASSERT_NE(choice, nullptr);
            choice->trigger();
            EXPECT_TRUE(before.isNull()) << "the view is built again";
            ASSERT_NE(frame.View(), nullptr);
            // The one configured terminal has its page again in the new view.
            EXPECT_EQ(frame.View()->m_pTermSheet->count(), 1);
            EXPECT_EQ(CommandText(frame, "32773"), c.menu);
            EXPECT_EQ(CheckedLanguage(frame), c.language);
            EXPECT_EQ(frame.View()->m_listRegs->model()->headerData(1, Qt::Horizontal).toString(),
                      c.dateColumn);
            EXPECT_EQ(Profile::GetString("Settings", "Language"), c.language);
            EXPECT_EQ(CommandText(frame, "57665"), "E&xit") << "what it lacks stays English";
            // Built after the switch and never shown; its labels have their texts from
            // construction.
            CD_SetTimeAll later(&frame);
            EXPECT_TRUE(HasLabel(later, c.label));
            EXPECT_EQ(C_Registration().m_strActionNames[0], c.action);
            EXPECT_EQ(FixedPictures::Bitmap(FixedPictures::kSilhouette).size(), c.silhouette);
            CAboutDlg about(&frame);
            EXPECT_EQ(about.findChild<QDialogButtonBox*>()->buttons().value(0)->text(), c.ok);
            auto* splash = new CD_Start;
            // Label 197 is expected with Deutsch and must be gone again after the switch back to
            // Srpski.
            EXPECT_EQ(splash->findChild<QLabel*>("197") != nullptr, c.splash);
            delete splash;
            // The windows open at the switch are in the new language.
            QWidget* picture = nullptr;
            QWidget* idleAlert = nullptr;
            // The windows are looked up afresh in each round, so no pointer from before a switch
            // is used.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "CWin_Picture")
                    picture = w;
                if (w->objectName() == "CWin_IdleAlert")
                    idleAlert = w;
            }
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->windowTitle(), c.photograph);
            ASSERT_NE(idleAlert, nullptr);
            EXPECT_EQ(idleAlert->windowTitle(), c.idleAlert);
        }

        // A library that cannot be loaded: the box in the language in use, which stays.
        ASSERT_TRUE(QFile::remove(m_program + "Deutsch.so"));
        // Remembers how many boxes came before, so that mid(shown) leaves only those raised by the
        // failed switch.
        const qsizetype shown = boxes.Texts().size();
        LanguageAction(frame, "Deutsch")->trigger();
        const QStringList later = boxes.Texts().mid(shown);
        EXPECT_TRUE(later.contains("Greška pri promeni jezika")) << later.join('|').toStdString();
        EXPECT_FALSE(later.contains("Error changing language"));
        // The loop ended in Srpski, so the menu text, the check mark and the stored setting must
        // all still say so after the failure.
        EXPECT_EQ(CommandText(frame, "32773"), "&Konfiguracija...");
        EXPECT_EQ(CheckedLanguage(frame), "Srpski");
        EXPECT_EQ(Profile::GetString("Settings", "Language"), "Srpski");

        frame.OnAppExit();
        app.ExitInstance();
    }
}

TEST_F(LanguageSwitchTest, RegistrationsKeepFlowingThroughTheSwitch)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    // Joins port 3 to the simulator. The terminal stored below has 3 as its second field and so
    // talks to it.
    ControlTest::MapPort(3, terminal);
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "1#3#9600#0#1#0#1#0#Gate");
    desktop.UseAs("Access MDB");
    Profile::WriteString("Settings", "RegFileFolder", TestEnvironment::NewFolder("regs"));
    Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)), true);

    MessageBoxRecorder boxes;
    C_MainFrame frame;
    {
        C_ZelComm2App app(frame);
        ASSERT_TRUE(app.InitInstance({"Tallyx"}));
        C_ZelComm2Doc* doc = app.Document();
        ASSERT_NE(doc, nullptr);
        // Watches the terminal's page, so that its deletion during the switch can be seen.
        const QPointer<QWidget> page = frame.View()->m_pTermSheet->Page(0);
        ASSERT_NE(page, nullptr);

        TerminalSimulator::Block block;
        block.records = ControlTest::Records(1);
        terminal.SendBlock(block);
        // Waiting for the first registration proves that the path from terminal to database works
        // before the switch disturbs it.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return desktop.Regs().size() == 1; }, 20000));

        // The next block is on its way while the pages are built again.
        block.records = ControlTest::Records(1, 1);
        // Not waited for: the switch follows at once, so this registration has to get through
        // while the page is being replaced.
        terminal.SendBlock(block);
        LanguageAction(frame, "Deutsch")->trigger();
        EXPECT_TRUE(page.isNull()) << "the page was built again";
        EXPECT_EQ(CommandText(frame, "32773"), "&Konfiguration...");
        // Sent after the switch, to show that the rebuilt page goes on receiving.
        block.records = ControlTest::Records(1, 2);
        terminal.SendBlock(block);

        // Waits for three stored rows altogether, one from each block. On a timeout the rows that
        // did arrive are printed.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return desktop.Regs().size() == 3; }, 30000))
            << desktop.Regs().join('\n').toStdString();
        // The second argument of Records shows in the card number: 1 gives A1B2C301 and 2 gives
        // A1B2C302. Finding them at positions 1 and 2 shows that neither was lost, doubled or
        // swapped.
        EXPECT_TRUE(desktop.Regs().at(1).startsWith("A1B2C301|"))
            << desktop.Regs().join('\n').toStdString();
        EXPECT_TRUE(desktop.Regs().at(2).startsWith("A1B2C302|"));
        EXPECT_EQ(doc->List().rowCount(), 3) << "the list keeps its rows";
        EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();

        frame.OnAppExit();
        app.ExitInstance();
    }
    // The fixed time is process-wide and would otherwise carry over into later tests.
    Clock::Reset();
}

} // namespace
