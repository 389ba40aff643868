#pragma once

#include "core/log/CF_LogHidden.h"
#include "core/log/LogRepeatLimit.h"
#include "platform/DiskFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>

class C_Registration;

// The log's line writers over a log file kind (CF_LogHidden in the program). Each writer holds
// the log's lock from its counter or date change until its line is written, so it may be called
// from any thread.
template <class T>
class CF_LogTemplate : public T
{
public:
    CF_LogTemplate();
    // Writes the end line, closes the registrations text file, then the log.
    ~CF_LogTemplate() override;

    // One more registration stored / rejected: the count line, rewritten in place.
    void RegOk();
    void RegBad();
    // A block's registrations stored and rejected: one count line for them all.
    void RegCount(int ok, int bad);
    // When the date changed since the last count line: the count line with the new date.
    void CheckDate();

    // "b<target> <connection text>", password values left out. Targets: 1 desktop, 2-4 the
    // reporting databases, 5 the user database.
    void LogDatabase(int target, const QString& connectionText);
    // "t<index + 1> \"<description>\"".
    void LogTerminal(int index, const QString& description);
    // The clock lines; 01.01.1980 00:00:00 (or an invalid time) stands for a clock not read
    // (old) or not written (new).
    void LogTimeSetAll(const QDateTime& oldTime, const QDateTime& newTime);
    void LogTimeSet(const QDateTime& oldTime, const QDateTime& newTime);
    void LogTimeSync(std::int16_t comPort, const QDateTime& oldTime, const QDateTime& newTime);
    // Control characters in the texts of these writers are written as "\xHH": a text from
    // outside never makes lines of its own.
    void LogStatus(const QString& text);
    // LogStatus at most once a minute for the key (the peer and its command); the next line
    // after such a minute tells how many were left out.
    void LogStatusLimited(const QString& key, const QString& text);
    void LogPack(const QString& text);
    void LogManualReg(const C_Registration& reg);
    // An invalid from or to shows as empty text.
    void LogImport(const QDateTime& from, const QDateTime& to, int count, const QString& path);

    // Only the first call after the log was built does anything: the "ox" line, then the
    // registrations text file is opened (created when missing, never truncated) and gets its
    // header line. True when this call opened it.
    bool OpenOcxFile(const QString& path);
    // When the registrations text file is open under another name: the "ox" line, then appends
    // go to `path` (created when missing, never truncated). The monthly file follows the month
    // this way. True when this call moved the file.
    bool SwitchOcxFile(const QString& path);
    // The name the registrations text file is open under; empty when it is not open.
    QString OcxFilePath() const;
    // Appends the record, a space, the time "yyyyMMddhhmmss" and CR LF to the registrations text
    // file. The caller holds the registration mutex. False when the file is not open or the line
    // could not be written.
    bool AppendOcxLine(const QByteArray& record);
    // The same for several records, with one time stamp and one flush: all lines or none.
    bool AppendOcxLines(const QList<QByteArray>& records);

    // "%d.%m.%Y." of the date of the last count line.
    QString m_strDate;

protected:
    DiskFile m_fileRegs;

private:
    void WriteCountLine();

    LogRepeatLimit m_repeats;
    bool m_bOxLinePending = true;
    QString m_strOcxPath;
    // Guards m_fileRegs and m_strOcxPath between its opening on the interface thread and the
    // listener's appends.
    mutable QMutex m_regsLock;
};

extern template class CF_LogTemplate<CF_LogHidden>;
