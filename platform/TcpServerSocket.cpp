/*
 * Opens a listening IPv4 socket, hands its waiting connections to TcpConnection objects and lets
 * another thread end all of it. A serving thread typically alternates WaitReady with Accept, since
 * Accept itself does not wait. Accepted descriptors are also kept in m_served until their
 * connection closes through CloseServed, which is how Shutdown reaches them. One mutex guards the
 * state, but it is not held during poll or accept, so Shutdown can get in while a thread waits.
 */
#include "platform/TcpServerSocket.h"

#include "platform/TcpConnection.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TcpServerSocket::~TcpServerSocket()
{
    Close();
}

TcpServerSocket::ListenResult TcpServerSocket::Listen(std::uint16_t port, int backlog,
                                                      std::uint32_t address)
{
    std::lock_guard lock(m_lock);
    if (m_bShutdown)
        return {Step::Socket, ECANCELED};
    if (m_fd >= 0)
        return {Step::Socket, EISCONN};
    // Non-blocking: one that waited is gone when its peer reset it before the accept.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {Step::Socket, errno};
    // A restart binds again at once, while the connections it served are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return {Step::Bind, error};
    }
    if (::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return {Step::Listen, error};
    }
    // Stored only once listening succeeded, so after a failed step the object is still closed and
    // Listen can be called again.
    m_fd = fd;
    return {};
}

int TcpServerSocket::Accept(TcpConnection& connection)
{
    // Must come before the lock is taken: closing an open connection calls back into IsShutdown
    // and CloseServed, which lock the same non-recursive mutex.
    connection.Close();
    int fd;
    {
        std::lock_guard lock(m_lock);
        if (m_bShutdown || m_fd < 0)
            return EINVAL;
        fd = m_fd;
    }
    // Shutdown shuts the descriptor down but only the owner closes it, so it stays valid here.
    // The accepted descriptor blocks: its waits are TcpConnection's.
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int accepted;
    do
        accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted < 0)
        return errno == EWOULDBLOCK ? EAGAIN : errno;

    // A Shutdown that ran since the first check did not find this descriptor in m_served. Checking
    // the flag and adding the descriptor under one lock leaves no gap in which a connection could
    // miss the shutdown.
    std::lock_guard lock(m_lock);
    if (m_bShutdown) {
        ::close(accepted);
        return EINVAL;
    }
    m_served.push_back(accepted);
    connection.m_fd = accepted;
    connection.m_pServer = this;
    connection.m_nPeerAddress = ntohl(peer.sin_addr.s_addr);
    connection.m_nPeerPort = ntohs(peer.sin_port);
    connection.m_nLingerMs = 0;
    connection.m_nLastError = 0;
    return 0;
}

bool TcpServerSocket::WaitReady(const std::vector<const TcpConnection*>& connections, int timeoutMs,
                                bool& acceptable, std::vector<bool>& readable) const
{
    acceptable = false;
    readable.assign(connections.size(), false);
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(m_lock);
        if (m_bShutdown || m_fd < 0)
            return false;
        fds.push_back({m_fd, POLLIN, 0});
    }
    for (const TcpConnection* connection : connections)
        fds.push_back({connection->m_fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), qMax(0, timeoutMs));
    if (IsShutdown())
        return false;
    // A time-out and a failed poll, such as one interrupted by a signal, both count as nothing
    // ready: the flags stay false and the caller can wait again.
    if (ready <= 0)
        return true;
    // Any event counts, as poll also reports POLLHUP and POLLERR unasked. The listener has entry
    // 0, so connection i is entry i + 1; a closed one has descriptor -1, which poll skips, and
    // reads as not ready.
    acceptable = fds[0].revents != 0;
    for (std::size_t i = 0; i < connections.size(); ++i)
        readable[i] = fds[i + 1].revents != 0;
    return true;
}

void TcpServerSocket::Shutdown()
{
    std::lock_guard lock(m_lock);
    m_bShutdown = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    for (const int served : m_served) {
        // The peer is dropped at once: nothing is left to wait for at its close.
        const linger off{1, 0};
        ::setsockopt(served, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        ::shutdown(served, SHUT_RDWR);
    }
}

bool TcpServerSocket::IsShutdown() const
{
    std::lock_guard lock(m_lock);
    return m_bShutdown;
}

void TcpServerSocket::Reset()
{
    std::lock_guard lock(m_lock);
    m_bShutdown = false;
}

// Leaves the served connections and the shutdown flag alone. Open connections still call this
// object when they close, so it must outlive them.
void TcpServerSocket::Close()
{
    std::lock_guard lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool TcpServerSocket::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

std::uint16_t TcpServerSocket::Port() const
{
    std::lock_guard lock(m_lock);
    if (m_fd < 0)
        return 0;
    // Asks the kernel, since after Listen with port 0 only it knows the port chosen.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void TcpServerSocket::CloseServed(int fd)
{
    std::lock_guard lock(m_lock);
    std::erase(m_served, fd);
    ::close(fd);
}
