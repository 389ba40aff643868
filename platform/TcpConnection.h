#pragma once

#include <cstdint>

class TcpServerSocket;

// One accepted TCP connection, closed exactly once: by Close or the destructor. Every wait is
// bounded by the caller's time-out and ends early when the server socket is shut down. Used by
// one thread at a time.
class TcpConnection
{
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The peer's IPv4 address as a number (192.168.1.20 is 0xC0A80114) and its port.
    std::uint32_t PeerAddress() const { return m_nPeerAddress; }
    std::uint16_t PeerPort() const { return m_nPeerPort; }

    // Receives at most `size` bytes, waiting at most `timeoutMs` for them: the number received,
    // 0 when the peer closed its side (or the server was shut down), -1 when the receive failed
    // or timed out (LastError: errno, ETIMEDOUT for the time-out).
    int Receive(char* data, int size, int timeoutMs);
    // Sends all `size` bytes, waiting at most `timeoutMs` each time the peer takes none. False
    // when the send failed or stalled (LastError). Never raises SIGPIPE.
    bool Send(const char* data, int size, int timeoutMs);
    // At close, wait at most this long (and never more than a second) for the bytes sent to be
    // taken by the peer.
    void SetLinger(int seconds) { m_nLingerMs = seconds * 1000; }
    int LastError() const { return m_nLastError; }
    // Sends the end of the stream, waits for the sent bytes as SetLinger says (not once the
    // server is shut down, nor for a peer that reset the connection), then closes.
    void Close();

private:
    friend class TcpServerSocket;

    int m_fd = -1;
    TcpServerSocket* m_pServer = nullptr;
    std::uint32_t m_nPeerAddress = 0;
    std::uint16_t m_nPeerPort = 0;
    int m_nLingerMs = 0;
    int m_nLastError = 0;
};
