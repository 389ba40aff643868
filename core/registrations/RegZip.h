#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>

// The zip archives of the monthly registration text files: the export of this month's and the
// previous month's files, and the import that joins an archive's files into one terminal-format
// and one manual-format file.
class RegZip
{
public:
    // The monthly files of the month of `today` and of the month before, in archive order
    // (terminal-format, then manual-format, for each month); only those that exist.
    static QStringList MonthlyFiles(const QString& folder, const QDate& today);
    // Creates the archive at `zipPath` (replacing one there) holding those files under their
    // bare names, readable by its owner only. False with `error` set when the archive could
    // not be written.
    static bool Export(const QString& zipPath, const QString& folder, const QDate& today,
                       QString& error);

    struct Joined
    {
        QString ocxFile;
        QString manFile;
    };
    // More than a month of registrations of any site: an entry this large is refused.
    static constexpr qint64 kMaxEntryBytes = qint64(256) * 1024 * 1024;

    // Joins the non-empty lines of every entry whose name holds "OCX_reg" into "OCX_Regs.txt",
    // and of every entry whose name holds "MAN_reg" into "MAN_Regs.txt", both in `folder`,
    // created or emptied; other entries are ignored. Entries are read straight from the archive,
    // so no entry name decides where anything is written. False with `error` set when the
    // archive or a joined file could not be read or written, an entry is larger than
    // kMaxEntryBytes, or `cancel` was set meanwhile. Reads each byte once; may run on any thread.
    static bool ImportJoin(const QString& zipPath, const QString& folder, Joined& joined,
                           QString& error, const std::atomic<bool>* cancel = nullptr);

private:
    static bool WriteArchive(const QString& zipPath, const QStringList& files, QString& error);
};
