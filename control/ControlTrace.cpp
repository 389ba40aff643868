/*
 * Defines the trace category so that messages below warning level stay off until logging rules
 * enable them.
 */
#include "control/ControlTrace.h"

Q_LOGGING_CATEGORY(lcControlTrace, "tallyx.trace", QtWarningMsg)
