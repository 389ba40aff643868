// A serial block is answered within the bound from its last byte whatever the buffer file does,
// never late, and a repeat of a block held already is stored once. With real parts: the terminal
// simulator on a pseudo-terminal as COM3, the program with its page and control, the journal on
// the buffer file, an SQLite desktop target, and a second connection that holds the buffer file.
#include "control/CRT74CommCtrl.h"
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/TerminalTestSupport.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using Outcome = TerminalSimulator::Outcome;

// The answer's bound as the terminal sees it: the line and a loaded machine add to it.
constexpr double kSeenBoundMs = CRT74CommCtrl::kAnswerBoundMs + 700;

QString LogText()
{
    return QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
}

// The program on its settings: one terminal on COM3, the desktop target.
class Program
{
public:
    Program()
    {
        EXPECT_TRUE(terminal.IsValid());
        EXPECT_TRUE(desktop.Create());
        TerminalTest::ConfigureGate(terminal, desktop, TestEnvironment::NewFolder("regs"));
        CPP_TermRT74::InstallPageBuilders();
        app.emplace(frame);
        started = app->InitInstance({"Tallyx"});
    }
    ~Program()
    {
        frame.OnAppExit();
        app->ExitInstance();
        app.reset();
        Clock::Reset();
    }

    // Holds the buffer file's write lock for `ms` (0: not at all).
    void HoldBufferFile(int ms)
    {
        if (ms <= 0)
            return;
        ASSERT_TRUE(m_other.Open(CDB_Buffer::ConnectionText()));
        ASSERT_TRUE(m_other.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        QTimer::singleShot(ms, [this] { m_other.Exec(QStringLiteral("ROLLBACK")); });
    }
    // Every attempt the terminal made has its answer (or gave up), the last one an ACK.
    bool AllAcknowledged(qsizetype blocks, int ms)
    {
        return TestEnvironment::WaitFor(
            [&] {
                const auto attempts = terminal.Attempts();
                return terminal.Idle() &&
                       std::count_if(attempts.begin(), attempts.end(), [](const auto& a) {
                           return a.outcome == Outcome::Ack;
                       }) >= blocks;
            },
            ms);
    }
    QList<double> AnswerTimes() const
    {
        QList<double> times;
        for (const TerminalSimulator::Attempt& a : terminal.Attempts())
            if (a.outcome != Outcome::NoAnswer)
                times << a.answerMs;
        std::sort(times.begin(), times.end());
        return times;
    }

    MessageBoxRecorder boxes;
    TerminalSimulator terminal;
    ReportingDatabase desktop{ReportingDatabase::Kind::Sqlite};
    C_MainFrame frame;
    std::optional<C_ZelComm2App> app;
    bool started = false;

private:
    DbConnection m_other;
};

double Percentile(const QList<double>& sorted, double p)
{
    return sorted.isEmpty() ? -1 : sorted.at(qsizetype(p * double(sorted.size() - 1)));
}

TerminalSimulator::Block Repeating(const QList<QByteArray>& records)
{
    // A terminal that sends again at once after a NAK, and after 2 s without an answer.
    TerminalSimulator::Block block;
    block.records = records;
    block.answerMs = 2000;
    block.retries = 200;
    return block;
}

class BufferFileHeldTest : public ::testing::TestWithParam<int>
{
};

// The buffer file is write-locked this long: every attempt is answered within the bound, NAK
// until the block is in the journal, then ACK once; no late ACKs follow, and each record is
// stored once.
TEST_P(BufferFileHeldTest, EveryAttemptIsAnsweredInTimeAndEachRecordStoredOnce)
{
    Program p;
    ASSERT_TRUE(p.started);
    const QList<QByteArray> records = ControlTest::Records(3);
    p.HoldBufferFile(GetParam());
    p.terminal.SendBlock(Repeating(records));
    ASSERT_TRUE(p.AllAcknowledged(1, GetParam() + 30000));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return p.desktop.Regs().size() >= 3; }, 20000));
    const QByteArray sent = p.terminal.Received();
    QTest::qWait(2500);

    const QList<TerminalSimulator::Attempt> attempts = p.terminal.Attempts();
    EXPECT_EQ(attempts.last().outcome, Outcome::Ack);
    EXPECT_EQ(sent.count('\x06'), 1) << "more than one ACK for one block";
    EXPECT_EQ(p.terminal.Received(), sent) << "an answer after the terminal was done";
    const QList<double> times = p.AnswerTimes();
    EXPECT_EQ(times.size(), attempts.size()) << "an attempt went unanswered";
    EXPECT_LE(times.last(), kSeenBoundMs);
    std::cout << "answer ms after the last byte, buffer file held " << GetParam()
              << " ms: attempts " << times.size() << ", p50 " << Percentile(times, 0.5) << ", p99 "
              << Percentile(times, 0.99) << ", max " << times.last() << std::endl;
    EXPECT_EQ(p.desktop.Regs().size(), 3) << p.desktop.Regs().join('\n').toStdString();
    EXPECT_EQ(p.app->Document()->List().rowCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Held, BufferFileHeldTest, ::testing::Values(0, 3000, 8000, 12000, 60000),
                         [](const auto& testInfo) {
                             return std::to_string(testInfo.param) + "ms";
                         });

// With the journal free, block after block is answered ACK at once.
TEST(AnswerBound, AFreeJournalAcknowledgesEachBlockAtOnce)
{
    Program p;
    ASSERT_TRUE(p.started);
    constexpr int kBlocks = 40;
    for (int b = 0; b < kBlocks; ++b)
        p.terminal.SendBlock(Repeating(ControlTest::Records(8, 8 * b)));
    ASSERT_TRUE(p.AllAcknowledged(kBlocks, 60000));
    const QList<double> times = p.AnswerTimes();
    EXPECT_EQ(times.size(), kBlocks) << "a block was answered other than once";
    std::cout << "answer ms after the last byte, free journal: blocks " << times.size() << ", p50 "
              << Percentile(times, 0.5) << ", p99 " << Percentile(times, 0.99) << ", max "
              << times.last() << std::endl;
    EXPECT_LE(times.last(), kSeenBoundMs);
    ASSERT_TRUE(
        TestEnvironment::WaitFor([&] { return p.desktop.Regs().size() >= 8 * kBlocks; }, 30000));
    EXPECT_EQ(p.desktop.Regs().size(), 8 * kBlocks);
}

// The journal waits 5 s for its file while the terminal repeats its block, and the next block
// is damaged on the line: no answer reaches the terminal as the answer to another block, so
// nothing acknowledged is lost, and nothing is stored twice.
TEST(AnswerBound, AJournalHeldWhileTheTerminalRepeatsAndDamagesItsNextBlockLosesNothing)
{
    Program p;
    ASSERT_TRUE(p.started);
    const QList<QByteArray> first = ControlTest::Records(2);
    const QList<QByteArray> next = ControlTest::Records(2, 10);
    p.HoldBufferFile(5000);
    p.terminal.SendBlock(Repeating(first));
    TerminalSimulator::Block damaged = Repeating(next);
    damaged.fault = TerminalSimulator::Fault::BadLrc;
    p.terminal.SendBlock(damaged);
    ASSERT_TRUE(p.AllAcknowledged(2, 40000));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return p.desktop.Regs().size() >= 4; }, 20000));
    QTest::qWait(1500);
    EXPECT_EQ(p.desktop.Regs().size(), 4) << p.desktop.Regs().join('\n').toStdString();
    EXPECT_EQ(p.terminal.Received().count('\x06'), 2);
    EXPECT_LE(p.AnswerTimes().last(), kSeenBoundMs);
}

// A terminal that sends each block once: it had NAK while the journal waited, and sends the
// block again later, when the first copy is held already. The copy is acknowledged and not
// stored again, and the log names its records.
TEST(AnswerBound, ABlockSentAgainAfterItsNakIsAcknowledgedAndStoredOnce)
{
    Program p;
    ASSERT_TRUE(p.started);
    const QList<QByteArray> records = ControlTest::Records(2);
    TerminalSimulator::Block once;
    once.records = records;
    once.retries = 0;
    p.HoldBufferFile(2000);
    p.terminal.SendBlock(once);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return p.desktop.Regs().size() == 2; }, 20000));
    ASSERT_EQ(p.terminal.Attempts().size(), 1);
    EXPECT_EQ(p.terminal.Attempts().first().outcome, Outcome::Nak);

    p.terminal.SendBlock(once);
    ASSERT_TRUE(p.AllAcknowledged(1, 10000));
    EXPECT_LE(p.AnswerTimes().last(), kSeenBoundMs);
    QTest::qWait(1500);
    EXPECT_EQ(p.desktop.Regs().size(), 2) << p.desktop.Regs().join('\n').toStdString();
    EXPECT_TRUE(TestEnvironment::WaitFor([&] {
        return LogText().contains("Repeated block from COM3") &&
               LogText().contains(QString::fromLatin1(records.at(1).mid(10, 8)));
    })) << LogText().toStdString();
}

} // namespace
