#pragma once

#include "platform/TcpConnection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The context of one station request: made by the listener for each accepted connection and
// freed when the connection ends. The terminal sheet and the command handlers borrow it on the
// interface thread while the listener waits, and write their replies to its socket.
class C_TcpRequest
{
public:
    // How long a request may keep the listener waiting, in milliseconds: for each receive, for
    // the whole payload (less for a short one, see PayloadMs), for the peer to take a reply, and
    // for the first bytes of a connection. Tests shorten them.
    struct Timeouts
    {
        int receiveMs = 10000;
        int payloadMs = 60000;
        int sendMs = 10000;
        int firstMs = 3000;
    };
    static Timeouts GetTimeouts();
    static void SetTimeouts(const Timeouts& timeouts);
    // The time a payload of `length` bytes may take: one receive time-out, and a second for each
    // kMinPayloadRate bytes, never more than payloadMs.
    static int PayloadMs(const Timeouts& timeouts, int length);
    // Bytes per second a payload must at least come at on average.
    static constexpr int kMinPayloadRate = 8000;

    struct Peer
    {
        std::uint32_t address = 0; // 192.168.1.20 is 0xC0A80114
        std::uint16_t port = 0;
    };

    C_TcpRequest() = default;
    C_TcpRequest(const C_TcpRequest&) = delete;
    C_TcpRequest& operator=(const C_TcpRequest&) = delete;

    // "%d.%d.%d.%d" of the requester's address.
    QString PeerAddressText() const;

    // Sends the bytes on the request's socket; false when they did not all go out.
    bool Send(const QByteArray& bytes);
    // The replies of the station protocol, with this request's tag, terminal number and command.
    bool SendDataReply(const QString& text, int code);
    bool SendCodeReply(int code);
    bool SendErrorReply(int code);

    // The accepted connection; closed once, when the request ends.
    TcpConnection m_socket;
    Peer m_addrPeer;
    // Of the header; 0 until it is parsed.
    std::uint8_t m_nTermNo = 0;
    std::int32_t m_nLength = 0;
    // The 27-character header, then the payload once it is complete.
    QString m_strRequest;
    QString m_strCommand = QStringLiteral("----");
    QString m_strTag = QStringLiteral("----");
    // With its final '.'; empty when the length is 0.
    QString m_strPayload;
};
