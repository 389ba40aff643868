/*
 * Exchanges raw bytes with a modem over a borrowed SerialPort and turns its worded answers into
 * numeric codes. Reading ends on silence, length, a port failure or a cleared flag, and the text
 * gathered so far is returned in every case.
 */
#include "control/ModemLine.h"

#include "platform/SerialPort.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// A wait for a byte is cut into slices so that a cancel is noticed soon.
constexpr int kSliceMs = 100;

} // namespace

ModemLine::ModemLine(SerialPort& port) : m_port(port) {}

QByteArray ModemLine::ReadText(int firstMs, int quietMs, int limit, const std::atomic<bool>* keepOn)
{
    QByteArray text;
    QElapsedTimer sinceLast;
    sinceLast.start();
    while (text.size() < limit) {
        if (keepOn && !*keepOn)
            break;
        // The timer restarts with each byte, so quietMs measures the gap since the last one, not
        // the whole answer.
        const int allowed = text.isEmpty() ? firstMs : quietMs;
        const qint64 left = allowed - sinceLast.elapsed();
        if (left <= 0)
            break;
        unsigned char byte = 0;
        const SerialPort::Read read = m_port.ReadByte(byte, int(std::min<qint64>(left, kSliceMs)));
        if (read == SerialPort::Read::Error)
            break;
        if (read == SerialPort::Read::Byte) {
            text += char(byte);
            sinceLast.restart();
        }
    }
    return text;
}

qint64 ModemLine::Write(const QByteArray& data)
{
    return m_port.Write(data.constData(), data.size());
}

qint32 ModemLine::ResultCode(const QByteArray& answer)
{
    static const struct
    {
        const char* word;
        qint32 code;
    } words[] = {
        {"CONNECT", kModemConnect},        {"RING", kModemRing},
        {"NO CARRIER", kModemNoCarrier},   {"ERROR", kModemError},
        {"NO DIALTONE", kModemNoDialTone}, {"BUSY", kModemBusy},
        {"NO ANSWER", kModemNoAnswer},
    };
    // Table order decides, not position in the answer: text holding BUSY before RING gives
    // kModemRing. Matching is case-sensitive.
    for (const auto& w : words) {
        if (answer.contains(w.word))
            return w.code;
    }
    return kModemUnknown;
}
