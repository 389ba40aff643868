#pragma once

#include <QLoggingCategory>

// Trace and debug texts: category "tallyx.trace", off unless QT_LOGGING_RULES turns it on.
// Some texts are prescribed in the system's own language (for example "Upisao u Buffer
// bazu"): they stay as they stand.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)
