#include "control/RT74Link.h"

#include "control/ControlTrace.h"
#include "platform/SerialPort.h"

#include <QThread>

#include <cstdarg>

RT74Link::RT74Link(SerialPort& port) : m_port(port) {}

unsigned char RT74Link::Lrc(const char* data, int length)
{
    unsigned char lrc = 0;
    for (int i = 0; i < length; ++i)
        lrc ^= static_cast<unsigned char>(data[i]);
    // "AB" gives 0x41 ^ 0x42 = 0x03, which becomes 0x23. With bit 5 set the check character can be
    // neither 0, which RxCH_TO returns for silence, nor a control code such as ETX.
    return lrc | 0x20;
}

void RT74Link::Trace(const char* format, ...) const
{
    if (!m_trace || !lcControlTrace().isDebugEnabled())
        return;
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    m_trace(text);
}

bool RT74Link::Write(const char* data, int length)
{
    return m_port.Write(data, length) == length;
}

void RT74Link::SetHandshakeTries(int tries, int slowTries)
{
    m_nHandshakeTries = tries;
    m_nSlowHandshakeTries = slowTries;
}

unsigned char RT74Link::RxCH_TO(int n)
{
    m_bArrived = false;
    if (!m_port.IsOpen()) {
        Trace("**** RxCH_TO: Invalid COM Handle");
        return 0;
    }
    unsigned char byte = 0;
    bool arrived = false;
    int tries = 0;
    while (tries < n) {
        ++tries;
        Trace("RxCH_TO: ReadFile");
        const SerialPort::Read read = m_port.ReadByte(byte, kByteTimeoutMs);
        if (read != SerialPort::Read::Error) {
            Trace("RxCH_TO: Pokusaj %d", tries);
            Trace("RxCH_TO: Proveravam uslov za izlazak iz petlje");
            if (read == SerialPort::Read::Byte) {
                arrived = true;
                break;
            }
            if (!m_bPortChecking && !m_bCommand) {
                Trace("RxCH_TO: Izlazim iz petlje");
                break;
            }
        } else {
            Trace("RxCH_TO: Greska %d, oporavljam se...", m_port.LastError());
            m_port.Purge();
        }
        Trace("RxCH_TO: Sleep");
        QThread::msleep(1);
    }
    Trace("RxCH_TO: Pokusan prijem karaktera %d puta.\r\nm_bPortChecking = %d, m_bCommand = %d, "
          "numRead = %d",
          tries, int(m_bPortChecking.load()), int(m_bCommand.load()), int(arrived));
    m_bArrived = arrived;
    if (!arrived)
        return 0;
    Trace("RxCHTO(): Primljeno 0x%2X", byte);
    return byte;
}

void RT74Link::TxCH(unsigned char character)
{
    if (!m_port.IsOpen()) {
        Trace("**** TxCH: Invalid COM Handle");
        return;
    }
    const char byte = char(character);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (Write(&byte, 1))
            return;
    }
}

RT74Link::Handshake RT74Link::TxCMD(char letter)
{
    Trace("TxCMD: Primljeni parametar je '%c'", letter);
    const char command[2] = {letter, letter};
    if (!m_port.IsOpen()) {
        Trace("**** TxCMD: Invalid COM Handle");
        return kHandshakeNoPort;
    }
    m_port.Purge();
    Trace("TxCMD: saljem SOH");
    TxCH(SOH);
    Trace("TxCMD: Čekam odgovor na SOH...");
    // The terminal takes longer to answer after it changed its ID table.
    const bool slow = m_nPrevCmd == 'e' || m_nPrevCmd == 'i' || m_nPrevCmd == 'k';
    const unsigned char answer = RxCH_TO(slow ? m_nSlowHandshakeTries : m_nHandshakeTries);
    m_nPrevCmd = letter;
    Trace("TxCMD: Primio %02X ('%c')", answer, answer);
    if (answer != ACK) {
        Trace("TxCMD ERROR: Nije primljen ACK posle poslatog SOH");
        return kHandshakeNoAck;
    }
    Trace("TxCMD: Primljeni znak je ACK -> saljem komandu '%c%c'", letter, letter);
    Write(command, 2);
    return kHandshakeSent;
}

RT74Link::DataResult RT74Link::TxData(int len)
{
    if (!m_port.IsOpen()) {
        Trace("**** TxData: Invalid COM Handle");
        return kDataNotSent;
    }
    if (len < 0 || len > kBufferSize - 2)
        return kDataNotSent;
    SrlBuffer[len] = char(Lrc(SrlBuffer.data(), len));
    SrlBuffer[len + 1] = 0;
    if (!Write(SrlBuffer.data(), len + 1))
        return kDataNotSent;
    const unsigned char reply = RxCH_TO(20);
    SrlBuffer[0] = char(reply);
    if (reply == 0)
        return kDataNoReply;
    return reply == ACK ? kDataAcked : kDataOtherReply;
}

RT74Link::BlockResult RT74Link::TxBlock(int len)
{
    if (len < 1 || len > kBufferSize - 2)
        return kBlockNotWritten;
    SrlBuffer[len] = char(Lrc(SrlBuffer.data(), len));
    if (!Write(SrlBuffer.data(), len + 1))
        return kBlockNotWritten;
    unsigned char reply = RxCH_TO(20);
    for (int again = 0; reply == 0 && again < 20; ++again) {
        QThread::msleep(m_retryPauseMs);
        reply = RxCH_TO(20);
    }
    if (reply == 0)
        return kBlockNoReply;
    if (reply == NAK)
        return kBlockNak;
    if (reply != ACK)
        return kBlockOtherReply;
    unsigned char result = RxCH_TO(20);
    if (result == 0)
        result = RxCH_TO(20);
    for (int again = 0; result == 0 && again < 20; ++again) {
        QThread::msleep(m_retryPauseMs);
        result = RxCH_TO(20);
    }
    if (result == 0)
        return kBlockNoResult;
    if (result == '0')
        return kBlockDone;
    return result == '1' ? kBlockRefused : kBlockOtherResult;
}

short RT74Link::RxTableBlock(bool element)
{
    int stored = 0;
    unsigned char lrc = 0;
    for (;;) {
        const unsigned char c = RxCH_TO(20);
        if (c == 0) {
            TxCH(NAK);
            return short(kTableSilentAfter + stored);
        }
        if (c == EOT) {
            SrlBuffer[stored] = 0;
            TxCH(ACK);
            return kTableEnd;
        }
        if (c == ETX) {
            SrlBuffer[stored] = 0;
            if (!element && stored < 9) {
                TxCH(NAK);
                return kTableShort;
            }
            if (RxCH_TO(20) != (lrc | 0x20)) {
                TxCH(NAK);
                return kTableBadCheck;
            }
            return kTableAccepted;
        }
        if (element && (c < 0x21 || c > 0x7F))
            continue;
        SrlBuffer[stored++] = char(c);
        lrc ^= c;
        if (stored >= 1000) {
            TxCH(NAK);
            return kTableOverlong;
        }
    }
}
