#pragma once

#include <QString>
#include <QStringList>

// The files opened last, newest first, kept in the viewer's settings.
class RecentFileList
{
public:
    static constexpr int kSize = 4;

    // Reads the list from the settings.
    void Load();
    // Puts the path first (once) and writes the list.
    void Add(const QString& path);
    void Remove(const QString& path);
    QStringList Files() const { return m_files; }

private:
    void Save() const;

    QStringList m_files;
};
