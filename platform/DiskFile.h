#pragma once

#include <QString>
#include <QtGlobal>

// One file on disk, written at explicit offsets, for the program's own files that must reach
// the disk line by line. Every operation returns 0 or the errno of its failure.
class DiskFile
{
public:
    enum class Access
    {
        ReadWrite,
        WriteOnly
    };

    DiskFile() = default;
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Creates the file when missing, never truncates it (mode 0644 less the umask).
    int Open(const QString& path, Access access);
    // Closes without a final sync; Sync first when it matters.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Writes all n bytes at `offset`; `written` gets how many reached the file, also on failure.
    int WriteAt(qint64 offset, const char* data, qint64 n, qint64& written);
    // The file's data to the disk.
    int Sync();
    int Size(qint64& size) const;
    int Truncate(qint64 length);

    // Gives `from` the name `to` only when no file has that name: an existing file is never
    // replaced (EEXIST).
    static int RenameNoReplace(const QString& from, const QString& to);

private:
    int m_fd = -1;
};
