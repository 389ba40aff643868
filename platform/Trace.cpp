/*
 * Warnings and above pass by default; debug and info don't.
 */
#include "platform/Trace.h"

Q_LOGGING_CATEGORY(lcTrace, "tallyx.trace", QtWarningMsg)
