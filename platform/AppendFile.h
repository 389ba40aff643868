#pragma once

#include <QByteArray>
#include <QString>

// A file kept open for appending, for files that several writers extend and nobody rewrites.
// Every write goes to the end of the file.
class AppendFile
{
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path`, creating it when missing, never truncating. 0, or the errno of the failure.
    int Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    QString Path() const { return m_path; }

    // True when the path no longer names the open file (it was removed or replaced); writes
    // would then land in a file nobody can read.
    bool IsDetached() const;
    // Writes all of `data` and hands it to the system before returning. 0, or the errno; after a
    // failure the file has its length from before. Writers take turns (the registrations file's
    // named mutex), so nobody else's text is cut.
    int Append(const QByteArray& data);
    // What was appended, to the disk. 0, or the errno.
    int Sync();

private:
    int m_fd = -1;
    QString m_path;
};
