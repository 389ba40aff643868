/*
 * Runs the rt74sim program as a child process and checks it from both ends: commands go to its
 * standard input and its reports come back on standard output, while the other side of its serial
 * line is driven by a bare SerialPort or by CRT74CommCtrl. The two meet through a symbolic link
 * that the program creates and a "Serial Ports" profile entry that maps a COM name to it. That
 * entry has to be written before the port or the control opens. Apart from the help test, each
 * test ends the program with "quit" and waits for it to exit.
 */
#include "control/CRT74CommCtrl.h"
#include "platform/Profile.h"
#include "platform/SerialPort.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The program on its link, mapped as COM3, and that port opened.
void StartLinked(QProcess& sim, SerialPort& port)
{
    const QString link = TestEnvironment::NewFolder("dev") + "/ttyRT74";
    sim.start(TestEnvironment::BinDir() + "/rt74sim", {"--link", link});
    // A failed ASSERT leaves only this helper, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(sim.waitForStarted());
    // A started process has not necessarily made its link yet, so the link is polled for before
    // the port is opened through it.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return QFileInfo(link).isSymLink(); }));
    Profile::WriteString("Serial Ports", "COM3", link);
    ASSERT_TRUE(port.Open(3));
}

// The program as a user runs it: a link to its line, blocks on demand, a report of each step.
TEST(SimulatorProgram, LinksItsLineAndSendsABlockOnDemand)
{
    const QString link = TestEnvironment::NewFolder("dev") + "/ttyRT74";
    QProcess sim;
    sim.start(TestEnvironment::BinDir() + "/rt74sim", {"--link", link});
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return QFileInfo(link).isSymLink(); }));
    Profile::WriteString("Serial Ports", "COM3", link);
    SerialPort port;
    ASSERT_TRUE(port.Open(3));

    const QByteArray record = "2304308000A1B2C3D41";
    sim.write("S " + record + "\n");
    ASSERT_TRUE(sim.waitForBytesWritten());
    QByteArray block;
    unsigned char byte = 0;
    // Reads up to and including 0x03, or until a read yields no byte within 3 seconds. The check
    // byte comes after 0x03 and is read on its own.
    while (!block.endsWith('\x03') && port.ReadByte(byte, 3000) == SerialPort::Read::Byte)
        block += char(byte);
    ASSERT_EQ(port.ReadByte(byte, 3000), SerialPort::Read::Byte);
    // The 19-character record travels in 24 bytes: 0x01, the letter S, 0x02, the record, a
    // carriage return and 0x03.
    EXPECT_EQ(block, "\x01S\x02" + record + "\r\x03");
    // The expected value is computed by the simulator's own class from the bare record, so this
    // compares the line with that function and not with a fixed byte.
    EXPECT_EQ(char(byte), TerminalSimulator::Lrc(record));
    ASSERT_EQ(port.Write("\x06", 1), 1);

    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        // Takes in output that has arrived. peek leaves it in the buffer, so a report that comes
        // in pieces still matches on a later pass.
        sim.waitForReadyRead(10);
        return sim.peek(4096).contains("rx ACK");
    }));
    sim.write("quit\n");
    sim.waitForBytesWritten();
    EXPECT_TRUE(sim.waitForFinished(3000));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// A terminal that repeats a block after its own wait when no answer came, its first copy damaged.
TEST(SimulatorProgram, RepeatsAnUnansweredBlockAfterItsWaitAndDamagesItOnRequest)
{
    QProcess sim;
    SerialPort port;
    ASSERT_NO_FATAL_FAILURE(StartLinked(sim, port));

    const QByteArray record = "2304308000A1B2C3D41";
    sim.write("repeat 1\nwait 400\nfault nul\nS " + record + "\n");
    ASSERT_TRUE(sim.waitForBytesWritten());
    auto readBlock = [&] {
        QByteArray block;
        unsigned char byte = 0;
        // The 3-second limit for each byte is longer than the 400 ms set above, so the second call
        // can sit through the silence before the repeat.
        while (!block.endsWith('\x03') && port.ReadByte(byte, 3000) == SerialPort::Read::Byte)
            block += char(byte);
        if (port.ReadByte(byte, 3000) == SerialPort::Read::Byte)
            block += char(byte);
        return block;
    };
    const QByteArray damaged = readBlock();
    QElapsedTimer silent;
    // Started once the first copy has been read to its end, so the time measured is the gap before
    // the repeat plus the reading of it.
    silent.start();
    const QByteArray clean = readBlock();
    const qint64 waited = silent.elapsed();
    const QByteArray good = "\x01S\x02" + record + "\r\x03" + TerminalSimulator::Lrc(record);
    EXPECT_EQ(clean, good);
    // The good block is 25 bytes with its check byte; the damaged one carries one extra NUL and
    // has 26.
    EXPECT_EQ(damaged.size(), good.size() + 1);
    EXPECT_TRUE(damaged.contains('\0'));
    // The lower bound stays 50 ms under the configured 400, as the timer may start a little after
    // the program's own wait.
    EXPECT_GE(waited, 350);
    EXPECT_LT(waited, 3000);
    ASSERT_EQ(port.Write("\x06", 1), 1);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        sim.waitForReadyRead(10);
        return sim.peek(1 << 16).contains("rx ACK");
    }));
    sim.write("quit\n");
    sim.waitForBytesWritten();
    EXPECT_TRUE(sim.waitForFinished(3000));
}

TEST(SimulatorProgram, HelpListsTheCommands)
{
    QProcess sim;
    sim.start(TestEnvironment::BinDir() + "/rt74sim", {"--help"});
    ASSERT_TRUE(sim.waitForFinished(3000));
    EXPECT_EQ(sim.exitCode(), 0);
    const QByteArray help = sim.readAllStandardOutput();
    for (const char* command : {"--link PATH", "store N", "readout", "show", "fault NAME",
                                "repeat N", "wait MS", "blocksize N", "status fields N", "quit"})
        EXPECT_TRUE(help.contains(command)) << command;
}

// The program answers the control's commands: what stdin gave it to hold, the control collects.
TEST(SimulatorProgram, HoldsRegistrationsForTheControlsCommands)
{
    const QString link = TestEnvironment::NewFolder("dev") + "/ttyRT74";
    QProcess sim;
    sim.start(TestEnvironment::BinDir() + "/rt74sim", {"--link", link});
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return QFileInfo(link).isSymLink(); }));
    // Searches everything printed so far, since nothing is consumed. A text that was already
    // printed matches at once, so this can't tell a second occurrence from the first.
    const auto said = [&](const QByteArray& text) {
        return TestEnvironment::WaitFor([&] {
            sim.waitForReadyRead(10);
            return sim.peek(1 << 20).contains(text);
        });
    };
    sim.write("status fields 3\nblocksize 1\nstore 2\n");
    // Waiting for this report makes sure the registrations are held before the control asks for
    // them.
    ASSERT_TRUE(said("holding 2 registrations"));

    Profile::WriteString("Serial Ports", "COM3", link);
    CRT74CommCtrl control;
    control.SetAsciiFileName(TestEnvironment::NewFolder("regs") + "/OCX_reg.txt");
    QList<short> counts;
    QObject::connect(&control, &CRT74CommCtrl::RxRegs, [&](short n) { counts.append(n); });
    // The port argument counts from zero: 2 opens COM3.
    ASSERT_TRUE(control.InitTerminal(2, true));
    ASSERT_EQ(control.GetStatus(), 0);
    // The status answer is left in the input buffer; 0002 agrees with the two registrations
    // stored.
    EXPECT_EQ(control.GetInBuffer(), "0002");
    EXPECT_EQ(control.GetResertNum(), 0);
    ASSERT_EQ(control.WriteEEPR(0x1F, 0xBEEF), 0);
    ASSERT_EQ(control.TakeData(), 0);
    // With a block size of 1, the two registrations arrive as two signals of one each, not as one
    // signal of two.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return counts.size() == 2; }));
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(counts, (QList<short>{1, 1}));

    // The host has a block before its answer: the simulator counts it delivered at the ACK.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        // Asked again on every pass, because each answer shows only the state at that moment and
        // an early one may still count a registration as held.
        sim.write("show\n");
        sim.waitForReadyRead(100);
        return sim.peek(1 << 20).contains("registrations held 0, delivered 2");
    }));
    EXPECT_TRUE(said("EEPROM 0x1F = 0xBEEF"));
    control.DestroyTerminal();
    sim.write("quit\n");
    sim.waitForBytesWritten();
    EXPECT_TRUE(sim.waitForFinished(3000));
}

} // namespace

namespace {

// The program plays a modem in front of the terminal: its answers are set on standard input.
TEST(SimulatorProgram, PlaysAModemInFrontOfTheTerminal)
{
    const QString folder = TestEnvironment::NewFolder("modemsim");
    const QString link = folder + "/ttyModem";
    QProcess sim;
    sim.start(TestEnvironment::BinDir() + "/rt74sim",
              {"--link", link, "--modem", "1234", "--lines", folder + "/lines"});
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return QFileInfo(link).isSymLink(); }));
    Profile::WriteString("Serial Ports", "COM11", link);
    // The control's side and the --lines option must name the same path, or the modem line states
    // would not reach the control.
    Profile::WriteString("Serial Ports", "COM11 Lines", folder + "/lines");
    const auto said = [&](const char* text) {
        return TestEnvironment::WaitFor([&] {
            sim.waitForReadyRead(10);
            return sim.peek(1 << 16).contains(text);
        });
    };
    ASSERT_TRUE(said("modem in front of the terminal"));

    CRT74CommCtrl control;
    control.SetAsciiFileName(folder + "/OCX_reg.txt");
    QList<qint32> results;
    QObject::connect(&control, &CRT74CommCtrl::ModemMsg,
                     [&](qint32 code) { results.append(code); });
    ASSERT_TRUE(control.InitTerminal(10, true));

    sim.write("answer busy 50\n");
    // The answer must be in place before dialling, or the call could meet the previous setting.
    ASSERT_TRUE(said("answer set"));
    control.ModemDial("ATD77\r");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return results.size() == 1; }, 10000));
    // A busy line is reported as 7, and the connection further down as 1.
    EXPECT_EQ(results.last(), 7);

    sim.write("answer connect 50\n");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        sim.waitForReadyRead(10);
        // The first "answer set" is still in the buffer, so said() would succeed immediately;
        // counting two waits for the new one.
        return sim.peek(1 << 16).count("answer set") == 2;
    }));
    control.ModemDial("ATD77\r");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return results.size() == 2; }, 10000));
    EXPECT_EQ(results.last(), 1);
    // Bit 0x80 of the modem status is the carrier: set while connected, and cleared after the
    // hangup below.
    EXPECT_EQ(control.ModemGetStatus() & 0x80, 0x80);

    sim.write("hangup\n");
    // Polled, since the hangup happens in the other process and shows up here with a delay.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return (control.ModemGetStatus() & 0x80) == 0; }));
    control.DestroyTerminal();
    sim.write("quit\n");
    sim.waitForBytesWritten();
    EXPECT_TRUE(sim.waitForFinished(3000));
}

} // namespace
