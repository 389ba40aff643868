/*
 * Fills the document's text from a log: the program's own log through a temporary copy, any other
 * file directly. Both ways set the path and clear the text first, and emit `loaded` even after a
 * failure, so that listeners drop the previous file's contents.
 */
#include "logview/CTqxLogViewDoc.h"

#include "core/log/LogFormat.h"
#include "logview/LogUnscrambler.h"
#include "platform/DataHome.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

CTqxLogViewDoc::CTqxLogViewDoc(QObject* parent) : QObject(parent) {}

QString CTqxLogViewDoc::LogPath()
{
    return DataHome::Path() + QLatin1String(LogFormat::kFileName);
}

bool CTqxLogViewDoc::OnNewDocument()
{
    const QString log = LogPath();
    m_pathName = log;
    m_text.clear();

    QFile source(log);
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/TqxLogView-XXXXXX.log"));
    bool copied = source.open(QIODevice::ReadOnly) && copy.open();
    while (copied) {
        // Copies in pieces of 65536 bytes, so a long log is not held in memory whole during the
        // copy.
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty())
            break;
        copied = copy.write(chunk) == chunk.size();
    }
    source.close();
    // The flush must come before Load, which opens the copy again by name and would miss bytes
    // still buffered here.
    if (!copied || !copy.flush() || !Load(copy.fileName()))
        ReportCannotOpen(log);
    emit loaded();
    return true;
}

bool CTqxLogViewDoc::OnOpenDocument(const QString& path)
{
    m_pathName = path;
    m_text.clear();
    if (!Load(path))
        ReportCannotOpen(path);
    emit loaded();
    return true;
}

bool CTqxLogViewDoc::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_text = QString::fromUtf8(LogUnscrambler::ReadAll(file));
    return true;
}

void CTqxLogViewDoc::ReportCannotOpen(const QString& path)
{
    MessageBox::Request box;
    box.text = QStringLiteral("Cannot open the file %1.").arg(QDir::toNativeSeparators(path));
    box.icon = MessageBox::Icon::Warning;
    box.caption = QStringLiteral("TqxLogView");
    MessageBox::Show(box);
}
