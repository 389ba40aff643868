/*
 * Exercises the SQLite file that holds registrations until they can go to their target. The
 * fixture gives a test a new folder and a connection text, and OpenBuffer then creates or reopens
 * the file there. Records travel from MakeReg through WriteReg into Regs_MDB and return through
 * ReadBack, which uses ReadReg, so a field that changes on the way shows up in the comparison.
 * Other tests go past the class with plain SQL on its connection, to plant rows and older table
 * forms or to try the table's own checks. A MessageBoxRecorder collects the error boxes so that
 * their number and text can be compared.
 */
#include "core/targets/CDB_Buffer.h"
#include "core/registrations/C_Registration.h"
#include "platform/DataHome.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// The year has two digits: 13 gives m_nYear 13 and m_nFullYear 2013. SetActionTran runs last, with
// the action code already in place, so a test that wants another action text has to assign it to
// the returned record.
C_Registration MakeReg(const QString& card, int day, int month, int year, int hour, int minute,
                       int second, int action)
{
    C_Registration reg;
    reg.m_strCard = card;
    reg.m_nDay = std::uint8_t(day);
    reg.m_nMonth = std::uint8_t(month);
    reg.m_nYear = std::uint8_t(year);
    reg.m_nFullYear = 2000 + year;
    reg.m_nHour = std::uint8_t(hour);
    reg.m_nMinute = std::uint8_t(minute);
    reg.m_nSecond = std::uint8_t(second);
    reg.m_nAction = std::int8_t(action);
    reg.m_nTermNo = 3;
    reg.m_nComPort = 7;
    reg.SetActionTran();
    return reg;
}

// SetUp only composes the path and the connection text. The file does not exist until a test opens
// a buffer or writes the file itself, which lets one test put foreign bytes there first.
class BufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = TestEnvironment::NewFolder("buffer") + "/Buffer2012.db";
        m_connection = "Provider=SQLite;Data Source=" + m_file;
    }

    // Opens a buffer on the test file for table Regs_MDB.
    std::unique_ptr<CDB_Buffer> OpenBuffer()
    {
        auto buffer = std::make_unique<CDB_Buffer>();
        // The table name keeps its square brackets, the same form in which Regs_Sending stores it
        // in the upgrade test.
        buffer->m_strTable = "[Regs_MDB]";
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(buffer->Open(m_connection));
        return buffer;
    }

    // Reads every row of Regs_MDB back, each into a record of its own.
    QList<C_Registration> ReadBack(CDB_Buffer& buffer)
    {
        QList<C_Registration> out;
        QSqlQuery rows;
        // Ordering by rowid returns the rows in the order they were written, so callers can match
        // them to their input by index.
        EXPECT_TRUE(
            buffer.m_pConnection->Select("SELECT * FROM Regs_MDB ORDER BY rowid", {}, rows));
        while (rows.next()) {
            // A new record for each row keeps a field that ReadReg might leave alone from showing
            // the value of the row before.
            C_Registration reg;
            EXPECT_TRUE(buffer.ReadReg(reg, rows, true));
            out.append(reg);
        }
        return out;
    }

    QString Pragma(CDB_Buffer& buffer, const QString& name)
    {
        QSqlQuery rows;
        EXPECT_TRUE(buffer.m_pConnection->Select("PRAGMA " + name, {}, rows));
        return rows.next() ? rows.value(0).toString() : QString();
    }

    QString m_file;
    QString m_connection;
};

} // namespace

TEST_F(BufferTest, FirstOpenCreatesTheFiveTablesSecondOpenKeepsTheRows)
{
    MessageBoxRecorder boxes;
    {
        // The inner block destroys this buffer before the file is opened again below, so the
        // second open works from what is on disk.
        auto buffer = OpenBuffer();
        ASSERT_TRUE(QFile::exists(m_file));
        QSqlQuery rows;
        ASSERT_TRUE(buffer->m_pConnection->Select(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", {}, rows));
        QStringList tables;
        while (rows.next())
            tables << rows.value(0).toString();
        EXPECT_EQ(tables, QStringList({"Regs_SQL", "Regs_MDB", "Regs_USER", "Regs_SQL_2",
                                       "Regs_SQL_3", "Regs_Sending", "Regs_Aside"}));
        // Assigning an empty query drops the finished result, so no statement is left open on the
        // connection when the next one runs.
        rows = QSqlQuery();
        ASSERT_TRUE(buffer->m_pConnection->Select(
            "SELECT name FROM pragma_table_info('Regs_SQL_3')", {}, rows));
        QStringList columns;
        while (rows.next())
            columns << rows.value(0).toString();
        rows = QSqlQuery();
        EXPECT_EQ(columns,
                  QStringList({"iButton", "dateDay", "dateMonth", "dateYear", "timeHour", "timeMin",
                               "timeSec", "ComPortNum", "termNo", "action", "actionTran"}));
        EXPECT_EQ(Pragma(*buffer, "journal_mode"), "wal");
        // SQLite keeps WAL mode in the file but the synchronous level per connection, so this has
        // to be asked over the buffer's own connection.
        EXPECT_EQ(Pragma(*buffer, "synchronous"), "2"); // FULL
        C_Registration reg = MakeReg("A1B2C3D4", 5, 4, 13, 9, 7, 30, 1);
        EXPECT_TRUE(buffer->WriteReg(reg, true));
    }
    // Had the second open created the tables afresh, the row written above would be gone and the
    // count would be 0.
    auto again = OpenBuffer();
    EXPECT_EQ(ReadBack(*again).size(), 1);
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_FALSE(QFile::exists(m_file + ".new"));
}

TEST_F(BufferTest, MarkTableOfAnOlderFileIsUpgradedWithItsMarks)
{
    {
        auto buffer = OpenBuffer();
        DbConnection& db = *buffer->m_pConnection;
        // The form files had before: a table with row ids and an index for its key.
        ASSERT_TRUE(db.Exec("DROP TABLE Regs_Sending"));
        ASSERT_TRUE(db.Exec("CREATE TABLE Regs_Sending (tableName TEXT NOT NULL, rowNo INTEGER "
                            "NOT NULL, PRIMARY KEY (tableName, rowNo))"));
        ASSERT_TRUE(
            db.Exec("INSERT INTO Regs_Sending VALUES ('[Regs_MDB]', 7), ('[Regs_SQL]', 3)"));
    }
    // Returns the marks as sorted "table row" texts and hands out the table's CREATE statement
    // through sql. SQLite keeps that statement as text, which is how the test can tell the two
    // table forms apart.
    const auto readBack = [](CDB_Buffer& buffer, QString& sql) {
        QSqlQuery rows;
        EXPECT_TRUE(buffer.m_pConnection->Select(
            "SELECT sql FROM sqlite_master WHERE name = 'Regs_Sending'", {}, rows));
        sql = rows.next() ? rows.value(0).toString() : QString();
        rows = QSqlQuery();
        EXPECT_TRUE(buffer.m_pConnection->Select(
            "SELECT tableName || ' ' || rowNo FROM Regs_Sending ORDER BY 1", {}, rows));
        QStringList marks;
        while (rows.next())
            marks << rows.value(0).toString();
        return marks;
    };
    // The first pass performs the upgrade; the second opens a file already upgraded and must find
    // the same two marks.
    for (int open = 0; open < 2; ++open) {
        auto buffer = OpenBuffer();
        QString sql;
        EXPECT_EQ(readBack(*buffer, sql), QStringList({"[Regs_MDB] 7", "[Regs_SQL] 3"}));
        EXPECT_TRUE(sql.contains("WITHOUT ROWID")) << sql.toStdString();
        // A mark is still one per row.
        EXPECT_FALSE(buffer->m_pConnection->Exec(
            "INSERT INTO Regs_Sending (tableName, rowNo) VALUES ('[Regs_MDB]', 7)"));
    }
    QSqlQuery rows;
    auto buffer = OpenBuffer();
    // The pattern also matches longer names that begin with Regs_Sending, so a count of 1 shows
    // that no second table with such a name was left by the upgrade.
    ASSERT_TRUE(buffer->m_pConnection->Select(
        "SELECT count(*) FROM sqlite_master WHERE name LIKE 'Regs_Sending%'", {}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 1);
}

TEST_F(BufferTest, BufferFileLivesInTheDataHome)
{
    // The path and the file name are joined without a separator, so DataHome::Path() has to end
    // with one.
    EXPECT_EQ(CDB_Buffer::ConnectionText(),
              "Provider=SQLite;Data Source=" + DataHome::Path() + "Buffer2012.db");
}

// WriteReg may change the caller's record, so the cases keep two action codes: the one left in the
// record and the one read back from the table.
TEST_F(BufferTest, RegistrationsReadBackAsStored)
{
    struct Case
    {
        const char* name;
        C_Registration reg;
        int storedAction;       // what the caller's record holds afterwards
        int action;             // m_nAction read back
        const char* actionTran; // read back
        bool tranGiven;
    };
    // A given text replaces the code: action 3 goes in, the record holds -2 after the write, and
    // -2 with "TC07" is read back.
    C_Registration given = MakeReg("MANUAL01", 1, 2, 13, 10, 20, 0, 3);
    given.m_bTranGiven = true;
    given.m_strActionTran = "TC07";
    C_Registration alternative = MakeReg("NET00001", 2, 3, 14, 11, 0, 0, 0);
    // The alternative code is what gets stored: 5 is read back as m_nAction, while the caller's
    // record keeps its 0.
    alternative.m_bUseAction2 = true;
    alternative.m_nAction2 = 5;
    C_Registration noAction = MakeReg("NOACT001", 3, 4, 15, 12, 0, 0, -1);
    // With action -1 the text is not kept: "--" goes in and an empty text comes back.
    noAction.m_strActionTran = "--";
    std::vector<Case> cases{
        {"plain code", MakeReg("A'B\"C;--", 5, 4, 13, 9, 7, 0, 2), 2, 2, "T3", false},
        {"given text", given, -2, -2, "TC07", true},
        {"alternative action", alternative, 0, 5, "S1C", false},
        {"no action", noAction, -1, -1, "", false},
        {"year in the century and seconds", MakeReg("YEAR2026", 31, 12, 26, 23, 59, 58, 16), 16, 16,
         "MA", false},
    };

    auto buffer = OpenBuffer();
    // Taken by reference so that the change WriteReg makes to the record stays in cases for the
    // comparison below.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(buffer->WriteReg(c.reg, true));
        EXPECT_EQ(c.reg.m_nAction, c.storedAction);
    }
    const QList<C_Registration> back = ReadBack(*buffer);
    // The sizes must agree before the loop indexes both lists side by side.
    ASSERT_EQ(back.size(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const C_Registration& in = cases[i].reg;
        const C_Registration& out = back[int(i)];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(out.m_strCard, in.m_strCard);
        EXPECT_EQ(out.m_nDay, in.m_nDay);
        EXPECT_EQ(out.m_nMonth, in.m_nMonth);
        EXPECT_EQ(out.m_nYear, in.m_nYear);
        EXPECT_EQ(out.m_nFullYear, 2000 + in.m_nYear);
        EXPECT_EQ(out.m_nHour, in.m_nHour);
        EXPECT_EQ(out.m_nMinute, in.m_nMinute);
        EXPECT_EQ(out.m_nSecond, in.m_nSecond);
        EXPECT_EQ(out.m_nTermNo, 3);
        EXPECT_EQ(out.m_nComPort, 7);
        EXPECT_EQ(out.m_nAction, cases[i].action);
        EXPECT_EQ(out.m_strActionTran, cases[i].actionTran);
        EXPECT_EQ(out.m_bTranGiven, cases[i].tranGiven);
        EXPECT_FALSE(out.m_bUseAction2);
    }
}

TEST_F(BufferTest, TextsLongerThanTwentyCharactersAreRefusedByTheTable)
{
    auto buffer = OpenBuffer();
    MessageBoxRecorder boxes;
    // Twenty characters is the longest text accepted, tried here for the card and the action text
    // at once; the records below go one over, each in one field.
    C_Registration fits = MakeReg(QString(20, 'C'), 1, 1, 13, 0, 0, 0, 0);
    fits.m_bTranGiven = true;
    fits.m_strActionTran = QString(20, 'T');
    EXPECT_TRUE(buffer->WriteReg(fits, true));

    C_Registration longCard = MakeReg(QString(21, 'C'), 1, 1, 13, 0, 0, 0, 0);
    EXPECT_FALSE(buffer->WriteReg(longCard, true));
    C_Registration longText = MakeReg("CARD", 1, 1, 13, 0, 0, 0, 0);
    longText.m_bTranGiven = true;
    longText.m_strActionTran = QString(21, 'T');
    EXPECT_FALSE(buffer->WriteReg(longText, false));

    // Even past the program: the table itself refuses.
    QSqlQuery none;
    // Regs_USER is used here, so the limit is shown for a second table and without WriteReg in
    // between.
    EXPECT_FALSE(buffer->m_pConnection->Exec("INSERT INTO Regs_USER (iButton) VALUES (?)",
                                             {QString(21, 'x')}));
    EXPECT_EQ(ReadBack(*buffer).size(), 1);

    ASSERT_EQ(boxes.Texts().size(), 1); // only the call that asked for boxes
    const QString text = boxes.Texts().first();
    EXPECT_TRUE(text.startsWith("DATABASE ERROR!\nClass : CDB_Buffer\nFunction : WriteReg\n"
                                "Source :  QSQLITE\ndescription : CHECK constraint failed"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nCode meaning = 275")) << text.toStdString();
    EXPECT_EQ(boxes.Boxes().first().icon, MessageBox::Icon::None);
    EXPECT_EQ(boxes.Boxes().first().buttons, MessageBox::Buttons::Ok);
}

TEST_F(BufferTest, RowThatDoesNotConvertIsNotRead)
{
    auto buffer = OpenBuffer();
    // Plain SQL can store day 300, which the eight-bit day of a record cannot hold; ReadReg has to
    // refuse it instead of cutting it down to 44.
    ASSERT_TRUE(buffer->m_pConnection->Exec(
        "INSERT INTO Regs_MDB (iButton, dateDay, dateMonth, dateYear, timeHour, timeMin, timeSec, "
        "ComPortNum, termNo, action, actionTran) VALUES ('X', 300, 1, 13, 0, 0, 0, 0, 1, 0, '')"));
    MessageBoxRecorder boxes;
    QSqlQuery rows;
    ASSERT_TRUE(buffer->m_pConnection->Select("SELECT * FROM Regs_MDB", {}, rows));
    ASSERT_TRUE(rows.next());
    C_Registration reg;
    EXPECT_FALSE(buffer->ReadReg(reg, rows, true));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains("Function : ReadReg\n"));
    EXPECT_TRUE(boxes.Texts().first().contains("dateDay holds 300"));

    // A row set without the action column.
    ASSERT_TRUE(buffer->m_pConnection->Select("SELECT iButton, dateDay FROM Regs_MDB", {}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_FALSE(buffer->ReadReg(reg, rows, false));
}

TEST_F(BufferTest, FileThatIsNoDatabaseIsReportedAndNotReplaced)
{
    {
        // The block closes the file, and so flushes its 4096 bytes, before the buffer tries to
        // open it.
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    MessageBoxRecorder boxes;
    // Built by hand because OpenBuffer expects the open to succeed.
    CDB_Buffer buffer;
    buffer.m_strTable = "[Regs_SQL]";
    EXPECT_FALSE(buffer.Open(m_connection));
    C_Registration reg = MakeReg("CARD", 1, 1, 13, 0, 0, 0, 0);
    // Writing after the failed open fails as well and shows a box of its own, which makes two in
    // total.
    EXPECT_FALSE(buffer.WriteReg(reg, true));
    const QStringList texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains("Function : Create Database\n"));
    EXPECT_TRUE(texts[1].contains("Function : WriteReg\n"));
    QFile file(m_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same bytes must still be there: a failed open may not put a new database over a file it
    // cannot read.
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x'));
}
