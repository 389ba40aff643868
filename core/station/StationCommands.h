#pragma once

#include <QChar>
#include <QString>

// What the station command handlers share: their result codes and how they read a payload.
namespace StationCommands {

// Results of a handler; 0 means it sent its own reply, any other code goes out in the
// code-only reply.
enum Code
{
    kDone = 0,
    kBadCharacter = 2, // a separator or fixed character of the payload is wrong
    kBadLength = 3,    // the payload length is wrong
    kOutOfRange = 4,   // a value is out of range
    kDialFailed = 5    // the modem dial call failed
};

// A control result as a handler's code: 0 stays 0, r < 0 gives 10 - r, r > 0 gives 50 + r.
int MapControlResult(int result);

// The payload character at `pos`; NUL past either end, so a short payload fails the checks of
// the positions it does not reach.
QChar PayloadAt(const QString& payload, int pos);

} // namespace StationCommands
