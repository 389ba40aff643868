/*
 * Puts the log's fixed file name directly behind the data folder's path, with no separator added.
 */
#include "core/CF_LogMain.h"

#include "core/LogFormat.h"
#include "platform/DataHome.h"

QString CF_LogMain::DefaultPath()
{
    return DataHome::Path() + QLatin1String(LogFormat::kFileName);
}
