/*
 * Moves control results clear of the handlers' own codes, so -1 becomes 11 and 1 becomes 51, and
 * reads payload characters within bounds.
 */
#include "core/station/StationCommands.h"

namespace StationCommands {

int MapControlResult(int result)
{
    if (result < 0)
        return 10 - result;
    if (result > 0)
        return 50 + result;
    return kDone;
}

QChar PayloadAt(const QString& payload, int pos)
{
    return pos >= 0 && pos < payload.size() ? payload[pos] : QChar(0);
}

} // namespace StationCommands
