/*
 * Tests of a journal that keeps registrations in a table of the buffer's SQLite file until they
 * are released. Hold stores a group and returns its row ids, or nothing on failure; Pending reads
 * back what is left, and Release takes rows out by id. HoldLater queues the same work and returns
 * a ticket whose Wait gives the ids. The tests reopen the file with a second journal, hold from
 * several threads, queue behind a blocked callback, and damage the file or drop the table.
 */
#include "core/targets/RegJournal.h"
#include "core/targets/CDB_Buffer.h"
#include "platform/DbConnection.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace {

// The minute is padded, so 1 gives "08:01"; callers keep it below 60. The last argument is the COM
// port the first test reads back.
C_Registration Reg(const QString& card, int minute)
{
    C_Registration reg;
    reg.SetFromText(card, "23.04.13", QString::asprintf("08:%02d", minute), "2", "1", 3);
    return reg;
}

class JournalTest : public ::testing::Test
{
protected:
    // Only picks a path in a new folder; no file exists until a buffer, a connection or a journal
    // makes one.
    void SetUp() override
    {
        m_file = TestEnvironment::NewFolder("journal") + "/Buffer2012.db";
        m_connection = "Provider=SQLite;Data Source=" + m_file;
    }

    // A buffer database as the writers make it.
    void CreateBuffer()
    {
        // The buffer object ends with this function, before the test's journal opens the file.
        CDB_Buffer buffer;
        ASSERT_TRUE(buffer.Open(m_connection));
    }

    QString m_file;
    QString m_connection;
};

} // namespace

TEST_F(JournalTest, HeldRegistrationsStayUntilReleasedAndComeBackWhole)
{
    CreateBuffer();
    C_Registration given = Reg("A1B2C3D4", 1);
    given.m_bTranGiven = true;
    given.m_strActionTran = "Lunch";
    C_Registration second = Reg("0000BEEF", 2);
    // With the second action in use, EffectiveAction must give 300 after the round trip, which
    // needs both the flag and the number stored.
    second.m_bUseAction2 = true;
    second.m_nAction2 = 300;
    std::vector<qint64> ids;
    {
        RegJournal journal;
        ASSERT_TRUE(journal.Open(m_connection)) << journal.Problem().toStdString();
        // The flag goes with the whole group and comes back as validate in each entry.
        const auto held = journal.Hold({given, second}, true);
        ASSERT_TRUE(held);
        ASSERT_EQ(held->size(), 2u);
        ids = *held;
        const auto pushed = journal.Hold({Reg("00000003", 3)});
        ASSERT_TRUE(pushed);
        // Only the third registration is released, and the journal then ends with the block, so
        // the next one can know the other two only from the file.
        journal.Release(pushed->front());
    }

    // Another journal on the same file, as after a crash: what was not released is there.
    RegJournal journal;
    ASSERT_TRUE(journal.Open(m_connection));
    const std::vector<RegJournal::Entry> left = journal.Pending();
    ASSERT_EQ(left.size(), 2u);
    // Pending gives the rows in the order they were held.
    EXPECT_EQ(left[0].id, ids[0]);
    EXPECT_EQ(left[1].id, ids[1]);
    EXPECT_TRUE(left[0].validate);
    const C_Registration& a = left[0].reg;
    EXPECT_EQ(a.m_strCard, "A1B2C3D4");
    EXPECT_EQ(a.m_strActionTran, "Lunch");
    EXPECT_TRUE(a.m_bTranGiven);
    EXPECT_EQ(a.m_nFullYear, 2013);
    EXPECT_EQ(a.m_nMinute, 1);
    EXPECT_EQ(a.m_nComPort, 3);
    EXPECT_EQ(a.m_nTermNo, given.m_nTermNo);
    EXPECT_EQ(a.m_nAction, given.m_nAction);
    EXPECT_EQ(a.m_nCardNumber, given.m_nCardNumber);
    EXPECT_TRUE(left[1].reg.m_bUseAction2);
    EXPECT_EQ(left[1].reg.EffectiveAction(), 300);

    // An id is never given twice, so a late release cannot take a newer row.
    journal.Release(ids);
    const auto next = journal.Hold({Reg("00000004", 4)});
    ASSERT_TRUE(next);
    // The table is empty by now, so ids taken from the highest row left would begin again. If the
    // first three were 1, 2 and 3, this one must be at least 4.
    EXPECT_GT(next->front(), ids[1] + 1);
    EXPECT_EQ(journal.Pending().size(), 1u);
}

TEST_F(JournalTest, HoldsFromManyThreadsAtOnceAllLand)
{
    CreateBuffer();
    RegJournal journal;
    ASSERT_TRUE(journal.Open(m_connection));
    // Each thread appends only to its own inner list, so the lists need no lock.
    std::vector<std::vector<qint64>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread 2 holds cards 200 to 224, so no card repeats. A failed hold adds no id and
            // shows later as a list shorter than 25.
            for (int i = 0; i < 25; ++i)
                if (auto held = journal.Hold({Reg(QString::number(t * 100 + i), i % 60)}))
                    ids[t].push_back(held->front());
        });
    for (std::thread& thread : threads)
        thread.join();
    // A set drops duplicates, so a size of 100 proves that no two threads were given the same id.
    std::set<qint64> all;
    for (const auto& list : ids) {
        EXPECT_EQ(list.size(), 25u);
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(journal.Pending().size(), 100u);
}

// Holds queued while the journal's thread is busy go in one transaction: each still gets the ids
// of its own registrations, and its callback the outcome.
TEST_F(JournalTest, HoldsQueuedMeanwhileGetTheirOwnRows)
{
    CreateBuffer();
    RegJournal journal;
    ASSERT_TRUE(journal.Open(m_connection));
    // The first hold's callback waits on this gate and keeps the journal's thread busy, so the
    // holds made in the loop below have to queue.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<int> answered = 0;
    const auto first = journal.HoldLater({Reg("00000001", 1)}, true, [&](bool held) {
        EXPECT_TRUE(held);
        ++answered;
        gate.wait();
    });
    std::vector<std::shared_ptr<const RegJournal::Ticket>> tickets;
    std::atomic<int> seen = 0;
    // The groups hold 1 to 5 registrations, 15 in all, and with the first hold that makes the 16
    // rows expected below. The different sizes would expose ids handed to the wrong ticket.
    for (int i = 0; i < 5; ++i) {
        std::vector<C_Registration> regs;
        for (int r = 0; r <= i; ++r)
            regs.push_back(Reg(QString::number(100 * (i + 1) + r), r));
        // The flag alternates between neighbouring holds, so one flag applied to the whole
        // transaction would be noticed.
        tickets.push_back(journal.HoldLater(regs, i % 2 == 0, [&](bool held) {
            EXPECT_TRUE(held);
            ++seen;
        }));
    }
    // Opened only after all five are queued; earlier, the journal could take them one at a time.
    go.set_value();
    ASSERT_TRUE(first->Wait());
    std::map<qint64, RegJournal::Entry> rows;
    for (RegJournal::Entry& entry : journal.Pending())
        rows.emplace(entry.id, std::move(entry));
    ASSERT_EQ(rows.size(), 16u);
    for (int i = 0; i < 5; ++i) {
        const auto ids = tickets[std::size_t(i)]->Wait();
        ASSERT_TRUE(ids);
        ASSERT_EQ(ids->size(), std::size_t(i + 1));
        for (int r = 0; r <= i; ++r) {
            // Looking the row up by the ticket's own id ties ticket, card and flag together: the
            // third group must find 300, 301 and 302. An id without a row makes at() throw.
            const RegJournal::Entry& entry = rows.at((*ids)[std::size_t(r)]);
            EXPECT_EQ(entry.reg.m_strCard, QString::number(100 * (i + 1) + r));
            EXPECT_EQ(entry.validate, i % 2 == 0);
        }
    }
    // The journal's next call runs after every callback of the holds before it.
    journal.Pending();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(seen, 5);
}

TEST_F(JournalTest, ADamagedFileHoldsNothingAndSaysWhatIsWrongUntilItIsMendedOrRemoved)
{
    struct Case
    {
        const char* name;
        // Puts something wrong at the path before the journal opens it; the "no file" case leaves
        // the new folder empty.
        std::function<void(const QString& file)> damage;
        const char* problem;
        // Holds at once: a missing file is made anew.
        bool made;
    };
    const Case cases[] = {
        {"junk bytes",
         [](const QString& file) {
             // 4096 equal bytes lack the header that a SQLite file begins with.
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray(4096, '\x5a'));
         },
         "not a database", false},
        {"a folder", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); }, "a folder",
         false},
        {"no file", [](const QString&) {}, "does not exist", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestEnvironment::NewFolder("damaged") + "/Buffer2012.db";
        c.damage(file);
        RegJournal journal;
        // Opening fails in all three cases, a missing file included; what differs is whether the
        // next Hold can make the file.
        EXPECT_FALSE(journal.Open("Provider=SQLite;Data Source=" + file));
        EXPECT_TRUE(journal.Problem().contains(file)) << journal.Problem().toStdString();
        EXPECT_TRUE(journal.Problem().contains(c.problem)) << journal.Problem().toStdString();
        EXPECT_EQ(bool(journal.Hold({Reg("1", 1)})), c.made);
        if (c.made)
            continue;
        // A second try fails as well while the damaged file is still in place.
        EXPECT_FALSE(journal.Hold({Reg("2", 1)}));
        // Removed while the program runs: the journal makes a new file by itself, after a while.
        QDir(file).removeRecursively();
        // One of the two removals fits each case: the folder went with the call above, the junk
        // file goes here.
        QFile::remove(file);
        EXPECT_TRUE(
            TestEnvironment::WaitFor([&] { return bool(journal.Hold({Reg("3", 1)})); }, 10000));
        // A hold that succeeds also clears the text of the earlier problem.
        EXPECT_TRUE(journal.Problem().isEmpty()) << journal.Problem().toStdString();
    }
}

TEST_F(JournalTest, ABufferWithoutItsTablesStillHoldsAndAJournalTableTakenAwayHoldsNone)
{
    // A file that is a database but lacks every table: the journal makes its own.
    {
        DbConnection db;
        // The file must be created explicitly here, and the block closes this connection before
        // the journal opens.
        ASSERT_TRUE(db.Open(m_connection, DbConnection::Create::Yes));
        ASSERT_TRUE(db.Exec("CREATE TABLE unrelated (x INTEGER)"));
    }
    RegJournal journal;
    ASSERT_TRUE(journal.Open(m_connection)) << journal.Problem().toStdString();
    ASSERT_TRUE(journal.Hold({Reg("1", 1)}));

    // The table taken away under it: nothing is held.
    {
        DbConnection db;
        ASSERT_TRUE(db.Open(m_connection));
        // Dropped through a second connection while the journal keeps its own open, so the loss
        // comes between two holds.
        ASSERT_TRUE(db.Exec(QStringLiteral("DROP TABLE %1").arg(RegJournal::kTable)));
    }
    // Two registrations in one group: the hold fails as a whole and gives no ids.
    EXPECT_FALSE(journal.Hold({Reg("2", 2), Reg("3", 3)}));
    EXPECT_TRUE(journal.Problem().contains(m_file));
    // Reading without the table gives an empty list.
    EXPECT_TRUE(journal.Pending().empty());
}
