/*
 * Stores class entries in an INI file and opens it anew for each call. Register, Unregister and
 * Lookup take the same mutex, so threads of this process do not interleave. Path takes none, which
 * lets them call it while they hold the lock.
 */
#include "platform/ClassRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace {

QMutex g_lock;

} // namespace

QString ClassRegistry::Path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return config + "/Vantrel/Classes.conf";
}

bool ClassRegistry::Register(const QString& clsid, const Entry& entry)
{
    QMutexLocker lock(&g_lock);
    const QString path = Path();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(clsid);
    file.setValue("Library", entry.library);
    file.setValue("ProgID", entry.progId);
    file.setValue("Name", entry.name);
    file.setValue("Version", entry.version);
    file.endGroup();
    // Writes the changes now, so that status shows a failed write while it can still be returned.
    file.sync();
    return file.status() == QSettings::NoError;
}

bool ClassRegistry::Unregister(const QString& clsid)
{
    QMutexLocker lock(&g_lock);
    const QString path = Path();
    // With no file there is no entry to remove, and no file is created.
    if (!QFileInfo::exists(path))
        return true;
    QSettings file(path, QSettings::IniFormat);
    file.remove(clsid);
    file.sync();
    return file.status() == QSettings::NoError;
}

ClassRegistry::Entry ClassRegistry::Lookup(const QString& clsid)
{
    QMutexLocker lock(&g_lock);
    QSettings file(Path(), QSettings::IniFormat);
    file.beginGroup(clsid);
    Entry entry;
    entry.library = file.value("Library").toString();
    entry.progId = file.value("ProgID").toString();
    entry.name = file.value("Name").toString();
    entry.version = file.value("Version").toString();
    return entry;
}
