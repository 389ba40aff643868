#pragma once

#include <QLoggingCategory>

// The debugger output of the programs: off unless QT_LOGGING_RULES turns "tallyx.trace" on.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)
