// A terminal that stops answering, at every point a command waits for it. The waits are seconds
// long, so every case runs at the same time on its own line and control.
#include "control/CRT74CommCtrl.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using D = _DRT74Comm2;
using Command = TerminalSimulator::Command;

// Replies are single control characters. The control itself sends NAK after a table block that did
// not arrive whole.
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

// With an empty reply the terminal takes the command and its payload, then says nothing more.
Command Script(TerminalSimulator::Command::Payload payload, int length, const QByteArray& reply)
{
    Command command;
    command.payload = payload;
    command.length = length;
    command.reply = reply;
    return command;
}

Command Reply(const QByteArray& reply)
{
    return Script(Command::Payload::None, 0, reply);
}

// The length counts the data without its check character: 14 for "01.02.03008:00", although
// Checked adds a fifteenth.
Command AfterData(int length, const QByteArray& reply)
{
    return Script(Command::Payload::Fixed, length, reply);
}

// SOH, the letter twice, then the data, so Frame('S') is 01 53 53. The sum must start with the
// QByteArray, since two chars added first would give an int.
QByteArray Frame(char letter, const QByteArray& data = QByteArray())
{
    return QByteArray(1, '\x01') + letter + letter + data;
}

// The check character covers the data alone, not SOH or the letters.
QByteArray Checked(const QByteArray& data)
{
    return data + TerminalSimulator::Lrc(data);
}

struct Silence
{
    const char* name;
    std::function<void(TerminalSimulator&)> script;
    qint32 dispid;
    QVariantList args;
    // The bytes the terminal must have received, SOH included. It stays empty for PCTimeCopy,
    // whose frame holds the current time and cannot be written down beforehand.
    QByteArray sent;
    // An interrupted table block gives 250 with no character received and 255 after the five of
    // "12/01".
    int result;
    // The control's own time-out: RxCH_TO(n) is n reads of 100 ms.
    int waitMs;
};

// One terminal, one control on its own COM port, and the command run on a thread of its own.
struct Line
{
    // Declared before the control, so that the control is destroyed first, while its terminal
    // still exists.
    TerminalSimulator terminal;
    CRT74CommCtrl control;
    // Must be joined before the Line goes away, since destroying a joinable std::thread ends the
    // process.
    std::thread caller;
    std::atomic<bool> done{false};
    int result = 0;
    qint64 elapsedMs = 0;
};

TEST(CommandSilence, EveryWaitEndsWithItsOwnCode)
{
    // Captures by value, as the returned function is kept in the table and run after these
    // arguments are gone.
    const auto script = [](char letter, const Command& command) {
        return [letter, command](TerminalSimulator& t) { t.SetCommand(letter, command); };
    };
    const QList<Silence> cases = {
        {"SOH unanswered",
         [](TerminalSimulator& t) { t.SetAnswerHandshake(false); },
         D::DISPID_GetStatus,
         {},
         "\x01",
         1,
         3000},
        {"no status reply", script('S', Reply("")), D::DISPID_GetStatus, {}, Frame('S'), 12, 8000},
        {"a status reply without CR",
         script('S', Reply("V  2.31 TIM")),
         D::DISPID_GetStatus,
         {},
         Frame('S'),
         12,
         8000},
        {"clock copy unanswered",
         [](TerminalSimulator& t) { t.SetClockCopyReply(QByteArray()); },
         D::DISPID_PCTimeCopy,
         {},
         QByteArray(),
         1,
         2000},
        {"clock unanswered",
         script('D', AfterData(14, "")),
         D::DISPID_WriteTime,
         {short(8), short(0), short(1), short(2), short(3), short(0)},
         Frame('D', Checked("01.02.03008:00")),
         3,
         2000},
        {"EEPROM read without ACK",
         script('a', AfterData(2, "")),
         D::DISPID_ReadEEPR,
         {short(0x10)},
         Frame('a', Checked("10")),
         4,
         2000},
        {"EEPROM write without a first reply",
         script('b', AfterData(6, "")),
         D::DISPID_WriteEEPR,
         {short(0x10), 0x1234},
         Frame('b', Checked("101234")),
         -3,
         2000},
        {"EEPROM write without a second reply",
         script('b', AfterData(6, QByteArray(1, ACK))),
         D::DISPID_WriteEEPR,
         {short(0x10), 0x1234},
         Frame('b', Checked("101234")),
         -3,
         2000},
        {"no day type",
         script('v', Reply("")),
         D::DISPID_RxDayType,
         {},
         Frame('v') + NAK,
         250,
         2000},
        {"an element that stops after 5 characters",
         script('s', Reply("12/01")),
         D::DISPID_RxIDTElement,
         {},
         Frame('s') + NAK,
         255,
         2000},
        {"an ID count without CR",
         script('j', Reply("12")),
         D::DISPID_TakeIDTNum,
         {},
         Frame('j'),
         -10,
         2000},
        {"direct command unanswered",
         script('Q', AfterData(1, "")),
         D::DISPID_DirectCommand,
         {short(7)},
         Frame('Q', "77"),
         3,
         2000},
        {"message unanswered",
         script('L', AfterData(24, "")),
         D::DISPID_SendMessage,
         {short('L')},
         Frame('L', Checked(QByteArray(24, ' '))),
         3,
         2000},
    };

    // Held by pointer because a Line contains an atomic and cannot be moved, and because the
    // threads keep references to it while they run.
    std::vector<std::unique_ptr<Line>> lines;
    // The fatal assertions stand in this loop, before a thread starts. They return from the test,
    // and leaving it with unjoined threads would end the process.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        auto line = std::make_unique<Line>();
        ASSERT_TRUE(line->terminal.IsValid());
        // InitTerminal takes the port number less one: the first case maps 20 and passes 19.
        const int comPort = 20 + int(i);
        ControlTest::MapPort(comPort, line->terminal);
        line->control.SetAsciiFileName(TestEnvironment::NewFolder("regs") + "/OCX_reg.txt");
        // With an empty message SendMessage sends 24 blanks, the data its case expects.
        line->control.SetTermMessage("");
        ASSERT_TRUE(line->control.InitTerminal(short(comPort - 1), true));
        cases.at(i).script(line->terminal);
        lines.push_back(std::move(line));
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Line& line = *lines.at(size_t(i));
        const Silence& c = cases.at(i);
        line.caller = std::thread([&line, &c] {
            QElapsedTimer clock;
            clock.start();
            QVariant value;
            line.control.Invoke(c.dispid, c.args, &value);
            // If nothing had been stored in value, toInt would give 0, a code that none of the
            // cases expects.
            line.result = value.toInt();
            line.elapsedMs = clock.elapsed();
            // Set last, so that a thread that sees done also finds result and elapsedMs written.
            line.done = true;
        });
    }
    // One after another the waits would add up to 39 seconds. Run together they take about as long
    // as the longest, 8 seconds, well inside this limit.
    TestEnvironment::WaitFor(
        [&] {
            return std::all_of(lines.begin(), lines.end(),
                               [](const auto& l) { return l->done.load(); });
        },
        30000);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Line& line = *lines.at(size_t(i));
        const Silence& c = cases.at(i);
        line.caller.join();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line.result, c.result);
        // A wait may fall short by one read of 100 ms and run over by less than 3 seconds, so a
        // 2000 ms case passes from 1900 to 4999 ms.
        EXPECT_GE(line.elapsedMs, c.waitMs - 100);
        EXPECT_LT(line.elapsedMs, c.waitMs + 3000);
        TestEnvironment::WaitFor([&] { return line.terminal.Received().size() >= c.sent.size(); });
        // The 18 bytes are SOH, two letters, 14 characters of time and the check character.
        if (c.dispid != D::DISPID_PCTimeCopy)
            EXPECT_EQ(line.terminal.Received().toHex(' '), c.sent.toHex(' '));
        else
            EXPECT_EQ(line.terminal.Received().size(), 18);
    }
}

} // namespace
