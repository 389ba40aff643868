#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

class C_Registration;
class C_TcpRequest;

// The message formats of the station protocol. Every message is ASCII text without line ends;
// every reply begins "VaTr 1", also for a version-2 request.
namespace StationProtocol {

constexpr int kHeaderLength = 27;
// A payload and the NUL behind it fit this buffer, so a payload is shorter.
constexpr int kPayloadBuffer = 200000;
// The tag of the messages sent to subscribed stations.
inline constexpr char kForwardTag[] = "Tqyx";

// The reply codes: the listener's own, and the results of the command handlers (the page's and
// the sheet's), which a nonzero result sends in the code-only reply. Some share a value.
enum Code
{
    kDone = 0,          // the data reply of a success; a handler that sent its own reply
    kMagic = 1,         // columns 0-3 are not "VaTr"
    kVersion = 2,       // column 5 is neither '1' nor '2'
    kPayloadLength = 3, // the declared length does not fit the payload buffer
    kEnd = 4,           // column 26 is wrong for the declared length
    kSeparator = 5,     // one of the columns 4, 6, 14, 19, 21 is not a space
    kIncomplete = 10,   // the payload did not arrive whole or does not end in '.'
    kNoTerminal = 11,   // no terminal page has the terminal number
    kUnknownCommand = 1300,

    kBadCharacter = 2, // a separator or fixed character of the payload is wrong
    kBadLength = 3,    // the payload length is wrong
    kOutOfRange = 4,   // a value is out of range, or a subscription names another station
    kDialFailed = 5,   // the modem dial call failed
    // A control result r: r < 0 gives kControlBelow - r, r > 0 gives kControlAbove + r
    // (MapControlResult).
    kControlBelow = 10,
    kControlAbove = 50
};

// What ParseRequestHeader found besides an error: a payload follows, or none.
enum HeaderKind
{
    kHeaderWithPayload = 0,
    kHeaderAlone = 1
};

// Checks a 27-byte header and fills the request's length, tag, terminal number and command:
// a HeaderKind, or the negated Code of its fault (kMagic, kVersion, kEnd, kSeparator). Magic
// and version are checked before anything is stored.
int ParseRequestHeader(const QByteArray& header, C_TcpRequest& request);

// "VaTr 1 %07.7d %4.4s %1.1d %4.4d %4.4s %s.": the length of the text + 1, tag, terminal
// number, code, command, text.
QByteArray DataReply(const QString& tag, int termNo, int code, const QString& command,
                     const QString& text);
// "VaTr 1 0000000 %4.4s %1.1d %04.4d %4.4s.": a command that ended with a nonzero code.
QByteArray CodeReply(const QString& tag, int termNo, int code, const QString& command);
// "VaTr 1 0000000 %4.4s %1.1d %02d00.": a rejected header, or no such terminal.
QByteArray ErrorReply(const QString& tag, int termNo, int code);
// The error reply with code 10, then ", ret = <last receive>, svegaret =<bytes received>".
QByteArray IncompleteReply(const QString& tag, int termNo, int lastReceive, int received);

// "%08s,%02d.%02d.%02d,%02d:%02d:%02d,%02d,%02d": card (right-aligned, '0' on the left), day,
// month, year in the century, hour, minute, second, action code, terminal number.
QString RegistrationPayload(const C_Registration& reg);
// 1 when the registration is fresh at `now` (only the hour and minute are compared): the same
// hour and less than 2 minutes apart, or the next hour at minute 0 for one of minute 59.
int FreshFlag(const C_Registration& reg, const QDateTime& now);
// The registration sent to a subscribed station: version 1 with the COM port as a digit for
// ports 0-9, else version 2 with the character port + 32; command "REG" + the fresh flag.
QByteArray RegistrationMessage(const C_Registration& reg, int fresh);
// "VaTr 1 QUIT %d." with the program's own TCP port.
QByteArray StopMessage(std::uint16_t tcpPort);

} // namespace StationProtocol
