#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class TcpConnection;

// A listening TCP socket on one or every local IPv4 address, for threads that each accept a
// connection and serve it. Shutdown, from any thread, wakes them out of Accept and out of every
// wait on the connections they serve, and keeps the socket from listening again until Reset.
class TcpServerSocket
{
public:
    enum class Step
    {
        None,
        Socket,
        Bind,
        Listen
    };
    // The step that failed (None: listening) and its errno.
    struct ListenResult
    {
        Step failed = Step::None;
        int error = 0;
    };

    TcpServerSocket() = default;
    ~TcpServerSocket();
    TcpServerSocket(const TcpServerSocket&) = delete;
    TcpServerSocket& operator=(const TcpServerSocket&) = delete;

    // Binds to `port` (0: any free port) on `address` (0.0.0.0, the default, is every address;
    // 127.0.0.1 is 0x7F000001) and listens. After Shutdown it fails at the socket step with
    // ECANCELED.
    ListenResult Listen(std::uint16_t port, int backlog, std::uint32_t address = 0);
    // Opens `connection` on the next waiting connection without waiting for one: 0, or errno
    // (EAGAIN when none waits, EINVAL once the socket is shut down or closed).
    int Accept(TcpConnection& connection);
    // Waits at most `timeoutMs` until a connection waits to be accepted or one of `connections`
    // has something to read (bytes, its end or an error); sets `acceptable` and `readable` (one
    // flag per connection). False once the socket is shut down or closed.
    bool WaitReady(const std::vector<const TcpConnection*>& connections, int timeoutMs,
                   bool& acceptable, std::vector<bool>& readable) const;
    // Ends every waiting Accept and the waits of the connections being served; any thread.
    void Shutdown();
    bool IsShutdown() const;
    // Allows listening again after Shutdown, once the thread that used the socket has ended.
    void Reset();
    void Close();
    bool IsOpen() const;
    // The bound port, 0 when not listening.
    std::uint16_t Port() const;

private:
    friend class TcpConnection;
    // The connection's descriptor stops being served; it is closed under the lock, so Shutdown
    // never touches a descriptor number that was given out again.
    void CloseServed(int fd);

    // Guards every member below.
    mutable std::mutex m_lock;
    int m_fd = -1;
    std::vector<int> m_served;
    bool m_bShutdown = false;
};
