#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A small blocking TCP client over IPv4 for short request/reply exchanges. Every wait has a
// time-out, so a peer that does not answer cannot hold the calling thread longer. One thread at a
// time; the socket is closed by Close or the destructor.
class TcpClient
{
public:
    enum class Resolve
    {
        Ok,
        // The name gave no IPv4 address.
        NotFound,
        // It gave one that cannot be connected to (the broadcast address).
        Invalid
    };

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // The first IPv4 address of `host` in host byte order; a dotted address is itself.
    static Resolve ResolveIPv4(const QString& host, std::uint32_t& address);
    static QString DottedAddress(std::uint32_t address);

    // The socket, bound to any local address and port; false with the error in LastError.
    bool CreateSocket();
    bool Bind();
    // Connects the bound socket within `timeoutMs`.
    bool Connect(std::uint32_t address, std::uint16_t port, int timeoutMs);
    // Sends all of `data` within `timeoutMs`.
    bool Send(const QByteArray& data, int timeoutMs);
    // One receive of at most `maxBytes`, waiting at most `timeoutMs` for the first byte. False
    // when nothing came, the peer closed the connection first or the receive failed.
    bool ReceiveOnce(int maxBytes, int timeoutMs, QByteArray& data);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // errno of the last failure (ETIMEDOUT for a time-out).
    int LastError() const { return m_lastError; }

private:
    bool WaitFor(short events, int timeoutMs);

    int m_fd = -1;
    int m_lastError = 0;
};
