/*
 * Drives a control against a simulated terminal and compares both ends of the line. SetUp connects
 * the two; after that the tests reach the control through Invoke and the terminal through its
 * script and its record of received bytes. Run plays a table of cases on one control, so it puts
 * the terminal's script and handshake back after each case; the control's own state carries over.
 */
#include "tests/control/CommandFixture.h"

#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QThread>

using namespace RT74Comm2Result;

// The port must be mapped before InitTerminal opens it. InitTerminal counts ports from 0, so COM
// 8, the default, is passed as 7.
void CommandFixture::SetUp()
{
    ASSERT_TRUE(terminal.IsValid());
    ControlTest::MapPort(m_comPort, terminal);
    control.SetAsciiFileName(TestEnvironment::NewFolder("regs") + "/OCX_reg.txt");
    // On line, as the host runs it: every command pauses the polling thread first.
    ASSERT_TRUE(control.InitTerminal(short(m_comPort - 1), true));
}

int CommandFixture::Call(qint32 dispid, const QVariantList& args)
{
    QVariant value;
    EXPECT_EQ(control.Invoke(dispid, args, &value), S_OK) << dispid;
    return value.toInt();
}

QVariant CommandFixture::Property(qint32 dispid, const QVariantList& index)
{
    QVariant value;
    EXPECT_EQ(control.Invoke(dispid, index, &value), S_OK) << dispid;
    return value;
}

void CommandFixture::Put(qint32 dispid, const QVariant& value)
{
    EXPECT_EQ(control.Invoke(dispid, {value}), S_OK) << dispid;
}

QByteArray CommandFixture::Sent()
{
    TestEnvironment::WaitFor([&] { return terminal.Idle(); }, 10000);
    // A last ACK or NAK may still be on its way to the terminal's reader.
    QThread::msleep(60);
    return terminal.Received();
}

void CommandFixture::Run(qint32 dispid, char letter, const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets earlier traffic, so that Sent gives this case's bytes alone.
        terminal.Clear();
        if (c.script)
            terminal.SetCommand(letter, *c.script);
        terminal.SetHandshakeByte(c.handshake);
        // Taken before the call, because the cases before may have filled these properties.
        QList<QVariant> before;
        for (const Prop& p : c.untouched)
            before.append(Property(p.dispid, p.index));

        EXPECT_EQ(Call(dispid, c.args), c.result);
        // Compared as spaced hex, which keeps control characters readable in a failure message.
        EXPECT_EQ(Sent().toHex(' '), c.sent.toHex(' '));
        for (const auto& [p, value] : c.filled)
            EXPECT_EQ(Property(p.dispid, p.index).toString(), value.toString())
                << "property " << p.dispid;
        for (qsizetype i = 0; i < c.untouched.size(); ++i) {
            const Prop& p = c.untouched.at(i);
            EXPECT_EQ(Property(p.dispid, p.index), before.at(i)) << "property " << p.dispid;
        }

        terminal.ClearCommand(letter);
        terminal.SetHandshakeByte(ACK);
    }
}

TerminalSimulator::Command CommandFixture::Reply(const QByteArray& reply)
{
    Command command;
    command.reply = reply;
    return command;
}

TerminalSimulator::Command CommandFixture::AfterData(int length, const QByteArray& reply)
{
    Command command;
    command.payload = Command::Payload::Fixed;
    command.length = length;
    command.reply = reply;
    return command;
}

TerminalSimulator::Command CommandFixture::AfterBlock(const QByteArray& reply)
{
    Command command;
    command.payload = Command::Payload::UntilEtx;
    command.reply = reply;
    return command;
}

QByteArray CommandFixture::Frame(char letter, const QByteArray& data)
{
    // Frame('S') without data gives the bytes 01 53 53.
    return QByteArray(1, SOH) + letter + letter + data;
}

QByteArray CommandFixture::Checked(const QByteArray& data)
{
    // The check character covers `data` alone, so a frame's head must be joined on outside this
    // call.
    return data + TerminalSimulator::Lrc(data);
}
