/*
 * Runs IPv4 TCP exchanges on a non-blocking socket, with WaitFor supplying the timed waits. The
 * order is CreateSocket, Bind, Connect, then Send and ReceiveOnce. Addresses pass from ResolveIPv4
 * to Connect in host byte order. A failed socket step puts its errno in m_lastError, and a socket
 * once created stays open until Close, the destructor or the next CreateSocket.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TcpClient::~TcpClient()
{
    Close();
}

TcpClient::Resolve TcpClient::ResolveIPv4(const QString& host, std::uint32_t& address)
{
    const QByteArray name = host.trimmed().toLocal8Bit();
    if (name.isEmpty())
        return Resolve::NotFound;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return Resolve::NotFound;
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address = ntohl(in->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address == INADDR_NONE ? Resolve::Invalid : Resolve::Ok;
}

QString TcpClient::DottedAddress(std::uint32_t address)
{
    return QString::asprintf("%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                             (address >> 8) & 0xFF, address & 0xFF);
}

bool TcpClient::CreateSocket()
{
    Close();
    // SOCK_NONBLOCK is what makes connect and send return at once, leaving the waiting to WaitFor.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool TcpClient::Bind()
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port zero lets the kernel pick a free one.
    local.sin_port = 0;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool TcpClient::WaitFor(short events, int timeoutMs)
{
    // The deadline is fixed once, so signals do not stretch the wait: of 1000 ms, an interruption
    // after 300 leaves about 700 for the next poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{m_fd, events, 0};
        const int ready = ::poll(&p, 1, int(left > 0 ? left : 0));
        // Errors and hang-ups also count as ready; the caller's next socket call brings out the
        // cause.
        if (ready > 0)
            return true;
        if (ready == 0) {
            m_lastError = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            m_lastError = errno;
            return false;
        }
    }
}

bool TcpClient::Connect(std::uint32_t address, std::uint16_t port, int timeoutMs)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS) {
        m_lastError = errno;
        return false;
    }
    if (!WaitFor(POLLOUT, timeoutMs))
        return false;
    // Becoming writable only says that the attempt has ended. SO_ERROR tells how, for example with
    // ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        m_lastError = error;
        return false;
    }
    return true;
}

bool TcpClient::Send(const QByteArray& data, int timeoutMs)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // A partial send moves done on: if 600 of 1000 bytes are taken, the next call offers the
        // last 400. MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE.
        const ssize_t put =
            ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (put > 0) {
            done += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_lastError = errno;
            return false;
        }
        if (!WaitFor(POLLOUT, timeoutMs))
            return false;
    }
    return true;
}

bool TcpClient::ReceiveOnce(int maxBytes, int timeoutMs, QByteArray& data)
{
    data.clear();
    if (!WaitFor(POLLIN, timeoutMs))
        return false;
    QByteArray buffer(maxBytes, '\0');
    ssize_t got = -1;
    do
        got = ::recv(m_fd, buffer.data(), size_t(maxBytes), 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // Zero bytes means the peer closed in an orderly way, which sets no errno, so ECONNRESET
        // is reported for it.
        m_lastError = got == 0 ? ECONNRESET : errno;
        return false;
    }
    // TCP keeps no message boundaries, so this may be only part of a reply; the caller has to call
    // again for the rest.
    buffer.truncate(got);
    data = buffer;
    return true;
}

void TcpClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second Close harmless; the old number may by then belong to another open file.
    m_fd = -1;
}
