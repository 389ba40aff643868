/*
 * Runs the same four tests against each kind of reporting database in ReportingDatabase::kAll and
 * checks what CDB_Desktop leaves in the tables tblReg and tblLastReg. Registrations are built in
 * memory, passed to the writer and read back through m_db as rows joined with '|'. The first two
 * tests call WriteReg directly on a writer without a worker. The last two make the database refuse
 * updates of tblLastReg, so that registrations go to a SQLite buffer file, then lift the refusal
 * and wake the worker that moves them to the target.
 */
#include "core/targets/CDB_Desktop.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/ReportingDatabaseTest.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using Kind = ReportingDatabase::Kind;

// Splits one moment into the separate fields of the record. The year is stored twice, in full and
// as its last two digits, so 2013 gives 2013 and 13. The action text may be replaced during the
// write unless m_bTranGiven is set.
C_Registration Reg(const QString& card, const QDateTime& at, int termNo, const QString& action)
{
    C_Registration reg;
    reg.m_strCard = card;
    reg.m_nDay = std::uint8_t(at.date().day());
    reg.m_nMonth = std::uint8_t(at.date().month());
    reg.m_nFullYear = at.date().year();
    reg.m_nYear = std::uint8_t(at.date().year() % 100);
    reg.m_nHour = std::uint8_t(at.time().hour());
    reg.m_nMinute = std::uint8_t(at.time().minute());
    reg.m_nSecond = std::uint8_t(at.time().second());
    reg.m_nAction = 1;
    reg.m_strActionTran = action;
    reg.m_nTermNo = std::int16_t(termNo);
    reg.m_nComPort = 2;
    return reg;
}

// Wall clock fields, valid also in the hour that the local clock skips.
QDateTime At(const char* text)
{
    // The date is the first 10 characters and the time starts at index 11, after the one
    // separating character.
    const QString t = QLatin1String(text);
    return QDateTime(QDate::fromString(t.left(10), "yyyy-MM-dd"),
                     QTime::fromString(t.mid(11), "hh:mm:ss"), Qt::UTC);
}

class DesktopTest : public ReportingDatabaseTest
{
protected:
    // A writer on the target, without worker.
    std::unique_ptr<CDB_Desktop> OpenWriter()
    {
        // A failed open is reported with EXPECT, which does not stop the test, so the caller still
        // gets a writer and its next write fails as well.
        auto writer = std::make_unique<CDB_Desktop>();
        EXPECT_TRUE(writer->Open(m_db->ConnectionText(), false))
            << writer->m_pConnection->LastError().description.toStdString();
        return writer;
    }
};

TEST_P(DesktopTest, TransactionCodeComesFromTheOneMatchingRowOfTheActionTable)
{
    // The windows of terminal 05 for T3 overlap from 08:00 to 09:00. At 07:30 only the first one
    // matches and gives A1; at 08:30 both match, so the code is ambiguous and T3 stays. The date
    // 1899-12-30 plays no part in the match, as registrations of 2013 still find their row.
    ASSERT_TRUE(m_db->Exec(
        QStringLiteral("INSERT INTO tblTermAct (TermNo, IDAct, %1, %2, TransCode) VALUES "
                       "('05', 'T2', '1899-12-30 07:00:00', '1899-12-30 09:00:00', 'X7'), "
                       "('05', 'T3', '1899-12-30 07:00:00', '1899-12-30 09:00:00', 'A1'), "
                       "('05', 'T3', '1899-12-30 08:00:00', '1899-12-30 10:00:00', 'A2'), "
                       "('07', 'T1', '1899-12-30 08:00:00', '1899-12-30 12:00:00', 'M1'), "
                       "('12', 'T2', '1899-12-30 00:00:00', '1899-12-30 23:59:59', 'Z9')")
            .arg(m_db->Quoted("From"), m_db->Quoted("To"))));
    struct Case
    {
        const char* card;
        const char* at;
        int termNo;
        const char* action;
        bool given;
        const char* stored; // IDAct, and the record's action text afterwards
    } cases[] = {
        {"C1", "2013-04-05 08:05:30", 5, "T2", false, "X7"},
        {"C2", "2013-04-05 07:00:00", 5, "T2", false, "X7"}, // From and To count
        {"C3", "2013-04-05 09:00:00", 5, "T2", false, "X7"},
        {"C4", "2013-04-05 09:00:01", 5, "T2", false, "T2"},
        {"C5", "2013-04-05 06:59:59", 5, "T2", false, "T2"},
        {"C6", "2013-04-05 08:30:00", 5, "T3", false, "T3"}, // two rows match
        {"C7", "2013-04-05 07:30:00", 5, "T3", false, "A1"},
        {"C8", "2013-12-31 23:59:59", 12, "T2", false, "Z9"},
        {"C9", "2013-04-05 08:05:30", 1, "T2", false, "T2"}, // no row for the terminal
        {"CA", "2013-04-05 08:05:30", 5, "T2", true, "T2"},  // a given text is not looked up
        {"O'Neil; DROP TABLE tblReg; --", "2013-04-05 08:05:30", 5, "T2", false, "X7"},
        {"CB", "2023-03-26 02:30:00", 5, "T2", false, "T2"}, // skipped by the local clock
        // The time of day counts to the second, not the hour.
        {"D1", "2013-04-05 08:00:00", 7, "T1", false, "M1"},
        {"D2", "2013-04-05 12:00:00", 7, "T1", false, "M1"},
        {"D3", "2013-04-05 12:30:00", 7, "T1", false, "T1"},
        {"D4", "2013-04-05 07:59:59", 7, "T1", false, "T1"},
        {"D5", "2013-04-05 12:00:01", 7, "T1", false, "T1"},
    };
    // In this zone the clock jumps from 02:00 to 03:00 on 2023-03-26, so 02:30 does not exist as
    // local time. Case CB must still be stored with 02:30:00, which fails if the writer converts
    // through local time.
    const ScopedTimeZone zone("Europe/Belgrade");
    auto writer = OpenWriter();
    QStringList expected;
    for (const Case& c : cases) {
        C_Registration reg = Reg(c.card, At(c.at), c.termNo, c.action);
        reg.m_bTranGiven = c.given;
        ASSERT_TRUE(writer->WriteReg(reg, false))
            << c.card << ": " << writer->m_pConnection->LastError().description.toStdString();
        // WriteReg changes the caller's record as well as the table: C1 goes in with T2 and comes
        // out with X7.
        EXPECT_EQ(reg.m_strActionTran, c.stored) << c.card;
        const QDateTime at = At(c.at);
        // The date column holds midnight of the day, while the time column holds the full date and
        // time. The first arg call fills %1 to %4 in one pass, and the second pads the terminal
        // number to two digits, so 5 becomes 05.
        expected << QStringLiteral("%1|%2 00:00:00|%3|%4|%5")
                        .arg(c.card, at.date().toString("yyyy-MM-dd"),
                             at.toString("yyyy-MM-dd hh:mm:ss"), c.stored)
                        .arg(c.termNo, 2, 10, QChar('0'));
    }
    // The lists are compared in order, so rows must come back as they were written. The card with
    // the quote and semicolons must also return unchanged, as plain data.
    EXPECT_EQ(m_db->Regs(), expected);
    // Every text as it was given, nothing after it; SQLite keeps the dates in its own text form.
    const QStringList raw = m_db->Rows(
        QStringLiteral("SELECT CardNo, IDAct, TermNo, %1, %2 FROM tblReg WHERE CardNo = 'C1'")
            .arg(m_db->IsSqlite() ? m_db->Quoted("Date") : QStringLiteral("'-'"),
                 m_db->IsSqlite() ? m_db->Quoted("Time") : QStringLiteral("'-'")));
    EXPECT_EQ(raw, QStringList(m_db->IsSqlite() ? "C1|X7|05|2013-04-05 00:00:00|2013-04-05 08:05:30"
                                                : "C1|X7|05|-|-"));
    // LENGTH counts bytes in MariaDB, so CHAR_LENGTH is used there to count characters. Two for
    // each column shows that no padding was stored.
    const QStringList lengths = m_db->Rows(
        QStringLiteral("SELECT %1(CardNo), %1(IDAct), %1(TermNo) FROM tblReg WHERE CardNo = 'C1'")
            .arg(GetParam() == Kind::Mariadb ? QStringLiteral("CHAR_LENGTH")
                                             : QStringLiteral("LENGTH")));
    EXPECT_EQ(lengths, QStringList("2|2|2"));
    EXPECT_EQ(m_db->RowsWithNul("tblReg", {"CardNo", "IDAct", "TermNo"}), 0);
}

TEST_P(DesktopTest, LastRegistrationRowFollowsOnlyLaterRegistrations)
{
    ASSERT_TRUE(m_db->Exec("INSERT INTO tblLastReg (CardNo, LActDate, LActTime, LAct) VALUES "
                           "('A', '2013-04-05 00:00:00', '2013-04-05 10:15:00', 'T1'), "
                           "('L', '2013-04-06 00:00:00', '2013-04-06 08:00:00', 'T1'), "
                           "('N', NULL, NULL, NULL)"));
    auto writer = OpenWriter();
    struct Case
    {
        const char* card;
        const char* at;
        const char* action;
    } cases[] = {
        {"A", "2013-04-05 10:15:30", "T2"}, // seconds were dropped from the stored 10:15
        {"A", "2013-04-05 10:14:59", "T3"}, // earlier: kept
        {"L", "2013-04-05 23:00:00", "T2"}, // earlier day: kept
        {"N", "2013-01-01 00:00:01", "T4"}, // no time yet: always
        {"Z", "2013-04-05 10:00:00", "T2"}, // no row: none made
    };
    for (const Case& c : cases) {
        C_Registration reg = Reg(c.card, At(c.at), 5, c.action);
        // With the action marked as given, the text is stored as it stands and tblTermAct has no
        // influence on the result.
        reg.m_bTranGiven = true;
        ASSERT_TRUE(writer->WriteReg(reg, false)) << c.card << ' ' << c.at;
    }
    // The stored time is cut to the minute: 10:15:30 becomes 10:15:00, and 00:00:01 becomes
    // 00:00:00. L keeps T1 although 23:00 is a later time of day than 08:00, because the day is
    // compared too.
    EXPECT_EQ(m_db->LastRegs(), QStringList({"A|2013-04-05 00:00:00|2013-04-05 10:15:00|T2",
                                             "L|2013-04-06 00:00:00|2013-04-06 08:00:00|T1",
                                             "N|2013-01-01 00:00:00|2013-01-01 00:00:00|T4"}));
    // All five registrations are in tblReg, including those that left tblLastReg unchanged.
    EXPECT_EQ(m_db->Regs().size(), 5);
    EXPECT_EQ(m_db->RowsWithNul("tblLastReg", {"CardNo", "LAct"}), 0);
}

TEST_P(DesktopTest, FailedLastRegistrationUpdateLeavesNoRowAndTheBufferedCopyIsTheOnlyOne)
{
    ASSERT_TRUE(m_db->Exec("INSERT INTO tblLastReg (CardNo) VALUES ('A')"));
    ASSERT_TRUE(m_db->RefuseLastRegUpdates());
    const int savedWait = g_nDBTransferWait;
    g_nDBTransferWait = 0;

    // Shown when asked for; the connection is closed after the error.
    {
        // The recorder has to exist before the write, since it collects the message box raised
        // there. The second argument of WriteReg, true here, asks for that box.
        MessageBoxRecorder boxes;
        auto writer = OpenWriter();
        C_Registration reg = Reg("A", At("2013-04-05 08:00:00"), 5, "T2");
        EXPECT_FALSE(writer->WriteReg(reg, true));
        EXPECT_FALSE(writer->m_pConnection->IsOpen());
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts()[0].contains("\nClass : Desktop\nFunction : WriteReg\n"));
        EXPECT_TRUE(boxes.Texts()[0].contains("update refused")) << boxes.Texts()[0].toStdString();
    }
    // The registration and the update of tblLastReg succeed or fail together, so the refused
    // update takes the new row with it.
    EXPECT_TRUE(m_db->Regs().isEmpty());

    // The writer as the document runs it: the failed write goes to the buffer.
    const QString buffer =
        "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("desktop") + "/Buffer2012.db";
    CDB_Desktop writer;
    writer.m_pBuffer->m_strTable = "[Regs_MDB]";
    writer.Open(m_db->ConnectionText(), false);
    ASSERT_TRUE(writer.m_pBuffer->Open(buffer));
    C_ZelComm2Thread& worker = *writer.StartWorker(QString());
    EXPECT_EQ(worker.Name(), "Access MDB");
    // Writing waits until the state reads 0, so the 1 checked after Write comes from this
    // registration being buffered.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
    C_Registration reg = Reg("A", At("2013-04-05 08:00:00"), 5, "T2");
    // Write returns true although the target refused the row, because the buffer took it. WriteReg
    // alone returned false for the same registration.
    ASSERT_TRUE(writer.Write(reg));
    EXPECT_EQ(worker.AccessState(C_ZelComm2Thread::ReadOnly), 1);
    EXPECT_TRUE(m_db->Regs().isEmpty());

    // The refusal must be lifted before the worker is woken, or its transfer would meet the same
    // error again.
    ASSERT_TRUE(m_db->AllowLastRegUpdates());
    worker.Wake();
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_db->Regs().size() == 1; }, 20000));
    EXPECT_EQ(m_db->Regs(), QStringList({"A|2013-04-05 00:00:00|2013-04-05 08:00:00|T2|05"}));
    EXPECT_EQ(m_db->LastRegs(), QStringList({"A|2013-04-05 00:00:00|2013-04-05 08:00:00|T2"}));
    g_nDBTransferWait = savedWait;
}

// A row refused inside a block: the block's transaction leaves nothing, and each registration
// ends in the target or the buffer exactly once, the buffered ones moved across later.
TEST_P(DesktopTest, BlockRefusedMidwayLeavesEachRegistrationInTargetOrBufferOnce)
{
    const int savedWait = g_nDBTransferWait;
    g_nDBTransferWait = 0;
    // The wait is a global shared with other tests. The guard puts it back even when an ASSERT
    // leaves the test early.
    const auto restoreWait = qScopeGuard([&] { g_nDBTransferWait = savedWait; });
    struct Case
    {
        const char* refused;
        QStringList inTarget;
    };
    // Registrations before the refused one reach the target; that one and those behind it go to
    // the buffer. With B3 refused, B4 and B5 are buffered too, although their own updates would
    // not be refused.
    const Case cases[] = {
        {"B1", {}},
        {"B3", {"B1", "B2"}},
        {"B5", {"B1", "B2", "B3", "B4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_TRUE(m_db->Exec("DELETE FROM tblReg"));
        ASSERT_TRUE(m_db->Exec("DELETE FROM tblLastReg"));
        // Only the refused card gets a row in tblLastReg. For the other cards the update finds
        // nothing to change, so the refusal strikes at exactly one place in the block.
        ASSERT_TRUE(m_db->Exec("INSERT INTO tblLastReg (CardNo) VALUES (?)", {c.refused}));
        ASSERT_TRUE(m_db->RefuseLastRegUpdates());

        const QString buffer =
            "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("desktop") +
            "/Buffer2012.db";
        // The writer lives for one pass of the loop, and the worker reference is valid only as
        // long as it does.
        CDB_Desktop writer;
        writer.m_pBuffer->m_strTable = "[Regs_MDB]";
        writer.Open(m_db->ConnectionText(), false);
        ASSERT_TRUE(writer.m_pBuffer->Open(buffer));
        C_ZelComm2Thread& worker = *writer.StartWorker(QString());
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));

        std::vector<C_Registration> regs;
        for (int i = 1; i <= 5; ++i)
            regs.push_back(Reg(QStringLiteral("B%1").arg(i),
                               At("2013-04-05 08:00:00").addSecs(60 * i), 5, "T2"));
        // Pointers are taken only after regs is complete, because a push_back that reallocates the
        // vector would leave earlier ones dangling.
        std::vector<C_Registration*> block;
        for (C_Registration& reg : regs)
            block.push_back(&reg);
        // True means stored in either place, so all five are true even when B1 is refused and the
        // target stays empty.
        EXPECT_EQ(writer.WriteBlock(block), std::vector<bool>(5, true));

        QStringList target;
        for (const QString& row : m_db->Regs())
            target << row.section('|', 0, 0);
        EXPECT_EQ(target, c.inTarget);
        DbConnection db;
        QSqlQuery rows;
        ASSERT_TRUE(db.Open(buffer));
        // The buffer is read through a second connection before the refusal is lifted, while the
        // refused registration cannot yet move. Ordering by rowid gives the order of insertion.
        ASSERT_TRUE(db.Select("SELECT iButton FROM Regs_MDB ORDER BY rowid", {}, rows));
        QStringList buffered;
        while (rows.next())
            buffered << rows.value(0).toString();
        // Joining both lists exposes losses and duplicates alike: a B3 present in both would
        // appear twice, and a lost one would be absent.
        EXPECT_EQ(target + buffered, QStringList({"B1", "B2", "B3", "B4", "B5"}));

        ASSERT_TRUE(m_db->AllowLastRegUpdates());
        worker.Wake();
        // Waiting for at least five lets a duplicate through to the comparison below instead of
        // ending as a timeout. The second wait lets the worker finish before the rows are counted.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_db->Regs().size() >= 5; }, 20000));
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] { return worker.AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
        QStringList all;
        for (const QString& row : m_db->Regs())
            all << row.section('|', 0, 0);
        // Sorting leaves the order of the transfer out of the check; only which cards arrived, and
        // how often, matters.
        all.sort();
        EXPECT_EQ(all, QStringList({"B1", "B2", "B3", "B4", "B5"}));
    }
}

// The name of the database kind becomes part of each test name, so it must be unique and made of
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Targets, DesktopTest, ::testing::ValuesIn(ReportingDatabase::kAll),
                         [](const auto& testInfo) {
                             return ReportingDatabase::Name(testInfo.param);
                         });

} // namespace
