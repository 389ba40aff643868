#include "core/log/CF_LogBasic.h"

#include "core/log/FileErrorText.h"
#include "core/log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(logTrace, "tallyx.trace", QtWarningMsg)

const char* const kWriteError =
    QT_TRANSLATE_NOOP("CF_LogBasic", "ERROR: Write Log file (CF_LogVirtual::WriteStr)\n\n");
const char* const kOpenError = QT_TRANSLATE_NOOP("CF_LogBasic", "ERROR: Open Log File\n\n");

// The box text for a failed file operation: what failed, then why.
QString FailureText(const char* what, int error)
{
    return QCoreApplication::translate("CF_LogBasic", what) +
           FileErrorText(FileErrorCauseOf(error));
}

bool OnInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace

bool CF_LogBasic::s_bLastLineNormal = true;
std::int32_t CF_LogBasic::s_nRewriteLength = 0;

CF_LogBasic::LineLock::LineLock(CF_LogBasic& log) : m_log(log)
{
    m_log.m_lock.lock();
}

CF_LogBasic::LineLock::~LineLock()
{
    const QStringList errors = std::exchange(m_log.m_errors, {});
    m_log.m_lock.unlock();
    for (const QString& text : errors)
        ShowErrorBox(text);
}

void CF_LogBasic::ShowErrorBox(const QString& text)
{
    MessageBox::Request box;
    box.text = text;
    box.icon = MessageBox::Icon::Error;
    // A worker or the listener must not wait for the interface thread while it writes.
    if (OnInterfaceThread())
        MessageBox::Show(box);
    else
        MessageBox::Post(box);
}

CF_LogBasic::~CF_LogBasic()
{
    CloseFile();
}

bool CF_LogBasic::IsOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_bOpen;
}

QByteArray CF_LogBasic::DateText(const QDateTime& t)
{
    const QDate d = t.date();
    return QByteArray::number(d.day()).rightJustified(2, '0') + '.' +
           QByteArray::number(d.month()).rightJustified(2, '0') + '.' +
           QByteArray::number(d.year()).rightJustified(4, '0') + '.';
}

QByteArray CF_LogBasic::TimeText(const QDateTime& t)
{
    const QTime c = t.time();
    return QByteArray::number(c.hour()).rightJustified(2, '0') + ':' +
           QByteArray::number(c.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(c.second()).rightJustified(2, '0');
}

QByteArray CF_LogBasic::DateTimeText(const QDateTime& t)
{
    return DateText(t) + ' ' + TimeText(t);
}

QString CF_LogBasic::RotatedPath(const QString& path, const QDate& date, int serial)
{
    const QFileInfo info(path);
    QString name = info.completeBaseName() + ' ' + date.toString(QStringLiteral("dd-MM-yyyy"));
    if (serial > 1)
        name += QStringLiteral(" (%1)").arg(serial);
    if (!info.suffix().isEmpty())
        name += '.' + info.suffix();
    return info.dir().filePath(name);
}

bool CF_LogBasic::OpenFile(const QString& path, DiskFile::Access access)
{
    int error = m_file.Open(path, access);
    qint64 size = 0;
    if (!error)
        error = m_file.Size(size);
    if (error) {
        m_file.Close();
        ReportError(FailureText(kOpenError, error));
        return false;
    }
    m_bOpen = true;
    m_nPos = m_nEnd = size;
    return true;
}

bool CF_LogBasic::Open(const QString& path)
{
    LineLock lock(*this);
    CloseFile();
    m_strPath = path;
    if (!OpenFile(path, DiskFile::Access::ReadWrite))
        return false;
    if (m_nEnd > kRotateSize && !Rotate())
        return false;
    // A count line of an earlier file is never rewritten here, even when the start line fails.
    s_bLastLineNormal = true;
    // A line cut short by a crash would shift every later block: drop its piece.
    if (const qint64 piece = m_nEnd % LogFormat::kBlockSize) {
        if (m_file.Truncate(m_nEnd - piece) == 0)
            m_nPos = m_nEnd = m_nEnd - piece;
    }
    WriteLine("st " + DateTimeText(Clock::Now()) + "\r\n", false);
    return m_bOpen;
}

bool CF_LogBasic::Rotate()
{
    CloseFile();
    // An earlier rotated file of the same day keeps its name: the next free one is taken.
    const QDate today = Clock::Now().date();
    int error = EEXIST;
    for (int serial = 1; error == EEXIST && serial < 1000; ++serial)
        error = DiskFile::RenameNoReplace(m_strPath, RotatedPath(m_strPath, today, serial));
    if (error)
        qCDebug(logTrace) << "log not rotated:" << m_strPath << error;
    return OpenFile(m_strPath, DiskFile::Access::WriteOnly);
}

void CF_LogBasic::Close()
{
    LineLock lock(*this);
    CloseFile();
}

void CF_LogBasic::CloseFile()
{
    if (!m_bOpen)
        return;
    if (const int error = m_file.Sync())
        qCDebug(logTrace) << "log sync at close failed:" << error;
    m_file.Close();
    m_bOpen = false;
}

void CF_LogBasic::WriteLine(const QByteArray& text, bool rewritable)
{
    WriteStr(text.constData(), text.size(), rewritable);
}

void CF_LogBasic::ReportError(const QString& text)
{
    m_errors << text;
}

// A run of rewritable lines shares one area at the end of the file: the first is appended, each
// later one is written over the start of the area, which keeps the length of the longest. A
// normal line goes to the current position and resets the counters.
void CF_LogBasic::WriteStr(const char* bytes, qint64 n, bool rewritable)
{
    if (!m_bOpen)
        return;
    // A line that would be appended to a full log starts the next file; a count line that
    // rewrites its area stays where it is.
    if (m_nEnd > kRotateSize && (!rewritable || s_bLastLineNormal)) {
        if (!Rotate())
            return;
        s_bLastLineNormal = true;
    }
    const bool wasNormal = s_bLastLineNormal;
    const std::int32_t oldLength = s_nRewriteLength;
    const std::int32_t oldOk = m_nOk, oldBad = m_nBad;
    const qint64 oldPos = m_nPos, oldEnd = m_nEnd;

    if (!rewritable) {
        s_bLastLineNormal = true;
        m_nOk = 0;
        m_nBad = 0;
    } else if (!s_bLastLineNormal) {
        m_nPos = qMax<qint64>(0, m_nEnd - s_nRewriteLength);
    }

    const qint64 start = m_nPos;
    qint64 written = 0;
    if (n > 0) {
        if (int error = m_file.WriteAt(start, bytes, n, written)) {
            ReportError(FailureText(kWriteError, error));
            if (written == 0) {
                // Nothing reached the file: the line is lost and leaves no trace.
                s_bLastLineNormal = wasNormal;
                s_nRewriteLength = oldLength;
                m_nOk = oldOk;
                m_nBad = oldBad;
                m_nPos = oldPos;
                return;
            }
            m_nPos = start + written;
            m_nEnd = qMax(m_nEnd, m_nPos);
            RepairFailedLine(start, rewritable, wasNormal, oldLength, oldEnd);
            if (!rewritable) {
                m_nOk = oldOk;
                m_nBad = oldBad;
            }
            return;
        }
        m_nPos = start + n;
        m_nEnd = qMax(m_nEnd, m_nPos);
        if (int error = m_file.Sync())
            ReportError(FailureText(kWriteError, error));
    }

    // A shorter rewritable line leaves the position behind its own bytes, inside the area.
    if (s_bLastLineNormal || n >= s_nRewriteLength)
        s_nRewriteLength = std::int32_t(n);
    if (rewritable)
        s_bLastLineNormal = false;
}

// Part of a line reached the file: cut the file back to where the line began, so that the
// blocks stay aligned and every later line reads back.
void CF_LogBasic::RepairFailedLine(qint64 start, bool rewritable, bool wasNormal,
                                   std::int32_t oldLength, qint64 oldEnd)
{
    if (const int error = m_file.Truncate(start)) {
        qCDebug(logTrace) << "log not cut back after a failed write:" << error;
        s_bLastLineNormal = true;
        return;
    }
    m_nPos = m_nEnd = start;
    if (start >= oldEnd) {
        // Appended at the end: the file is as it was before the line.
        s_bLastLineNormal = wasNormal;
        s_nRewriteLength = oldLength;
    } else if (rewritable) {
        // The count line it replaced is gone; the counters still hold its counts, so the next
        // count line starts a new area here.
        s_bLastLineNormal = true;
    } else {
        // A normal line behind a shorter count line: that count line is the whole area now.
        s_bLastLineNormal = wasNormal;
        s_nRewriteLength = wasNormal ? oldLength : std::int32_t(start - (oldEnd - oldLength));
    }
}
