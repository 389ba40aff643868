#include "core/station/StationCommands.h"

namespace StationCommands {

int MapControlResult(int result)
{
    if (result < 0)
        return StationProtocol::kControlBelow - result;
    if (result > 0)
        return StationProtocol::kControlAbove + result;
    return kDone;
}

QChar PayloadAt(const QString& payload, int pos)
{
    return pos >= 0 && pos < payload.size() ? payload[pos] : QChar(0);
}

} // namespace StationCommands
