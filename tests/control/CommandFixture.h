#pragma once

#include "control/CRT74CommCtrl.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

// A control on its own COM port with a simulated terminal on the line, driven as a host drives
// it: through Invoke.
class CommandFixture : public ::testing::Test
{
public:
    using Command = TerminalSimulator::Command;
    // A member property, or a slot of an indexed one.
    struct Prop
    {
        qint32 dispid;
        QVariantList index = {};
    };
    using Properties = QList<std::pair<Prop, QVariant>>;

    // One call of a command: what the terminal answers, what the control must send and return,
    // and the properties it fills or leaves alone.
    struct Case
    {
        const char* name;
        QVariantList args;
        // The terminal's scripted answer; none: the terminal answers from its state.
        std::optional<Command> script;
        QByteArray sent;
        int result;
        Properties filled = {};
        QList<Prop> untouched = {};
        // What the terminal answers to SOH.
        char handshake = 0x06;
    };

protected:
    static constexpr char SOH = 0x01;
    static constexpr char ETX = 0x03;
    static constexpr char EOT = 0x04;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;

    explicit CommandFixture(int comPort = 8) : m_comPort(comPort) {}

    void SetUp() override;

    // The command's result code (the method's value through Invoke).
    int Call(qint32 dispid, const QVariantList& args = {});
    QVariant Property(qint32 dispid, const QVariantList& index = {});
    void Put(qint32 dispid, const QVariant& value);
    // Every byte the control sent since the last Clear, once the terminal has read them.
    QByteArray Sent();
    // Runs the cases in order on this control; `letter` is the command letter a case's script
    // answers.
    void Run(qint32 dispid, char letter, const QList<Case>& cases);

    // Scripted answers: without payload, after `length` characters and their check character,
    // or after a block up to ETX and its check character.
    static Command Reply(const QByteArray& reply);
    static Command AfterData(int length, const QByteArray& reply);
    static Command AfterBlock(const QByteArray& reply);
    // The command frame the control sends: SOH, the letter twice, then `data`.
    static QByteArray Frame(char letter, const QByteArray& data = QByteArray());
    // `data` and its check character.
    static QByteArray Checked(const QByteArray& data);

    TerminalSimulator terminal;
    CRT74CommCtrl control;

private:
    int m_comPort;
};
