#pragma once

#include <QLoggingCategory>

// The control's trace lines: the debugger output of the system ("tallyx.trace", off by default).
Q_DECLARE_LOGGING_CATEGORY(lcControlTrace)
