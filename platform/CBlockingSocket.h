#pragma once

#include <atomic>
#include <cstdint>

// A small IPv4 client socket whose failures are thrown as CBlockingSocketException. Connect and
// Send wait at most their time-outs, and give up early once the cancel flag is set. Closed by
// Close or by the destructor.
class CBlockingSocket
{
public:
    enum Type
    {
        Stream,
        Datagram
    };

    CBlockingSocket() = default;
    ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // Throws "Create"; m_hSocket is then -1.
    void Create(Type type = Stream);
    // To the address (192.168.1.20 is 0xC0A80114) and port. Throws "Connect", with ETIMEDOUT
    // when no connection was made within `timeoutMs`, ECANCELED when cancelled.
    void Connect(std::uint32_t address, std::uint16_t port, int timeoutMs);
    // Sends all bytes. With a time-out (seconds) other than 0, throws "Send timeout" when the
    // socket does not take bytes for that long; throws "Send" when a send fails.
    void Send(const char* data, int length, int timeoutSeconds);
    void Close();
    // Checked while Connect and Send wait; the flag must outlive the socket.
    void SetCancel(const std::atomic<bool>* cancel) { m_pCancel = cancel; }

    // -1 while no socket is open.
    int m_hSocket = -1;

private:
    // Waits for `events` in short steps: 1 ready, 0 timed out, -1 failed, -2 cancelled.
    int Wait(short events, int timeoutMs) const;

    const std::atomic<bool>* m_pCancel = nullptr;
};
