/*
 * Wraps one descriptor opened for appending and reports failures as errno values. Open replaces
 * any earlier descriptor, Append writes the text in as many pieces as the system takes, and Sync
 * forces it to the disk. IsDetached lets a caller find out that the path now leads elsewhere. With
 * no open file, Append and Sync return EBADF.
 */
#include "platform/AppendFile.h"

#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AppendFile::~AppendFile()
{
    Close();
}

int AppendFile::Open(const QString& path)
{
    Close();
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_path = path;
    return 0;
}

void AppendFile::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

bool AppendFile::IsDetached() const
{
    if (m_fd < 0)
        return false;
    struct stat open
    {
    };
    struct stat named
    {
    };
    if (::fstat(m_fd, &open) != 0)
        return true;
    if (::stat(m_path.toLocal8Bit().constData(), &named) != 0)
        return true;
    // Device and inode together identify a file; an inode number alone may repeat on another
    // device.
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

int AppendFile::Append(const QByteArray& data)
{
    if (m_fd < 0)
        return EBADF;
    struct stat before
    {
    };
    // The length to go back to after a failure, which holds only while no other writer appends.
    if (::fstat(m_fd, &before) != 0)
        return errno;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
        if (put > 0) {
            done += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so EIO is reported instead.
        const int error = put < 0 ? errno : EIO;
        // Part of the text would leave a torn line that the next append is glued onto.
        if (done > 0 && ::ftruncate(m_fd, before.st_size) != 0) {
            const int cut = errno;
            qWarning("%s is not cut back after a failed append (errno %d).", qPrintable(m_path),
                     cut);
        }
        return error;
    }
    return 0;
}

int AppendFile::Sync()
{
    if (m_fd < 0)
        return EBADF;
    return ::fdatasync(m_fd) != 0 ? errno : 0;
}
