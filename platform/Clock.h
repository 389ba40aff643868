#pragma once

#include <QDateTime>

// The one source of "now" for the system logic, so that tests can fix it.
namespace Clock {

// Local time.
QDateTime Now();
// From now on Now() returns this moment, advancing with real time when `running`.
void Set(const QDateTime& now, bool running = false);
// Back to the system clock.
void Reset();

} // namespace Clock
