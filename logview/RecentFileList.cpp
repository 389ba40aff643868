/*
 * Keeps a short list of paths in memory and mirrors it to numbered settings keys: Load fills it,
 * while Add and Remove change it and save at once.
 */
#include "logview/RecentFileList.h"

#include "platform/Profile.h"

#include <QFileInfo>

namespace {
const QString kSection = QStringLiteral("Recent File List");

QString Key(int i)
{
    return QStringLiteral("File%1").arg(i + 1);
}
} // namespace

void RecentFileList::Load()
{
    m_files.clear();
    for (int i = 0; i < kSize; ++i) {
        const QString path = Profile::GetString(kSection, Key(i));
        if (!path.isEmpty() && !m_files.contains(path))
            m_files << path;
    }
}

void RecentFileList::Add(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > kSize)
        m_files.removeLast();
    Save();
}

void RecentFileList::Remove(const QString& path)
{
    m_files.removeAll(path);
    Save();
}

void RecentFileList::Save() const
{
    // Goes through all kSize keys so that a shortened list leaves no old entries: with two files,
    // File3 and File4 are removed.
    for (int i = 0; i < kSize; ++i) {
        if (i < m_files.size())
            Profile::WriteString(kSection, Key(i), m_files[i]);
        else
            Profile::Remove(kSection, Key(i));
    }
}
