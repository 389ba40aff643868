#include "platform/TcpConnection.h"

#include "platform/TcpServerSocket.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for `events` on the descriptor: 1 ready, 0 timed out, -1 failed (errno).
int WaitFor(int fd, short events, int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready >= 0)
            return ready > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

// The longest a close waits for the peer to take what was sent; the kernel sends the rest after.
constexpr int kCloseWaitMs = 1000;

// Reads and drops what the peer sent and nobody read: a close with unread bytes resets the
// connection, and the reply still on its way with it.
void DropInput(int fd)
{
    char scrap[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t got = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            return;
    }
}

// Neither reset nor fully closed by both sides.
bool IsConnected(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state != TCP_CLOSE;
}

} // namespace

TcpConnection::~TcpConnection()
{
    Close();
}

int TcpConnection::Receive(char* data, int size, int timeoutMs)
{
    if (m_fd < 0) {
        m_nLastError = EBADF;
        return -1;
    }
    const int ready = WaitFor(m_fd, POLLIN, timeoutMs);
    if (ready <= 0) {
        m_nLastError = ready == 0 ? ETIMEDOUT : errno;
        return -1;
    }
    ssize_t got;
    do
        got = ::recv(m_fd, data, size_t(size), MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_nLastError = errno;
        return -1;
    }
    return int(got);
}

bool TcpConnection::Send(const char* data, int size, int timeoutMs)
{
    if (m_fd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    int sent = 0;
    while (sent < size) {
        const ssize_t n =
            ::send(m_fd, data + sent, size_t(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_nLastError = errno;
            return false;
        }
        const int ready = WaitFor(m_fd, POLLOUT, timeoutMs);
        if (ready <= 0) {
            m_nLastError = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
    }
    return true;
}

void TcpConnection::Close()
{
    if (m_fd < 0)
        return;
    // Stands in for a lingering close, which would block where the shut-down cannot end it, and
    // for as long as a peer that is gone or does not read would hold it. The sent bytes count
    // until the peer acknowledged them, also after a reset, hence the look at the state.
    ::shutdown(m_fd, SHUT_WR);
    const QDeadlineTimer deadline(qMin(m_nLingerMs, kCloseWaitMs));
    // A peer near by acknowledges within a fraction of a millisecond: look soon, then less often.
    useconds_t pause = 250;
    for (;;) {
        DropInput(m_fd);
        int unsent = 0;
        if (::ioctl(m_fd, SIOCOUTQ, &unsent) != 0 || unsent == 0 || !IsConnected(m_fd) ||
            deadline.hasExpired() || (m_pServer && m_pServer->IsShutdown()))
            break;
        ::usleep(pause);
        pause = qMin<useconds_t>(pause * 2, 5000);
    }
    if (m_pServer)
        m_pServer->CloseServed(m_fd);
    else
        ::close(m_fd);
    m_fd = -1;
    m_pServer = nullptr;
}
