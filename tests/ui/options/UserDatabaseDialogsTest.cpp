/*
 * Exercises the dialog that builds an INSERT template and the one that keeps the manual
 * registration settings, against small databases made afresh for each test. Builder tests either
 * call OnInitDialog and work the controls directly, or let a DialogDriver act inside the modal
 * dialog opened by RunTemplateBuilder or the options page. Controls are looked up by numeric
 * object names. Expectations are read from the dialogs' members and controls, from rows really
 * inserted, and from the Profile, which the settings dialog reads when it opens and writes on OK.
 * Expanded previews depend on a fixed Clock, set before the dialog is constructed.
 */
#include "ui/options/UserDatabaseDialogs.h"
#include "ui/options/CD_UserDBStr.h"
#include "ui/options/CD_UserManReg.h"
#include "ui/options/CPP_OptionsUSER.h"

#include "core/targets/CDB_User.h"
#include "core/targets/ExpandRegTemplate.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Single-digit month, hour, minute and second show that the expansion pads with zeros, and day 23
// cannot pass for a month, so a swapped date would be noticed.
const QDateTime kNow(QDate(2013, 4, 23), QTime(8, 5, 9));
// The raw name, as the table combo lists it. In SQL the inner quote is doubled, which gives
// "Odd""Regs%ri" in the CREATE TABLE below.
const QString kOddTable = QStringLiteral("Odd\"Regs%ri");

// An SQLite user database with a target table, a table named to break a careless statement,
// two tables whose names hold MSys and a view.
QString MakeUserDatabase(const QString& folder)
{
    // The same text is returned at the end, so that a test can open a second connection to the
    // file the dialog works on.
    QString text = QStringLiteral("Provider=SQLite;Data Source=") + folder + "/user.db";
    DbConnection db;
    EXPECT_TRUE(db.Open(text, DbConnection::Create::Yes));
    // Failures here use EXPECT, because gtest's ASSERT macros need a function that returns void. A
    // failing statement is printed and the rest still run.
    for (const char* statement : {
             "CREATE TABLE Regs (CardID TEXT, \"Group\" INTEGER, Stamp TEXT)",
             "CREATE TABLE \"Odd\"\"Regs%ri\" (\"Card\"\"No%rt\" TEXT, Term INTEGER)",
             "CREATE TABLE MSysObjects (Id INTEGER)",
             "CREATE TABLE TblMSys (Id INTEGER)",
             "CREATE TABLE People (Badge TEXT, First TEXT, Last TEXT, EmpNo INTEGER)",
             "CREATE VIEW RegsView AS SELECT CardID FROM Regs",
         })
        EXPECT_TRUE(db.Exec(QString::fromLatin1(statement))) << statement;
    return text;
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Works the builder without a modal loop. A checkbox, a column combo, a value combo and a preview
// label make up one row: 1042, 1046, 1040 and 1034 are the first, 1043, 1047, 1041 and 1035 the
// second, 1052, 1048, 1044 and 1036 the third. 1045 holds the table and 1024 the preview of the
// whole statement.
class UserDBStrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::Set(kNow);
        m_connection = MakeUserDatabase(TestEnvironment::NewFolder("userdb"));
        // The sample takes its time when the dialog is made.
        m_owner = std::make_unique<CD_UserDBStr>();
        // The connection has to be in place before OnInitDialog, after which the tests expect the
        // table list to be filled.
        m_owner->m_strConnection = m_connection;
        m_owner->OnInitDialog();
        m_dialog = m_owner.get();
    }
    // The clock is shared by the whole process, so a time left set would leak into later tests.
    // gtest also calls this when SetUp skipped the test.
    void TearDown() override { Clock::Reset(); }

    // Finds a control by type and object name together; a missing one is reported with its id.
    template <typename T>
    T* Control(const char* id)
    {
        T* control = m_dialog->findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // An entry chosen from a combo's list, as the user does it.
    void Choose(const char* id, const QString& entry)
    {
        // The search is for the exact, case-sensitive text. A failed ASSERT leaves only this
        // helper, not the test that called it.
        auto* combo = Control<QComboBox>(id);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << id << " lists no " << entry.toStdString();
        // Changing the index from code does not make Qt emit the activated signals, which stand
        // for a user's choice. They are sent by hand, after the index is set, so that slots
        // already find the new text in the combo.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        emit combo->textActivated(entry);
    }
    void Type(const char* id, const QString& text)
    {
        // The keys go in at the cursor and add to the text that is there, so a filled field needs
        // Erase first. The row must also be checked beforehand, since Qt drops key events for a
        // disabled widget.
        QTest::keyClicks(Control<QComboBox>(id)->lineEdit(), text);
    }
    void Erase(const char* id)
    {
        QLineEdit* edit = Control<QComboBox>(id)->lineEdit();
        while (!edit->text().isEmpty()) {
            // Moving to the end also drops any selection, so each Backspace takes one character
            // and the dialog sees the text shrink step by step, as with a real user.
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
    }
    void Check(const char* id, bool on)
    {
        auto* box = Control<QCheckBox>(id);
        // Clicks only when the state differs, so asking twice for the same state does not toggle
        // it back. The point lies near the left edge, on the indicator, because a QCheckBox
        // ignores clicks on the empty space beside its label.
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        ASSERT_EQ(box->isChecked(), on);
    }

    QString m_connection;
    std::unique_ptr<CD_UserDBStr> m_owner;
    // Borrowed from m_owner, which keeps the dialog alive until the fixture is destroyed.
    CD_UserDBStr* m_dialog = nullptr;
};

// The expected order is by name, not by creation: Regs was created first but comes third. TblMSys
// stays in the list because only a leading MSys hides a table.
TEST_F(UserDBStrTest, ListsTheTablesAndTheChosenTablesColumns)
{
    // Views, sqlite's own tables and names that begin with MSys stay out.
    EXPECT_EQ(Items(Control<QComboBox>("1045")),
              QStringList({kOddTable, "People", "Regs", "TblMSys"}));
    // No table is preselected, so the column combos have nothing to list, and their rows start
    // unchecked and therefore disabled.
    EXPECT_TRUE(Control<QComboBox>("1045")->currentText().isEmpty());
    for (const char* id : {"1046", "1047", "1048", "1053", "1054", "1056"}) {
        EXPECT_EQ(Control<QComboBox>(id)->count(), 0) << id;
        EXPECT_FALSE(Control<QComboBox>(id)->isEnabled()) << id;
    }
    EXPECT_EQ(Control<QComboBox>("1040")->count(), 12);
    EXPECT_EQ(Control<QComboBox>("1040")->itemText(11),
              "TO_DATE('%DD/%DM/%DY %TH:%TM:%TS','DD/MM/YYYY HH24:MI:SS')");

    // The text is typed before a table is chosen, to catch a refill of the list that would wipe
    // it.
    Check("1042", true);
    Type("1046", "typed");
    Choose("1045", "Regs");
    for (const char* id : {"1046", "1047", "1048", "1053", "1054", "1056"})
        EXPECT_EQ(Items(Control<QComboBox>(id)), QStringList({"CardID", "Group", "Stamp"})) << id;
    // The row's own text survives the new list.
    EXPECT_EQ(Control<QComboBox>("1046")->currentText(), "typed");
}

TEST_F(UserDBStrTest, BuildsTheTemplateAndItsPreview)
{
    Choose("1045", "Regs");
    // With no row in use the parentheses are empty and carry no inner spaces; the spaces appear
    // with the first column.
    EXPECT_EQ(m_dialog->m_strTemplate, "INSERT INTO \"Regs\"\r\n()\r\nVALUES ()");

    Check("1042", true);
    EXPECT_TRUE(Control<QComboBox>("1046")->isEnabled());
    Choose("1046", "CardID");
    // The quotes belong to the value entry itself, so they turn up in both the template and the
    // preview around the sample's card.
    Choose("1040", "'%RI'");
    EXPECT_EQ(Control<QLabel>("1034")->text(), "'0A1B2C3D'");
    Check("1052", true);
    Choose("1048", "Stamp");
    Choose("1044", "#%DM/%DD/%DY %TH:%TM:%TS#");
    EXPECT_EQ(Control<QLabel>("1036")->text(), "#04/23/2013 08:05:09#");

    // The second row is still unchecked and leaves no trace: the first and third follow each other
    // with one separator, in the column list and in the value list alike.
    EXPECT_EQ(m_dialog->m_strTemplate, "INSERT INTO \"Regs\"\r\n( \"CardID\" ,\"Stamp\" )\r\n"
                                       "VALUES ( '%RI' ,#%DM/%DD/%DY %TH:%TM:%TS# )");
    // QPlainTextEdit gives its line breaks back as a bare \n, so the template's \r\n cannot be
    // compared literally here.
    EXPECT_EQ(Control<QPlainTextEdit>("1024")->toPlainText(),
              "INSERT INTO \"Regs\"\n( \"CardID\" ,\"Stamp\" )\n"
              "VALUES ( '0A1B2C3D' ,#04/23/2013 08:05:09# )");

    // An unknown key shows the error, and the template keeps it.
    Check("1043", true);
    Type("1047", "Group");
    Type("1041", "%RX");
    EXPECT_EQ(Control<QLabel>("1035")->text(), "ERROR !!!");
    // One bad row is enough to replace the whole example, although the other two still expand.
    EXPECT_EQ(m_dialog->m_strExample, "ERROR !!!");
    EXPECT_TRUE(m_dialog->m_strTemplate.contains("%RX"));
}

TEST_F(UserDBStrTest, TemplateFollowsEveryChangeTheUserMakes)
{
    Check("1042", true);
    Type("1046", "CardID");
    Choose("1040", "'%RI'");
    Check("1043", true);
    Type("1047", "Group");
    Choose("1041", "%RA");
    // Before a table is chosen the name is an empty quoted one, and the rows are already written
    // out.
    EXPECT_EQ(m_dialog->m_strTemplate,
              "INSERT INTO \"\"\r\n( \"CardID\" ,\"Group\" )\r\nVALUES ( '%RI' ,%RA )");

    // A chosen table and an unchecked row count at once, not at the next change.
    Choose("1045", "TblMSys");
    EXPECT_TRUE(m_dialog->m_strTemplate.startsWith("INSERT INTO \"TblMSys\"\r\n"));
    // Unchecking takes the column and its value out together but keeps the texts in the combos:
    // when the row is checked again below, CardID and '%RI' return without being typed.
    Check("1042", false);
    EXPECT_FALSE(Control<QComboBox>("1046")->isEnabled());
    EXPECT_EQ(m_dialog->m_strTemplate,
              "INSERT INTO \"TblMSys\"\r\n( \"Group\" )\r\nVALUES ( %RA )");

    // A row whose column was erased leaves no gap in the list.
    Check("1042", true);
    // The row stays checked and its value is still %RA, yet without a column name both halves are
    // left out, so the two lists keep the same length.
    Erase("1047");
    EXPECT_EQ(m_dialog->m_strTemplate,
              "INSERT INTO \"TblMSys\"\r\n( \"CardID\" )\r\nVALUES ( '%RI' )");

    // Typing a table name has to update the template as well as choosing one does, though no entry
    // is activated.
    Erase("1045");
    Type("1045", "Regs");
    EXPECT_TRUE(m_dialog->m_strTemplate.startsWith("INSERT INTO \"Regs\"\r\n"));
}

TEST_F(UserDBStrTest, NamesFromTheDatabaseStayNames)
{
    // The odd table's quote and template keys end neither the name nor the statement.
    Choose("1045", kOddTable);
    Check("1042", true);
    Choose("1046", "Card\"No%rt");
    Choose("1040", "'%RI'");
    Check("1043", true);
    Choose("1047", "Term");
    Choose("1041", "%RT");

    DbConnection db;
    ASSERT_TRUE(db.Open(m_connection));
    // Expansion yields the SQL text and the values apart, and Exec takes both. Running the result
    // shows more than comparing strings would: the database itself must accept the names.
    const RegStatement statement =
        ExpandRegStatement(m_dialog->m_strTemplate, m_dialog->m_regSample);
    ASSERT_TRUE(db.Exec(statement.text, statement.values)) << statement.text.toStdString();
    QSqlQuery rows;
    // The names are quoted by hand here, so the check does not lean on the builder's own quoting.
    ASSERT_TRUE(db.Select("SELECT \"Card\"\"No%rt\", Term FROM \"Odd\"\"Regs%ri\"", {}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), "0A1B2C3D");
    EXPECT_EQ(rows.value(1).toInt(), 5);
    // Lets go of the finished SELECT before the same connection runs further statements.
    rows = QSqlQuery();

    // A typed name is a name too, even one that looks quoted already.
    Erase("1045");
    Type("1045", "\"Regs\"");
    Erase("1046");
    Type("1046", "CardID");
    Check("1043", false);
    // Each typed quote is doubled and the whole is then wrapped in quotes: "Regs" becomes
    // """Regs""". That names a table whose name contains the quotes, and no such table exists.
    EXPECT_EQ(m_dialog->m_strTemplate,
              "INSERT INTO \"\"\"Regs\"\"\"\r\n( \"CardID\" )\r\nVALUES ( '%RI' )");
    const RegStatement typed = ExpandRegStatement(m_dialog->m_strTemplate, m_dialog->m_regSample);
    // The insert must fail, and the count below confirms that no row reached the plain Regs table
    // instead.
    EXPECT_FALSE(db.Exec(typed.text, typed.values));
    ASSERT_TRUE(db.Select("SELECT COUNT(*) FROM Regs", {}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 0);
}

// On MariaDB names are quoted with '`', and a double-quoted text is a literal: the template built
// there runs as built, the card going as its value.
class MariadbUserDBStrTest : public UserDBStrTest
{
protected:
    // Replaces the base SetUp without calling it, since that one would make the SQLite file. The
    // order is the same: clock, database, dialog, connection, OnInitDialog.
    void SetUp() override
    {
        if (!ReportingDatabase::Available(ReportingDatabase::Kind::Mariadb))
            GTEST_SKIP() << "no MariaDB server (scripts/mariadb-server)";
        Clock::Set(kNow);
        m_db = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Mariadb);
        ASSERT_TRUE(m_db->Create());
        m_connection = m_db->ConnectionText();
        m_owner = std::make_unique<CD_UserDBStr>();
        m_owner->m_strConnection = m_connection;
        m_owner->OnInitDialog();
        m_dialog = m_owner.get();
    }

    // Held for the whole test, because the body reads the written rows back through it.
    std::unique_ptr<ReportingDatabase> m_db;
};

TEST_F(MariadbUserDBStrTest, BuiltInsertQuotesNamesWithTheDatabasesCharacter)
{
    Choose("1045", "userregs");
    Check("1042", true);
    Choose("1046", "card");
    Type("1040", "\"%RI\"");
    Check("1043", true);
    Choose("1047", "note");
    // Fixed text and keys share one literal, so the stored note becomes "at 08:05" from the
    // sample's time.
    Type("1041", "'at %TH:%TM'");
    EXPECT_EQ(m_dialog->m_strTemplate,
              "INSERT INTO `userregs`\r\n( `card` ,`note` )\r\nVALUES ( \"%RI\" ,'at %TH:%TM' )");
    CDB_User writer(m_dialog->m_strTemplate);
    ASSERT_TRUE(writer.Open(m_connection, false));
    C_Registration reg = m_dialog->m_regSample;
    // Holds both kinds of quote, so pasting it into either a single-quoted or a double-quoted
    // literal would end that literal early.
    reg.m_strCard = "O'Neil \"x\"";
    ASSERT_TRUE(writer.WriteReg(reg, false))
        << writer.m_pConnection->LastError().description.toStdString();
    EXPECT_EQ(m_db->UserRegs(), QStringList("O'Neil \"x\"|at 08:05"));
}

// The builder as the options page runs it.
class TemplateBuilderTest : public ::testing::Test
{
protected:
    // No fixed clock is needed: these tests compare templates, which hold keys and not expanded
    // times.
    void SetUp() override { m_connection = MakeUserDatabase(TestEnvironment::NewFolder("run")); }

    // Runs the builder; `act` plays the user inside the dialog.
    std::optional<QString> Run(const std::function<void(CD_UserDBStr*)>& act)
    {
        // Must exist before the next line, because the dialog that `act` receives is only made
        // inside RunTemplateBuilder.
        DialogDriver::OnModal<CD_UserDBStr> user(act);
        return RunTemplateBuilder(nullptr, m_connection);
    }
    static QPushButton* Button(CD_UserDBStr* dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog->findChild<QDialogButtonBox*>()->button(which);
    }
    // Types the names instead of choosing them, so that it also works when no table or column is
    // listed. The box is clicked before the column and value are typed, to enable the row; this
    // expects a new dialog with the row unchecked.
    static void Build(CD_UserDBStr* dialog)
    {
        auto* table = dialog->findChild<QComboBox*>("1045");
        QTest::keyClicks(table->lineEdit(), "Regs");
        dialog->findChild<QCheckBox*>("1042")->click();
        QTest::keyClicks(dialog->findChild<QComboBox*>("1046")->lineEdit(), "CardID");
        QTest::keyClicks(dialog->findChild<QComboBox*>("1040")->lineEdit(), "'%RI'");
    }

    QString m_connection;
};

TEST_F(TemplateBuilderTest, OkGivesTheTemplateCancelGivesNone)
{
    EXPECT_EQ(Run([](CD_UserDBStr* dialog) {
                  Build(dialog);
                  Button(dialog, QDialogButtonBox::Ok)->click();
              }),
              "INSERT INTO \"Regs\"\r\n( \"CardID\" )\r\nVALUES ( '%RI' )");
    // Even a finished template is dropped on Cancel. The empty optional tells the caller that
    // there is nothing to take over, which an empty string could not say as clearly.
    EXPECT_EQ(Run([](CD_UserDBStr* dialog) {
                  Build(dialog);
                  Button(dialog, QDialogButtonBox::Cancel)->click();
              }),
              std::nullopt);
    // OK before anything was built keeps the page's template.
    EXPECT_EQ(Run([](CD_UserDBStr* dialog) { Button(dialog, QDialogButtonBox::Ok)->click(); }),
              std::nullopt);
}

TEST_F(TemplateBuilderTest, AnUnreachableDatabaseStillLetsTheUserType)
{
    // The folder is new and has no such file, so there is no database to list tables from.
    m_connection = QStringLiteral("Provider=SQLite;Data Source=") +
                   TestEnvironment::NewFolder("none") + "/missing.db";
    // The template equals the one built with a connection: names still get double quotes when no
    // database can be asked.
    EXPECT_EQ(Run([](CD_UserDBStr* dialog) {
                  EXPECT_EQ(dialog->findChild<QComboBox*>("1045")->count(), 0);
                  Build(dialog);
                  Button(dialog, QDialogButtonBox::Ok)->click();
              }),
              "INSERT INTO \"Regs\"\r\n( \"CardID\" )\r\nVALUES ( '%RI' )");
}

// Runs the manual registration dialog on settings stored beforehand. Combo 1050 holds the table,
// 1079 the card column, 1051 and 1052 the first and last name, 1074 the employee number. Fields
// 1076 and 1077 with button 1078 add an activity, and 1067 removes the current one.
class UserManRegTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = TestEnvironment::NewFolder("manreg");
        // Points the Profile at a file in the test's own folder before anything is written, so
        // settings do not carry over from one test to the next.
        Profile::SetPath(folder + "/Tallyx.conf");
        m_connection = MakeUserDatabase(folder);
        Profile::WriteString(kDatabases, "USER MR Table", "People");
        Profile::WriteString(kDatabases, "USER MR CardNo", "Badge");
        Profile::WriteString(kDatabases, "USER MR First name", "First");
        Profile::WriteString(kDatabases, "USER MR Last name", "Last");
        Profile::WriteString(kDatabases, "USER MR EmplID", "EmpNo");
        // With 0 the employee column is shown but disabled until the user turns it on.
        Profile::WriteInt(kDatabases, "USER MR EmplID Use", 0);
        // One activity per line: a three-digit code, a dash, the description and a closing \n.
        Profile::WriteString(kDatabases, "USER MR Activity", "005-Lunch\n007-Doctor\n");
        // The trailing space is part of the key; without it, reads and writes would use a
        // different setting. The number must match the lines in the list above.
        Profile::WriteInt(kDatabases, "USER MR Activity Num ", 2);
    }

    // Runs the dialog as the options page does; `act` plays the user inside it.
    void Run(const std::function<void(CD_UserManReg*)>& act)
    {
        DialogDriver::OnModal<CD_UserManReg> user(act);
        RunManualRegSettings(nullptr, m_connection);
        // Without this check a dialog that never opened would let the test pass, as the
        // expectations inside `act` would not have run.
        EXPECT_EQ(user.Count(), 1);
    }
    static QString Text(CD_UserManReg* dialog, const char* id)
    {
        return dialog->findChild<QComboBox*>(QString::fromLatin1(id))->currentText();
    }
    static QStringList Rows(CD_UserManReg* dialog)
    {
        QStringList rows;
        for (int i = 0; i < dialog->m_listActivities->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = dialog->m_listActivities->topLevelItem(i);
            rows.append(row->text(0) + "|" + row->text(1));
        }
        return rows;
    }
    static void Add(CD_UserManReg* dialog, const QString& code, const QString& description)
    {
        // Cleared first, because keystrokes add to what is there. The code is typed since setText
        // would bypass a QLineEdit's validator, and the limit on codes is under test.
        auto* codeEdit = dialog->findChild<QLineEdit*>("1076");
        codeEdit->clear();
        QTest::keyClicks(codeEdit, code);
        // Set directly, so a description can carry a line break into the field.
        dialog->findChild<QLineEdit*>("1077")->setText(description);
        dialog->findChild<QPushButton*>("1078")->click();
    }
    static void Click(CD_UserManReg* dialog, QDialogButtonBox::StandardButton which)
    {
        dialog->findChild<QDialogButtonBox*>()->button(which)->click();
    }

    const QString kDatabases = QStringLiteral("Databases");
    QString m_connection;
};

TEST_F(UserManRegTest, ShowsTheStoredSettingsAndSavesTheEditedOnes)
{
    Run([](CD_UserManReg* dialog) {
        EXPECT_EQ(Text(dialog, "1050"), "People");
        EXPECT_EQ(Text(dialog, "1079"), "Badge");
        EXPECT_EQ(Text(dialog, "1051"), "First");
        EXPECT_EQ(Text(dialog, "1052"), "Last");
        EXPECT_EQ(Text(dialog, "1074"), "EmpNo");
        EXPECT_FALSE(dialog->findChild<QComboBox*>("1074")->isEnabled());
        // Columns come in name order: EmpNo was created last in People but is listed second.
        EXPECT_EQ(Items(dialog->findChild<QComboBox*>("1079")),
                  QStringList({"Badge", "EmpNo", "First", "Last"}));
        EXPECT_EQ(Rows(dialog), QStringList({"005|Lunch", "007|Doctor"}));

        // The same code replaces its row; the list stays in code order.
        Add(dialog, "7", "Meal");
        Add(dialog, "12", "Errand");
        Add(dialog, "3", "Two\nlines");
        EXPECT_EQ(Rows(dialog),
                  QStringList({"003|Two lines", "005|Lunch", "007|Meal", "012|Errand"}));
        // Nothing is added without a code; the field takes no more than 255.
        Add(dialog, "", "None");
        Add(dialog, "300", "Big");
        EXPECT_EQ(Rows(dialog).size(), 4);

        // Row 1 is 005, Lunch at this point, the one that is missing from the saved text below.
        dialog->m_listActivities->setCurrentItem(dialog->m_listActivities->topLevelItem(1));
        dialog->findChild<QPushButton*>("1067")->click();
        dialog->findChild<QCheckBox*>("1075")->click();
        dialog->findChild<QCheckBox*>("1080")->click();
        EXPECT_TRUE(dialog->findChild<QComboBox*>("1074")->isEnabled());
        Click(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(Profile::GetString(kDatabases, "USER MR Activity", {}),
              "003-Two lines\n007-Meal\n012-Errand\n");
    // Four rows less the removed one; the count is saved along with the list.
    EXPECT_EQ(Profile::GetInt(kDatabases, "USER MR Activity Num ", 0), 3);
    EXPECT_EQ(Profile::GetInt(kDatabases, "USER MR EmplID Use", 0), 1);
    EXPECT_EQ(Profile::GetInt(kDatabases, "USER MR Card As Number", 0), 1);
    EXPECT_EQ(Profile::GetString(kDatabases, "USER MR Table", {}), "People");

    // Cancel writes nothing.
    Run([](CD_UserManReg* dialog) {
        // Starts from what the first run saved, so three activities and the table People are what
        // Cancel must leave alone.
        Add(dialog, "9", "Gone");
        dialog->findChild<QComboBox*>("1050")->setEditText("Regs");
        Click(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Profile::GetInt(kDatabases, "USER MR Activity Num ", 0), 3);
    EXPECT_EQ(Profile::GetString(kDatabases, "USER MR Table", {}), "People");
}

TEST_F(UserManRegTest, ChoosingATableListsItsColumns)
{
    Run([](CD_UserManReg* dialog) {
        auto* table = dialog->findChild<QComboBox*>("1050");
        const int regs = table->findText("Regs");
        ASSERT_GE(regs, 0);
        // As in the builder's tests, setting the index alone does not count as a user's choice, so
        // the signal follows by hand.
        table->setCurrentIndex(regs);
        emit table->activated(regs);
        EXPECT_EQ(dialog->m_strCurTable, "Regs");
        for (const char* id : {"1079", "1051", "1052", "1074"})
            EXPECT_EQ(Items(dialog->findChild<QComboBox*>(id)),
                      QStringList({"CardID", "Group", "Stamp"}))
                << id;
        // Badge is no column of Regs, but a new column list does not discard what the field held.
        EXPECT_EQ(Text(dialog, "1079"), "Badge");
        Click(dialog, QDialogButtonBox::Cancel);
    });
}

TEST_F(UserManRegTest, AStoredTableTheDatabaseLacksIsForgottenOneItCannotListIsKept)
{
    // The database can be listed and has no Staff, so the dialog empties the table and the four
    // column fields, and OK then stores them empty.
    Profile::WriteString(kDatabases, "USER MR Table", "Staff");
    Run([](CD_UserManReg* dialog) {
        for (const char* id : {"1050", "1079", "1051", "1052", "1074"})
            EXPECT_TRUE(Text(dialog, id).isEmpty()) << id;
        Click(dialog, QDialogButtonBox::Ok);
    });
    // The default "x" tells a key stored empty from one that is absent, which would give back the
    // "x".
    EXPECT_TRUE(Profile::GetString(kDatabases, "USER MR CardNo", "x").isEmpty());

    // The OK above blanked the stored names, so they are written again before the second case.
    Profile::WriteString(kDatabases, "USER MR Table", "People");
    Profile::WriteString(kDatabases, "USER MR CardNo", "Badge");
    // Here no list can be had, which says nothing about whether People exists. The stored names
    // are therefore shown and saved unchanged.
    m_connection = QStringLiteral("Provider=SQLite;Data Source=") +
                   TestEnvironment::NewFolder("down") + "/missing.db";
    Run([](CD_UserManReg* dialog) {
        EXPECT_EQ(Text(dialog, "1050"), "People");
        EXPECT_EQ(Text(dialog, "1079"), "Badge");
        Click(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(Profile::GetString(kDatabases, "USER MR CardNo", {}), "Badge");
}

// Both dialogs as the options page opens them once they are installed.
TEST_F(UserManRegTest, InstalledDialogsServeTheOptionsPage)
{
    // The page's settings are stored before it is constructed, and "kept" marks the template that
    // the builder's result has to replace.
    Profile::WriteString(kDatabases, "USER Database", m_connection);
    Profile::WriteString(kDatabases, "USER Database Parse", "kept");
    Profile::WriteInt(kDatabases, "USER Database Use", 1);
    InstallUserDatabaseDialogs();
    CPP_OptionsUSER page(nullptr);
    {
        // Each driver lives in its own block, so it is gone before the next one is made and just
        // one answers each dialog.
        DialogDriver::OnModal<CD_UserDBStr> user([](CD_UserDBStr* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        page.OnBuildInsert();
        ASSERT_EQ(user.Count(), 1);
    }
    {
        DialogDriver::OnModal<CD_UserDBStr> user([](CD_UserDBStr* dialog) {
            QTest::keyClicks(dialog->findChild<QComboBox*>("1045")->lineEdit(), "Regs");
            dialog->findChild<QCheckBox*>("1042")->click();
            QTest::keyClicks(dialog->findChild<QComboBox*>("1046")->lineEdit(), "CardID");
            QTest::keyClicks(dialog->findChild<QComboBox*>("1040")->lineEdit(), "'%RI'");
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        page.OnBuildInsert();
        ASSERT_EQ(user.Count(), 1);
    }
    {
        DialogDriver::OnModal<CD_UserManReg> user([](CD_UserManReg* dialog) {
            Add(dialog, "1", "Visit");
            Click(dialog, QDialogButtonBox::Ok);
        });
        page.OnManualRegistrations();
        ASSERT_EQ(user.Count(), 1);
    }
    // The dialogs are registered through a static call and would stay for later tests, so they are
    // taken out again.
    CPP_OptionsUSER::SetDialogs({}, {});
    page.OnOK();
    // Read after OnOK; the \r\n breaks must come back from the Profile intact.
    EXPECT_EQ(Profile::GetString(kDatabases, "USER Database Parse", {}),
              "INSERT INTO \"Regs\"\r\n( \"CardID\" )\r\nVALUES ( '%RI' )");
    // The new code 1 is stored as 001, ahead of the two activities from SetUp.
    EXPECT_EQ(Profile::GetString(kDatabases, "USER MR Activity", {}),
              "001-Visit\n005-Lunch\n007-Doctor\n");
}

} // namespace
