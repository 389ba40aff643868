/*
 * Gives CDB_User a statement template, writes registrations with it and compares the stored rows,
 * read back as card and note joined with '|'. The writer fills in date, time and terminal fields
 * as text but passes the card as a bound value, so the tests vary the quoting around the card and
 * the SQL beside it. The last test uses a template that is not SQL and follows the registrations
 * through Write and the worker into the buffer, where they must stay.
 */
#include "core/targets/CDB_User.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/ReportingDatabaseTest.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/support/TestEnvironment.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using Kind = ReportingDatabase::Kind;

// Adds nothing to the base, which supplies m_db, but gives these tests a suite name of their own
// to be instantiated under.
class UserDatabaseTest : public ReportingDatabaseTest
{
};

TEST_P(UserDatabaseTest, CardTextIsStoredAsItIsAndCannotChangeTheStatement)
{
    struct Case
    {
        // The card mark %ri can be a whole literal, part of a longer one, or stand bare. 'card
        // ''%ri'' at %ts' with card a;b stores card 'a;b' at 30: the doubled quotes become single
        // ones and the card goes between them. %% yields one percent sign. Day, month, hour,
        // minute and terminal have two digits, as in 05.04.2013 09:07 term 05.
        const char* templ;
        const char* card;
        const char* stored;
    } cases[] = {
        {"INSERT INTO userregs (card, note) VALUES ('%ri', '%dd.%dm.%dy %th:%tm term %rt')",
         "O'Neil", "O'Neil|05.04.2013 09:07 term 05"},
        {"INSERT INTO userregs (card, note) VALUES ('%ri', 'x')",
         "x', 'y'); DROP TABLE userregs; --", "x', 'y'); DROP TABLE userregs; --|x"},
        {"INSERT INTO userregs (card, note) VALUES ('%ri', 'card ''%ri'' at %ts')", "a;b",
         "a;b|card 'a;b' at 30"},
        {"INSERT INTO userregs (card, note) VALUES (%ri, 'it''s %%')", "1 OR 1=1",
         "1 OR 1=1|it's %"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        // The template is fixed when the writer is made, so each case needs a writer and a
        // connection of its own.
        CDB_User writer(c.templ);
        ASSERT_TRUE(writer.Open(m_db->ConnectionText(), false));
        C_Registration reg = AprilRegistration(c.card);
        ASSERT_TRUE(writer.WriteReg(reg, false))
            << c.templ << ": " << writer.m_pConnection->LastError().description.toStdString();
        expected << c.stored;
    }
    // Reading the rows back also shows that the table outlived the card with DROP TABLE in it.
    EXPECT_EQ(m_db->UserRegs(), expected);
    EXPECT_EQ(m_db->RowsWithNul("userregs", {"card", "note"}), 0);
}

TEST_P(UserDatabaseTest, TemplateReachesTheServerAsWrittenWithOnlyTheCardBound)
{
    if (GetParam() != Kind::Postgres)
        GTEST_SKIP() << "PostgreSQL's own syntax";
    struct Case
    {
        // The slice [2:3] of a, b, c gives {b,c}, which would fail if :3 were taken for a
        // parameter. The %ri in the trailing comment must not count as a second value to bind
        // either.
        const char* templ;
        const char* stored;
    } cases[] = {
        // A ':' before a letter or digit is no parameter marker: a slice, a cast, a comment.
        {"INSERT INTO userregs (card, note) VALUES ('%ri', (ARRAY['a','b','c'])[2:3]::text)",
         "O'Neil|{b,c}"},
        {"INSERT INTO userregs (card, note) /* at 10:30, it's late */ VALUES ('%ri', 'x')",
         "O'Neil|x"},
        {"INSERT INTO userregs (card, note) VALUES ('%ri', 'y') -- at 10:30:00 %ri", "O'Neil|y"},
        // Dollar quotes keep their card.
        {"INSERT INTO userregs (card, note) VALUES ($$%ri$$, $t$at %th:%tm$t$)", "O'Neil|at 09:07"},
        {"INSERT INTO userregs (card, note) VALUES ($q$card %ri$q$, $$it's$$)", "card O'Neil|it's"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        CDB_User writer(c.templ);
        ASSERT_TRUE(writer.Open(m_db->ConnectionText(), false));
        C_Registration reg = AprilRegistration("O'Neil");
        // EXPECT lets the remaining cases run after a refusal; the missing row then also shows up
        // in the comparison at the end.
        EXPECT_TRUE(writer.WriteReg(reg, false))
            << c.templ << ": " << writer.m_pConnection->LastError().description.toStdString();
        expected << c.stored;
    }
    EXPECT_EQ(m_db->UserRegs(), expected);
}

// Names in the database's own quote character; a double-quoted text is a name where that is the
// quote character and a literal elsewhere (MariaDB).
TEST_P(UserDatabaseTest, EachQuotingFormKeepsItsMeaning)
{
    const bool doubleQuotesNames = GetParam() != Kind::Mariadb;
    const QString card = m_db->Quoted("card");
    struct Case
    {
        // QString::arg replaces numbered marks such as %1 and leaves %ri for the writer. In the
        // second case the quoted name lies inside a literal, so its quote characters are stored as
        // plain text: "x", or `x` on MariaDB.
        QString templ;
        const char* stored;
    } cases[] = {
        {QStringLiteral("INSERT INTO %1 (%2, note) VALUES ('%ri', 'named')")
             .arg(m_db->Quoted("userregs"), card),
         "O'Neil|named"},
        {QStringLiteral("INSERT INTO userregs (card, note) VALUES ('%ri', '%1')")
             .arg(m_db->Quoted("x")),
         doubleQuotesNames ? "O'Neil|\"x\"" : "O'Neil|`x`"},
        {doubleQuotesNames
             ? QStringLiteral("INSERT INTO userregs (\"card\", note) VALUES ('%ri', 'q\"%ri\"')")
             : QStringLiteral(
                   "INSERT INTO userregs (card, note) VALUES (\"%ri\", \"say \"\"%ri\"\"\")"),
         doubleQuotesNames ? "O'Neil|q\"O'Neil\"" : "O'Neil|say \"O'Neil\""},
    };
    QStringList expected;
    for (const Case& c : cases) {
        CDB_User writer(c.templ);
        ASSERT_TRUE(writer.Open(m_db->ConnectionText(), false));
        C_Registration reg = AprilRegistration("O'Neil");
        EXPECT_TRUE(writer.WriteReg(reg, false))
            << c.templ.toStdString() << ": "
            << writer.m_pConnection->LastError().description.toStdString();
        expected << c.stored;
    }
    EXPECT_EQ(m_db->UserRegs(), expected);
}

TEST_P(UserDatabaseTest, TemplateThatIsNoStatementKeepsTheRegistrationsInTheBuffer)
{
    const int savedWait = g_nDBTransferWait;
    g_nDBTransferWait = 0;
    const QString buffer =
        "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("user") + "/Buffer2012.db";
    // Plain report text with valid field marks: the fields can be filled in, but the server
    // refuses the result as a statement.
    CDB_User writer("DATE: %dd.%dm.%dy.\r\nTIME: %th:%tm:%ts\r\nID: %ri  ACTION: %ra   TERM NUM: "
                    "%rt   COM PORT: %rp");
    writer.m_pBuffer->m_strTable = "[Regs_USER]";
    writer.Open(m_db->ConnectionText(), false);
    ASSERT_TRUE(writer.m_pBuffer->Open(buffer));
    // The argument has no effect on the name: this writer's worker is called USER Database
    // whatever is passed.
    C_ZelComm2Thread& worker = *writer.StartWorker("ignored");
    EXPECT_EQ(worker.Name(), "USER Database");
    // Online first, so that going offline later comes from the refused statement and not from a
    // failed connection.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));

    C_Registration first = AprilRegistration("A1");
    ASSERT_TRUE(writer.Write(first));
    // The refused write has put the target offline (1), yet Write returned true because the buffer
    // took the registration.
    EXPECT_EQ(worker.AccessState(C_ZelComm2Thread::ReadOnly), 1);
    C_Registration second = AprilRegistration("A2");
    ASSERT_TRUE(writer.Write(second));
    worker.Wake();
    // A pause that gives the woken worker time to try the transfer, which must not lose the
    // buffered rows.
    TestEnvironment::WaitFor([] { return false; }, 300);
    // Reads the buffer file through a connection of its own, in the order of insertion. A failed
    // read returns a word that matches no expected card, so it cannot pass for an empty buffer.
    const auto buffered = [&] {
        DbConnection db;
        QSqlQuery rows;
        if (!db.Open(buffer) ||
            !db.Select("SELECT iButton FROM Regs_USER ORDER BY rowid", {}, rows))
            return QStringList({"unreadable"});
        QStringList cards;
        while (rows.next())
            cards << rows.value(0).toString();
        return cards;
    };
    // Waited for instead of read once, because the worker changes the state on its own thread.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 1; }, 20000));
    EXPECT_EQ(buffered(), QStringList({"A1", "A2"}));
    EXPECT_TRUE(m_db->UserRegs().isEmpty());
    g_nDBTransferWait = savedWait;
}

INSTANTIATE_TEST_SUITE_P(Targets, UserDatabaseTest, ::testing::ValuesIn(ReportingDatabase::kAll),
                         [](const auto& testInfo) {
                             return ReportingDatabase::Name(testInfo.param);
                         });

} // namespace
