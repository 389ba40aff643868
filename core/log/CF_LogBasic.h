#pragma once

#include "platform/DiskFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>

// The log file: opening with rotation, the start line, and the line writing that lets the count
// line be rewritten in place. Writes the text as it is; CF_LogHidden scrambles it.
class CF_LogBasic
{
public:
    // Files above this size are rotated when the log is opened, and before a line is appended
    // to one that grew past it while the program runs.
    static constexpr qint64 kRotateSize = 500000;

    CF_LogBasic() = default;
    virtual ~CF_LogBasic();
    CF_LogBasic(const CF_LogBasic&) = delete;
    CF_LogBasic& operator=(const CF_LogBasic&) = delete;

    // Opens or creates the log (never truncating it), rotates it when it is larger than
    // kRotateSize, and writes the start line. True when the log is open afterwards.
    virtual bool Open(const QString& path);
    // Syncs and closes the log when it is open.
    virtual void Close();
    // Writes one line; the caller holds the lock (LineLock).
    virtual void WriteLine(const QByteArray& text, bool rewritable);

    bool IsOpen() const;
    // The name a log at `path` gets when it is rotated on `date`: "Tallyx 17-12-2026.log";
    // the `serial`-th try of the same day (from 2 on) gets " (serial)" before the extension.
    static QString RotatedPath(const QString& path, const QDate& date, int serial = 1);

    // "17.12.2026.", "14:03:59" and "17.12.2026. 14:03:59".
    static QByteArray DateText(const QDateTime& t);
    static QByteArray TimeText(const QDateTime& t);
    static QByteArray DateTimeText(const QDateTime& t);

    std::int32_t m_nOk = 0;
    std::int32_t m_nBad = 0;

protected:
    // Holds the log's lock for one line, counter change, open or close. Error boxes raised
    // meanwhile are shown once the lock is released: modal on the interface thread, posted to it
    // from any other thread.
    class LineLock
    {
    public:
        explicit LineLock(CF_LogBasic& log);
        ~LineLock();
        LineLock(const LineLock&) = delete;
        LineLock& operator=(const LineLock&) = delete;

    private:
        CF_LogBasic& m_log;
    };

    // Writes one line's bytes at the current position (see the count line rules in the .cpp).
    void WriteStr(const char* bytes, qint64 n, bool rewritable);
    // Queues an error box for when the lock is released.
    void ReportError(const QString& text);
    // An error box, shown as LineLock shows them; call it with no lock held.
    static void ShowErrorBox(const QString& text);
    // Close without taking the lock.
    void CloseFile();

    DiskFile m_file;
    bool m_bOpen = false;

private:
    bool OpenFile(const QString& path, DiskFile::Access access);
    // Renames the open log to its rotated name and starts a new file; false when none is open.
    bool Rotate();
    void RepairFailedLine(qint64 start, bool rewritable, bool wasNormal, std::int32_t oldLength,
                          qint64 oldEnd);

    // The log's one lock: counters, date, rewritable-line state, file and its position.
    mutable QMutex m_lock;
    QStringList m_errors;
    QString m_strPath;
    qint64 m_nPos = 0;
    qint64 m_nEnd = 0;

    // State of the rewritable line, for the whole process (there is one log at a time).
    static bool s_bLastLineNormal;
    static std::int32_t s_nRewriteLength;
};
