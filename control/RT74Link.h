#pragma once

#include "control/RT74Comm2Interface.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>

class SerialPort;

// The terminal's serial link: single characters with time-outs, the SOH/ACK command handshake,
// data and blocks closed by a check character, and the table blocks a terminal sends back.
// Every exchange goes through the one buffer SrlBuffer. Callers serialise their use of a link
// (the control's port lock); only the two flags may be written from another thread.
class RT74Link
{
public:
    static constexpr unsigned char SOH = 0x01;
    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    static constexpr unsigned char EOT = 0x04;
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char LF = 0x0A;
    static constexpr unsigned char CR = 0x0D;
    static constexpr unsigned char NAK = 0x15;

    static constexpr int kBufferSize = 1001;
    // One read try waits this long for its byte.
    static constexpr int kByteTimeoutMs = 101;
    static constexpr int kHandshakeTries = 30;
    static constexpr int kSlowHandshakeTries = 100;

    // The link's results that the commands pass on as they stand belong to the interface.
    using Handshake = RT74Comm2Code::Handshake;
    using enum RT74Comm2Code::Handshake;
    using BlockResult = RT74Comm2Code::BlockResult;
    using enum RT74Comm2Code::BlockResult;
    using TableCode = RT74Comm2Code::TableCode;
    using enum RT74Comm2Code::TableCode;
    // RxTableBlock only: the block is good; the caller evaluates it and answers ACK or NAK.
    static constexpr short kTableAccepted = 1;
    // TxData.
    enum DataResult : short
    {
        kDataAcked = 0,
        // The terminal answered something other than ACK.
        kDataOtherReply = -2,
        // No port, a length that does not fit SrlBuffer, or the write failed.
        kDataNotSent = -10,
        kDataNoReply = -20,
    };

    using TraceSink = std::function<void(const QString&)>;

    explicit RT74Link(SerialPort& port);

    // Exclusive or of the bytes, then bit 5 set.
    static unsigned char Lrc(const char* data, int length);

    void SetTraceSink(TraceSink sink) { m_trace = std::move(sink); }
    void SetRetryPause(int ms) { m_retryPauseMs = ms; }
    // The tries of one byte each that the answer to SOH gets: after most commands, and after
    // a command that changed the ID table. For tests; kHandshakeTries and kSlowHandshakeTries
    // unless set.
    void SetHandshakeTries(int tries, int slowTries);

    // Up to n tries of one byte each; the byte, or 0 when none came. Gives up after the first
    // empty try when neither flag is set.
    unsigned char RxCH_TO(int n);
    // The last RxCH_TO got a byte: a NUL returns 0 as a read that got none does.
    bool LastArrived() const { return m_bArrived; }
    void TxCH(unsigned char character);
    // SOH, wait for ACK, then the letter twice.
    Handshake TxCMD(char letter);
    // SrlBuffer[0..len-1], its check character, then one reply.
    DataResult TxData(int len);
    // SrlBuffer[0..len-1] (ETX included) and its check character, then ACK or NAK and a result
    // character.
    BlockResult TxBlock(int len);
    // Receives one table block into SrlBuffer after a handshake. `element`: the element variant,
    // which keeps only characters 0x21 to 0x7F. kTableAccepted, or the finished exchange's
    // table code.
    short RxTableBlock(bool element);
    // The bytes in one write; true when all of them went out.
    bool Write(const char* data, int length);

    // The polling thread may read; a command owns the port. They only shorten waits.
    std::atomic<bool> m_bPortChecking{false};
    std::atomic<bool> m_bCommand{false};
    // Letter of the previous handshake command.
    char m_nPrevCmd = 0;
    std::array<char, kBufferSize> SrlBuffer{};

private:
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    SerialPort& m_port;
    TraceSink m_trace;
    int m_retryPauseMs = 500;
    std::atomic<int> m_nHandshakeTries{kHandshakeTries};
    std::atomic<int> m_nSlowHandshakeTries{kSlowHandshakeTries};
    bool m_bArrived = false;
};
