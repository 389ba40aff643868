#pragma once

#include "core/station/StationProtocol.h"

#include <QChar>
#include <QString>

// What the station command handlers share: their result codes and how they read a payload.
namespace StationCommands {

// A handler's results are the reply codes of the protocol; 0 means it sent its own reply, any
// other code goes out in the code-only reply.
using StationProtocol::Code;
using StationProtocol::kBadCharacter;
using StationProtocol::kBadLength;
using StationProtocol::kDialFailed;
using StationProtocol::kDone;
using StationProtocol::kOutOfRange;

// A control result as a handler's code: 0 stays kDone, r < 0 gives kControlBelow - r, r > 0
// gives kControlAbove + r.
int MapControlResult(int result);

// The payload character at `pos`; NUL past either end, so a short payload fails the checks of
// the positions it does not reach.
QChar PayloadAt(const QString& payload, int pos);

} // namespace StationCommands
