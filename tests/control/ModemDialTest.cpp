// Dialling through the control against the simulator playing a modem in front of the terminal,
// on a real pseudo-terminal: the modem's answers, cancelling, the status lines, the raw writes
// and reads of a login and a hang-up, and registrations once the line is up.
#include "control/CRT74CommCtrl.h"
#include "control/ModemLine.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include "platform/Profile.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using Outcome = TerminalSimulator::Modem::Outcome;

// The number as it appears in the port's name. InitTerminal counts from zero and is given one
// less.
constexpr int kComPort = 9;
const QString kDial = QStringLiteral("ATZD5551234\r");

class ModemDialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.IsValid());
        const QString folder = TestEnvironment::NewFolder("modem");
        ControlTest::MapPort(kComPort, terminal);
        // Control and simulator must name the same lines file: the control finds it through this
        // entry, the simulator through its modem settings. That is how a carrier set by one is
        // seen by the other.
        Profile::WriteString("Serial Ports", QStringLiteral("COM%1 Lines").arg(kComPort),
                             folder + "/lines");
        modem.linesFile = folder + "/lines";
        terminal.SetModem(modem);
        control.SetAsciiFileName(folder + "/OCX_reg.txt");
        // Short rounds, so that a dial without an answer ends well within the time Result waits.
        control.SetDialTiming(4, 200);
        QObject::connect(&control, &CRT74CommCtrl::ModemMsg,
                         [this](qint32 code) { results.append(code); });
        QObject::connect(&control, &CRT74CommCtrl::RxRegs,
                         [this](short count) { received += count; });
        ASSERT_TRUE(control.InitTerminal(short(kComPort - 1), true));
    }

    void Use(const TerminalSimulator::Modem& changed)
    {
        modem = changed;
        modem.linesFile =
            Profile::GetString("Serial Ports", QStringLiteral("COM%1 Lines").arg(kComPort));
        terminal.SetModem(modem);
    }
    bool Result(int count = 1, int ms = 10000)
    {
        return TestEnvironment::WaitFor([&] { return results.size() >= count; }, ms);
    }
    // Dials and waits for the outcome; true when the line is up afterwards.
    bool Connect()
    {
        control.ModemDial(kDial);
        return Result() && results.last() == ModemLine::kModemConnect &&
               (control.ModemGetStatus() & 0x80) != 0;
    }
    // A dial the modem never answers; true once the modem has the dial command.
    bool DialSilentModem()
    {
        TerminalSimulator::Modem silent;
        silent.outcome = Outcome::Silence;
        Use(silent);
        control.SetDialTiming(120, 1000);
        control.ModemDial(kDial);
        return TestEnvironment::WaitFor([&] { return !terminal.ModemCommands().isEmpty(); });
    }
    static QByteArray LoginFrame(const QByteArray& field)
    {
        const QByteArray body = "T" + field;
        return '\x01' + body +
               QByteArray::number(TerminalSimulator::Crc8(body), 16)
                   .toUpper()
                   .rightJustified(2, '0') +
               '\x04';
    }

    TerminalSimulator terminal;
    TerminalSimulator::Modem modem;
    CRT74CommCtrl control;
    QList<qint32> results;
    int received = 0;
};

// A RING ahead of CONNECT still gives 1 and a RING alone gives 2, so a ringing line does not hide
// the connection after it. OK is no outcome of a dial and gives 10, just like no answer at all.
TEST(ModemLineTest, TheFirstKnownWordDecides)
{
    const struct
    {
        const char* answer;
        qint32 code;
    } cases[] = {
        {"\r\nCONNECT 9600\r\n", 1}, {"\r\nRING\r\n\r\nCONNECT 2400\r\n", 1},
        {"\r\nRING\r\n", 2},         {"\r\nNO CARRIER\r\n", 3},
        {"\r\nERROR\r\n", 4},        {"\r\nNO DIALTONE\r\n", 6},
        {"\r\nBUSY\r\n", 7},         {"\r\nNO ANSWER\r\n", 8},
        {"\r\nOK\r\n", 10},          {"", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModemLine::ResultCode(c.answer), c.code) << c.answer;
}

TEST_F(ModemDialTest, EveryAnswerOfTheModemBecomesItsResult)
{
    const struct
    {
        Outcome outcome;
        qint32 code;
        bool carrier;
    } cases[] = {
        {Outcome::Busy, 7, false},       {Outcome::NoCarrier, 3, false},
        {Outcome::NoDialTone, 6, false}, {Outcome::NoAnswer, 8, false},
        {Outcome::Error, 4, false},      {Outcome::Silence, 10, false},
        {Outcome::Connect, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        TerminalSimulator::Modem m;
        m.outcome = c.outcome;
        Use(m);
        // Without this, Result would be content with the outcome of the round before.
        results.clear();
        // ModemDial returns while the dial is still running; the outcome is delivered only when
        // Result lets the event loop run.
        EXPECT_EQ(control.ModemDial(kDial), 0);
        EXPECT_TRUE(control.IsDialling());
        ASSERT_TRUE(Result());
        EXPECT_EQ(results, QList<qint32>{c.code});
        EXPECT_FALSE(control.IsDialling());
        EXPECT_EQ(terminal.ModemCommands().last(), "ATZD5551234");
        EXPECT_EQ((control.ModemGetStatus() & 0x80) != 0, c.carrier);
    }
    // Nothing more arrives later.
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_EQ(results.size(), 1);
}

TEST_F(ModemDialTest, ACancelEndsTheDialAtOnceAndClosesThePort)
{
    ASSERT_TRUE(DialSilentModem());
    // The terminal commands keep off the modem's line.
    EXPECT_EQ(control.GetStatus(), 1);

    QElapsedTimer timer;
    timer.start();
    control.ModemCancelDial();
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(control.IsDialling());
    EXPECT_FALSE(control.Port().IsOpen());
    EXPECT_EQ(control.ModemGetStatus(), 0);
    ASSERT_TRUE(Result());
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_EQ(results, QList<qint32>{ModemLine::kModemCancelled});

    // The next dial opens the port again.
    Use(TerminalSimulator::Modem());
    results.clear();
    EXPECT_TRUE(Connect());
}

TEST_F(ModemDialTest, ASecondDialEndsTheFirstAndOnlyTheSecondReports)
{
    ASSERT_TRUE(DialSilentModem());
    // The first dial waits for an answer that never comes; the second one is answered.
    TestEnvironment::WaitFor([] { return false; }, 400);
    Use(TerminalSimulator::Modem());
    control.ModemDial(kDial);
    ASSERT_TRUE(Result());
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_EQ(results, QList<qint32>{ModemLine::kModemConnect});
}

TEST_F(ModemDialTest, AControlThatGoesWhileDiallingJoinsItsDialThread)
{
    TerminalSimulator::Modem m;
    m.outcome = Outcome::Silence;
    Use(m);
    auto other = std::make_unique<CRT74CommCtrl>();
    other->SetAsciiFileName(control.GetAsciiFileName());
    // The fixture's control has held the port since SetUp, and a second control is refused until
    // it lets go.
    control.DestroyTerminal();
    ASSERT_TRUE(other->InitTerminal(short(kComPort - 1), true));
    other->ModemDial(kDial);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !terminal.ModemCommands().isEmpty(); }));
    QElapsedTimer timer;
    timer.start();
    // The destructor has to wait for the dial thread, which uses the control, but must end the
    // dial instead of sitting it out.
    other.reset();
    EXPECT_LT(timer.elapsed(), 1500);
    // The modem sees the port let go and hangs up; a stale outcome reaches nobody.
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_FALSE(terminal.Connected());
}

TEST_F(ModemDialTest, ALoginHangUpAndRegistrationsOverTheLine)
{
    ASSERT_TRUE(Connect());
    // A wrong password: the terminal refuses and stays silent.
    const QByteArray wrong = LoginFrame("  9999");
    EXPECT_EQ(control.ModemWrite(QString::fromLatin1(wrong)), 11);
    EXPECT_EQ(control.ModemRead().toLatin1(), "\x15");

    const QByteArray good = LoginFrame("123456");
    EXPECT_EQ(control.ModemWrite(QString::fromLatin1(good)), 11);
    EXPECT_EQ(control.ModemRead().toLatin1(), "\x06"
                                              "0");
    EXPECT_EQ(terminal.Logins(), (QList<QByteArray>{wrong, good}));

    // Registrations come as on a serial line.
    TerminalSimulator::Block block;
    block.records = ControlTest::Records(3);
    terminal.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return received == 3; }, 15000));
    EXPECT_EQ(control.GetCardArr(2), QString::fromLatin1(block.records.at(2).mid(10, 8)));

    EXPECT_EQ(control.ModemWrite("+++ATH1\r"), 8);
    EXPECT_TRUE(control.ModemRead().contains("OK"));
    EXPECT_FALSE(terminal.Connected());
    control.ModemCancelDial();
    EXPECT_EQ(control.ModemGetStatus(), 0);
    EXPECT_FALSE(control.Port().IsOpen());
    // No dial ran: nothing to report.
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_EQ(results, QList<qint32>{ModemLine::kModemConnect});
}

TEST_F(ModemDialTest, TheRemoteEndHangingUpDropsTheCarrier)
{
    ASSERT_TRUE(Connect());
    terminal.HangUp();
    // The change reaches the control some time after HangUp returns, so the status is polled.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return (control.ModemGetStatus() & 0x80) == 0; }));
}

} // namespace
