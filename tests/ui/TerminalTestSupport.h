#pragma once

#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QByteArray>

namespace TerminalTest {

// A terminal's answer to the status command 'S': CR, "V  " and the firmware, then one line per
// field, each behind a three-character label. `clock` is the terminal's form, "dd.mm.yyDhh:mm"
// with the day digit D (0 = Sunday).
inline QByteArray StatusReply(const QByteArray& firmware, const QByteArray& clock, int buffered,
                              int resets, int fatalResets, int dipSwitch)
{
    return "\rV  " + firmware + "\rT: " + clock + "\rB: " + QByteArray::number(buffered) +
           "\rR: " + QByteArray::number(resets) + "\rF: " + QByteArray::number(fatalResets) +
           "\rD: " + QByteArray::number(dipSwitch) + "\r";
}

inline void AnswerStatus(TerminalSimulator& terminal, const QByteArray& reply)
{
    TerminalSimulator::Command status;
    status.reply = reply;
    terminal.SetCommand('S', status);
}

// The status command reached the terminal (the simulator notes it on its own thread, after it
// answered).
inline bool CommandsAnswer(TerminalSimulator& terminal)
{
    return TestEnvironment::WaitFor([&] { return terminal.Commands().contains('S'); });
}

} // namespace TerminalTest
