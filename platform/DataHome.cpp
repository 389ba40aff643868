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
        const bool vendorMissing = !QFileInfo(data + "/Vantrel").exists();
        QDir().mkpath(path);
        if (vendorMissing)
            QFile::setPermissions(data + "/Vantrel", kOwnerOnly);
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo(path).permissions() & others)
        QFile::setPermissions(path, kOwnerOnly);
    return path;
}

QString DataHome::ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + '/';
}
