#pragma once

#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QByteArray>
#include <QDateTime>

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

// Everything the program needs comes from its settings: one terminal ("Gate") on COM3 played by
// `terminal`, the desktop target, a station port of its own, and the clock fixed.
inline void ConfigureGate(TerminalSimulator& terminal, const ReportingDatabase& desktop,
                          const QString& regFolder)
{
    ControlTest::MapPort(3, terminal);
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "1#3#9600#0#1#0#1#0#Gate");
    desktop.UseAs("Access MDB");
    Profile::WriteString("Settings", "RegFileFolder", regFolder);
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)), true);
}

} // namespace TerminalTest
