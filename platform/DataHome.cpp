/*
 * Works out the per-user data folder, creating it and narrowing its permissions when a call finds
 * that needed, and the program folder, where a stored override wins over the executable's own.
 */
#include "platform/DataHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString DataHome::Path()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    const QString path = data + "/Vantrel/Tallyx/";
    // Private to the user: what lies in it tells who badged when.
    static const QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFileInfo(path).isDir()) {
        // Asked before mkpath, which creates this parent too; one that already exists keeps its
        // permissions.
        const bool vendorMissing = !QFileInfo(data + "/Vantrel").exists();
        QDir().mkpath(path);
        if (vendorMissing)
            QFile::setPermissions(data + "/Vantrel", kOwnerOnly);
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Checked on every call, so a folder found with 0755 is narrowed to 0700 as well.
    if (QFileInfo(path).permissions() & others)
        QFile::setPermissions(path, kOwnerOnly);
    return path;
}

namespace {

QString g_programFolder;

} // namespace

QString DataHome::ProgramFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return QCoreApplication::applicationDirPath() + '/';
}

void DataHome::SetProgramFolder(const QString& folder)
{
    // "/opt/x" becomes "/opt/x/"; empty stays empty, since a lone '/' would count as an override
    // in ProgramFolder().
    g_programFolder = folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}
