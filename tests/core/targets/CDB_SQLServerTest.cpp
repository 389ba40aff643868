/*
 * Sends registrations through the SQL Server writers to real servers and compares what the stored
 * procedures recorded with the expected calls. The fixture gives each test a settings file and a
 * reporting database of its own; the procedures there insert their name and arguments into a calls
 * table, which Calls() returns as lines joined with '|'. Most tests write directly with WriteReg;
 * the refusal test goes through Write, the buffer and the worker thread instead, and the FreeTDS
 * test needs no server at all. Expected lines are gathered in the order of the writes, so a lost,
 * doubled or reordered call fails the comparison.
 */
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/CDB_SQLServer2.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/OdbcCatalog.h"
#include "platform/Profile.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using Kind = ReportingDatabase::Kind;

// The sample with action text "T2".
C_Registration Reg(const QString& card)
{
    C_Registration reg = AprilRegistration(card);
    // In the cases below this text goes out for terminal 99, while the other terminals send 999,
    // so T2 in a recorded call shows which of the two was chosen.
    reg.m_strActionTran = "T2";
    return reg;
}

// On each server with the procedures: PostgreSQL takes ODBC's call escape, MariaDB's driver
// only the database's own CALL.
class ReportingProcedureTest : public ::testing::TestWithParam<Kind>
{
protected:
    // A skip or a failed assertion here keeps the test body from running, but gtest still calls
    // TearDown, which therefore does not touch m_db.
    void SetUp() override
    {
        if (!ReportingDatabase::Available(GetParam()))
            GTEST_SKIP() << "no " << ReportingDatabase::Name(GetParam()) << " server here";
        // Tests write settings, and a new folder keeps one test's values from reaching the next.
        // The path must be set before a writer reads its setting.
        Profile::SetPath(TestEnvironment::NewFolder("sql") + "/Tallyx.conf");
        m_db = std::make_unique<ReportingDatabase>(GetParam());
        ASSERT_TRUE(m_db->Create());
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // A template, because CDB_SQLServer and CDB_SQLServer2 are both opened this way. A failed
    // assertion ends this helper and marks the test as failed, but the lines after the call still
    // run.
    template <class Writer>
    void Open(Writer& writer)
    {
        ASSERT_TRUE(writer.Open(m_db->ConnectionText(), false))
            << writer.m_pConnection->LastError().description.toStdString();
    }

    // Destroyed with the fixture, after the test body has ended, so the writers, which are locals
    // of the body, are gone before their database is.
    std::unique_ptr<ReportingDatabase> m_db;
};

TEST_P(ReportingProcedureTest, SixArgumentsReachTheProcedureInTheirTextForms)
{
    struct Case
    {
        const char* name;
        std::function<void(C_Registration&)> change;
        // The line holds procedure, card, date, date with time, action text, terminal and action
        // code. Dates and times carry no leading zeros but the terminal has at least two digits: 5
        // April 2013, 09:07 at terminal 5 becomes 4/5/2013, 4/5/2013 9:7 and 05.
        const char* call;
    } cases[] = {
        {"terminal 5", [](C_Registration&) {}, "spTallyxReg|C1|4/5/2013|4/5/2013 9:7|999|05|1"},
        {"terminal 99 sends its action text", [](C_Registration& r) { r.m_nTermNo = 99; },
         "spTallyxReg|C1|4/5/2013|4/5/2013 9:7|T2|99|1"},
        {"alternative action code",
         [](C_Registration& r) {
             // With the flag set, the second code replaces the first as the last argument: 300
             // instead of 1. The action text stays 999.
             r.m_bUseAction2 = true;
             r.m_nAction2 = 300;
         },
         "spTallyxReg|C1|4/5/2013|4/5/2013 9:7|999|05|300"},
        {"two-digit fields, negative code",
         [](C_Registration& r) {
             r.m_nMonth = 12;
             r.m_nDay = 31;
             r.m_nHour = 23;
             r.m_nMinute = 59;
             // Two digits are a minimum width for the terminal, not a fixed one: 5 is sent as 05,
             // but 123 keeps its three digits.
             r.m_nTermNo = 123;
             r.m_nAction = -1;
         },
         "spTallyxReg|C1|12/31/2013|12/31/2013 23:59|999|123|-1"},
        {"card with quote and semicolon",
         [](C_Registration& r) { r.m_strCard = "O'Neil; DROP TABLE calls; --"; },
         "spTallyxReg|O'Neil; DROP TABLE calls; --|4/5/2013|4/5/2013 9:7|999|05|1"},
    };
    // One writer and one connection serve all the cases, so a call must also leave the connection
    // fit for the next.
    CDB_SQLServer writer(m_db->ConnectionText());
    Open(writer);
    QStringList expected;
    for (const Case& c : cases) {
        // A fresh registration for each case, so that a change such as terminal 99 does not carry
        // over into the next one.
        C_Registration reg = Reg("C1");
        c.change(reg);
        ASSERT_TRUE(writer.WriteReg(reg, false))
            << c.name << ": " << writer.m_pConnection->LastError().description.toStdString();
        expected << c.call;
    }
    // Compared once after all the writes. The card holding a DROP TABLE must come back unchanged,
    // which shows that it travelled as a value and not as part of the statement.
    EXPECT_EQ(m_db->Calls(), expected);
    // date and datetime are type names too, so they are given in the database's own quote
    // character.
    EXPECT_EQ(m_db->RowsWithNul("calls", {"card", m_db->Quoted("date"), m_db->Quoted("datetime"),
                                          "actiontext", "termno"}),
              0);
}

TEST_P(ReportingProcedureTest, SevenXProcedureFollowsItsSettingAtEveryCall)
{
    // The second argument picks the setting that the writer follows: 0 reads SpTallyxRegZT7 and 1
    // reads SpTallyxRegZT7_2. Both writers stay open through all the steps, so a changed setting
    // must take effect without a new connection.
    CDB_SQLServer2 first(m_db->ConnectionText(), 0);
    CDB_SQLServer2 second(m_db->ConnectionText(), 1);
    Open(first);
    Open(second);
    // The value "1" selects spTallyxReg_all; an absent key, "0", "2" and "x" all lead to
    // spTallyxReg. The fourth step, "2" and "1", shows the two writers choosing independently of
    // each other.
    struct Step
    {
        const char* zt7;
        const char* zt7_2;
        const char* firstCall;
        const char* secondCall;
    } steps[] = {
        {nullptr, nullptr, "spTallyxReg", "spTallyxReg"},
        {"1", nullptr, "spTallyxReg_all", "spTallyxReg"},
        {"1", "1", "spTallyxReg_all", "spTallyxReg_all"},
        {"2", "1", "spTallyxReg", "spTallyxReg_all"},
        {"0", "x", "spTallyxReg", "spTallyxReg"},
    };
    QStringList expected;
    for (const Step& s : steps) {
        // Both keys are removed first, so a null entry in a step means an absent key, whatever the
        // step before it wrote.
        Profile::Remove("Settings", "SpTallyxRegZT7");
        Profile::Remove("Settings", "SpTallyxRegZT7_2");
        if (s.zt7)
            Profile::WriteString("Settings", "SpTallyxRegZT7", s.zt7);
        if (s.zt7_2)
            Profile::WriteString("Settings", "SpTallyxRegZT7_2", s.zt7_2);
        C_Registration a = Reg("A");
        C_Registration b = Reg("B");
        // Terminal 99 makes the second writer's line differ in its action text as well, so the 99
        // rule is checked with either procedure.
        b.m_nTermNo = 99;
        ASSERT_TRUE(first.WriteReg(a, false));
        ASSERT_TRUE(second.WriteReg(b, false));
        expected << QString(s.firstCall) + "|A|4/5/2013|4/5/2013 9:7|999|05|1"
                 << QString(s.secondCall) + "|B|4/5/2013|4/5/2013 9:7|T2|99|1";
    }
    EXPECT_EQ(m_db->Calls(), expected);
}

// A PostgreSQL procedure (not a function) refuses the ODBC call escape, which the driver turns
// into a SELECT: it is called with CALL, each registration once, and the next connection to the
// same text calls it so at once.
TEST_P(ReportingProcedureTest, ProcedureTheEscapeCannotReachIsCalledWithCall)
{
    if (GetParam() != Kind::Postgres)
        GTEST_SKIP() << "the escape reaches every MariaDB procedure";
    // PostgreSQL tells functions apart by their argument types, so the drop names them. The
    // function has to go first: a procedure with the same name and argument types cannot exist
    // beside it.
    ASSERT_TRUE(m_db->Exec("DROP FUNCTION spTallyxReg_all(text, text, text, text, text, integer)"));
    // The body records the fixed word 'procedure' in place of its name, which tells its rows from
    // those of the function it replaces.
    ASSERT_TRUE(m_db->Exec(
        "CREATE PROCEDURE spTallyxReg_all(card text, date text, datetime text, actiontext text, "
        "termno text, action integer) LANGUAGE sql AS $$ INSERT INTO calls (procedure, card, "
        "date, datetime, actiontext, termno, action) VALUES ('procedure', card, date, datetime, "
        "actiontext, termno, action) $$"));
    Profile::WriteString("Settings", "SpTallyxRegZT7", "1");
    for (const char* card : {"P1", "P2"}) {
        // Each pass makes a new writer on the same connection text. The first meets the procedure
        // for the first time; the second covers a later connection.
        CDB_SQLServer2 writer(m_db->ConnectionText(), 0);
        Open(writer);
        C_Registration reg = Reg(card);
        ASSERT_TRUE(writer.WriteReg(reg, false))
            << writer.m_pConnection->LastError().description.toStdString();
        // The function beside it still goes through the escape.
        Profile::WriteString("Settings", "SpTallyxRegZT7", "0");
        ASSERT_TRUE(writer.WriteReg(reg, false))
            << writer.m_pConnection->LastError().description.toStdString();
        // Back to the procedure, so that the second pass starts as the first did.
        Profile::WriteString("Settings", "SpTallyxRegZT7", "1");
    }
    // Four lines for four writes: an attempt through the escape that is followed by CALL must not
    // leave a second row.
    EXPECT_EQ(m_db->Calls(), QStringList({"procedure|P1|4/5/2013|4/5/2013 9:7|999|05|1",
                                          "spTallyxReg|P1|4/5/2013|4/5/2013 9:7|999|05|1",
                                          "procedure|P2|4/5/2013|4/5/2013 9:7|999|05|1",
                                          "spTallyxReg|P2|4/5/2013|4/5/2013 9:7|999|05|1"}));
}

// A target that is reached but takes none (its procedure is missing): the registrations stay in
// the buffer, and the log and the status field say so once.
TEST_P(ReportingProcedureTest, TargetThatRefusesEveryRegistrationSaysSoOnce)
{
    // MariaDB drops a procedure by its name alone, while PostgreSQL needs the argument types as
    // well.
    ASSERT_TRUE(
        m_db->Exec(GetParam() == Kind::Mariadb
                       ? "DROP PROCEDURE spTallyxReg"
                       : "DROP FUNCTION spTallyxReg(text, text, text, text, text, integer)"));
    const int savedWait = g_nDBTransferWait;
    g_nDBTransferWait = 0;
    // The wait is a global that other tests share. The guard puts it back on every way out, a
    // failed ASSERT included.
    const auto restoreWait = qScopeGuard([&] { g_nDBTransferWait = savedWait; });
    // The lock and the list are declared before the writer, so they are destroyed after it and
    // outlive the hook that refers to them. The worker thread can log while the test reads, hence
    // the lock.
    QMutex lock;
    QStringList lines;
    CDB_SQLServer writer(m_db->ConnectionText());
    writer.SetLogHook([&](const QString& line) {
        const QMutexLocker locker(&lock);
        lines << line;
    });
    // The buffer's table name is set before the buffer is opened, and the worker starts once
    // connection, buffer and log hook are all in place.
    writer.m_pBuffer->m_strTable = "[Regs_SQL]";
    Open(writer);
    ASSERT_TRUE(writer.m_pBuffer->Open(
        "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("refused") + "/Buffer2012.db"));
    C_ZelComm2Thread& worker = *writer.StartWorker(QString());
    // ReadOnly asks for the state without changing it, and 0 is online. Waiting for it shows that
    // the server itself is reachable, so what follows is due to the missing procedure.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
    EXPECT_TRUE(worker.TwinRefusal().isEmpty());
    for (const char* card : {"R1", "R2"}) {
        C_Registration reg = Reg(card);
        ASSERT_TRUE(writer.Write(reg));
    }
    for (int pass = 0; pass < 4; ++pass) {
        worker.Wake();
        // A condition that stays false turns WaitFor into a pause of 100 ms. Four wake-ups give
        // the worker several chances to be refused, without which a single log line below would
        // prove little.
        TestEnvironment::WaitFor([] { return false; }, 100);
    }
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !worker.TwinRefusal().isEmpty(); }, 20000));
    EXPECT_TRUE(worker.TwinRefusal().startsWith("Refuses every registration: "))
        << worker.TwinRefusal().toStdString();
    {
        // The worker is still running and may add a line, so the list is read under the lock.
        const QMutexLocker locker(&lock);
        EXPECT_EQ(lines.filter("has refused every registration since the start").size(), 1)
            << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(m_db->Calls().isEmpty());

    // The procedure is back: the next transfer moves both across, and the note goes.
    const QString procedure =
        GetParam() == Kind::Mariadb
            ? "CREATE PROCEDURE spTallyxReg(p_card text, p_date text, p_datetime text, "
              "p_actiontext text, p_termno text, p_action int) INSERT INTO calls (`procedure`, "
              "card, `date`, `datetime`, actiontext, termno, action) VALUES ('again', p_card, "
              "p_date, p_datetime, p_actiontext, p_termno, p_action)"
            : "CREATE FUNCTION spTallyxReg(card text, date text, datetime text, actiontext text, "
              "termno text, action integer) RETURNS void LANGUAGE sql AS $$ INSERT INTO calls "
              "(procedure, card, date, datetime, actiontext, termno, action) VALUES ('again', "
              "card, date, datetime, actiontext, termno, action) $$";
    ASSERT_TRUE(m_db->Exec(procedure));
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            // Woken on every check, so the transfer does not depend on one wake-up arriving at the
            // right moment.
            worker.Wake();
            TestEnvironment::WaitFor([] { return false; }, 100);
            return m_db->Calls().size() == 2;
        },
        20000));
    // 'again' is the word the new procedure records. R1 before R2 shows that the buffer is emptied
    // in the order it was filled.
    EXPECT_EQ(m_db->Calls(), QStringList({"again|R1|4/5/2013|4/5/2013 9:7|999|05|1",
                                          "again|R2|4/5/2013|4/5/2013 9:7|999|05|1"}));
    EXPECT_TRUE(worker.TwinRefusal().isEmpty());
}

// SQL Server through FreeTDS, as the README gives the text, on a host where none answers: a clear
// box at the opening, the registration in the buffer, and no wait for the login time-out.
TEST(FreeTdsTargetTest, UnreachableServerFailsWithABoxAndTheBuffer)
{
    if (!OdbcCatalog::Drivers().contains(QStringLiteral("FreeTDS")))
        GTEST_SKIP() << "no FreeTDS driver";
    // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
    // listens there, so a connection is refused at once instead of running into a time-out.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString text =
        QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=%1;Database=Tallyx;Uid=tallyx;"
                       "Pwd=secret;TDS_Version=7.4")
            .arg(port);
    QElapsedTimer timer;
    timer.start();
    // Must exist before the opening, as it collects the text of the box that the opening raises.
    MessageBoxRecorder boxes;
    CDB_SQLServer writer(text);
    writer.m_pBuffer->m_strTable = "[Regs_SQL]";
    EXPECT_FALSE(writer.Open(text, true));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith("DATABASE ERROR!\nOpen Database\n"))
        << boxes.Texts()[0].toStdString();
    EXPECT_FALSE(writer.m_pConnection->LastError().description.isEmpty());
    // The box is shown on screen, so the password from the connection text must not appear in it.
    EXPECT_FALSE(boxes.Texts()[0].contains("secret"));
    const QString buffer =
        "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("tds") + "/Buffer2012.db";
    // The buffer is a separate SQLite file and opens although the server connection failed. Write
    // then returns true because the buffer took the registration.
    ASSERT_TRUE(writer.m_pBuffer->Open(buffer));
    C_Registration reg = Reg("T1");
    ASSERT_TRUE(writer.Write(reg));
    DbConnection db;
    QSqlQuery rows;
    ASSERT_TRUE(db.Open(buffer));
    ASSERT_TRUE(db.Select("SELECT iButton FROM Regs_SQL", {}, rows) && rows.next());
    EXPECT_EQ(rows.value(0).toString(), "T1");
    // The timer has run since before the writer was made. The limit lies five seconds below the
    // login time-out: a time-out of 15 seconds, for instance, would allow 10000 ms.
    EXPECT_LT(timer.elapsed(), (DbConnection::kLoginTimeoutSeconds - 5) * 1000);
}

// A database of its own: the procedure list covers every schema of the database.
class OwnDatabase
{
public:
    OwnDatabase()
    {
        static int serial = 0;
        // The process id keeps test processes running side by side apart, and the serial keeps
        // apart the databases of one process: the second one in process 4711 is sp4711_2.
        m_name = QStringLiteral("sp%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        m_server = TestEnvironment::PostgresConnectionText();
        DbConnection db;
        m_created = db.Open(m_server) && db.Exec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    }
    // PostgreSQL cannot drop the database a session is connected to, so this connects with the
    // server's text. FORCE ends sessions still open on the database, which would otherwise block
    // the drop. Nothing is dropped if the creation failed.
    ~OwnDatabase()
    {
        DbConnection db;
        if (m_created && db.Open(m_server))
            db.Exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_name));
    }
    bool Created() const { return m_created; }
    QString ConnectionText() const
    {
        // Relies on the server's text containing exactly "Database=tallyx;". Without it the
        // replacement changes nothing and the text still leads to the shared database.
        QString text = m_server;
        return text.replace(QStringLiteral("Database=tallyx;"),
                            QStringLiteral("Database=%1;").arg(m_name));
    }
    bool Exec(const QString& statement)
    {
        DbConnection db;
        return db.Open(ConnectionText()) && db.Exec(statement);
    }

private:
    QString m_name;
    QString m_server;
    bool m_created = false;
};

TEST_P(ReportingProcedureTest, CheckForTheNewerProcedureRecordsItsAnswer)
{
    if (GetParam() == Kind::Mariadb) {
        // Its procedures are listed, none with SQL Server's numbered name.
        CDB_SQLServer2 writer(m_db->ConnectionText(), 0);
        EXPECT_EQ(CDB_SQLServer::CheckNewSP(writer), -2)
            << writer.m_pConnection->LastError().description.toStdString();
        EXPECT_EQ(Profile::GetInt("Databases", "SQL Server New SP", -1), 0);
        return;
    }
    OwnDatabase withNew, withoutNew;
    ASSERT_TRUE(withNew.Created() && withoutNew.Created());
    ASSERT_TRUE(withNew.Exec("CREATE SCHEMA dbo"));
    // The quotes are needed for the semicolon and also keep the capitals, which PostgreSQL would
    // otherwise fold to lower case.
    ASSERT_TRUE(withNew.Exec("CREATE FUNCTION dbo.\"spTallyxReg;1\"() RETURNS void LANGUAGE sql "
                             "AS $$ SELECT 1 $$"));
    // Case counts.
    ASSERT_TRUE(withoutNew.Exec("CREATE FUNCTION \"sptallyxreg;1\"() RETURNS void LANGUAGE sql "
                                "AS $$ SELECT 1 $$"));
    // Unquoted, so it is stored as sptallyxreg, and it has no ";1". Neither function in this
    // database matches the name looked for.
    ASSERT_TRUE(withoutNew.Exec("CREATE FUNCTION spTallyxReg() RETURNS void LANGUAGE sql "
                                "AS $$ SELECT 1 $$"));
    const QString sqlite =
        "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("sp") + "/none.db";
    {
        DbConnection file;
        ASSERT_TRUE(file.Open(sqlite, DbConnection::Create::Yes));
    }
    // The result is 1 when the procedure is listed, -2 when the list was read but lacks it, and -1
    // when the server cannot be reached. The first two record 1 and 0; the last leaves the setting
    // alone.
    struct Case
    {
        QString connection;
        int result;
        int setting; // -1: left as it was
    } cases[] = {
        {withNew.ConnectionText(), 1, 1},
        {withoutNew.ConnectionText(), -2, 0},
        {withNew.ConnectionText(), 1, 1},
        {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x;Uid=x;", -1, -1},
        {sqlite, -2, 0},
    };
    // The value the setting should hold after each case: 1, 0, 1, 1, 0. The third case brings it
    // back to 1, so that the unreachable server in the fourth would be noticed if it recorded a 0.
    int setting = -1;
    for (const Case& c : cases) {
        CDB_SQLServer2 writer(c.connection, 0);
        EXPECT_EQ(CDB_SQLServer::CheckNewSP(writer), c.result)
            << c.connection.toStdString()
            << writer.m_pConnection->LastError().description.toStdString();
        if (c.setting >= 0)
            setting = c.setting;
        EXPECT_EQ(Profile::GetInt("Databases", "SQL Server New SP", -1), setting)
            << c.connection.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ReportingProcedureTest,
                         ::testing::ValuesIn(ReportingDatabase::kServers),
                         [](const auto& testInfo) {
                             // The server's name becomes the end of the test's name. gtest accepts
                             // letters, digits and underscores there, and each name must be
                             // unique.
                             return ReportingDatabase::Name(testInfo.param);
                         });

} // namespace
