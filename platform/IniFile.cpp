/*
 * Reads one decimal integer through QSettings; text that does not convert as a whole, such as
 * "12x", gives the default value.
 */
#include "platform/IniFile.h"

#include <QFileInfo>
#include <QSettings>

int IniFile::GetInt(const QString& path, const QString& section, const QString& key,
                    int defaultValue)
{
    if (!QFileInfo(path).isFile())
        return defaultValue;
    QSettings ini(path, QSettings::IniFormat);
    bool ok = false;
    const int value = ini.value(section + '/' + key).toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}
