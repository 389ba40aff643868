/*
 * Runs a registration writer against two SQLite files, a target and a buffer, and checks in which
 * of them each row ends up. A target that is down is played by leaving its file uncreated. Writes
 * then land in Regs_MDB of the buffer, and a woken worker moves them to the target, deletes them
 * and goes back to state 0. The worker runs beside the test, so transfer results are polled for
 * with a time limit. The checks read both files through connections of their own, apart from the
 * writer's, and later tests break the path with refused rows, failing deletes, killed processes
 * and badly timed wakes.
 */
#include "core/targets/CDB_Virtual.h"
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "tests/core/PrintQt.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Keeps the order and any doubles of the rows, so one comparison with NumberedCards shows a lost,
// doubled or misplaced row.
QStringList Cards(const QList<SqliteTestTarget::Row>& rows)
{
    QStringList cards;
    for (const auto& r : rows)
        cards << r.card;
    return cards;
}

// Both ends are included: 1 to 3 gives three cards. A from above to gives an empty list.
QStringList NumberedCards(int from, int to)
{
    QStringList cards;
    for (int n = from; n <= to; ++n)
        cards << Numbered(n).m_strCard;
    return cards;
}

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = TestEnvironment::NewFolder("writer");
        m_bufferFile = folder + "/Buffer2012.db";
        m_targetFile = folder + "/target.db";
        // The wait is a global shared by the whole test program, so it is saved here and put back
        // in TearDown. Zero keeps the transfers of most tests from pausing; a test that needs the
        // pause sets its own value before it starts the writer.
        m_savedWait = g_nDBTransferWait;
        g_nDBTransferWait = 0;
    }

    void TearDown() override
    {
        // First: a test's hook uses its locals, gone by now, and the worker may write until the
        // writer has stopped it.
        SqliteTestTarget::SetBeforeWrite({});
        m_writer.reset();
        // Restored after the writer is gone, so a running worker does not see the value change.
        g_nDBTransferWait = m_savedWait;
    }

    QString BufferText() const { return "Provider=SQLite;Data Source=" + m_bufferFile; }

    // The writer as the document builds it: open, buffer open, worker started.
    SqliteTestTarget& StartWriter()
    {
        // The assignment builds the new writer before it destroys an old one. A test that starts a
        // second writer on the same files resets the first beforehand, so that two workers do not
        // share a buffer.
        m_writer = std::make_unique<SqliteTestTarget>();
        m_writer->m_pBuffer->m_strTable = "[Regs_MDB]";
        // The result is left unchecked because many tests start with no target file at all.
        m_writer->Open(SqliteTestTarget::ConnectionFor(m_targetFile), false);
        // EXPECT, since the ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(m_writer->m_pBuffer->Open(BufferText()));
        // Set before the worker starts, so that lines of its very first pass are caught as well.
        // The lock is needed because lines may come from the worker's thread while the test reads
        // the log.
        m_writer->SetLogHook([this](const QString& line) {
            QMutexLocker lock(&m_logLock);
            m_log << line;
        });
        m_writer->StartWorker("Test");
        return *m_writer;
    }

    C_ZelComm2Thread& Worker() { return *m_writer->m_pThread; }
    // Asking with ReadOnly leaves the state as it is. The tests read 0 as online, where writes go
    // to the target, and 1 as offline, where they go to the buffer.
    int State() { return Worker().AccessState(C_ZelComm2Thread::ReadOnly); }

    // Returns a copy made under the lock, so a test can filter it while the worker goes on
    // logging.
    QStringList Log()
    {
        QMutexLocker lock(&m_logLock);
        return m_log;
    }

    // Gives -1 when the buffer cannot be opened or counted, so a failure is not mistaken for an
    // empty table. WaitDrained then simply polls again. The table name goes into the statement as
    // it stands.
    int BufferRows(const QString& table = "Regs_MDB")
    {
        DbConnection db;
        // Declared after the connection and so destroyed before it, as a Qt query should be.
        QSqlQuery rows;
        if (!db.Open(BufferText()) || !db.Select("SELECT count(*) FROM " + table, {}, rows) ||
            !rows.next())
            return -1;
        return rows.value(0).toInt();
    }

    // Changes the buffer without the writer's knowledge: the worker's state stays as it was, and
    // no wake is sent.
    bool BufferExec(const QString& statement)
    {
        DbConnection db;
        return db.Open(BufferText()) && db.Exec(statement);
    }

    QList<SqliteTestTarget::Row> Target() { return SqliteTestTarget::ReadAll(m_targetFile); }

    // Until the worker has emptied the buffer and is online.
    bool WaitDrained(int rows, int ms = 10000)
    {
        // All three conditions are needed. A row is in both files between the target's write and
        // the delete, and the state returns to 0 after the buffer was found empty. More rows than
        // asked for also pass, so callers compare the cards afterwards to find doubles.
        return TestEnvironment::WaitFor(
            [&] { return Target().size() >= rows && BufferRows() == 0 && State() == 0; }, ms);
    }

    QString m_bufferFile;
    QString m_targetFile;
    // Declared before the log and its lock, and so destroyed after them by default. The log hook
    // uses both, which is why TearDown resets the writer while they still exist.
    std::unique_ptr<SqliteTestTarget> m_writer;
    QMutex m_logLock;
    QStringList m_log;
    int m_savedWait = 10;
};

// A buffer that runs a test's step just before its insert, where a slow insert would wait.
class HeldBuffer : public CDB_Buffer
{
public:
    bool WriteReg(C_Registration& reg, bool showErrors) override
    {
        // Calling an empty std::function throws, so a buffer without a step goes straight to the
        // insert. The step runs on the thread that called WriteReg.
        if (m_beforeInsert)
            m_beforeInsert();
        return CDB_Buffer::WriteReg(reg, showErrors);
    }
    std::function<void()> m_beforeInsert;
};

} // namespace

TEST_F(WriterTest, DownTargetBuffersAndWorkerMovesTheRowsInOrderOnceReachable)
{
    MessageBoxRecorder boxes;
    SqliteTestTarget& writer = StartWriter();
    for (int n = 1; n <= 20; ++n) {
        // The action codes run 1, 2, 3, 0 and round again, so that all four action texts are
        // covered.
        C_Registration reg = Numbered(n, n % 4);
        ASSERT_TRUE(writer.Write(reg));
    }
    EXPECT_EQ(BufferRows(), 20);
    EXPECT_EQ(State(), 1);

    // The next wake-up after the target came back (the view's timer) moves them across.
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    Worker().Wake();
    ASSERT_TRUE(WaitDrained(20));
    const auto rows = Target();
    EXPECT_EQ(Cards(rows), NumberedCards(1, 20));
    // Row i holds registration i + 1. For i = 4 that is number 5, whose action is 5 % 4 = 1 and
    // whose text is therefore T2.
    for (int i = 0; i < rows.size(); ++i) {
        const C_Registration expected = Numbered(i + 1, (i + 1) % 4);
        EXPECT_EQ(rows[i].second, expected.m_nSecond);
        EXPECT_EQ(rows[i].year, 2026);
        EXPECT_EQ(rows[i].action, (i + 1) % 4);
        EXPECT_EQ(rows[i].actionTran, QStringList({"T1", "T2", "T3", "T4"})[(i + 1) % 4]);
    }
    EXPECT_EQ(Worker().TwinDescription(), m_targetFile);

    // Online now: straight to the target, with the action text set from the code.
    C_Registration direct = Numbered(21, 2);
    // With the text emptied, the T3 checked below can only have been filled in by Write, from code
    // 2.
    direct.m_strActionTran.clear();
    ASSERT_TRUE(writer.Write(direct));
    EXPECT_EQ(direct.m_strActionTran, "T3");
    EXPECT_EQ(BufferRows(), 0);
    EXPECT_EQ(Target().size(), 21);
    EXPECT_TRUE(boxes.Texts().isEmpty());
}

TEST_F(WriterTest, FailedWriteSendsTheFollowingOnesToTheBufferUntilTheWorkerMovedThem)
{
    MessageBoxRecorder boxes;
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    std::atomic<int> attempts{0};
    // Counts every try at the target, including those the target then refuses, which leave no row
    // to count.
    SqliteTestTarget::SetBeforeWrite([&](const C_Registration&) { ++attempts; });
    SqliteTestTarget& writer = StartWriter();
    // Without this wait the first write could find the worker still offline and go to the buffer
    // without trying the target.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return State() == 0; }));

    C_Registration refused = Numbered(1);
    refused.m_strCard = "REFUSED";
    // Write succeeds although the target refuses the row, because the buffer took it instead.
    ASSERT_TRUE(writer.Write(refused));
    EXPECT_EQ(State(), 1);
    C_Registration good = Numbered(2);
    ASSERT_TRUE(writer.Write(good));
    EXPECT_EQ(BufferRows(), 2);
    EXPECT_EQ(attempts, 1); // the second one did not try the target

    // Each pass stops at the refused row: the one behind it waits.
    const int before = attempts;
    Worker().Wake();
    // One attempt was made by the direct write, so the pass must bring the count to exactly 2. A
    // pass that went on to the row behind would make it 3.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return attempts == before + 1 && State() == 1; }));
    EXPECT_EQ(BufferRows(), 2);
    EXPECT_TRUE(Target().isEmpty());
}

TEST_F(WriterTest, RowThatKeepsFailingIsSetAsideWholeAndTheRowsBehindItMoveOn)
{
    // The day is put in without quotes, so that a case can pass either a number or the text 'x',
    // which SQLite stores even where a number is expected.
    const QString insert =
        "INSERT INTO Regs_MDB (iButton, dateDay, dateMonth, dateYear, timeHour, timeMin, timeSec, "
        "ComPortNum, termNo, action, actionTran) VALUES ('%1', %2, 1, 26, 0, 0, 0, 0, 1, 0, '')";
    struct Case
    {
        const char* bad;
        bool refused; // by the target; otherwise the row cannot be read
        const char* why;
        const char* day; // as the set-aside row keeps it
    } cases[] = {
        {"REFUSED", true, "CHECK constraint failed", "2"},
        {"UNREADABLE", false, "it cannot be read", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        MessageBoxRecorder boxes;
        // The writer must let go of the files before they are removed. SQLite's -wal and -shm
        // companions go too, since leftovers of the first case must not be taken for part of the
        // second case's new databases. A file that does not exist is no error here.
        m_writer.reset();
        m_log.clear();
        for (const QString& file : {m_bufferFile, m_targetFile})
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(file + suffix);
        ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
        SqliteTestTarget& writer = StartWriter();
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return State() == 0; }));
        // Goes into the table directly, because an online writer would send it to the target, and
        // a registration could not carry the day 'x'. It is inserted before the good row, so that
        // it stands in front of it.
        ASSERT_TRUE(BufferExec(insert.arg(c.bad, c.refused ? "2" : "'x'")));
        // Sends the next write to the buffer behind the bad row; online, it would go straight to
        // the target and prove nothing about the queue.
        Worker().AccessState(C_ZelComm2Thread::Offline);
        C_Registration behind = Numbered(3);
        ASSERT_TRUE(writer.Write(behind));

        // Woken as the view's timer does: three failed passes, then the row goes aside.
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] {
                Worker().Wake();
                return Target().size() == 1 && BufferRows() == 0;
            },
            10000));
        EXPECT_EQ(Cards(Target()), QStringList({behind.m_strCard}));
        const QStringList lines = Log().filter("Regs_Aside");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(c.bad) && lines[0].contains(c.why) &&
                    lines[0].contains("failed 3 passes"))
            << lines[0].toStdString();
        TestEnvironment::WaitFor([&] { return false; }, 200); // posted boxes arrive
        // The box carries the very text of the log line, and there is one of each although the row
        // failed several passes.
        EXPECT_EQ(boxes.Texts().filter("Regs_Aside"), QStringList({lines[0]}));

        DbConnection db;
        QSqlQuery rows;
        ASSERT_TRUE(db.Open(BufferText()));
        ASSERT_TRUE(
            db.Select("SELECT tableName, iButton, dateDay, reason FROM Regs_Aside", {}, rows));
        ASSERT_TRUE(rows.next());
        // The table name is kept as it was given to the buffer, brackets included, and so must be
        // looked up in that form.
        EXPECT_EQ(rows.value(0).toString(), "[Regs_MDB]");
        EXPECT_EQ(rows.value(1).toString(), c.bad);
        // An 'x' that comes back unchanged shows that the row was copied as stored and not by way
        // of a registration.
        EXPECT_EQ(rows.value(2).toString(), c.day);
        EXPECT_FALSE(rows.next());
    }
}

// Setting rows aside is meant for a bad row among good ones. When the target takes nothing, the
// fault is not the row's, and all rows must stay queued.
TEST_F(WriterTest, TargetThatRefusesEveryRowHasNothingSetAside)
{
    MessageBoxRecorder boxes;
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    SqliteTestTarget& writer = StartWriter();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return State() == 0; }));
    // A target that refuses whatever it gets (a wrong template, a table gone).
    {
        DbConnection target;
        ASSERT_TRUE(target.Open(SqliteTestTarget::ConnectionFor(m_targetFile)));
        ASSERT_TRUE(target.Exec("CREATE TRIGGER refuse BEFORE INSERT ON regs "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    std::atomic<int> attempts{0};
    SqliteTestTarget::SetBeforeWrite([&](const C_Registration&) { ++attempts; });
    for (int n = 1; n <= 3; ++n) {
        C_Registration reg = Numbered(n);
        ASSERT_TRUE(writer.Write(reg));
    }
    // The first direct write makes one attempt, which leaves at least eleven to the worker. Even
    // if a pass tried all three rows once, that takes four passes, one more than the three after
    // which a bad row is set aside.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        Worker().Wake();
        return attempts >= 12;
    }));
    EXPECT_EQ(BufferRows(), 3);
    // Zero and not -1, so this also shows that the table exists and could be read.
    EXPECT_EQ(BufferRows(CDB_Buffer::kAsideTable), 0);
    EXPECT_TRUE(Log().filter("Regs_Aside").isEmpty());
}

TEST_F(WriterTest, EachBufferedRowIsReadIntoARecordOfItsOwn)
{
    SqliteTestTarget& writer = StartWriter();
    // The first row brings its own text and arrives with action -2 in place of its 3. The plain
    // row behind it must get T2 from its code 1; a record reused between reads could pass on the
    // ZZ or the given flag.
    C_Registration given = Numbered(1, 3);
    given.m_bTranGiven = true;
    given.m_strActionTran = "ZZ";
    ASSERT_TRUE(writer.Write(given));
    C_Registration plain = Numbered(2, 1);
    ASSERT_TRUE(writer.Write(plain));

    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    Worker().Wake();
    ASSERT_TRUE(WaitDrained(2));
    const auto rows = Target();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].action, -2);
    EXPECT_EQ(rows[0].actionTran, "ZZ");
    EXPECT_EQ(rows[1].action, 1);
    EXPECT_EQ(rows[1].actionTran, "T2");
}

TEST_F(WriterTest, RowWithoutAValidDateIsDroppedWithALogLine)
{
    // The hour the local clock skips on 29 March 2026 is a valid date-time all the same.
    const ScopedTimeZone zone("Europe/Belgrade");
    SqliteTestTarget& writer = StartWriter();
    C_Registration invalid = Numbered(1);
    invalid.m_nDay = 31;
    invalid.m_nMonth = 2;
    ASSERT_TRUE(writer.Write(invalid));
    C_Registration valid = Numbered(2);
    ASSERT_TRUE(writer.Write(valid));
    C_Registration skipped = Numbered(3);
    skipped.m_nDay = 29;
    skipped.m_nMonth = 3;
    skipped.m_nHour = 2;
    skipped.m_nMinute = 30;
    ASSERT_TRUE(writer.Write(skipped));

    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    Worker().Wake();
    // Three rows were accepted but two are expected, as the invalid one must leave the buffer
    // without reaching the target.
    ASSERT_TRUE(WaitDrained(2));
    EXPECT_EQ(Cards(Target()), QStringList({valid.m_strCard, skipped.m_strCard}));
    const QStringList dropped = Log().filter("dropped");
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped.first().contains(invalid.m_strCard));
    EXPECT_TRUE(dropped.first().contains("31.02.2026"));
}

TEST_F(WriterTest, RowsWrittenButNotDeletedAreNotWrittenAgain)
{
    SqliteTestTarget& writer = StartWriter();
    for (int n = 1; n <= 3; ++n) {
        C_Registration reg = Numbered(n);
        ASSERT_TRUE(writer.Write(reg));
    }
    // Makes the delete fail after the target's write has succeeded. It is in place before the
    // target file exists, so no row can be moved and deleted first.
    ASSERT_TRUE(BufferExec("CREATE TRIGGER keep BEFORE DELETE ON Regs_MDB "
                           "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    // The transfer stops at the first row it cannot delete, and tries that delete again.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        Worker().Wake();
        return Target().size() == 1 && State() == 1;
    }));
    // The condition never holds, so this wakes the worker over and over for the full 300 ms. The
    // target must still have one row afterwards: the passes repeat the delete, not the write.
    TestEnvironment::WaitFor(
        [&] {
            Worker().Wake();
            return false;
        },
        300);
    EXPECT_EQ(Target().size(), 1);
    EXPECT_EQ(BufferRows(), 3);

    ASSERT_TRUE(BufferExec("DROP TRIGGER keep"));
    Worker().Wake();
    ASSERT_TRUE(WaitDrained(3));
    EXPECT_EQ(Cards(Target()), NumberedCards(1, 3));
    // The same worker still knows that it wrote the row, so it finishes the delete without
    // announcing a second write. The mark in the sending table must be gone as well.
    EXPECT_TRUE(Log().filter("written again").isEmpty());
    EXPECT_EQ(BufferRows(CDB_Buffer::kSendingTable), 0);
}

// A mark in Regs_Sending outlives the worker that set it. A new worker cannot tell whether the
// marked row reached the target, so it writes the row and says so in the log: a possible double is
// accepted, a loss is not.
TEST_F(WriterTest, RowMarkedByAnInterruptedTransferIsWrittenWithALogLine)
{
    {
        SqliteTestTarget& writer = StartWriter();
        for (int n = 1; n <= 2; ++n) {
            C_Registration reg = Numbered(n);
            ASSERT_TRUE(writer.Write(reg));
        }
        // Stops the worker, so that the mark is found by a new one with no memory of the rows.
        m_writer.reset();
    }
    // What a transfer that stopped between the target's write and the delete leaves behind.
    ASSERT_TRUE(BufferExec("INSERT INTO Regs_Sending (tableName, rowNo) "
                           "SELECT '[Regs_MDB]', min(rowid) FROM Regs_MDB"));
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    StartWriter();
    ASSERT_TRUE(WaitDrained(2));
    EXPECT_EQ(Cards(Target()), NumberedCards(1, 2));
    const QStringList again = Log().filter("written again");
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.first().contains(Numbered(1).m_strCard));
}

TEST_F(WriterTest, UnreadableRowShowsOneBoxFromTheWorkerUntilItIsSetAside)
{
    MessageBoxRecorder boxes;
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    StartWriter();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return State() == 0; }));
    ASSERT_TRUE(BufferExec(
        "INSERT INTO Regs_MDB (iButton, dateDay, dateMonth, dateYear, timeHour, timeMin, timeSec, "
        "ComPortNum, termNo, action, actionTran) VALUES ('X', 300, 1, 13, 0, 0, 0, 0, 1, 0, '')"));
    // The row was inserted around the writer, so the state is still 0. This sets what a buffered
    // write would have left behind.
    Worker().AccessState(C_ZelComm2Thread::Offline);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        Worker().Wake();
        return BufferRows() == 0;
    }));
    TestEnvironment::WaitFor([&] { return false; }, 200); // posted boxes arrive
    const QStringList texts = boxes.Texts();
    // One box for the first failed read and one for setting the row aside. The failed passes in
    // between must stay silent, or an unattended program would collect a box for each.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains("Class : CDB_Buffer\nFunction : ReadReg\n"));
    EXPECT_TRUE(texts[1].contains("Regs_Aside"));
    EXPECT_EQ(BufferRows(CDB_Buffer::kAsideTable), 1);
}

TEST_F(WriterTest, BoxOfAFailedWriteComesAfterTheWriterLockIsReleased)
{
    SqliteTestTarget& writer = StartWriter();
    // The box's own event loop may run the next registration through the same writer.
    bool nestedWritten = false;
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        if (!nestedWritten) {
            C_Registration next = Numbered(2);
            // Calls Write from inside the box of the first Write, on the same thread. With the
            // writer's lock still held, this call would meet a lock its own thread owns.
            nestedWritten = writer.Write(next);
        }
        return r.DefaultResult();
    });
    C_Registration tooLong = Numbered(1);
    tooLong.m_strCard = QString(21, 'X');
    // EXPECT lets the test go on after a failure, so that the handler, which refers to locals, is
    // taken out in either case.
    EXPECT_FALSE(writer.Write(tooLong)); // even the buffer refused it: the caller's PANIC
    MessageBox::SetHandler({});
    EXPECT_TRUE(nestedWritten);
    // The one row is that of the nested write; the card of 21 characters was refused.
    EXPECT_EQ(BufferRows(), 1);
}

// The buffer's share of a block is one transaction: a row it refuses leaves nothing of the
// block there, and each registration is then inserted on its own, the refused one alone lost.
TEST_F(WriterTest, BlockTheBufferRefusesMidwayLeavesEveryOtherRowThereOnce)
{
    MessageBoxRecorder boxes;
    SqliteTestTarget writer; // no worker: offline, the block goes to the buffer
    writer.m_pBuffer->m_strTable = "[Regs_MDB]";
    ASSERT_TRUE(writer.m_pBuffer->Open(BufferText()));
    std::vector<C_Registration> regs;
    for (int n = 1; n <= 5; ++n)
        regs.push_back(Numbered(n));
    // The third of five, so that two rows are already inserted when the block fails. Were they not
    // rolled back, the single inserts that follow would put them there twice.
    regs[2].m_strCard = QString(21, 'X');
    std::vector<C_Registration*> block;
    // The pointers are taken once the vector is complete, since a further push_back could move its
    // elements.
    for (C_Registration& reg : regs)
        block.push_back(&reg);

    EXPECT_EQ(writer.WriteBlock(block), std::vector<bool>({true, true, false, true, true}));
    DbConnection db;
    QSqlQuery rows;
    ASSERT_TRUE(db.Open(BufferText()));
    ASSERT_TRUE(db.Select("SELECT iButton FROM Regs_MDB ORDER BY rowid", {}, rows));
    QStringList buffered;
    while (rows.next())
        buffered << rows.value(0).toString();
    EXPECT_EQ(buffered, QStringList({Numbered(1).m_strCard, Numbered(2).m_strCard,
                                     Numbered(4).m_strCard, Numbered(5).m_strCard}));
    // The bad row is refused twice, in the block and on its own, but the user sees one box.
    EXPECT_EQ(boxes.Texts().size(), 1);
}

TEST_F(WriterTest, DeletingTheWriterDuringTheTransferWaitReturnsAtOnce)
{
    // Set before the worker starts, and not zero, so that there is a wait to interrupt.
    g_nDBTransferWait = 60;
    SqliteTestTarget& writer = StartWriter();
    C_Registration first = Numbered(1);
    ASSERT_TRUE(writer.Write(first));
    // A row that comes in during the first pass makes the second pass find it and wait.
    std::atomic<bool> added{false};
    SqliteTestTarget::SetBeforeWrite([&](const C_Registration&) {
        // The exchange lets the insert happen once. Without it, the write of the late row would
        // add another row, and so on without end.
        if (!added.exchange(true)) {
            // The hook runs on the worker's thread, and a Qt database connection may be used only
            // in the thread that made it.
            DbConnection db;
            C_Registration late = Numbered(2);
            db.Open(BufferText());
            db.Exec("INSERT INTO Regs_MDB (iButton, dateDay, dateMonth, dateYear, timeHour, "
                    "timeMin, timeSec, ComPortNum, termNo, action, actionTran) "
                    "VALUES (?, 2, 2, 26, 0, 0, 0, 0, 1, 1, '')",
                    {late.m_strCard});
        }
    });
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    Worker().Wake();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Target().size() == 2; }));
    QElapsedTimer timer;
    timer.start();
    // The destructor has to wake the worker out of its wait and then join it; the time measured
    // covers both.
    m_writer.reset();
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(WriterTest, KilledWriterLosesNothingThatWriteAccepted)
{
    QProcess child;
    child.start(TestEnvironment::BinDir() + "/tallyx_writer_child",
                {"buffer", m_bufferFile, m_targetFile, "100000"});
    ASSERT_TRUE(child.waitForStarted());
    int accepted = 0;
    QByteArray pending;
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            child.waitForReadyRead(10);
            pending += child.readAllStandardOutput();
            // The child ends a line for each accepted registration, so counting line ends leaves
            // out a line that is still incomplete.
            accepted = pending.count('\n');
            return accepted >= 200;
        },
        60000));
    child.kill(); // SIGKILL, between or inside writes
    child.waitForFinished();
    // Lines may still be in the pipe when the child dies. They must be counted too: with 200
    // counted in the loop and 30 left over, comparing 231 buffered rows with 200 would fail
    // wrongly.
    pending += child.readAllStandardOutput();
    accepted = pending.count('\n');

    // Every accepted registration is there, in order, once; at most the one in flight beyond.
    const int buffered = BufferRows();
    ASSERT_GE(buffered, accepted);
    // A row is in the buffer before its line is printed, so a kill between the two leaves one row
    // more than was reported.
    ASSERT_LE(buffered, accepted + 1);

    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    StartWriter();
    ASSERT_TRUE(WaitDrained(buffered, 60000));
    EXPECT_EQ(Cards(Target()), NumberedCards(1, buffered));
}

TEST_F(WriterTest, WorkerKilledInATransferDoublesAtMostTheRowInFlightAndSaysSo)
{
    const int total = 400;
    constexpr int kKills = 3;
    {
        SqliteTestTarget& writer = StartWriter();
        for (int n = 1; n <= total; ++n) {
            C_Registration reg = Numbered(n);
            ASSERT_TRUE(writer.Write(reg));
        }
        m_writer.reset();
    }
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    // The log lines of every run: the child's (on its output) and the last one's.
    QStringList logged;
    int kills = 0;
    for (int k = 0; k < kKills; ++k) {
        const int before = Target().size();
        QProcess child;
        child.start(TestEnvironment::BinDir() + "/tallyx_writer_child",
                    {"transfer", m_bufferFile, m_targetFile});
        ASSERT_TRUE(child.waitForStarted());
        // Each kill waits for 40 more rows, which puts it in the middle of a transfer. Three kills
        // need about 120 of the 400 rows, leaving plenty for the last run.
        ASSERT_TRUE(
            TestEnvironment::WaitFor([&] { return Target().size() >= before + 40; }, 60000));
        child.kill();
        child.waitForFinished();
        ++kills;
        logged += QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    }
    ASSERT_LT(Target().size(), total + kills) << "the transfer ended before the last kill";

    StartWriter();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return BufferRows() == 0 && State() == 0; }, 60000));
    logged += Log();
    const QStringList again = logged.filter("written again");
    // Rows are sent one at a time, so a kill leaves at most one marked row for the next worker to
    // announce.
    EXPECT_LE(again.size(), kills) << again.join('\n').toStdString();

    const QStringList cards = Cards(Target());
    QStringList firstSeen, doubled;
    // The first sight of a card goes to one list and repeats to the other: 1, 2, 2, 3 gives 1, 2,
    // 3 and a doubled 2. The first list must then be 1 to 400 in order, which proves that nothing
    // was lost.
    for (const QString& card : cards)
        (firstSeen.contains(card) ? doubled : firstSeen) << card;
    EXPECT_EQ(firstSeen, NumberedCards(1, total));
    EXPECT_LE(doubled.size(), kills) << doubled.join(' ').toStdString();
    // Each double must have been announced. The reverse is not asked for, since a marked row may
    // have been killed before it reached the target.
    for (const QString& card : doubled)
        EXPECT_EQ(again.filter(card).size(), 1) << "unannounced double " << card.toStdString();
}

TEST_F(WriterTest, RowBufferedWhileTheWorkerFoundTheBufferEmptyIsMovedAtTheNextWake)
{
    ASSERT_TRUE(SqliteTestTarget::CreateFile(m_targetFile));
    m_writer = std::make_unique<SqliteTestTarget>();
    auto buffer = std::make_unique<HeldBuffer>();
    // The reference stays good after the move, because the writer now owns the same object.
    HeldBuffer& held = *buffer;
    m_writer->m_pBuffer = std::move(buffer);
    m_writer->m_pBuffer->m_strTable = "[Regs_MDB]";
    m_writer->Open(SqliteTestTarget::ConnectionFor(m_targetFile), false);
    ASSERT_TRUE(m_writer->m_pBuffer->Open(BufferText()));
    C_ZelComm2Thread* worker = m_writer->StartWorker("Test");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return State() == 0; }));
    // The target was away a moment ago and is back; the worker was not woken since.
    worker->AccessState(C_ZelComm2Thread::Offline);

    // A whole pass of the worker between the writer's state change and its insert.
    held.m_beforeInsert = [&] {
        std::atomic<bool> passed{false};
        worker->Wake();
        // Queued behind the wake on the worker's event loop, so it runs once the pass is over. The
        // wait below also keeps the local flag alive until it has been set.
        QMetaObject::invokeMethod(
            worker, [&] { passed = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return passed.load(); }));
        EXPECT_EQ(State(), 0) << "the worker found the buffer empty";
    };
    C_Registration reg = Numbered(1);
    ASSERT_TRUE(m_writer->Write(reg));
    held.m_beforeInsert = {};
    EXPECT_EQ(BufferRows(), 1);
    // The pass inside the hook had put the state to 0, so Write must set it to 1 again after its
    // insert. Otherwise the row would lie in the buffer with the worker taken for online.
    EXPECT_EQ(State(), 1) << "so that the view's timer wakes the worker for the row";

    worker->Wake();
    EXPECT_TRUE(WaitDrained(1));
    EXPECT_EQ(Cards(Target()), NumberedCards(1, 1));
}

// A target that is away and takes its time to say so, as one behind a login time-out does.
class SlowAbsentTarget : public CDB_Virtual
{
public:
    explicit SlowAbsentTarget(std::atomic<int>& opens) : m_opens(opens) {}
    bool Open(const QString&, bool) override { return false; }
    bool OpenDatabase(bool) override
    {
        ++m_opens;
        // Long enough for the test's wakes to arrive while the first pass is still running.
        QThread::msleep(50);
        return false;
    }
    C_ZelComm2Thread* StartWorker(const QString&) override { return nullptr; }

private:
    std::atomic<int>& m_opens;
};

TEST_F(WriterTest, WakesWhileAPassRunsDoNotPileUp)
{
    std::atomic<int> opens = 0;
    // Declared after the counter and so destroyed before it, as the target inside the worker holds
    // a reference to it.
    C_ZelComm2Thread worker(std::make_unique<SlowAbsentTarget>(opens), "Slow", QString(),
                            "[Regs_MDB]", BufferText());
    worker.Start();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return opens > 0; }));
    for (int i = 0; i < 50; ++i)
        worker.Wake();
    // Fifty queued passes of 50 ms would take 2500 ms, so about twenty would show within this
    // second.
    TestEnvironment::WaitFor([] { return false; }, 1000);
    // The pass under way, and one more for all the wakes that came meanwhile.
    EXPECT_LE(opens, 3);
    // At least one pass must follow the first, or the wakes would have been lost. The upper limit
    // of 3 leaves room for a first pass that ends while the loop is still waking.
    EXPECT_GE(opens, 2);
}
