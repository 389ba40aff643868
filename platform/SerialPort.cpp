/*
 * Drives a serial line through a non-blocking descriptor: poll does the waiting, reads fill a
 * small buffer that is handed out byte by byte, and writes loop until everything is out or the
 * line stalls. Each transfer holds m_use shared for its whole length, while opening and closing
 * take it exclusively and so wait for a running poll to end. Where both locks are needed, m_use is
 * taken before m_inputLock; keep that order to avoid a deadlock.
 */
#include "platform/SerialPort.h"

#include "platform/Profile.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// B0 marks a rate that is not supported: 14400, for example, makes Open fail before it touches the
// device.
speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

} // namespace

SerialPort::~SerialPort()
{
    Close();
}

QString SerialPort::DevicePath(int comPort)
{
    QString mapped =
        Profile::GetString(QStringLiteral("Serial Ports"), QStringLiteral("COM%1").arg(comPort));
    if (!mapped.isEmpty())
        return mapped;
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

bool SerialPort::CanOpen(int comPort)
{
    // This is a full Open at the default rate: on a free port it sets the line and drops waiting
    // bytes before the destructor closes it.
    SerialPort port;
    return port.Open(comPort);
}

bool SerialPort::Open(int comPort, int baud)
{
    std::unique_lock use(m_use);
    // The old port is closed before the arguments are checked, so a refused Open also leaves the
    // object closed. A bad port number or rate does not change LastError.
    CloseLocked();
    const speed_t speed = BaudConstant(baud);
    if (comPort < 1 || speed == B0)
        return false;
    const QByteArray path = DevicePath(comPort).toLocal8Bit();
    // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the line from becoming
    // the process's controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    termios tio{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 ||
        ::tcgetattr(fd, &tio) != 0) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL makes the driver ignore the carrier line, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever is there; timeouts come from poll alone.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // A port opens empty: what reached the line while nobody had it open is stale.
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 || ::tcflush(fd, TCIOFLUSH) != 0) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    {
        std::lock_guard input(m_inputLock);
        m_inputStart = m_inputEnd = 0;
    }
    // Set last, so that IsOpen, which takes no lock, turns true only for a port that is fully set
    // up.
    m_fd = fd;
    return true;
}

void SerialPort::Close()
{
    std::unique_lock use(m_use);
    CloseLocked();
}

void SerialPort::CloseLocked()
{
    // The exchange lets a second close find -1 and do nothing.
    const int fd = m_fd.exchange(-1);
    if (fd < 0)
        return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

SerialPort::Read SerialPort::ReadByte(unsigned char& byte, int timeoutMs)
{
    std::shared_lock use(m_use);
    // Held through the poll as well, so a second reader or a Purge may wait as long as the first
    // reader's timeout.
    std::lock_guard input(m_inputLock);
    const int fd = m_fd;
    if (fd < 0) {
        m_lastError = EBADF;
        return Read::Error;
    }
    // The system is asked only when the buffer is empty: if one read brings 10 bytes, the next
    // nine calls return without a poll.
    if (m_inputStart == m_inputEnd) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready == 0)
            return Read::Timeout;
        if (ready < 0) {
            m_lastError = errno;
            // A signal counts as a timeout, so Timeout may come before `timeoutMs` has passed.
            return errno == EINTR ? Read::Timeout : Read::Error;
        }
        const ssize_t got = ::read(fd, m_input, sizeof m_input);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return Read::Timeout;
        if (got <= 0) {
            // A hung-up line reads as end of file; it counts as a failed read.
            m_lastError = got < 0 ? errno : EIO;
            return Read::Error;
        }
        m_inputStart = 0;
        m_inputEnd = int(got);
    }
    byte = m_input[m_inputStart++];
    return Read::Byte;
}

SerialPort::Wait SerialPort::WaitForInput(int timeoutMs, int wakeFd)
{
    std::shared_lock use(m_use);
    const int fd = m_fd;
    if (fd < 0) {
        m_lastError = EBADF;
        return Wait::Error;
    }
    {
        // Bytes already read ahead are invisible to poll; without this test the call could sleep
        // while input is at hand.
        std::lock_guard input(m_inputLock);
        if (m_inputStart != m_inputEnd)
            return Wait::Input;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative `wakeFd` is left out of the poll, and its revents stay 0 for the test below.
    const int ready = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (ready == 0)
        return Wait::Timeout;
    if (ready < 0) {
        m_lastError = errno;
        return errno == EINTR ? Wait::Timeout : Wait::Error;
    }
    // The wake-up wins when both are ready; the input stays for the next call.
    if (p[1].revents & POLLIN)
        return Wait::Woken;
    // A hung-up line or an error is reported by the read that follows.
    return Wait::Input;
}

qint64 SerialPort::Write(const char* data, qint64 size, int stallMs)
{
    std::shared_lock use(m_use);
    const int fd = m_fd;
    if (fd < 0) {
        m_lastError = EBADF;
        return 0;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size_t(size - done));
        if (put > 0) {
            done += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN) {
            m_lastError = errno;
            break;
        }
        // The stall time starts anew after each piece the line takes: if 60 of 100 bytes go out,
        // the rest gets a fresh `stallMs`, and 60 is returned when nothing more moves.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, stallMs) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
            m_lastError = EAGAIN;
            break;
        }
    }
    return done;
}

bool SerialPort::Purge()
{
    std::shared_lock use(m_use);
    std::lock_guard input(m_inputLock);
    // These bytes have already left the driver, so tcflush cannot reach them and they are dropped
    // here.
    m_inputStart = m_inputEnd = 0;
    const int fd = m_fd;
    if (fd < 0)
        return false;
    // Input only: what was written still goes out, so that the next exchange's purge cannot
    // drop the last bytes of the one before (a Windows write has left the driver by then).
    return ::tcflush(fd, TCIFLUSH) == 0;
}

bool SerialPort::ModemLines(int& bits)
{
    std::shared_lock use(m_use);
    const int fd = m_fd;
    if (fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    if (::ioctl(fd, TIOCMGET, &bits) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}
