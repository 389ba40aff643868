/*
 * Tests the byte protocol between the control and the terminal on an open port: handshake, data
 * with a check character, blocks with two replies and received tables. A command letter goes out
 * first with TxCMD, and only then does TxData or TxBlock send what the test has put in SrlBuffer.
 * RxTableBlock stores what it receives in the same buffer, so its old content has to be cleared
 * between cases. Return codes belong to the call that gives them, and the same number can mean
 * something else in another.
 */
#include "control/RT74Link.h"
#include "platform/SerialPort.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char ETX = 0x03;

// With bit 5 set the check character is at least 0x20, so it can never look like ETX, ACK or NAK.
TEST(RT74LinkLrc, ExclusiveOrWithBitFiveSet)
{
    struct Case
    {
        QByteArray data;
        unsigned char lrc;
    };
    const Case cases[] = {
        {"", 0x20},         {"ABC", 0x60}, // 0x41 ^ 0x42 ^ 0x43 = 0x40
        {"\x20\x20", 0x20},                // cancels out, bit 5 still set
        {"1", 0x31},                       // bit 5 already set
        {"\x01\x02", 0x23},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RT74Link::Lrc(c.data.constData(), int(c.data.size())), c.lrc)
            << c.data.toHex().constData();
}

class RT74LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.IsValid());
        ControlTest::MapPort(7, terminal);
        // SerialPort takes the number in the port's name, unlike InitTerminal, which counts from
        // zero.
        ASSERT_TRUE(port.Open(7));
        // Marks the port as owned by a command. Without it reads give up early and the waits
        // measured below would not be reached.
        link.m_bCommand = true;
    }

    // Copies the bytes without a closing zero and leaves the rest of the buffer as it was, so the
    // length has to be passed to the sending call. The text must fit the buffer.
    void Put(const QByteArray& text)
    {
        std::copy(text.begin(), text.end(), link.SrlBuffer.begin());
    }

    QByteArray Text() const { return QByteArray(link.SrlBuffer.data()); }

    // The last byte the control sent, once `count` bytes have arrived.
    char LastSent(int count)
    {
        TestEnvironment::WaitFor([&] { return terminal.Received().size() >= count; }, 3000);
        const QByteArray sent = terminal.Received();
        return sent.isEmpty() ? 0 : sent.back();
    }

    TerminalSimulator terminal;
    SerialPort port;
    RT74Link link{port};
};

TEST_F(RT74LinkTest, HandshakeSendsTheLetterTwiceAfterAck)
{
    EXPECT_EQ(link.TxCMD('S'), 0);
    // TxCMD returns when the letters are written, which can be before the terminal has read them.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return terminal.Commands() == "S"; }));
    EXPECT_EQ(terminal.Received(), QByteArray("\x01SS"));
    EXPECT_EQ(link.m_nPrevCmd, 'S');
}

// The next command's purge must not drop the letters the last one wrote.
TEST_F(RT74LinkTest, CommandsBackToBackAllReachTheTerminal)
{
    QByteArray letters;
    for (char letter : QByteArray("rMkPrMkPrM")) {
        ASSERT_EQ(link.TxCMD(letter), 0) << letter;
        letters += letter;
    }
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return terminal.Commands() == letters; }))
        << terminal.Commands().constData();
}

TEST_F(RT74LinkTest, HandshakeWithoutAckGivesOneAfterThirtyReads)
{
    terminal.SetAnswerHandshake(false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.TxCMD('S'), 1);
    // Thirty reads of 100 ms each make 3000 ms; the upper bound leaves 1500 ms for a slow machine.
    EXPECT_GE(clock.elapsed(), 30 * 100);
    EXPECT_LT(clock.elapsed(), 30 * 100 + 1500);
    // The letter is held back until the ACK, so only the opening 0x01 has gone out.
    EXPECT_EQ(terminal.Received(), QByteArray("\x01"));
}

TEST_F(RT74LinkTest, HandshakeAfterAnIdTableCommandWaitsLonger)
{
    // Longer than the 3000 ms an ordinary handshake waits, so success depends on the previous
    // command being 'k'.
    terminal.SetHandshakeDelay(4000);
    link.m_nPrevCmd = 'k';
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.TxCMD('S'), 0);
    EXPECT_GE(clock.elapsed(), 3900);
}

TEST_F(RT74LinkTest, NothingGoesOutWithoutAPort)
{
    port.Close();
    // Each sending call has its own code for a closed port, while a read returns the same 0 as
    // when its time runs out.
    EXPECT_EQ(link.TxCMD('S'), -1);
    EXPECT_EQ(link.TxData(3), -10);
    EXPECT_EQ(link.TxBlock(3), -20);
    EXPECT_EQ(link.RxCH_TO(5), 0);
}

TEST_F(RT74LinkTest, ReadsGiveUpEarlyOnlyWhenNobodyOwnsThePort)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.RxCH_TO(3), 0);
    EXPECT_GE(clock.elapsed(), 300);

    link.m_bCommand = false;
    clock.restart();
    // Thirty reads would take about 3 s with an owner; without one the call is over in less than
    // 400 ms.
    EXPECT_EQ(link.RxCH_TO(30), 0);
    EXPECT_LT(clock.elapsed(), 400);

    // A NUL ends the wait like any byte and reads as nothing.
    link.m_bCommand = true;
    // The length is given because the leading zero byte would otherwise end the text at once.
    terminal.SendRaw(QByteArray("\0x", 2));
    clock.restart();
    EXPECT_EQ(link.RxCH_TO(20), 0);
    // The returned 0 looks like a timeout. Only the time tells them apart, as twenty empty reads
    // would take 2 s.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(link.RxCH_TO(20), 'x');
}

TEST_F(RT74LinkTest, DataCarriesItsCheckCharacterAndReadsOneReply)
{
    struct Case
    {
        QByteArray reply;
        short result;
    };
    // ACK is success, any other byte a refusal (-2), and no byte at all gives -20.
    const Case cases[] = {{QByteArray(1, ACK), 0}, {"?", -2}, {"", -20}};
    const QByteArray data = "23.04.13208:00";
    for (const Case& c : cases) {
        TerminalSimulator::Command command;
        command.payload = TerminalSimulator::Command::Payload::Fixed;
        // Counts the data without its check character: 8 for the date, 1 for the digit and 5 for
        // the time.
        command.length = 14;
        command.reply = c.reply;
        terminal.SetCommand('D', command);
        ASSERT_EQ(link.TxCMD('D'), 0);
        Put(data);
        EXPECT_EQ(link.TxData(14), c.result) << c.reply.toHex().constData();
        EXPECT_EQ(terminal.CommandData('D'), data + TerminalSimulator::Lrc(data));
    }
}

TEST_F(RT74LinkTest, BlockResultFollowsTheTerminalsTwoReplies)
{
    struct Case
    {
        QByteArray reply;
        short result;
    };
    // An ACK alone does not settle a block: the digit after it decides, '0' for success, '1' for
    // -3 and '7' for -5. A NAK ends it at once with -2, and an unknown first byte gives -10.
    const Case cases[] = {
        {QByteArray(1, ACK) + '0', 0},
        {QByteArray(1, NAK), -2},
        {QByteArray(1, ACK) + '1', -3},
        {QByteArray(1, ACK) + '7', -5},
        {"?", -10},
    };
    const QByteArray block = QByteArray("1234567890") + ETX;
    for (const Case& c : cases) {
        TerminalSimulator::Command command;
        command.payload = TerminalSimulator::Command::Payload::UntilEtx;
        command.reply = c.reply;
        terminal.SetCommand('t', command);
        ASSERT_EQ(link.TxCMD('t'), 0);
        Put(block);
        EXPECT_EQ(link.TxBlock(int(block.size())), c.result) << c.reply.toHex().constData();
        // The check character covers the ETX.
        EXPECT_EQ(terminal.CommandData('t'), block + TerminalSimulator::Lrc(block));
    }
}

TEST_F(RT74LinkTest, TableBlocks)
{
    const auto lrc = [](const QByteArray& stored) { return TerminalSimulator::Lrc(stored); };
    struct Case
    {
        const char* name;
        QByteArray sent;
        bool element;
        short result;
        QByteArray text;
        char answer; // 0: none yet, the caller answers
    };
    const QByteArray longText(1000, 'x');
    // Accepted blocks are left unanswered and refused ones get a NAK. The end mark returns its own
    // value, 4, and is acknowledged. In the element case the blank after the slash is neither
    // stored nor counted in the check character, which is why that one is worked out over the text
    // without it.
    const Case cases[] = {
        {"day block", "012345678" + QByteArray(1, ETX) + lrc("012345678"), false,
         RT74Link::kTableAccepted, "012345678", 0},
        {"end of table", "\x04", false, 4, "", ACK},
        {"short day block", "0123" + QByteArray(1, ETX) + lrc("0123"), false, 10, "0123", NAK},
        {"wrong check", "012345678" + QByteArray(1, ETX) + 'Q', false, 96, "012345678", NAK},
        {"element skips blanks",
         "12/ 0123456789ABCD05" + QByteArray(1, ETX) + lrc("12/0123456789ABCD05"), true,
         RT74Link::kTableAccepted, "12/0123456789ABCD05", 0},
        {"silence after three", "abc", false, 253, "abc", NAK},
        {"too long", longText, false, -100, longText, NAK},
    };
    for (const Case& c : cases) {
        terminal.Clear();
        // Zeroed so that text left by the case before cannot satisfy the comparison below.
        link.SrlBuffer.fill(0);
        terminal.SendRaw(c.sent);
        EXPECT_EQ(link.RxTableBlock(c.element), c.result) << c.name;
        EXPECT_EQ(QByteArray(link.SrlBuffer.data(), int(c.text.size())), c.text) << c.name;
        if (c.answer)
            EXPECT_EQ(LastSent(1), c.answer) << c.name;
        else
            EXPECT_TRUE(terminal.Received().isEmpty()) << c.name;
        // What the block left unread (a short block's check character) goes, as the next
        // handshake's purge would drop it.
        QThread::msleep(50);
        // A purge drops only what has already arrived, hence the pause before it.
        port.Purge();
    }
}

} // namespace
