// A slow or stopped reporting server holds up only its own rows: the drain hands each block to
// the writers' own threads and goes on, the other targets get theirs at once, and the journal
// lets a row go once every writer has it.
#include "core/app/C_ZelComm2Doc.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "core/targets/WriterFeed.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SiteSettings.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

C_Registration Reg(int serial)
{
    C_Registration r;
    r.SetFromText(QStringLiteral("C%1").arg(serial, 7, 10, QChar('0')), "23.04.13", "08:05", "2",
                  "1", 3);
    return r;
}

int Rows(ReportingDatabase& target, const char* table)
{
    return target.Rows(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
        .value(0)
        .toInt();
}

class WriterThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres))
            GTEST_SKIP() << "no PostgreSQL test server";
        SettingsForOneTerminal("writer-threads");
        ASSERT_TRUE(m_desktop.Create());
        m_desktop.UseAs("Access MDB");
    }
    void TearDown() override
    {
        WriterFeed::SetFallBehind(std::chrono::milliseconds(2000));
        DbConnection::SetQueryTimeoutSeconds(DbConnection::kQueryTimeoutSeconds);
        Profile::SetPath(QString());
    }

    void UseReporting(ReportingDatabase& reporting) { reporting.UseAs("SQL Server"); }

    // Holds `count` registrations from `first` on and queues them as one page's block; returns
    // how long the drain took.
    static qint64 Drain(C_ZelComm2Doc& doc, int first, int count)
    {
        C_ZelComm2Doc::HeldBlock block;
        for (int i = 0; i < count; ++i)
            block.regs.push_back(Reg(first + i));
        const auto ids = doc.Journal()->Hold(block.regs, true);
        EXPECT_TRUE(ids);
        if (ids)
            block.ids = *ids;
        doc.QueueHeldBlock(std::move(block));
        QElapsedTimer timer;
        timer.start();
        doc.StoreQueuedBlocks();
        return timer.elapsed();
    }

    FakeAppUi m_ui;
    MessageBoxRecorder m_boxes;
    ReportingDatabase m_desktop{ReportingDatabase::Kind::Sqlite};
};

} // namespace

TEST_F(WriterThreadsTest, ASlowReportingServerHoldsUpNeitherTheDrainNorTheDesktop)
{
    ReportingDatabase reporting(ReportingDatabase::Kind::Postgres);
    ASSERT_TRUE(reporting.Create());
    // 150 ms for every call: the block takes the server 3 s.
    ASSERT_TRUE(reporting.Exec("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ "
                               "BEGIN PERFORM pg_sleep(0.15); RETURN NEW; END $$"));
    ASSERT_TRUE(reporting.Exec(
        "CREATE TRIGGER slow BEFORE INSERT ON calls FOR EACH ROW EXECUTE FUNCTION slow()"));
    UseReporting(reporting);
    // Long enough here for the block to reach the server itself, not its buffer.
    WriterFeed::SetFallBehind(std::chrono::milliseconds(60000));

    C_ZelComm2Doc doc(m_ui);
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(BothWorkersOnline(doc));
    constexpr int kRows = 20;
    EXPECT_LT(Drain(doc, 1, kRows), 1000);
    EXPECT_EQ(doc.List().rowCount(), kRows);
    // The desktop has them all while the slow server is still at work on the block.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Rows(m_desktop, "tblReg") == kRows; }));
    EXPECT_LT(Rows(reporting, "calls"), kRows);
    EXPECT_FALSE(doc.Journal()->Pending().empty());
    // Then the server has them, once, and the journal lets them go.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return Rows(reporting, "calls") == kRows && doc.Journal()->Pending().empty(); },
        30000));
    EXPECT_EQ(reporting.Rows("SELECT count(DISTINCT card) FROM calls").value(0).toInt(), kRows);
    EXPECT_EQ(Rows(m_desktop, "tblReg"), kRows);
    doc.Cleanup();
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join('|').toStdString();
}

TEST_F(WriterThreadsTest, AStoppedServerHoldsUpNoDrainAndItsRowsGoToItsBufferThenAcross)
{
    if (!ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL server programs";
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    ReportingDatabase reporting(ReportingDatabase::Kind::Postgres, cluster.ConnectionText());
    ASSERT_TRUE(reporting.Create());
    UseReporting(reporting);
    // The hanging call is cut only after the test has looked at the buffer.
    DbConnection::SetQueryTimeoutSeconds(15);
    WriterFeed::SetFallBehind(std::chrono::milliseconds(500));

    C_ZelComm2Doc doc(m_ui);
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(BothWorkersOnline(doc));
    // The server's writer has its connection open, as in a running site.
    EXPECT_LT(Drain(doc, 1000, 1), 500);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Rows(reporting, "calls") == 1; }, 10000));
    ASSERT_TRUE(cluster.Signal(SIGSTOP));
    auto resume = qScopeGuard([&] { cluster.Signal(SIGCONT); });
    // Block after block while the server does not answer: none waits for it.
    constexpr int kBlocks = 6, kRows = 8;
    for (int b = 0; b < kBlocks; ++b) {
        EXPECT_LT(Drain(doc, b * kRows, kRows), 500) << "block " << b;
        TestEnvironment::WaitFor([] { return false; }, 300);
    }
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return Rows(m_desktop, "tblReg") == kBlocks * kRows + 1; }, 5000));
    // While the first block's call hangs, the blocks behind it go to the server's buffer table:
    // all but the one under way are no longer owed to it.
    DbConnection buffer;
    ASSERT_TRUE(buffer.Open(CDB_Buffer::ConnectionText()));
    const auto buffered = [&] {
        QSqlQuery rows;
        return buffer.Select("SELECT count(*) FROM Regs_SQL", {}, rows) && rows.next()
                   ? rows.value(0).toInt()
                   : -1;
    };
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return buffered() >= (kBlocks - 1) * kRows; }, 5000))
        << buffered();
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] { return int(doc.Journal()->Pending().size()) <= kRows; }, 5000));
    resume.dismiss();
    ASSERT_TRUE(cluster.Signal(SIGCONT));
    // The worker moves them across; the block under way reaches the server once.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            doc.Worker(1)->Wake();
            return Rows(reporting, "calls") >= kBlocks * kRows + 1 &&
                   doc.Journal()->Pending().empty();
        },
        60000));
    EXPECT_EQ(reporting.Rows("SELECT count(DISTINCT card) FROM calls").value(0).toInt(),
              kBlocks * kRows + 1);
    doc.Cleanup();
}
