#pragma once

#include "tools/rt74sim/TerminalSimulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace ControlTest {

// Makes COM port `comPort` the simulator's line for this test process.
void MapPort(int comPort, const TerminalSimulator& terminal);
// `count` records of 23.04.2013 08:00 with distinct cards and actions.
QList<QByteArray> Records(int count, int first = 0);
// What the control appends for one block received at `stamp` (YYYYMMDDhhmmss).
QByteArray FileLines(const QList<QByteArray>& records, const QByteArray& stamp);
QByteArray ReadAll(const QString& path);
// Success once the file holds exactly `expected`, else its text when `ms` ran out: the lines of
// an answered block are written after its ACK. Runs the event loop meanwhile.
::testing::AssertionResult FileHolds(const QString& path, const QByteArray& expected,
                                     int ms = 10000);

// The answer to SOH gets `tries` reads of about 100 ms instead of 30 (or 100): for the tests of
// a terminal that never answers it. `control`: the loaded control's widget.
::testing::AssertionResult ShortenHandshake(QWidget* control, int tries = 3);
// The same for the pause between the reads of a modem's answer to a dial.
::testing::AssertionResult ShortenDialPause(QWidget* control, int pauseMs = 50);

} // namespace ControlTest
