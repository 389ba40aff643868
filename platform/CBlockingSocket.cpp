/*
 * Opens an IPv4 socket, connects it and sends bytes, with bounded waits that a shared flag can
 * cancel. Create comes first, since Connect and Send throw EBADF without a socket. Connect, and
 * Send when it has a time-out, wait through Wait, which polls in short steps, and they turn its
 * result into an exception. Create closes an earlier socket first, so its descriptor is not
 * leaked.
 */
#include "platform/CBlockingSocket.h"

#include "platform/CBlockingSocketException.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often a wait looks at the cancel flag.
constexpr int kStepMs = 50;

} // namespace

CBlockingSocket::~CBlockingSocket()
{
    Close();
}

void CBlockingSocket::Create(Type type)
{
    Close();
    m_hSocket = ::socket(AF_INET, (type == Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (m_hSocket < 0) {
        const int error = errno;
        m_hSocket = -1;
        throw CBlockingSocketException(QStringLiteral("Create"), error);
    }
}

int CBlockingSocket::Wait(short events, int timeoutMs) const
{
    // A negative time-out becomes 0, which still polls once; QDeadlineTimer would take -1 as never
    // expiring.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (m_pCancel && m_pCancel->load())
            return -2;
        pollfd p{m_hSocket, events, 0};
        // Each poll lasts at most kStepMs, so a cancel is noticed soon: a wait of 120 ms polls for
        // about 50, 50 and 20 ms.
        const int ready = ::poll(&p, 1, int(qMin<qint64>(kStepMs, deadline.remainingTime())));
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR)
            return -1;
        if (deadline.hasExpired())
            return 0;
    }
}

void CBlockingSocket::Connect(std::uint32_t address, std::uint16_t port, int timeoutMs)
{
    const QString operation = QStringLiteral("Connect");
    if (m_hSocket < 0)
        throw CBlockingSocketException(operation, EBADF);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);

    // Connected without blocking, so that a station that is down costs only the time-out.
    const int flags = ::fcntl(m_hSocket, F_GETFL);
    ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK);
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // After either of these errors the attempt goes on in the background, so its end is waited
        // for.
        if (errno != EINPROGRESS && errno != EINTR)
            throw CBlockingSocketException(operation, errno);
        const int ready = Wait(POLLOUT, timeoutMs);
        if (ready != 1)
            throw CBlockingSocketException(operation, ready == 0    ? ETIMEDOUT
                                                      : ready == -2 ? ECANCELED
                                                                    : errno);
        // Being writable only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0)
            throw CBlockingSocketException(operation, error);
    }
    ::fcntl(m_hSocket, F_SETFL, flags);
}

void CBlockingSocket::Send(const char* data, int length, int timeoutSeconds)
{
    if (m_hSocket < 0)
        throw CBlockingSocketException(QStringLiteral("Send"), EBADF);
    int sent = 0;
    while (sent < length) {
        if (timeoutSeconds != 0) {
            // The time-out starts anew for each piece, so it bounds a stall and not the whole
            // send.
            const int ready = Wait(POLLOUT, timeoutSeconds * 1000);
            if (ready == 0)
                throw CBlockingSocketException(QStringLiteral("Send timeout"), 0);
            if (ready < 0)
                throw CBlockingSocketException(QStringLiteral("Send"),
                                               ready == -2 ? ECANCELED : errno);
        }
        // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that
        // could end the process. MSG_DONTWAIT keeps send from blocking past the time-out.
        const int flags = MSG_NOSIGNAL | (timeoutSeconds != 0 ? MSG_DONTWAIT : 0);
        const ssize_t n = ::send(m_hSocket, data + sent, size_t(length - sent), flags);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            throw CBlockingSocketException(QStringLiteral("Send"), errno);
        sent += int(n);
    }
}

void CBlockingSocket::Close()
{
    if (m_hSocket >= 0)
        ::close(m_hSocket);
    m_hSocket = -1;
}
