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

QString DataHome::ProgramFolder()
{
    return QCoreApplication::applicationDirPath() + '/';
}
