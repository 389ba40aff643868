/*
 * One parameterized test checks that a row the target refuses does not hold up the rows behind it.
 * For each writer the fixture builds a reporting database that refuses one card. The test sets the
 * worker offline so that three registrations land in the SQLite buffer, then wakes it until the
 * two good ones are in the target. The refused row must end in the aside table, with one log line
 * and a message box to tell of it.
 */
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Desktop.h"
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/CDB_SQLServer2.h"
#include "core/targets/CDB_User.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/support/TestEnvironment.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Kind = ReportingDatabase::Kind;

// Rows arrive as text with fields parted by '|'; a row with too few fields gives an empty string,
// so the result keeps one entry per row.
QStringList Column(const QStringList& rows, int column)
{
    QStringList values;
    for (const QString& row : rows)
        values << row.section('|', column, column);
    return values;
}

// Each writer the document builds, on each kind of database it can reach, and the cards its
// target holds.
struct WriterCase
{
    // Also the source of the test's name in the results, so it must stay unique after its
    // punctuation is replaced.
    const char* name;
    Kind kind;
    const char* table;
    // The desktop and user writers ignore the connection text here; the test hands it to each
    // writer again in Open.
    std::function<std::unique_ptr<CDB_Virtual>(const QString& connection)> make;
    std::function<QStringList(ReportingDatabase&)> cards;
};

// GoogleTest finds this function by the argument's type and would otherwise print the bytes of the
// structure.
void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << c.name;
}

QStringList DesktopCards(ReportingDatabase& db)
{
    return Column(db.Regs(), 0);
}

// A recorded call begins with the procedure's name, so the card is the second field here and the
// first in the other two readers.
QStringList ProcedureCards(ReportingDatabase& db)
{
    return Column(db.Calls(), 1);
}

QStringList UserCards(ReportingDatabase& db)
{
    return Column(db.UserRegs(), 0);
}

const char* const kUserTemplate = "INSERT INTO userregs (card, note) VALUES ('%ri', '%th:%tm')";

// CDB_SQLServer2 appears twice, and its number 0 or 1 goes with the buffer table Regs_SQL_2 or
// Regs_SQL_3.
const WriterCase kCases[] = {
    {"desktop on SQLite", Kind::Sqlite, "[Regs_MDB]",
     [](const QString&) { return std::make_unique<CDB_Desktop>(); }, DesktopCards},
    {"desktop on PostgreSQL", Kind::Postgres, "[Regs_MDB]",
     [](const QString&) { return std::make_unique<CDB_Desktop>(); }, DesktopCards},
    {"reporting 5.x", Kind::Postgres, "[Regs_SQL]",
     [](const QString& c) { return std::make_unique<CDB_SQLServer>(c); }, ProcedureCards},
    {"reporting 7.x", Kind::Postgres, "[Regs_SQL_2]",
     [](const QString& c) { return std::make_unique<CDB_SQLServer2>(c, 0); }, ProcedureCards},
    {"reporting 7.x second", Kind::Postgres, "[Regs_SQL_3]",
     [](const QString& c) { return std::make_unique<CDB_SQLServer2>(c, 1); }, ProcedureCards},
    {"user database on SQLite", Kind::Sqlite, "[Regs_USER]",
     [](const QString&) { return std::make_unique<CDB_User>(QString(kUserTemplate)); }, UserCards},
    {"user database on PostgreSQL", Kind::Postgres, "[Regs_USER]",
     [](const QString&) { return std::make_unique<CDB_User>(QString(kUserTemplate)); }, UserCards},
};

class RefusedRowTest : public ::testing::TestWithParam<WriterCase>
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs, so it has to cope with
        // empty pointers.
        if (!ReportingDatabase::Available(GetParam().kind))
            GTEST_SKIP() << "no PostgreSQL server for the tests";
        const QString folder = TestEnvironment::NewFolder("refused");
        Profile::SetPath(folder + "/Tallyx.conf");
        m_buffer = "Provider=SQLite;Data Source=" + folder + "/Buffer2012.db";
        // The wait is a global shared with other tests, so its value is kept before it is set to
        // zero.
        m_savedWait = g_nDBTransferWait;
        g_nDBTransferWait = 0;
        m_db = std::make_unique<ReportingDatabase>(GetParam().kind);
        ASSERT_TRUE(m_db->Create());
        ASSERT_TRUE(m_db->RefuseCard());
    }

    void TearDown() override
    {
        // The writer goes while its database still exists. Its log hook also uses m_log and
        // m_logLock, which are declared after it and would be destroyed before it if this were
        // left to the members.
        m_writer.reset();
        m_db.reset();
        g_nDBTransferWait = m_savedWait;
        Profile::SetPath(QString());
    }

    // Opens a connection of its own for each count and gives -1 on failure, so that an unreadable
    // buffer cannot pass for an empty one.
    int BufferRows(const QString& table)
    {
        DbConnection db;
        QSqlQuery rows;
        if (!db.Open(m_buffer) || !db.Select("SELECT count(*) FROM " + table, {}, rows) ||
            !rows.next())
            return -1;
        return rows.value(0).toInt();
    }

    QStringList Log()
    {
        // The list is copied under the lock because the hook may add a line from another thread
        // meanwhile.
        QMutexLocker lock(&m_logLock);
        return m_log;
    }

    std::unique_ptr<ReportingDatabase> m_db;
    std::unique_ptr<CDB_Virtual> m_writer;
    QString m_buffer;
    // After a skip this starting value is what TearDown writes to the global wait.
    int m_savedWait = 10;
    QMutex m_logLock;
    QStringList m_log;
};

} // namespace

TEST_P(RefusedRowTest, RowTheTargetRefusesForGoodIsSetAsideAndTheRowsBehindItArrive)
{
    const WriterCase& c = GetParam();
    MessageBoxRecorder boxes;
    m_writer = c.make(m_db->ConnectionText());
    // Table and file are set by hand to the ones BufferRows counts, so the test sees the rows this
    // writer buffers.
    m_writer->m_pBuffer->m_strTable = c.table;
    m_writer->Open(m_db->ConnectionText(), false);
    ASSERT_TRUE(m_writer->m_pBuffer->Open(m_buffer));
    // Set before the worker starts, so that none of its lines is missed.
    m_writer->SetLogHook([this](const QString& line) {
        QMutexLocker lock(&m_logLock);
        m_log << line;
    });
    C_ZelComm2Thread* worker = m_writer->StartWorker(c.name);
    // The worker must have come online by itself first, or its own change of state could follow
    // the Offline set below and undo it.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online; },
        30000));

    // Buffered while the target was away: the refused row first, good rows behind it.
    worker->AccessState(C_ZelComm2Thread::Offline);
    QStringList cards = {ReportingDatabase::kRefusedCard, Numbered(1).m_strCard,
                         Numbered(2).m_strCard};
    // Numbered(0) lends its other fields to the refused card; the two behind it keep their own
    // cards.
    for (int n = 0; n < cards.size(); ++n) {
        C_Registration reg = Numbered(n);
        reg.m_strCard = cards[n];
        ASSERT_TRUE(m_writer->Write(reg));
    }
    // Takes the brackets off for the plain SQL count: [Regs_MDB] becomes Regs_MDB.
    const QString table = QString(c.table).mid(1).chopped(1);
    // All three in the buffer proves that none went straight to the target.
    ASSERT_EQ(BufferRows(table), 3);

    // Woken as the view's timer does: three failed passes, then the row goes aside.
    cards.removeFirst();
    EXPECT_TRUE(TestEnvironment::WaitFor(
        [&] {
            // Each poll wakes the worker again, since one pass is not enough. The lists are
            // compared whole, so a good row that came twice or out of order would fail too.
            worker->Wake();
            return c.cards(*m_db) == cards && BufferRows(table) == 0;
        },
        30000))
        << c.cards(*m_db).join(' ').toStdString() << ", buffered " << BufferRows(table);
    EXPECT_EQ(BufferRows(CDB_Buffer::kAsideTable), 1);
    const QStringList lines = Log().filter("Regs_Aside");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(ReportingDatabase::kRefusedCard)) << lines[0].toStdString();
    // Waited for and not read at once, because the box may come after the log line.
    EXPECT_TRUE(
        TestEnvironment::WaitFor([&] { return !boxes.Texts().filter("Regs_Aside").isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, RefusedRowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriterCase>& testInfo) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "reporting 5.x" becomes reporting_5_x.
                             QString name = QString::fromLatin1(testInfo.param.name);
                             name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
                             return name.toStdString();
                         });
