#include "platform/DataHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace {

const QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteOther | QFileDevice::ExeOther;

// What an earlier version left readable to others (the log, the buffer database) becomes the
// owner's alone, as the folder is. Links are left alone: what they point at is not ours to
// change.
void TightenTree(const QString& path)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !(info.permissions() & kOthers))
            continue;
        // The owner's bits alone: Qt would write the "user" ones (what we may do) as the owner's.
        const QFileDevice::Permissions owner =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(info.filePath(), info.permissions() & owner);
    }
}

// Once per data home and process.
void TightenOnce(const QString& path)
{
    static QMutex lock;
    static QSet<QString> done;
    const QMutexLocker locker(&lock);
    if (done.contains(path))
        return;
    done.insert(path);
    TightenTree(path);
}

} // namespace

QString DataHome::Path()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    QString path = data + "/Vantrel/Tallyx/";
    // Private to the user: what lies in it tells who badged when.
    static const QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFileInfo(path).isDir()) {
        const bool vendorMissing = !QFileInfo(data + "/Vantrel").exists();
        QDir().mkpath(path);
        if (vendorMissing)
            QFile::setPermissions(data + "/Vantrel", kOwnerOnly);
    }
    if (QFileInfo(path).permissions() & kOthers)
        QFile::setPermissions(path, kOwnerOnly);
    TightenOnce(path);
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
