/*
 * Listen creates the socket and publishes it in m_fd; Accept copies that descriptor under m_lock,
 * blocks without the lock and records each accepted descriptor in m_served. Shutdown walks m_fd
 * and m_served to wake the threads using them but closes neither: Close and CloseServed do that.
 * After Shutdown, listening again takes Close and Reset before Listen.
 */
#include "platform/TcpServerSocket.h"

#include "platform/TcpConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TcpServerSocket::~TcpServerSocket()
{
    Close();
}

TcpServerSocket::ListenResult TcpServerSocket::Listen(std::uint16_t port, int backlog,
                                                      std::uint32_t address)
{
    // Held to the end, so a Shutdown comes either before, and Listen fails, or after, and finds
    // m_fd set.
    std::lock_guard lock(m_lock);
    if (m_bShutdown)
        return {Step::Socket, ECANCELED};
    if (m_fd >= 0)
        return {Step::Socket, EISCONN};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return {Step::Bind, error};
    }
    if (::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return {Step::Listen, error};
    }
    m_fd = fd;
    return {};
}

int TcpServerSocket::Accept(TcpConnection& connection)
{
    // Done before m_lock is taken: the mutex isn't recursive, and CloseServed locks it too.
    connection.Close();
    int fd;
    {
        std::lock_guard lock(m_lock);
        if (m_bShutdown || m_fd < 0)
            return EINVAL;
        fd = m_fd;
    }
    // Shutdown shuts the descriptor down but only the owner closes it, so it stays valid here.
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int accepted;
    do
        accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted < 0)
        return errno;

    std::lock_guard lock(m_lock);
    // A Shutdown that ran between accept4 and this lock didn't find the new descriptor in
    // m_served, so the connection is dropped here rather than left to block its thread.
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
    // Clears just the flag: with m_fd still open, Listen returns EISCONN until Close.
    m_bShutdown = false;
}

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
    // Asked of the system, since after Listen(0, ...) the number is known only there.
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
