/*
 * Keeps one file descriptor and wraps the POSIX calls that work on it. Calls return an errno value
 * instead of throwing, and opening, writing and truncating are repeated when a signal interrupts
 * them. A successful Open must come before the calls that use the descriptor, and the destructor
 * closes it.
 */
#include "platform/DiskFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DiskFile::~DiskFile()
{
    Close();
}

int DiskFile::Open(const QString& path, Access access)
{
    // An object can be reopened: the earlier descriptor is closed first, or it would leak.
    Close();
    const int mode = access == Access::ReadWrite ? O_RDWR : O_WRONLY;
    const QByteArray name = QFile::encodeName(path);
    do
        m_fd = ::open(name.constData(), mode | O_CREAT | O_CLOEXEC, 0600);
    while (m_fd < 0 && errno == EINTR);
    return m_fd < 0 ? errno : 0;
}

void DiskFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int DiskFile::WriteAt(qint64 offset, const char* data, qint64 n, qint64& written)
{
    written = 0;
    while (written < n) {
        // pwrite may take only part: with n = 100 and 60 taken, the next round writes 40 bytes
        // from data + 60 at offset + 60.
        const ssize_t r = ::pwrite(m_fd, data + written, size_t(n - written), offset + written);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        // No progress and no errno: without this exit the loop would not end.
        if (r == 0)
            return EIO;
        written += r;
    }
    return 0;
}

int DiskFile::Sync()
{
    return ::fdatasync(m_fd) < 0 ? errno : 0;
}

int DiskFile::Size(qint64& size) const
{
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) < 0)
        return errno;
    size = st.st_size;
    return 0;
}

int DiskFile::Truncate(qint64 length)
{
    int r;
    do
        r = ::ftruncate(m_fd, length);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

int DiskFile::RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only "flag not supported" goes on to the link; EEXIST and other errors return here.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link fails on an existing name just the same.
    if (::link(src.constData(), dst.constData()) < 0)
        return errno;
    return ::unlink(src.constData()) < 0 ? errno : 0;
}
