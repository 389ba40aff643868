#pragma once

#include "control/RT74Comm2Interface.h"

#include <QByteArray>

#include <atomic>

class SerialPort;

// Raw text to and from a modem on the control's port: commands, the modem's answers and the
// terminal's login frame. Every read is bounded in time and in length.
class ModemLine
{
public:
    // The most an answer may hold; a line that keeps talking is cut off there.
    static constexpr int kMaxAnswer = 1000;
    // The ModemMsg codes.
    using enum RT74Comm2Code::ModemResult;

    explicit ModemLine(SerialPort& port);

    // Characters until none came for `quietMs` (the first may take `firstMs`), at most `limit`
    // of them. Stops early when the port fails or `keepOn` turns false.
    QByteArray ReadText(int firstMs, int quietMs, int limit = kMaxAnswer,
                        const std::atomic<bool>* keepOn = nullptr);
    // All of `data` in one write; the bytes that went out.
    qint64 Write(const QByteArray& data);

    // The code of the first known word found in `answer`, kUnknown when there is none.
    static qint32 ResultCode(const QByteArray& answer);

private:
    SerialPort& m_port;
};
