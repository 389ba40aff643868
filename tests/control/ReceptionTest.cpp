#include "control/CRT74CommCtrl.h"
#include "platform/AppendFile.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Block = TerminalSimulator::Block;
using Fault = TerminalSimulator::Fault;
using Outcome = TerminalSimulator::Outcome;
using D = _DRT74Comm2;

// The instant set by ReceptionTest::SetUp, 2013-04-23 08:00:05, as year, month, day, hour, minute
// and second without separators. The two must change together, or the comparisons with FileLines
// fail.
const QByteArray kStamp = "20130423080005";

// One control on COM5, played by a simulated terminal, appending to a fresh file.
class Reception
{
public:
    // The port is mapped to the terminal and the file named before Start, because InitTerminal
    // works with both. Without a file argument each Reception gets a new folder, so file
    // comparisons see just its own blocks; tests that share or spoil a file pass its path.
    explicit Reception(int comPort = 5, const QString& file = QString()) : m_comPort(comPort)
    {
        ControlTest::MapPort(comPort, terminal);
        path = file.isEmpty() ? TestEnvironment::NewFolder("regs") + "/OCX_reg.txt" : file;
        control.SetAsciiFileName(path);
        QObject::connect(&control, &CRT74CommCtrl::RxRegs, [this](short n) { counts.append(n); });
        // The code is read inside the handler, so the list also shows that GetErrCode has its new
        // value by the time ErrMessage is raised.
        QObject::connect(&control, &CRT74CommCtrl::ErrMessage,
                         [this] { errors.append(control.GetErrCode()); });
        // The last argument is left untouched, so the handler does not cancel the display of the
        // text; FileErrorTest relies on that to see the message box.
        QObject::connect(&control, &CRT74CommCtrl::Error,
                         [this](qint32 scode, const QString& text, qint32 help, bool*) {
                             EXPECT_EQ(scode, CRT74CommCtrl::kFileErrorScode);
                             EXPECT_EQ(help, 0);
                             fileErrors.append(text);
                         });
    }

    // InitTerminal counts ports from 0 while MapPort takes the COM number: COM5 is opened as 4.
    bool Start() { return control.InitTerminal(short(m_comPort - 1), true); }

    // Sends the block and waits until the terminal has its last answer (or gave up).
    void Send(const Block& block, int ms = 30000)
    {
        // Taken before sending, because a terminal that has not begun the block may still look
        // idle. Only idle together with a higher attempt count means that this block is finished.
        const qsizetype before = terminal.Attempts().size();
        terminal.SendBlock(block);
        EXPECT_TRUE(TestEnvironment::WaitFor(
            [&] { return terminal.Idle() && terminal.Attempts().size() > before; }, ms));
    }

    QList<Outcome> Outcomes() const
    {
        // One entry for each attempt, not for each block: a block refused once and then accepted
        // gives {Nak, Ack}.
        QList<Outcome> outcomes;
        for (const TerminalSimulator::Attempt& a : terminal.Attempts())
            outcomes.append(a.outcome);
        return outcomes;
    }

    // Declared before the control, so the control is destroyed first and its port still has a
    // terminal behind it while it closes.
    TerminalSimulator terminal;
    CRT74CommCtrl control;
    QString path;
    QList<short> counts;
    QList<short> errors;
    QStringList fileErrors;

private:
    int m_comPort;
};

// Freezes the clock for each test, so the stamps in the file and the dates in the arrays can be
// compared with constants.
class ReceptionTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5))); }
    // The clock is shared by the whole process; left frozen, it would reach into tests that expect
    // it to run.
    void TearDown() override { Clock::Reset(); }
};

Block BlockOf(const QList<QByteArray>& records, char kind = 'S')
{
    Block block;
    block.kind = kind;
    block.records = records;
    return block;
}

struct GoodCase
{
    int records;
    char kind;
};

// Each case must be acknowledged at the first attempt. The sizes include an empty block and blocks
// of 33 and 50 records, so neither the arrays nor the file may stop at 32.
class GoodBlockTest : public ReceptionTest, public ::testing::WithParamInterface<GoodCase>
{
};

TEST_P(GoodBlockTest, FillsTheArraysAndTheFile)
{
    Reception r;
    ASSERT_TRUE(r.terminal.IsValid());
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(GetParam().records);
    r.Send(BlockOf(records, GetParam().kind));

    ASSERT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_EQ(r.terminal.Attempts().first().earlyAck, GetParam().kind == 'V');
    // 'V' is acknowledged after its kind and again after its check character.
    EXPECT_EQ(r.terminal.Received().count('\x06'), GetParam().kind == 'V' ? 2 : 1);
    // RxRegs comes once per block with its record count. An empty block is announced too: 0
    // records give the list {0}, not an empty list.
    EXPECT_EQ(r.counts, QList<short>{short(records.size())});
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(r.control.GetTotal(), records.size());
    EXPECT_EQ(r.control.GetErrCode(), 0);
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray& rec = records.at(i);
        // The card number is the 8 characters from offset 10 of the 19-character record.
        EXPECT_EQ(r.control.GetCardArr(short(i)), QString::fromLatin1(rec.mid(10, 8))) << i;
        EXPECT_EQ(r.control.GetTimeArr(short(i)), QString::asprintf("08:%02d", i % 60)) << i;
        EXPECT_EQ(r.control.GetDateArr(short(i)), "23.04.13") << i;
        // Terminal numbers run from 01 to 09 and start over: record 8 gives 1 + 8 % 9 = 9, record
        // 9 gives 1 + 0 = 1.
        EXPECT_EQ(r.control.GetTermNoArr(short(i)), QString::asprintf("%02d", 1 + i % 9)) << i;
    }
    // The action codes are checked up to index 17, so the block has to be long enough. Index 10
    // must read as the two digits "10", while 16 and 17 must come out as letters.
    if (records.size() == 32) {
        EXPECT_EQ(r.control.GetActionArr(0), "0");
        EXPECT_EQ(r.control.GetActionArr(10), "10");
        EXPECT_EQ(r.control.GetActionArr(15), "15");
        EXPECT_EQ(r.control.GetActionArr(16), "G");
        EXPECT_EQ(r.control.GetActionArr(17), "Z");
    }
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

INSTANTIATE_TEST_SUITE_P(Blocks, GoodBlockTest,
                         ::testing::Values(GoodCase{1, 'S'}, GoodCase{32, 'S'}, GoodCase{32, 'V'},
                                           GoodCase{0, 'S'}, GoodCase{33, 'S'}, GoodCase{50, 'V'}),
                         [](const auto& testInfo) {
                             return std::string(1, testInfo.param.kind) + "With" +
                                    std::to_string(testInfo.param.records) + "Records";
                         });

// One way to spoil a block and the error code the control must report for it.
struct BadCase
{
    const char* name;
    Fault fault;
    int records;
    // 19 leaves the records as they are; a greater length replaces the first record by that many
    // '7' characters.
    int recordLength;
    short errCode;
};

class BadBlockTest : public ReceptionTest, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(BadBlockTest, IsRefusedAndNothingIsWritten)
{
    const BadCase& c = GetParam();
    Reception r;
    ASSERT_TRUE(r.Start());
    QList<QByteArray> records = ControlTest::Records(c.records);
    if (c.recordLength > 19)
        records.first() = QByteArray(c.recordLength, '7');
    Block block = BlockOf(records);
    block.fault = c.fault;
    block.retries = 0;
    r.Send(block);

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Nak});
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !r.errors.isEmpty(); }));
    EXPECT_EQ(r.errors, QList<short>{c.errCode});
    EXPECT_EQ(r.control.GetErrCode(), c.errCode);
    EXPECT_TRUE(r.counts.isEmpty());
    EXPECT_TRUE(r.control.GetCardArr(0).isEmpty());
    EXPECT_EQ(ControlTest::ReadAll(r.path), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Blocks, BadBlockTest,
                         ::testing::Values(BadCase{"BadLrc", Fault::BadLrc, 3, 19, 96},
                                           BadCase{"Silence", Fault::Silence, 3, 19, 33},
                                           BadCase{"Gap", Fault::Gap, 4, 19, 64},
                                           BadCase{"NulInside", Fault::Nul, 4, 19, 64},
                                           BadCase{"OverLong", Fault::OverLong, 1, 19, 80},
                                           BadCase{"MoreThan1000Characters", Fault::None, 1, 1001,
                                                   80}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The fault spoils the first attempt only, and the repeat arrives intact. The records must
// therefore be announced and filed once, although the terminal sent them twice.
TEST_F(ReceptionTest, BlockRefusedOnceIsWrittenOnceWhenTheTerminalRepeatsIt)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(5);
    Block block = BlockOf(records);
    block.fault = Fault::BadLrc;
    r.Send(block);

    EXPECT_EQ(r.Outcomes(), (QList<Outcome>{Outcome::Nak, Outcome::Ack}));
    EXPECT_EQ(r.errors, QList<short>{96});
    EXPECT_EQ(r.counts, QList<short>{5});
    // The good copy clears the code 96 left by the refused one; the earlier error survives only in
    // the list that the handler filled.
    EXPECT_EQ(r.control.GetErrCode(), 0);
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, NoiseOnTheLineAndIgnorableBytesInsideABlockLeaveItGood)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(3);
    Block block = BlockOf(records);
    block.fault = Fault::Garbage;
    r.Send(block);

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_EQ(r.control.GetCardArr(2), QString::fromLatin1(records.at(2).mid(10, 8)));
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, RecordsOfTheWrongLengthDoNotShiftTheOthers)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> good = ControlTest::Records(3);
    // Lengths 18, 19 and 20: the first record loses its last character, the third gets one too
    // many. Records must be split at their separators; counting off 19 characters at a time would
    // move the second and third out of place.
    const QList<QByteArray> records{good.at(0).left(18), good.at(1), good.at(2) + "9"};
    r.Send(BlockOf(records));

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    // The short record still counts and keeps its index, so the host's loop over 3 entries meets
    // an empty entry at 0 and the right cards at 1 and 2.
    EXPECT_EQ(r.counts, QList<short>{3});
    // The short one has no terminal number: nothing is made up for it, the host gets no date.
    for (qint32 dispid : {D::DISPID_CardArr, D::DISPID_DateArr, D::DISPID_TimeArr,
                          D::DISPID_ActionArr, D::DISPID_TermNoArr}) {
        // Read through Invoke, as an automation host does, since that also shows the result code:
        // an entry without text is a success with an empty string, not an error.
        QVariant text;
        ASSERT_EQ(r.control.Invoke(dispid, {short(0)}, &text), 0);
        EXPECT_EQ(text.toString(), QString()) << dispid;
    }
    EXPECT_TRUE(
        ControlTest::ReadAll(r.control.DebugLogPath()).contains("kraca od 19 znakova (18)"));
    EXPECT_EQ(r.control.GetCardArr(1), QString::fromLatin1(good.at(1).mid(10, 8)));
    EXPECT_EQ(r.control.GetCardArr(2), QString::fromLatin1(good.at(2).mid(10, 8)));
    // The terminal number is the character at offset 18, the last of the 19, which is why the
    // record cut to 18 has none. For the second record it is '2', so "02" is expected.
    EXPECT_EQ(r.control.GetTermNoArr(1), QString::asprintf("%02d", good.at(1).at(18) - '0'));
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, ALateHandlerStillGetsTheWholeBlock)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(2);
    r.terminal.SendBlock(BlockOf(records));
    // The interface thread is busy while the polling thread sees the SOH: the polling thread
    // must leave the rest of the block in the port for the handler.
    QThread::msleep(800);
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return r.terminal.Idle() && !r.terminal.Attempts().isEmpty(); }, 10000));
    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, NotReadyLeavesTheBlockUnansweredAndTheNextOneIsReceived)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    r.control.SetReady(false);
    Block ignored = BlockOf(ControlTest::Records(2));
    ignored.retries = 0;
    ignored.answerMs = int(2.5 * CRT74CommCtrl::kAnswerBoundMs);
    r.Send(ignored);
    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::NoAnswer});
    EXPECT_EQ(r.terminal.Received(), QByteArray());
    EXPECT_TRUE(r.counts.isEmpty());
    EXPECT_TRUE(r.errors.isEmpty());

    r.control.SetReady(true);
    const QList<QByteArray> records = ControlTest::Records(3, 10);
    r.Send(BlockOf(records));
    EXPECT_EQ(r.Outcomes().last(), Outcome::Ack);
    EXPECT_EQ(r.counts, QList<short>{3});
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, NotOnLineLeavesThePortAlone)
{
    Reception r;
    r.control.SetWorkOnLine(false);
    ASSERT_TRUE(r.Start());
    Block block = BlockOf(ControlTest::Records(1));
    block.retries = 0;
    // Well past the control's answer bound.
    block.answerMs = int(2.5 * CRT74CommCtrl::kAnswerBoundMs);
    r.Send(block);
    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::NoAnswer});
    EXPECT_TRUE(r.counts.isEmpty());
}

// Fixes the order of announcement, answer and filing. A host that refuses in its RxRegs handler
// turns the pending ACK into a NAK, and the refused copy is not filed, so the file ends up with
// one copy although RxRegs came twice.
TEST_F(ReceptionTest, AGoodBlockIsAnnouncedBeforeItIsAnsweredAndTheHostMayRefuseIt)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(3);
    QList<QByteArray> answeredBefore;
    QList<QByteArray> filedBefore;
    QObject::connect(&r.control, &CRT74CommCtrl::RxRegs, [&](short) {
        // Both samples are taken inside the handler, so they show what the terminal has received
        // and what the file holds at the moment of the announcement.
        answeredBefore.append(r.terminal.Received());
        filedBefore.append(ControlTest::ReadAll(r.path));
        // The host could not keep the first copy: the terminal is to send it again.
        if (answeredBefore.size() == 1)
            r.control.RefuseRegs();
    });
    r.Send(BlockOf(records));

    EXPECT_EQ(r.Outcomes(), (QList<Outcome>{Outcome::Nak, Outcome::Ack}));
    EXPECT_EQ(r.counts, (QList<short>{3, 3}));
    // By the second announcement the terminal has received one byte, 0x15, the NAK for the first
    // copy; the second copy has no answer yet.
    EXPECT_EQ(answeredBefore, (QList<QByteArray>{"", "\x15"}));
    EXPECT_EQ(filedBefore, (QList<QByteArray>{"", ""}));
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
    // Outside a handler it changes nothing.
    r.control.RefuseRegs();
    // If the refusal made outside a handler were remembered, this block would be answered with
    // NAK.
    const QList<QByteArray> next = ControlTest::Records(1, 7);
    r.Send(BlockOf(next));
    EXPECT_EQ(r.Outcomes().last(), Outcome::Ack);
}

// The host makes the block safe elsewhere and answers from that thread: the terminal waits for
// that answer, the interface thread does not.
TEST_F(ReceptionTest, AnAnswerLeftToTheHostComesFromItsThread)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    // 0 means that there is no block to defer; within a handler DeferRegs gives a number other
    // than 0, which AnswerRegs needs later.
    EXPECT_EQ(r.control.DeferRegs(), 0) << "outside a handler";
    const QList<QByteArray> records = ControlTest::Records(3);
    std::vector<std::thread> answers;
    QList<qint32> numbers;
    // Restarted at each announcement, so after Send it measures from the last copy, the one that
    // is accepted.
    QElapsedTimer sinceAnnounced;
    QList<qint64> answeredAfter;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QObject::connect(&r.control, &CRT74CommCtrl::RxRegs, [&](short) {
        const qint32 number = r.control.DeferRegs();
        numbers.append(number);
        sinceAnnounced.start();
        // The first copy could not be made safe: the terminal is to send it again.
        const bool taken = numbers.size() > 1;
        // The number and the verdict are captured by value because the handler returns long before
        // the thread uses them. The Reception can be captured by reference, since the threads are
        // joined while it is still alive.
        answers.emplace_back([&r, number, taken] {
            QThread::msleep(300);
            r.control.AnswerRegs(number, taken);
        });
    });
    const int ticksBefore = ticks;
    r.Send(BlockOf(records));
    answeredAfter.append(sinceAnnounced.elapsed());
    // Joined before the checks that can leave the test early: destroying a std::thread that is
    // still joinable ends the whole process.
    for (std::thread& answer : answers)
        answer.join();

    EXPECT_EQ(r.Outcomes(), (QList<Outcome>{Outcome::Nak, Outcome::Ack}));
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_NE(numbers[0], 0);
    // Each copy has its own number, so an answer meant for the refused copy cannot be taken for
    // the repeat.
    EXPECT_NE(numbers[0], numbers[1]);
    // The host thread sleeps 300 ms before it answers; 250 leaves some room for timer inaccuracy.
    EXPECT_GE(answeredAfter.last(), 250) << "answered before the host did";
    // Two waits of 300 ms at one tick per 20 ms give about 30 ticks. Half of them is enough to
    // tell a running event loop from one that is blocked during the waits.
    EXPECT_GE(ticks - ticksBefore, 15) << "the interface thread waited for the answer";
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
    // A late answer of an answered block sends nothing.
    const QByteArray sent = r.terminal.Received();
    r.control.AnswerRegs(numbers[0], true);
    r.control.AnswerRegs(numbers[1], true);
    QTest::qWait(100);
    EXPECT_EQ(r.terminal.Received(), sent);
    const QList<QByteArray> next = ControlTest::Records(1, 7);
    // The handler above would defer this block too and start a thread that nobody joins.
    // Disconnecting with null receivers also removes the handler that fills r.counts, so from here
    // on only the outcome can be checked.
    QObject::disconnect(&r.control, &CRT74CommCtrl::RxRegs, nullptr, nullptr);
    r.Send(BlockOf(next));
    EXPECT_EQ(r.Outcomes().last(), Outcome::Ack);
}

// A control closed while its host makes the last block safe gives the terminal that answer
// before the port goes.
TEST_F(ReceptionTest, AControlClosedWhileTheHostAnswersStillAnswers)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(2);
    std::thread answer;
    bool closed = false;
    QObject::connect(&r.control, &CRT74CommCtrl::RxRegs, [&](short) {
        const qint32 number = r.control.DeferRegs();
        answer = std::thread([&r, number] {
            QThread::msleep(300);
            r.control.AnswerRegs(number, true);
        });
        // Runs from the event loop after the handler has returned, while the host thread is still
        // in its 300 ms sleep. DestroyTerminal thus meets a block that is deferred but not
        // answered, and must let that answer out before it closes the port.
        QTimer::singleShot(0, [&] {
            r.control.DestroyTerminal();
            closed = true;
        });
    });
    r.Send(BlockOf(records));
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return closed; }));
    // Joined before the control goes out of scope, since the thread calls AnswerRegs on it.
    answer.join();
    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, AHostThatDeletesTheControlInItsHandlerGetsTheBlockRefused)
{
    TerminalSimulator terminal;
    ControlTest::MapPort(5, terminal);
    const QString path = TestEnvironment::NewFolder("regs") + "/OCX_reg.txt";
    auto* control = new CRT74CommCtrl;
    control->SetAsciiFileName(path);
    ASSERT_TRUE(control->InitTerminal(4, true));
    bool deleted = false;
    QObject::connect(control, &CRT74CommCtrl::RxRegs, [&](short) {
        delete control;
        deleted = true;
    });
    Block block = BlockOf(ControlTest::Records(2));
    block.retries = 0;
    terminal.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return deleted; }, 10000));
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return terminal.Idle() && !terminal.Attempts().isEmpty(); }, 10000));
    // Undecided by the bound: the terminal keeps the block.
    EXPECT_EQ(terminal.Attempts().first().outcome, Outcome::Nak);
    EXPECT_EQ(ControlTest::ReadAll(path), QByteArray());
}

// A command meets a block whose SOH the polling thread has seen and the interface thread has not
// handled yet: the block is answered first, then the command goes on the line.
class BlockBeforeCommandTest : public ReceptionTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(BlockBeforeCommandTest, TheBlockIsAnsweredBeforeTheCommandIsSent)
{
    const bool fromWorker = GetParam();
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(2);
    Block once = BlockOf(records);
    once.retries = 0;
    // Sent without Send, which would wait and let the interface thread handle the block before the
    // command is issued.
    r.terminal.SendBlock(once);
    // The interface thread is busy meanwhile; the polling thread sees the SOH.
    for (int i = 0; i < 1000 && !r.control.IsBlockPending(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(r.control.IsBlockPending());
    // Starts at a value that serves as "no result yet". Atomic, because the worker thread writes
    // it while this thread polls it.
    std::atomic<int> status{-100};
    std::thread worker;
    if (fromWorker) {
        worker = std::thread([&] { status = r.control.GetStatus(); });
        // Gives the worker time to get into GetStatus while the interface thread still handles no
        // events; the block can be handled only in the WaitFor below.
        QThread::msleep(600);
    } else {
        // Here the caller is the interface thread itself, so GetStatus has to handle the pending
        // block before it sends. The count is checked at once, with no event loop run in between.
        status = r.control.GetStatus();
        EXPECT_EQ(r.counts, QList<short>{2});
    }
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return status != -100; }, 20000));
    if (worker.joinable())
        worker.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_EQ(r.counts, QList<short>{2});
    // 0x06 is the ACK for the block and 0x01 the SOH that opens the command. The escape \x01 ends
    // before the S, because S is no hexadecimal digit.
    EXPECT_TRUE(r.terminal.Received().startsWith("\x06\x01SS"))
        << r.terminal.Received().toHex().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Caller, BlockBeforeCommandTest, ::testing::Bool(),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "Worker" : "InterfaceThread");
                         });

// The interface thread handles nothing for a while after a terminal that sends once and does not
// repeat started its block: the terminal gets NAK within the bound, keeps its records, and the
// block is not announced when the interface thread is free again; sent again, it is received.
class LateHandlerTest : public ReceptionTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(LateHandlerTest, ABlockSentOnceGetsNakInTimeAndNothingLate)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(4);
    Block once = BlockOf(records);
    once.retries = 0;
    r.terminal.SendBlock(once);
    QThread::msleep(unsigned(GetParam()));
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return r.terminal.Idle() && !r.terminal.Attempts().isEmpty(); }, 15000));
    QTest::qWait(200);
    ASSERT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Nak});
    EXPECT_LE(r.terminal.Attempts().first().answerMs, CRT74CommCtrl::kAnswerBoundMs + 500);
    EXPECT_TRUE(r.counts.isEmpty()) << "a block past its bound was announced";
    EXPECT_EQ(ControlTest::ReadAll(r.path), QByteArray());
    EXPECT_EQ(r.terminal.Received(), QByteArray("\x15"));

    r.Send(once);
    EXPECT_EQ(r.Outcomes().last(), Outcome::Ack);
    EXPECT_EQ(r.counts, QList<short>{4});
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

INSTANTIATE_TEST_SUITE_P(Busy, LateHandlerTest, ::testing::Values(1500, 3000),
                         [](const auto& testInfo) {
                             return std::to_string(testInfo.param) + "ms";
                         });

// The polling threads read whole blocks while the interface thread is busy, so once it is free
// every terminal is answered at once, not one line time after another.
TEST_F(ReceptionTest, BlocksAreReadWhileTheInterfaceThreadIsBusyAndAnsweredOnceItIsFree)
{
    constexpr int kTerminals = 4;
    // Held by pointer because a Reception must not move: its signal handlers captured its address.
    std::vector<std::unique_ptr<Reception>> sites;
    for (int t = 0; t < kTerminals; ++t) {
        sites.push_back(std::make_unique<Reception>(5 + t));
        sites.back()->terminal.SetLineRate(9600);
        ASSERT_TRUE(sites.back()->Start());
    }
    QList<QList<QByteArray>> records;
    for (int t = 0; t < kTerminals; ++t) {
        // Each terminal gets its own range of records, from 0, 100, 200 and 300, so a block
        // delivered to the wrong control would show in the cards and in the file.
        records.append(ControlTest::Records(32, 100 * t));
        // One 'V' block: its early ACK comes while the interface thread is busy.
        sites[size_t(t)]->terminal.SendBlock(BlockOf(records.last(), t == 0 ? 'V' : 'S'));
    }
    // Busy without handling events, as in a long handler: each block (0.67 s on its line) is
    // read meanwhile.
    const auto allRead = [&] {
        return std::all_of(sites.begin(), sites.end(),
                           [](const auto& s) { return s->control.IsBlockRead(); });
    };
    // Keeps a block that is never read from hanging the test; the ASSERT after the loop then
    // reports it.
    QDeadlineTimer busy(10000);
    while (!allRead() && !busy.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(allRead());
    // The single byte is the early ACK of the 'V' block. No events have been handled here, so it
    // must have come from the polling thread; the final answer is still open.
    EXPECT_EQ(sites[0]->terminal.Received(), QByteArray("\x06"));
    for (const auto& s : sites)
        EXPECT_TRUE(s->counts.isEmpty());

    QElapsedTimer free;
    free.start();
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            return std::all_of(sites.begin(), sites.end(),
                               [](const auto& s) { return !s->terminal.Attempts().isEmpty(); });
        },
        10000));
    // Four blocks read one after another from the port by the interface thread would take their
    // line times; answered from memory they take a few milliseconds each.
    EXPECT_LT(free.elapsed(), 2000);
    for (int t = 0; t < kTerminals; ++t) {
        const Reception& s = *sites[size_t(t)];
        EXPECT_EQ(s.Outcomes(), QList<Outcome>{Outcome::Ack}) << t;
        EXPECT_EQ(s.counts, QList<short>{32}) << t;
        EXPECT_EQ(s.control.GetCardArr(31), QString::fromLatin1(records[t].at(31).mid(10, 8)));
        EXPECT_TRUE(ControlTest::FileHolds(s.path, ControlTest::FileLines(records[t], kStamp)))
            << t;
    }
}

// The longest pause between the ticks of a timer on the interface thread: how long it was held.
class TickGaps
{
public:
    explicit TickGaps(int ms)
    {
        // Started before the timer is connected, because restart() and elapsed() are undefined on
        // a QElapsedTimer that was never started.
        m_sinceTick.start();
        QObject::connect(&m_ticks, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_ticks.start(ms);
    }
    // Includes the gap still running: if the thread was held for 800 ms and no tick has come
    // since, m_longest does not know of it yet, but m_sinceTick does.
    qint64 Longest() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    QTimer m_ticks;
};

// A terminal that sends its block slowly holds its polling thread, not the interface thread.
TEST_F(ReceptionTest, ASlowBlockDoesNotHoldTheInterfaceThread)
{
    Reception r;
    // 16 records at 1200 baud: 2.7 s on the line.
    r.terminal.SetLineRate(1200);
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(16);
    TickGaps ticks(10);
    r.Send(BlockOf(records));
    // Taken right after Send, so time spent in the checks below, where ticks may be late, does not
    // count.
    const qint64 longestGap = ticks.Longest();

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_EQ(r.counts, QList<short>{16});
    // Below the 2.7 s the block needs on the line: a control that read it on the interface thread
    // would show a gap longer than this limit.
    EXPECT_LT(longestGap, 2000);
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

// A terminal repeats its block while reception waits: a copy is answered only while the terminal
// waits for it. The copies it sent while nothing was read, or while the interface thread could not
// decide, get no late ACK, and none of them reaches the host after its bound.
struct PausedCase
{
    const char* name;
    // True pauses reception with SetWorkOnLine(false); false leaves it on and relies on the busy
    // interface thread alone.
    bool offLine;
    // The interface thread handles nothing this long after the first SOH.
    int busyMs;
};

class PausedReceptionTest : public ReceptionTest, public ::testing::WithParamInterface<PausedCase>
{
};

TEST_P(PausedReceptionTest, NoCopyGetsALateAnswer)
{
    const PausedCase& c = GetParam();
    Reception r;
    r.control.SetWorkOnLine(!c.offLine);
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> records = ControlTest::Records(3);
    Block repeated = BlockOf(records);
    repeated.answerMs = 300;
    repeated.retries = 4;
    r.terminal.SendBlock(repeated);
    QThread::msleep(unsigned(c.busyMs));
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return r.terminal.Idle() && !r.terminal.Attempts().isEmpty(); }, 15000));
    ASSERT_EQ(r.terminal.Attempts().size(), 5);
    r.control.SetWorkOnLine(true);
    QTest::qWait(2 * CRT74CommCtrl::kAnswerBoundMs + 500);
    EXPECT_TRUE(r.errors.isEmpty());
    // The copies queued in the port: each one that another follows is dropped unanswered; the
    // last one is answered once read, as the terminal may still wait for it.
    const QByteArray sent = r.terminal.Received();
    if (c.offLine) {
        EXPECT_EQ(r.counts, QList<short>{3});
        EXPECT_EQ(sent, QByteArray("\x06"));
        EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
        EXPECT_TRUE(ControlTest::ReadAll(r.control.DebugLogPath()).contains("bez odgovora"));
    } else {
        // Each copy waited in vain for the interface thread: NAK within its bound, or nothing
        // once the terminal sent the next one.
        EXPECT_TRUE(r.counts.isEmpty());
        EXPECT_FALSE(sent.contains('\x06')) << sent.toHex().toStdString();
        EXPECT_EQ(ControlTest::ReadAll(r.path), QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(Repeats, PausedReceptionTest,
                         ::testing::Values(PausedCase{"NotOnLine", true, 2500},
                                           PausedCase{"InterfaceBusyPastTheAnswerTime", false,
                                                      3500}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Two controls and a third writer (as the program's listener) share the file under the named
// mutex; every block and every line lands whole.
TEST_F(ReceptionTest, TwoControlsAndAnotherWriterAppendWithoutInterleaving)
{
    const QString path = TestEnvironment::NewFolder("shared") + "/OCX_reg.txt";
    Reception a(5, path);
    Reception b(6, path);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());

    QList<QByteArray> listenerLines;
    // The first line is 100000 three times and then LISTENER. Cut after 10 characters it is
    // written as 1000001000 and the rest, so neither part can pass for a whole line.
    for (int i = 0; i < 40; ++i)
        listenerLines.append(QByteArray::number(100000 + i).repeated(3) + " LISTENER\r\n");
    std::thread listener([&] {
        // Made on the listener's own thread with the name that the controls use; with another name
        // the writers would not exclude each other.
        NamedMutex mutex(CRT74CommCtrl::kFileMutex);
        AppendFile file;
        // Inside the lambda a failed ASSERT leaves only the lambda, so the thread ends and the
        // test goes on to the join.
        ASSERT_EQ(file.Open(path), 0);
        for (const QByteArray& line : listenerLines) {
            mutex.lock();
            // Two writes, so that a writer without the mutex would land between them.
            file.Append(line.left(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            file.Append(line.mid(10));
            mutex.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QList<QByteArray> blocksA, blocksB;
    for (int i = 0; i < 4; ++i) {
        // Control a sends records 0 to 127 and control b 500 to 627, so the text of a block tells
        // which control wrote it.
        const QList<QByteArray> ra = ControlTest::Records(32, i * 32);
        const QList<QByteArray> rb = ControlTest::Records(32, 500 + i * 32);
        blocksA.append(ControlTest::FileLines(ra, kStamp));
        blocksB.append(ControlTest::FileLines(rb, kStamp));
        a.terminal.SendBlock(BlockOf(ra));
        b.terminal.SendBlock(BlockOf(rb));
    }
    const bool done = TestEnvironment::WaitFor(
        [&] {
            // Exactly 4 attempts on each side: a block that had to be repeated makes it 5, and the
            // wait runs out.
            return a.terminal.Idle() && b.terminal.Idle() && a.terminal.Attempts().size() == 4 &&
                   b.terminal.Attempts().size() == 4;
        },
        60000);
    // Comes before the ASSERT, because leaving the test with a joinable thread would end the
    // process.
    listener.join();
    ASSERT_TRUE(done);
    const qsizetype size = (blocksA + blocksB + listenerLines).join().size();
    // The last ACK precedes the append of its lines, so the terminals can be idle while text is
    // still missing. The result is not needed: the walk below reports a file that is too short.
    TestEnvironment::WaitFor([&] { return QFileInfo(path).size() >= size; });

    const QByteArray text = ControlTest::ReadAll(path);
    // Walks through the file from the front, with the next expected piece of each writer in na, nb
    // and nl. After a's first block, only a's second, b's first or the listener's first line may
    // follow. The order between writers is free, but each writer's own order and every byte must
    // fit; the walk stops at the first place where nothing matches.
    qsizetype at = 0, na = 0, nb = 0, nl = 0;
    while (at < text.size()) {
        const QByteArray rest = text.mid(at);
        if (na < blocksA.size() && rest.startsWith(blocksA.at(na)))
            at += blocksA.at(na++).size();
        else if (nb < blocksB.size() && rest.startsWith(blocksB.at(nb)))
            at += blocksB.at(nb++).size();
        else if (nl < listenerLines.size() && rest.startsWith(listenerLines.at(nl)))
            at += listenerLines.at(nl++).size();
        else
            break;
    }
    EXPECT_EQ(at, text.size()) << "mixed text at " << at;
    EXPECT_EQ(na, 4);
    EXPECT_EQ(nb, 4);
    EXPECT_EQ(nl, listenerLines.size());
}

// A way to make the append fail and the text the user must then see. The functions are plain
// pointers, so the lambdas in the table cannot capture anything.
struct FileFault
{
    const char* name;
    QString (*prepare)(const QString& folder); // the file to use
    void (*spoil)(const QString& file);        // after InitTerminal
    const char* text;
};

class FileErrorTest : public ReceptionTest, public ::testing::WithParamInterface<FileFault>
{
};

// A file error must not cost the terminal its answer or the host its event: the block is
// acknowledged and announced, and the failure arrives separately through Error.
TEST_P(FileErrorTest, RaisesTheErrorEventAndStillDeliversTheBlock)
{
    // Declared before the Reception so that it outlives the control and any message shown while
    // that closes.
    MessageBoxRecorder boxes;
    const QString folder = TestEnvironment::NewFolder("spoilt");
    Reception r(5, GetParam().prepare(folder));
    ASSERT_TRUE(r.Start());
    // Only after Start, so the control begins with a usable path and meets the failure when it
    // appends.
    GetParam().spoil(r.path);
    r.Send(BlockOf(ControlTest::Records(1)));

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    // Waited for, because the append comes after the ACK that ends Send.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !r.fileErrors.isEmpty(); }));
    EXPECT_EQ(r.fileErrors, QStringList{GetParam().text});
    EXPECT_EQ(r.counts, QList<short>{1});
    // Nobody cancelled the display: the text is shown once.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !boxes.Texts().isEmpty(); }));
    EXPECT_EQ(boxes.Texts(), QStringList{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileErrorTest,
    ::testing::Values(
        FileFault{"FolderRemoved", [](const QString& f) { return f + "/OCX_reg.txt"; },
                  [](const QString& file) { QDir(QFileInfo(file).path()).removeRecursively(); },
                  "OCX ERROR !\nAll or part of the path is invalid."},
        FileFault{"DiskFull", [](const QString&) { return QStringLiteral("/dev/full"); },
                  [](const QString&) {}, "OCX ERROR !\nThe disk is full."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Every file of the process, while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        // The default action of SIGXFSZ ends the process; when it is ignored, a write past the
        // limit fails with EFBIG and the control can react.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, which the destructor needs.
        limited.rlim_cur = rlim_t(bytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

// A file size limit makes the append that crosses it partial and its retry fail (EFBIG), as a
// full disk does.
TEST_F(ReceptionTest, APartialAppendIsCutBackAndTheNextBlockStartsItsOwnLine)
{
    MessageBoxRecorder boxes;
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> first = ControlTest::Records(2);
    r.Send(BlockOf(first));
    // The first block must be in the file before its size is read below, or the limit would be set
    // too low.
    ASSERT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(first, kStamp)));

    {
        // Room for 15 more bytes, less than one record: the start of the second block's first line
        // fits and the rest does not.
        const FileSizeLimit limit(QFileInfo(r.path).size() + 15);
        r.Send(BlockOf(ControlTest::Records(2, 2)));
        // Waited for inside the scope: the append follows the ACK, and if the limit were lifted
        // earlier, it could succeed.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !r.fileErrors.isEmpty(); }));
    }
    EXPECT_EQ(r.fileErrors, QStringList{"OCX ERROR !\nThe disk is full."});

    const QList<QByteArray> third = ControlTest::Records(2, 4);
    r.Send(BlockOf(third));
    EXPECT_EQ(r.counts, (QList<short>{2, 2, 2}));
    // The second block is missing as a whole. Had its 15 bytes stayed, they would stand in front
    // of the third block's first line and spoil that too.
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(first, kStamp) +
                                                   ControlTest::FileLines(third, kStamp)));
}

TEST_F(ReceptionTest, AFileRemovedWhileOpenIsMadeAgain)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    // The control already has the file open here. On Linux an open file can be removed, and writes
    // to it then succeed without reaching the folder, so the control has to notice that the name
    // is gone.
    ASSERT_TRUE(QFile::remove(r.path));
    const QList<QByteArray> records = ControlTest::Records(2);
    r.Send(BlockOf(records));
    EXPECT_TRUE(r.fileErrors.isEmpty());
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
}

TEST_F(ReceptionTest, ANewFileNameTakesTheNextBlockWithoutClosingThePort)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> first = ControlTest::Records(2);
    r.Send(BlockOf(first));
    const QString next = QFileInfo(r.path).path() + "/OCX_reg-2013-05.txt";
    // Set without waiting for the first block's lines to land, since each block keeps the name
    // that was valid when it was answered.
    r.control.SetAsciiFileName(next);
    const QList<QByteArray> second = ControlTest::Records(3, 2);
    r.Send(BlockOf(second));

    EXPECT_EQ(r.Outcomes(), QList<Outcome>({Outcome::Ack, Outcome::Ack}));
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(first, kStamp)));
    EXPECT_TRUE(ControlTest::FileHolds(next, ControlTest::FileLines(second, kStamp)));
    EXPECT_TRUE(r.fileErrors.isEmpty());
}

// Holds the registrations file's shared lock on a thread of its own, as another control's append
// would, until released; at most 5 s, so that a control waiting for it on the interface thread
// fails a test instead of hanging it.
class FileLockHolder
{
public:
    FileLockHolder() : m_thread([this] { Run(); })
    {
        // Returns only when the thread has the lock, so whatever the caller does next meets a busy
        // file.
        std::unique_lock lock(m_state);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~FileLockHolder()
    {
        // Wakes the thread if nobody released it before; without that the join would wait out the
        // 5 s.
        Release();
        m_thread.join();
    }
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;

    // Lets go of the lock `ms` from now.
    void Release(int ms = 0)
    {
        {
            std::lock_guard lock(m_state);
            m_releaseMs = ms;
            m_release = true;
        }
        m_changed.notify_all();
    }

private:
    void Run()
    {
        CSyncLock other(QString::fromLatin1(CRT74CommCtrl::kFileMutex));
        EXPECT_EQ(other.Lock(), CSyncLock::kTaken);
        std::unique_lock lock(m_state);
        m_held = true;
        m_changed.notify_all();
        // The wait gives up m_state, so Release can set its flags. After 5 s it goes on without a
        // release.
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_release; });
        // m_state is held during this sleep, so once the delay has begun, the Release in the
        // destructor cannot shorten it.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_releaseMs));
        other.Unlock();
    }

    std::mutex m_state;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_release = false;
    int m_releaseMs = 0;
    // Declared last: members are initialised in this order, and Run uses the mutex, the condition
    // and the flags as soon as the thread starts.
    std::thread m_thread;
};

TEST_F(ReceptionTest, ABusyFileLockHoldsNeitherTheAnswerNorTheInterfaceThread)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    FileLockHolder holder;
    TickGaps ticks(20);
    const QList<QByteArray> records = ControlTest::Records(3);
    r.Send(BlockOf(records));
    // The condition is never true, so this just runs the event loop for another 300 ms. A control
    // that waits for the lock only after its answer would show up in the tick gaps.
    TestEnvironment::WaitFor([] { return false; }, 300);
    const qint64 longestGap = ticks.Longest();

    EXPECT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_EQ(r.counts, QList<short>{3});
    // The holder keeps the lock for up to 5 s; an interface thread waiting for it would show a gap
    // well above 1 s.
    EXPECT_LT(longestGap, 1000);
    EXPECT_EQ(ControlTest::ReadAll(r.path), QByteArray());
    holder.Release();
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(records, kStamp)));
    EXPECT_TRUE(r.fileErrors.isEmpty());
}

TEST_F(ReceptionTest, BlocksInARowLandInOrderOnce)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    QByteArray lines;
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> records = ControlTest::Records(2, 2 * i);
        lines += ControlTest::FileLines(records, kStamp);
        r.terminal.SendBlock(BlockOf(records));
    }
    // Exactly 3 attempts, so no block was repeated and the file has to hold each one once, in the
    // order sent.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return r.terminal.Idle() && r.terminal.Attempts().size() == 3; }, 30000));
    EXPECT_EQ(r.Outcomes(), QList<Outcome>(3, Outcome::Ack));
    EXPECT_TRUE(ControlTest::FileHolds(r.path, lines));
}

// The file is named at the answer: a name set while the lines wait takes only later blocks.
TEST_F(ReceptionTest, ANameSetWhileTheLinesWaitTakesOnlyTheLaterBlocks)
{
    Reception r;
    ASSERT_TRUE(r.Start());
    const QList<QByteArray> first = ControlTest::Records(2);
    {
        // The scope sets the order: the first block is answered and the name changed while the
        // lock is held, and the lock is released at the closing brace.
        FileLockHolder holder;
        r.Send(BlockOf(first));
        ASSERT_EQ(r.Outcomes(), QList<Outcome>{Outcome::Ack});
        r.control.SetAsciiFileName(QFileInfo(r.path).path() + "/OCX_reg-2013-05.txt");
    }
    const QList<QByteArray> second = ControlTest::Records(3, 2);
    r.Send(BlockOf(second));
    EXPECT_TRUE(ControlTest::FileHolds(r.path, ControlTest::FileLines(first, kStamp)));
    EXPECT_TRUE(ControlTest::FileHolds(r.control.GetAsciiFileName(),
                                       ControlTest::FileLines(second, kStamp)));
}

// The polling thread is stopped while the lines wait for the file lock: the control writes them
// as it ends.
TEST_F(ReceptionTest, AControlDestroyedAfterTheAckStillFilesTheBlock)
{
    auto r = std::make_unique<Reception>();
    ASSERT_TRUE(r->Start());
    // Copied, because the Reception and its path are gone when the file is read.
    const QString path = r->path;
    FileLockHolder holder;
    const QList<QByteArray> records = ControlTest::Records(2);
    r->Send(BlockOf(records));
    ASSERT_EQ(r->Outcomes(), QList<Outcome>{Outcome::Ack});
    // Only starts the delay: the lock goes free about 300 ms later, while the destructor in the
    // next line is at work and has to wait for it. The destruction must therefore come after this
    // call.
    holder.Release(300);
    r.reset();
    // Read directly after the destructor has returned: by then the lines must be complete, since
    // nothing is left that could still write them.
    EXPECT_EQ(ControlTest::ReadAll(path), ControlTest::FileLines(records, kStamp));
}

// 1 and 14 have texts of their own, while 0 and 15, just outside them, fall back to the unknown
// error.
TEST(FileErrorText, ByCause)
{
    EXPECT_EQ(CRT74CommCtrl::FileErrorText(1), "OCX ERROR !\nAn unspecified error occurred.");
    EXPECT_EQ(CRT74CommCtrl::FileErrorText(11),
              "OCX ERROR !\nSHARE.EXE was not loaded, or a shared region was locked.");
    EXPECT_EQ(CRT74CommCtrl::FileErrorText(14), "OCX ERROR !\nThe end of file was reached.");
    EXPECT_EQ(CRT74CommCtrl::FileErrorText(0), "OCX ERROR !\nUNKNOWN ERROR !");
    EXPECT_EQ(CRT74CommCtrl::FileErrorText(15), "OCX ERROR !\nUNKNOWN ERROR !");
}

} // namespace

namespace {

// The polling threads of this process: their wake-ups (voluntary context switches) and their
// processor time in nanoseconds.
struct PollingCost
{
    long long wakeUps = 0;
    long long cpuNs = 0;
    int threads = 0;
};

PollingCost MeasurePolling()
{
    PollingCost cost;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = tasks.filePath(tid);
        if (ControlTest::ReadAll(base + "/comm").trimmed() != "rt74-checkport")
            continue;
        ++cost.threads;
        for (const QByteArray& line : ControlTest::ReadAll(base + "/status").split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                cost.wakeUps += line.mid(24).trimmed().toLongLong();
        cost.cpuNs += ControlTest::ReadAll(base + "/schedstat").split(' ').value(0).toLongLong();
    }
    return cost;
}

} // namespace

// Idle ports cost little: each polling thread wakes once a round, not at every short read, and
// still sees a block's SOH at once.
TEST_F(ReceptionTest, IdlePortsWakeOncePerRound)
{
    constexpr int kTerminals = 49;
    std::vector<std::unique_ptr<Reception>> sites;
    for (int t = 0; t < kTerminals; ++t) {
        sites.push_back(std::make_unique<Reception>(5 + t));
        ASSERT_TRUE(sites.back()->Start());
    }
    QTest::qWait(500);
    const PollingCost before = MeasurePolling();
    ASSERT_EQ(before.threads, kTerminals);
    constexpr int kMeasureMs = 6000;
    QTest::qWait(kMeasureMs);
    const PollingCost after = MeasurePolling();
    const double wakeUpsPerSecond = double(after.wakeUps - before.wakeUps) * 1000.0 / kMeasureMs;
    const double coreShare = double(after.cpuNs - before.cpuNs) / 1e6 / kMeasureMs;
    std::cout << kTerminals << " idle ports: " << wakeUpsPerSecond << " wake-ups/s, "
              << coreShare * 100 << " % of a core" << std::endl;
    // One wake-up per round of kPollRoundMs each; a few more for a loaded machine.
    EXPECT_LT(wakeUpsPerSecond, kTerminals * 1.0);

    // The SOH is still seen at once: an idle port answers a block in well under its bound.
    Reception& last = *sites.back();
    last.Send(BlockOf(ControlTest::Records(2)));
    ASSERT_EQ(last.Outcomes(), QList<Outcome>{Outcome::Ack});
    EXPECT_LT(last.terminal.Attempts().first().answerMs, 300);
}
