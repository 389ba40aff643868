#pragma once

#include <QLoggingCategory>

// Trace and debug texts: category "tallyx.trace", off unless QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)
