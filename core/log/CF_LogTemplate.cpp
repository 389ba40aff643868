/*
 * Builds the text of log lines and hands it to T, and keeps the separate registrations text file.
 * A writer takes the log's lock, changes any counter or date, formats its line and calls
 * WriteLine, which relies on that lock being held. The registrations file has a second lock,
 * m_regsLock. The destructor holds both, the log's lock first; the other methods release one
 * before taking the other, because the opposite nesting could deadlock.
 */
#include "core/log/CF_LogTemplate.h"

#include "core/log/FileErrorText.h"
#include "core/registrations/C_Registration.h"
#include "platform/Clock.h"
#include "platform/ConnectionText.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

QByteArray Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring call below uses up args, so the call that fills the buffer needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    QByteArray out(qMax(n, 0), '\0');
    if (n > 0)
        std::vsnprintf(out.data(), size_t(n) + 1, format, again);
    va_end(again);
    return out;
}

// The clock value a terminal reports when its clock was not read or not written.
bool IsUnsetClock(const QDateTime& t)
{
    // Comparing the formatted text ignores milliseconds, which DateTimeText does not show.
    return !t.isValid() || CF_LogBasic::DateTimeText(t) == "01.01.1980. 00:00:00";
}

QByteArray ClockChange(const QDateTime& oldTime, const QDateTime& newTime)
{
    const QByteArray from = IsUnsetClock(oldTime) ? "not read" : CF_LogBasic::DateTimeText(oldTime);
    const QByteArray to =
        IsUnsetClock(newTime) ? "not written" : CF_LogBasic::DateTimeText(newTime);
    return "(" + from + ") -> (" + to + ")\r\n";
}

// The text as UTF-8, each control character written as "\xHH".
QByteArray Escaped(const QString& text)
{
    // A CR LF inside the text comes out as the eight visible characters \x0D\x0A, so a line ends
    // only where its writer ends it.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return out.toUtf8();
}

QByteArray PeriodEnd(const QDateTime& t)
{
    return t.isValid() ? CF_LogBasic::DateTimeText(t) : QByteArray();
}

} // namespace

template <class T>
CF_LogTemplate<T>::CF_LogTemplate() : m_strDate(QString::fromLatin1(T::DateText(Clock::Now())))
{
}

template <class T>
CF_LogTemplate<T>::~CF_LogTemplate()
{
    {
        typename T::LineLock lock(*this);
        m_strDate = QString::fromLatin1(T::DateText(Clock::Now()));
        const QDateTime now = Clock::Now();
        T::WriteLine("en " + T::DateText(now) + ' ' + T::TimeText(now) +
                         "\r\n--------------------------\r\n",
                     false);
        {
            QMutexLocker regs(&m_regsLock);
            if (m_fileRegs.IsOpen())
                m_fileRegs.Sync();
            m_fileRegs.Close();
        }
        // The lock is already held here, so this has to be the closing call that does not take it.
        this->CloseFile();
    }
}

// The caller holds the lock. Padding fixes the length at 3 + 11 + 5 + 10 + 6 + 10 + 2 = 47 bytes,
// since the largest 32-bit count, 2147483647, has ten digits; rewriting in place therefore leaves
// no remains of a longer line. The date is m_strDate, not the clock's, so a new day shows only
// after CheckDate.
template <class T>
void CF_LogTemplate<T>::WriteCountLine()
{
    this->WriteLine(Printf("rg %11.11s OK: %-10d Bad: %-10d\r\n", m_strDate.toLatin1().constData(),
                           int(this->m_nOk), int(this->m_nBad)),
                    true);
}

template <class T>
void CF_LogTemplate<T>::RegOk()
{
    typename T::LineLock lock(*this);
    ++this->m_nOk;
    WriteCountLine();
}

template <class T>
void CF_LogTemplate<T>::RegBad()
{
    typename T::LineLock lock(*this);
    ++this->m_nBad;
    WriteCountLine();
}

template <class T>
void CF_LogTemplate<T>::RegCount(int ok, int bad)
{
    // Negative counts add nothing: (3, -1) adds 3 to m_nOk and leaves m_nBad as it is. With
    // nothing to add, no line is written.
    if (ok <= 0 && bad <= 0)
        return;
    typename T::LineLock lock(*this);
    this->m_nOk += std::max(ok, 0);
    this->m_nBad += std::max(bad, 0);
    WriteCountLine();
}

template <class T>
void CF_LogTemplate<T>::CheckDate()
{
    typename T::LineLock lock(*this);
    const QString today = QString::fromLatin1(T::DateText(Clock::Now()));
    if (today == m_strDate)
        return;
    // The counters are not reset, so the line for the new date carries on with the running totals.
    m_strDate = today;
    WriteCountLine();
}

template <class T>
void CF_LogTemplate<T>::LogDatabase(int target, const QString& connectionText)
{
    typename T::LineLock lock(*this);
    this->WriteLine("b" + QByteArray::number(target) + ' ' +
                        Escaped(ConnectionText::WithoutPasswords(connectionText)) + "\r\n",
                    false);
}

template <class T>
void CF_LogTemplate<T>::LogTerminal(int index, const QString& description)
{
    typename T::LineLock lock(*this);
    this->WriteLine("t" + QByteArray::number(index + 1) + " \"" + Escaped(description) + "\"\r\n",
                    false);
}

template <class T>
void CF_LogTemplate<T>::LogTimeSetAll(const QDateTime& oldTime, const QDateTime& newTime)
{
    typename T::LineLock lock(*this);
    this->WriteLine("ts all " + ClockChange(oldTime, newTime), false);
}

template <class T>
void CF_LogTemplate<T>::LogTimeSet(const QDateTime& oldTime, const QDateTime& newTime)
{
    typename T::LineLock lock(*this);
    this->WriteLine("ts " + ClockChange(oldTime, newTime), false);
}

template <class T>
void CF_LogTemplate<T>::LogTimeSync(std::int16_t comPort, const QDateTime& oldTime,
                                    const QDateTime& newTime)
{
    typename T::LineLock lock(*this);
    this->WriteLine(
        "ts auto COM" + QByteArray::number(comPort) + ' ' + ClockChange(oldTime, newTime), false);
}

template <class T>
void CF_LogTemplate<T>::LogStatus(const QString& text)
{
    typename T::LineLock lock(*this);
    this->WriteLine("ss " + Escaped(text) + "\r\n", false);
}

template <class T>
void CF_LogTemplate<T>::LogStatusLimited(const QString& key, const QString& text)
{
    // Admit has a lock of its own, and LogStatus takes the log's lock itself, so no LineLock may
    // be held here. After 5 repeats left out, the next line ends in " (5 more before)".
    const std::optional<int> repeats = m_repeats.Admit(key, Clock::Now());
    if (!repeats)
        return;
    LogStatus(*repeats > 0 ? text + QStringLiteral(" (%1 more before)").arg(*repeats) : text);
}

template <class T>
void CF_LogTemplate<T>::LogPack(const QString& text)
{
    typename T::LineLock lock(*this);
    this->WriteLine("pk " + T::TimeText(Clock::Now()) + ' ' + Escaped(text) + "\r\n", false);
}

template <class T>
void CF_LogTemplate<T>::LogManualReg(const C_Registration& reg)
{
    typename T::LineLock lock(*this);
    // Only the numbers pass through the format, giving for example "mr 05.03.2026. 07:09 "; card
    // and action are appended after escaping, so a % in them stays plain text.
    this->WriteLine(Printf("mr %02d.%02d.%04d. %02d:%02d ", int(reg.m_nDay), int(reg.m_nMonth),
                           int(reg.m_nFullYear), int(reg.m_nHour), int(reg.m_nMinute)) +
                        Escaped(reg.m_strCard) + ' ' + Escaped(reg.m_strActionTran) + "\r\n",
                    false);
}

template <class T>
void CF_LogTemplate<T>::LogImport(const QDateTime& from, const QDateTime& to, int count,
                                  const QString& path)
{
    typename T::LineLock lock(*this);
    this->WriteLine("im (" + PeriodEnd(from) + ") - (" + PeriodEnd(to) + ") " +
                        QByteArray::number(count) + " \"" + Escaped(path) + "\"\r\n",
                    false);
}

template <class T>
bool CF_LogTemplate<T>::OpenOcxFile(const QString& path)
{
    {
        typename T::LineLock lock(*this);
        if (!m_bOxLinePending)
            return false;
        // Cleared under the lock and before the file is tried, so two calls cannot both pass, and
        // a failed open is not tried again by a later call. The "ox" line is logged even when
        // opening then fails.
        m_bOxLinePending = false;
        this->WriteLine("ox \"" + Escaped(path) + "\"\r\n", false);
    }

    int error = 0;
    {
        QMutexLocker regs(&m_regsLock);
        qint64 size = 0;
        error = m_fileRegs.Open(path, DiskFile::Access::WriteOnly);
        if (!error)
            error = m_fileRegs.Size(size);
        if (!error) {
            // Written at the measured size, the header follows any existing content. Its leading
            // '*' marks a comment line, which C_Registration::ParseRaw refuses.
            const QByteArray header = "* " + T::DateTimeText(Clock::Now()) + "\r\n";
            qint64 written = 0;
            error = m_fileRegs.WriteAt(size, header.constData(), header.size(), written);
            if (!error)
                error = m_fileRegs.Sync();
        }
        // A failure in any step, header and sync included, leaves the file closed, so later
        // appends return false.
        if (error)
            m_fileRegs.Close();
        else
            m_strOcxPath = path;
    }
    // Both locks are released by now, as ShowErrorBox requires.
    if (error)
        T::ShowErrorBox(QStringLiteral("ERROR: Open OCX registrations file\n\n") +
                        FileErrorText(FileErrorCauseOf(error)));
    return !error;
}

template <class T>
bool CF_LogTemplate<T>::SwitchOcxFile(const QString& path)
{
    {
        // This check has its own scope so that m_regsLock is free again before the log's lock is
        // taken for the "ox" line.
        QMutexLocker regs(&m_regsLock);
        if (!m_fileRegs.IsOpen() || m_strOcxPath == path)
            return false;
    }
    {
        typename T::LineLock lock(*this);
        this->WriteLine("ox \"" + Escaped(path) + "\"\r\n", false);
    }
    QMutexLocker regs(&m_regsLock);
    m_fileRegs.Sync();
    m_fileRegs.Close();
    if (const int error = m_fileRegs.Open(path, DiskFile::Access::WriteOnly)) {
        // The old file keeps the appends rather than losing them.
        qWarning("The registrations file %s cannot be opened (errno %d).", qPrintable(path), error);
        // m_strOcxPath still holds the old name, so a successful reopening needs no further
        // change. If it fails too, appends return false.
        if (m_fileRegs.Open(m_strOcxPath, DiskFile::Access::WriteOnly) != 0)
            m_strOcxPath.clear();
        return false;
    }
    m_strOcxPath = path;
    return true;
}

template <class T>
QString CF_LogTemplate<T>::OcxFilePath() const
{
    QMutexLocker regs(&m_regsLock);
    return m_fileRegs.IsOpen() ? m_strOcxPath : QString();
}

template <class T>
bool CF_LogTemplate<T>::AppendOcxLine(const QByteArray& record)
{
    return AppendOcxLines({record});
}

template <class T>
bool CF_LogTemplate<T>::AppendOcxLines(const QList<QByteArray>& records)
{
    QMutexLocker regs(&m_regsLock);
    if (!m_fileRegs.IsOpen())
        return false;
    const QByteArray stamp =
        ' ' + Clock::Now().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() + "\r\n";
    QByteArray lines;
    for (const QByteArray& record : records)
        lines += record + stamp;
    // The serial terminal control appends to the same file: always at its current end.
    qint64 size = 0, written = 0;
    int error = m_fileRegs.Size(size);
    if (!error) {
        // A single write for all lines lets one cut undo a failure: with 1000 bytes before and 20
        // of 60 written, the file goes back to 1000.
        error = m_fileRegs.WriteAt(size, lines.constData(), lines.size(), written);
        // No torn line for the next append to be glued onto.
        if (error && written > 0 && m_fileRegs.Truncate(size) != 0)
            qWarning("The registrations file is not cut back after a failed append.");
    }
    if (!error)
        error = m_fileRegs.Sync();
    return !error;
}

// The member bodies are in this source file and the header declares this instantiation extern, so
// another T needs its own line here.
template class CF_LogTemplate<CF_LogHidden>;
