#include "platform/DataHome.h"

#include <QCoreApplication>
#include <QDir>

QString DataHome::Path()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    const QString path = data + "/Vantrel/Tallyx/";
    QDir().mkpath(path);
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
    g_programFolder = folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}
