/*
 * Tests the manual registration dialog, the import dialog and the zip commands by driving real Qt
 * widgets, found by their numeric object names, against SQLite files in a fresh folder. Settings
 * go into a profile file and decide which targets a dialog offers, while a document shared by the
 * fixture holds one writer per started target. A click therefore travels from widget to document
 * to a target database and text files, and the tests read those outputs back together with the
 * recorded message boxes. Settings and writers have to be in place before a dialog is constructed.
 * Modal dialogs opened by commands are answered by handlers installed beforehand.
 */
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/RegZip.h"
#include "core/targets/TimingValues.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/DocumentFixture.h"
#include "tests/core/EmployeeListTables.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/OnlineSqliteTarget.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"
#include "ui/dialogs/CD_ImportRegistracija.h"
#include "ui/dialogs/CD_RegistracijaRucna.h"
#include "ui/dialogs/RegistrationCommands.h"
#include "ui/dialogs/ZipCommands.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The position in this array is the target number used throughout the tests, and kUseKeys follows
// the same order. The ids aren't ascending: target 3 is button 1167 and target 4 is 1064, so
// sorting them would pair buttons with the wrong settings.
const char* const kTargetIds[5] = {"1062", "1063", "1068", "1167", "1064"};
const char* const kUseKeys[5] = {"Access MDB Use", "SQL Server Use", "SQL Server2 Use",
                                 "SQL Server3 Use", "USER Database Use"};

// A file that can't be opened reads as empty, so comparing with non-empty content also proves that
// the file exists, while an empty result doesn't tell a missing file from an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Settings whose five connection texts all name one SQLite file holding the employee and
// activity tables of every target kind, and the document.
class ManualDialogTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        m_folder = TestEnvironment::NewFolder("manual");
        // The profile path is set before the first write, so that all settings below land in this
        // test's own folder.
        Profile::SetPath(m_folder + "/Tallyx.conf");
        // The clock stands at the last minute of April, so a test can cross into another month by
        // moving it one minute.
        HoldClock(QDateTime(QDate(2013, 4, 30), QTime(23, 59)));
        m_lists = "Provider=SQLite;Data Source=" + m_folder + "/lists.db";
        DbConnection db;
        // The file doesn't exist yet in the new folder, so it has to be opened with creation
        // allowed.
        ASSERT_TRUE(db.Open(m_lists, DbConnection::Create::Yes));
        for (const char* sql : kEmployeeListTables)
            ASSERT_TRUE(db.Exec(sql)) << sql;
        // The employee tables hold different people, so the names in a dialog's list show which
        // table was queried: Abel comes from people, Peric and Zec from viewMediaIDActive.
        for (const char* sql : {
                 "INSERT INTO tblEmployees VALUES (7, '00ab12cd', 'Zoran', 'Babic')",
                 "INSERT INTO tblAct VALUES ('T1', 'Arrival')",
                 // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement, two rows
                 "INSERT INTO viewMediaIDActive VALUES (2, 'Peric', 'Pera', '0000000a1b2c3d4e'), "
                 "(3, 'Zec', 'Iva', '0123456789')",
                 "INSERT INTO LogickaAktivnost VALUES (12, 'Work', 0)",
                 "CREATE TABLE people (card TEXT, sur TEXT, given TEXT)",
                 "INSERT INTO people VALUES ('C1', 'Abel', 'Ivo')",
             })
            ASSERT_TRUE(db.Exec(sql)) << sql;
        Profile::WriteInt("Databases", "Access MDB ODBC", 0);
        Profile::WriteInt("Databases", "SQL Server ODBC", 0);
        for (const char* key :
             {"Access MDB", "SQL Server", "SQL Server2", "SQL Server3", "USER Database"})
            Profile::WriteString("Databases", key, m_lists);
        // These settings map the user database's own table and column names. The columns of people
        // are deliberately unlike those of the other tables, so the list can only be filled
        // through this mapping.
        Profile::WriteString("Databases", "USER MR Table", "people");
        Profile::WriteString("Databases", "USER MR First name", "given");
        Profile::WriteString("Databases", "USER MR Last name", "sur");
        Profile::WriteString("Databases", "USER MR CardNo", "card");
        Profile::WriteInt("Databases", "USER MR Activity Num ", 2);
        // Entries are separated by a line break, each a three-digit code, a dash and a name. The
        // activity box shows only the name, as in "Break" for "005-Break".
        Profile::WriteString("Databases", "USER MR Activity", "005-Break\n200-Trip");
        ASSERT_TRUE(OpenLog(m_folder + "/Tallyx.log"));
    }
    // Only switches targets on. Targets enabled by an earlier call stay enabled, so a test that
    // changes the set has to write 0 to the keys first.
    void Use(std::initializer_list<int> targets)
    {
        for (int t : targets)
            Profile::WriteInt("Databases", kUseKeys[t], 1);
    }
    // The target whose button is down, -1 when none is.
    static int Chosen(QDialog& dialog)
    {
        for (int i = 0; i < 5; ++i)
            if (dialog.findChild<QAbstractButton*>(kTargetIds[i])->isChecked())
                return i;
        return -1;
    }
    // Gives one string per row, its four columns joined by bars: surname, given name, card and,
    // where the source supplies one, the number, as in "Peric|Pera|A1B2C3D4|2". A trailing bar
    // means that the fourth column is empty.
    static QStringList Employees(QDialog& dialog)
    {
        QStringList out;
        auto* list = dialog.findChild<QTreeWidget*>("1013");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            out << QStringList({item->text(0), item->text(1), item->text(2), item->text(3)})
                       .join('|');
        }
        return out;
    }
    // The row must exist, because topLevelItem returns null for an index out of range and the list
    // would then have no current item.
    static void Select(QDialog& dialog, int row)
    {
        auto* list = dialog.findChild<QTreeWidget*>("1013");
        list->setCurrentItem(list->topLevelItem(row));
    }
    // Sends a mouse press and release instead of calling click(), so the button is reached through
    // Qt's event handling. A disabled button doesn't react to it.
    static void Click(QDialog& dialog, const char* id)
    {
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(id), Qt::LeftButton);
    }
    // Reads the target's database file itself, not the document's list, so it shows what was
    // really written. Hour and minute aren't padded: midnight appears as "0:0" and nine o'clock as
    // "9:0".
    QStringList TargetRows(int target)
    {
        QStringList out;
        for (const SqliteTestTarget::Row& r :
             SqliteTestTarget::ReadAll(m_folder + QString("/t%1/target.db").arg(target)))
            out << QString("%1 %2 %3:%4").arg(r.card, r.actionTran).arg(r.hour).arg(r.minute);
        return out;
    }
    // Gives the document a writer for the target, storing in the folder that TargetRows reads. It
    // doesn't touch the "Use" settings, which are a separate condition for the registration
    // dialog. The ASSERT leaves only this helper; the calling test goes on after a failure.
    void StartTarget(int target)
    {
        const QString folder = m_folder + QString("/t%1").arg(target);
        QDir().mkpath(folder);
        m_doc.SetWriterForTest(target, StartOnlineSqliteTarget(folder));
        ASSERT_TRUE(m_doc.Writer(target));
    }

    QString m_folder;
    QString m_lists;
};

TEST_F(ManualDialogTest, TheStoredChoiceMovesOnPastUnusedTargets)
{
    struct Case
    {
        int stored;
        std::initializer_list<int> used;
        int chosen;
    };
    // The search starts at the stored target, or at 1 when the stored value is 0 or -1, and stops
    // at the first one in use, wrapping from 4 to 0. Stored 3 with 3 in use stays at 3. Stored -1
    // with 1 unused gives 2, although 0 is in use. Stored 2 with only 0 in use passes 3 and 4 and
    // ends at 0.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4}, 1}, {-1, {0, 2, 3, 4}, 2}, {0, {4}, 4},
        {4, {0, 1}, 0},          {3, {3}, 3},           {2, {0}, 0},
    };
    for (const Case& c : cases) {
        // Use() never clears a key, so the targets of the previous case have to be switched off
        // here.
        for (const char* key : kUseKeys)
            Profile::WriteInt("Databases", key, 0);
        Use(c.used);
        Profile::WriteInt("Databases", "Manual Registration DB type", c.stored);
        CD_RegistracijaRucna dialog(m_doc, m_folder);
        EXPECT_EQ(Chosen(dialog), c.chosen) << "stored " << c.stored;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dialog.findChild<QAbstractButton*>(kTargetIds[i])->isEnabled(),
                      std::find(c.used.begin(), c.used.end(), i) != c.used.end());
    }
    // The hidden Desktop choice lists its employees with the user-database query.
    CD_RegistracijaRucna dialog(m_doc, m_folder);
    // The settings of the last case still apply, so target 0 is the only one in use and is the one
    // chosen.
    EXPECT_EQ(Employees(dialog), QStringList({"Abel|Ivo|C1|"}));
}

TEST_F(ManualDialogTest, TheEmployeeFillRunsNoQueuedWork)
{
    Use({4});
    bool ran = false;
    // A queued call runs only when events are processed. If filling the list pumped the event
    // loop, the flag would already be set once the constructor returns.
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    {
        CD_RegistracijaRucna dialog(m_doc, m_folder);
        EXPECT_EQ(Employees(dialog), QStringList({"Abel|Ivo|C1|"}));
        EXPECT_FALSE(ran);
    }
    // Shows that the call really was pending, without which the earlier check for false would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(ManualDialogTest, RegisterStoresInTheChosenTargetAndTheMonthOfWriting)
{
    Use({0, 1, 2, 3});
    Profile::WriteInt("Databases", "Manual Registration DB type", 2);
    // Target 1 gets a working writer too, so its empty table at the end shows that the choice
    // decided where the rows went, not the lack of a writer.
    StartTarget(1);
    StartTarget(2);
    CD_RegistracijaRucna dialog(m_doc, m_folder);
    ASSERT_EQ(Chosen(dialog), 2);
    // The card is eight characters of the stored media id, after skipping the first seven, in
    // upper case: 0000000a1b2c3d4e gives A1B2C3D4. The ten-character id 0123456789 is too short
    // for that and is shown as XXXXXXXX.
    EXPECT_EQ(Employees(dialog), QStringList({"Peric|Pera|A1B2C3D4|2", "Zec|Iva|XXXXXXXX|3"}));
    EXPECT_EQ(dialog.findChild<QComboBox*>("1065")->currentText(), "Work");

    Select(dialog, 0);
    Click(dialog, "1066");
    // The clock moves while the same dialog stays open. The second row must carry the new time and
    // go to the file for May, so both are taken at the click and not when the dialog was built.
    Clock::Set(QDateTime(QDate(2013, 5, 1), QTime(0, 0)));
    Select(dialog, 1);
    Click(dialog, "1066");
    // The dialog is never shown in this test, so the check rests on result() still being 0,
    // meaning that registering didn't accept the dialog.
    EXPECT_TRUE(dialog.isVisible() || !dialog.result());

    EXPECT_EQ(TargetRows(2), QStringList({"A1B2C3D4 12 23:59", "XXXXXXXX 12 0:0"}));
    EXPECT_TRUE(TargetRows(1).isEmpty());
    EXPECT_EQ(ReadFile(m_folder + "/MAN_reg-2013-04.txt"),
              QByteArray("30.04.13 23:59 A1B2C3D4 12\r\n"));
    EXPECT_EQ(ReadFile(m_folder + "/MAN_reg-2013-05.txt"),
              QByteArray("01.05.13 00:00 XXXXXXXX 12\r\n"));
    ASSERT_EQ(m_doc.List().rowCount(), 2);
    EXPECT_EQ(m_doc.List().Row(0),
              QStringList({"A1B2C3D4", "2013-04-30", "23:59:00", "12", " 99"}));
    EXPECT_EQ(m_doc.LastRegistration().m_strCard, "XXXXXXXX");
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << qPrintable(m_boxes.Texts().join('\n'));
}

TEST_F(ManualDialogTest, UserDatabaseActivityCodesAreCutToEightBitsWithoutAProbe)
{
    Use({1, 4});
    Profile::WriteInt("Databases", "Manual Registration DB type", 4);
    // The reporting database cannot be reached: the user database is not probed.
    Profile::WriteString("Databases", "SQL Server", "Provider=SQLite;Data Source=/nonexistent/x");
    StartTarget(4);
    CD_RegistracijaRucna dialog(m_doc, m_folder);
    ASSERT_EQ(Chosen(dialog), 4);
    auto* combo = dialog.findChild<QComboBox*>("1065");
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Break");
    Select(dialog, 0);
    Click(dialog, "1066");
    combo->setCurrentIndex(1);
    Click(dialog, "1066");
    ASSERT_EQ(m_doc.List().rowCount(), 2);
    // The code 200 doesn't fit a signed eight-bit value and becomes 200 - 256 = -56. The first
    // code, 5, fits and is looked up by its own number in the name table below.
    EXPECT_EQ(m_doc.LastRegistration().m_nAction, -56);
    EXPECT_EQ(m_doc.LastRegistration().m_strActionTran, "--");
    EXPECT_EQ(m_doc.List().Row(0)[3], m_doc.LastRegistration().m_strActionNames[5]);
    EXPECT_EQ(TargetRows(4).size(), 2);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << qPrintable(m_boxes.Texts().join('\n'));
}

TEST_F(ManualDialogTest, AnUnreachableReportingDatabaseRegistersNothingAndClosesTheDialog)
{
    Use({1, 2});
    Profile::WriteInt("Databases", "Manual Registration DB type", 1);
    StartTarget(1);
    CD_RegistracijaRucna dialog(m_doc, m_folder);
    ASSERT_EQ(Employees(dialog).size(), 1);
    Select(dialog, 0);
    // The database goes away only after the employee list is filled and a row selected, so the
    // failure arises at the click on the register button and not while the dialog is built.
    ASSERT_TRUE(QFile::remove(m_folder + "/lists.db"));
    // Overwrites the stored choice behind the dialog's back. Reading 1 again afterwards proves
    // that the dialog saved its own choice when it closed, even though nothing was registered.
    Profile::WriteInt("Databases", "Manual Registration DB type", 0);
    Click(dialog, "1066");
    EXPECT_EQ(m_boxes.Texts(), QStringList({"SQL SERVER ERROR."}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Profile::GetInt("Databases", "Manual Registration DB type", 0), 1);
    EXPECT_EQ(m_doc.List().rowCount(), 0);
    EXPECT_TRUE(TargetRows(1).isEmpty());
}

TEST_F(ManualDialogTest, EnterClosesSavingTheChoiceAndAFailedListDisablesRegister)
{
    Use({1, 2});
    // Only target 2 loses its database; target 1 keeps a working one, so switching between the two
    // buttons shows both a failed and a successful fill.
    Profile::WriteString("Databases", "SQL Server2", "Provider=SQLite;Data Source=/nonexistent/x");
    Profile::WriteInt("Databases", "Manual Registration DB type", 1);
    {
        CD_RegistracijaRucna dialog(m_doc, m_folder);
        ASSERT_TRUE(DialogDriver::ShowActive(&dialog));
        Click(dialog, "1068");
        EXPECT_TRUE(Employees(dialog).isEmpty());
        EXPECT_FALSE(dialog.findChild<QPushButton*>("1066")->isEnabled());
        Click(dialog, "1063");
        EXPECT_EQ(Employees(dialog).size(), 1);
        // Filling the list again isn't enough to enable the register button.
        EXPECT_FALSE(dialog.findChild<QPushButton*>("1066")->isEnabled());
        // Return must close the dialog without registering anything, which the empty document list
        // confirms below.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Profile::GetInt("Databases", "Manual Registration DB type", 0), 1);
    EXPECT_EQ(m_doc.List().rowCount(), 0);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << qPrintable(m_boxes.Texts().join('\n'));
}

TEST_F(ManualDialogTest, ImportOfGivenFilesClosesWhenDoneAndLeavesTheLastPaths)
{
    StartTarget(1);
    const QString ocx = m_folder + "/OCX_Regs.txt";
    const QString man = m_folder + "/MAN_Regs.txt";
    {
        // The inner block closes both files, which flushes their buffered text to disk before the
        // dialog reads them.
        QFile f(ocx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("300430805200AB12CD1 20130430080510\r\n");
        QFile m(man);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        // The second line is too short to be a registration and isn't counted: one line from the
        // first file and one from this give the 2 reported below.
        m.write("30.04.13 09:00 0051A3C2 T1\r\nshort\r\n");
    }
    // A marker value: paths handed to the dialog must not replace the remembered path, so it has
    // to be unchanged after the import.
    Profile::WriteString("Settings", "LastImportFileOCX", "/old/ocx.txt");
    CD_ImportRegistracija dialog(m_doc);
    // The flag and both paths are set before OnInitDialog, which copies the paths into the edit
    // fields and locks the controls for choosing files.
    dialog.m_bFilesGiven = true;
    dialog.m_strFileOCX = ocx;
    dialog.m_strFileMAN = man;
    dialog.OnInitDialog();
    for (const char* id : {"1024", "1002", "1027", "1003"})
        EXPECT_FALSE(dialog.findChild<QWidget*>(id)->isEnabled()) << id;
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1024")->text(), ocx);
    ASSERT_TRUE(DialogDriver::ShowActive(&dialog));
    dialog.findChild<QAbstractButton*>("1142")->click();
    Click(dialog, "1122");

    EXPECT_EQ(m_boxes.Texts(), QStringList({"2 registrations processed"}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1025")->text(), "2");
    EXPECT_EQ(TargetRows(1).size(), 2);
    EXPECT_EQ(Profile::GetString("Settings", "LastImportFileOCX", QString()), "/old/ocx.txt");
    EXPECT_EQ(Profile::GetInt("Settings", "RegDispFormat", 0), 1);
    // The default of -1 differs from the expected 0, so the check passes only if the dialog really
    // stored the value.
    EXPECT_EQ(Profile::GetInt("Settings", "RegImportDBType", -1), 0);
}

TEST_F(ManualDialogTest, UserDatabaseChoiceImportsManualLinesIntoTheUserDatabase)
{
    // Both targets have writers, so the empty table of target 3 shows that the choice of button
    // 1155 directs the lines to target 4 alone.
    StartTarget(3);
    StartTarget(4);
    const QString man = m_folder + "/MAN_reg-2013-04.txt";
    {
        QFile m(man);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("30.04.13 09:00 0051A3C2 T1\r\n");
    }
    CD_ImportRegistracija dialog(m_doc);
    dialog.OnInitDialog();
    dialog.findChild<QLineEdit*>("1027")->setText(man);
    dialog.findChild<QAbstractButton*>("1155")->click();
    dialog.findChild<QAbstractButton*>("1122")->click();
    EXPECT_EQ(TargetRows(4), QStringList({"0051A3C2 T1 9:0"}));
    EXPECT_TRUE(TargetRows(3).isEmpty());
    // Here the path was typed into the dialog and not handed over by the caller, so it is
    // remembered for the next import.
    EXPECT_EQ(Profile::GetString("Settings", "LastImportFileMAN", QString()), man);
    EXPECT_EQ(Profile::GetInt("Settings", "RegImportDBType", 0), 2);
}

TEST_F(ManualDialogTest, ManualLinesAreNotImportedIntoATargetThatIsNotInUse)
{
    // Only target 1 gets a writer, and that alone makes 1153 the one enabled button of the three;
    // no "Use" setting is written.
    StartTarget(1);
    const QString man = m_folder + "/MAN_reg-2013-04.txt";
    {
        QFile m(man);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("30.04.13 09:00 0051A3C2 T1\r\n30.04.13 09:01 0051A3C3 T1\r\n");
    }
    // The stored choice is 7.x, whose writer does not exist.
    Profile::WriteInt("Settings", "RegImportDBType", 1);
    CD_ImportRegistracija dialog(m_doc);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.findChild<QAbstractButton*>("1153")->isEnabled());
    for (const char* id : {"1154", "1155"}) {
        EXPECT_FALSE(dialog.findChild<QAbstractButton*>(id)->isEnabled()) << id;
        EXPECT_FALSE(dialog.findChild<QAbstractButton*>(id)->isChecked()) << id;
    }
    dialog.findChild<QLineEdit*>("1027")->setText(man);
    dialog.findChild<QAbstractButton*>("1122")->click();

    // Two boxes for a file of two lines: the refusal is reported once for the whole import, not
    // once per line, and the summary follows it.
    ASSERT_EQ(m_boxes.Texts().size(), 2);
    EXPECT_TRUE(m_boxes.Texts()[0].startsWith("ZeltraReports 7.x is not in use"))
        << qPrintable(m_boxes.Texts()[0]);
    EXPECT_EQ(m_boxes.Texts()[1], "0 registrations processed");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1025")->text(), "0");
    EXPECT_TRUE(TargetRows(1).isEmpty());
    EXPECT_EQ(m_doc.List().rowCount(), 0);
    EXPECT_FALSE(ReadFile(m_folder + "/Tallyx.log").contains("mr "));
    // The stored choice survives even though its button was disabled and the import took nothing.
    EXPECT_EQ(Profile::GetInt("Settings", "RegImportDBType", -1), 1);

    // The target that is in use takes them.
    CD_ImportRegistracija again(m_doc);
    again.OnInitDialog();
    again.findChild<QLineEdit*>("1027")->setText(man);
    again.findChild<QAbstractButton*>("1153")->click();
    again.findChild<QAbstractButton*>("1122")->click();
    // The recorded texts pile up over the whole test, so the two boxes of the first import are
    // skipped.
    EXPECT_EQ(m_boxes.Texts().mid(2), QStringList({"2 registrations processed"}));
    EXPECT_EQ(TargetRows(1).size(), 2);
}

TEST_F(ManualDialogTest, CommandsProbeTheReportingDatabaseAndKeepTheAutoCloseSetting)
{
    // No password is set: the commands run at once.
    m_doc.SetUseForTest({0, 0, 0, 0, 0});
    EXPECT_FALSE(DocCommands::IsManualEnabled(m_doc));
    m_doc.SetUseForTest({0, 1, 0, 0, 0});
    EXPECT_TRUE(DocCommands::IsManualEnabled(m_doc));
    // With an unreachable database the command must report the error and not open the dialog at
    // all, hence the count of 0. Once the connection text is good, the same command opens it.
    m_doc.SetDSNForTest(0, "Provider=SQLite;Data Source=/nonexistent/x.db");
    {
        DialogDriver::OnModal<CD_RegistracijaRucna> manual(
            [](CD_RegistracijaRucna* d) { d->reject(); });
        DocCommands::OnManual(m_doc);
        EXPECT_EQ(manual.Count(), 0);
        EXPECT_EQ(m_boxes.Texts(), QStringList({"SQL SERVER ERROR."}));
        m_doc.SetDSNForTest(0, m_lists);
        DocCommands::OnManual(m_doc);
        EXPECT_EQ(manual.Count(), 1);
    }

    Profile::WriteInt("Settings", "AutoCloseDlgImport", 1);
    QStringList paths;
    // The handler has to be installed before the command runs, because the command doesn't return
    // until the modal dialog has closed.
    DialogDriver::OnModal<CD_ImportRegistracija> importDialog([&](CD_ImportRegistracija* d) {
        paths << d->findChild<QLineEdit*>("1024")->text()
              << d->findChild<QLineEdit*>("1027")->text();
        EXPECT_FALSE(d->findChild<QWidget*>("1003")->isEnabled());
        // The setting starts at 1, so this click switches it off. Button 2 then closes the dialog
        // without an import, and the new value must be stored all the same.
        d->findChild<QAbstractButton*>("1000")->click();
        d->findChild<QAbstractButton*>("2")->click();
    });
    DocCommands::RunImportDialog(m_doc, "/t/OCX_Regs.txt", "/t/MAN_Regs.txt");
    EXPECT_EQ(paths, QStringList({"/t/OCX_Regs.txt", "/t/MAN_Regs.txt"}));
    EXPECT_EQ(Profile::GetInt("Settings", "AutoCloseDlgImport", 1), 0);
}

TEST_F(ManualDialogTest, ZipExportThenImportBringsTheMonthsRegistrationsBack)
{
    StartTarget(1);
    QDir().mkpath(m_folder + "/regs");
    {
        QFile ocx(m_folder + "/regs/OCX_reg-2013-04.txt");
        ASSERT_TRUE(ocx.open(QIODevice::WriteOnly));
        ocx.write("300430805200AB12CD1 20130430080510\r\n");
        // The manual file belongs to March while the export is asked for with a day in April. Both
        // registrations come back, so the archive also takes in the month before the given date.
        QFile man(m_folder + "/regs/MAN_reg-2013-03.txt");
        ASSERT_TRUE(man.open(QIODevice::WriteOnly));
        man.write("30.03.13 09:00 0051A3C2 T1\r\n");
    }
    Profile::WriteString("Settings", "RegFileFolder", m_folder + "/regs");
    const QString zip = m_folder + "/out.zip";
    QString error;
    ASSERT_TRUE(RegZip::Export(zip, m_folder + "/regs", QDate(2013, 4, 30), error));

    DialogDriver::OnModal<QFileDialog> pick([&](QFileDialog* d) {
        d->selectFile(zip);
        // QFileDialog declares accept() as protected, while it is public in QDialog. The call
        // through the base class is still virtual and runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    DialogDriver::OnModal<CD_ImportRegistracija> importDialog(
        [](CD_ImportRegistracija* d) { d->findChild<QAbstractButton*>("1122")->click(); });
    // The handler above only starts the import, so the dialog has to close by itself for
    // OnImportZip to return.
    Profile::WriteInt("Settings", "AutoCloseDlgImport", 1);
    DocCommands::OnImportZip(m_doc);
    EXPECT_EQ(importDialog.Count(), 1);
    EXPECT_EQ(m_boxes.Texts(), QStringList({"2 registrations processed"}));
    EXPECT_EQ(TargetRows(1).size(), 2);
}

TEST_F(ManualDialogTest, ZipExportOffersTheRegistrationsFolderAndKeepsTheArchiveToItsOwner)
{
    const QString folder = C_ZelComm2App::RegistrationsFolder();
    QDir().mkpath(folder);
    const QString zip = m_folder + "/export.zip";
    QString offered;
    DialogDriver::OnModal<QFileDialog> save([&](QFileDialog* d) {
        // The folder is read before selectFile, since selecting a file by its full path moves the
        // dialog to that file's folder.
        offered = d->directory().absolutePath();
        d->selectFile(zip);
        static_cast<QDialog*>(d)->accept();
    });
    DocCommands::OnExportZip(m_doc);
    EXPECT_EQ(save.Count(), 1);
    EXPECT_EQ(offered, QDir(folder).absolutePath());
    ASSERT_TRUE(QFile::exists(zip));
    // In Qt's permission flags the two lowest hexadecimal digits are group and others, so the mask
    // covers read, write and execute for both. The owner's bits lie above it and aren't checked.
    EXPECT_EQ(int(QFile::permissions(zip) & 0x0077), 0) << "group and others read nothing";
}

} // namespace
