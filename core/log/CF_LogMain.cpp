/*
 * Joins the data home path and the log's file name, adding no separator itself.
 */
#include "core/log/CF_LogMain.h"

#include "core/log/LogFormat.h"
#include "platform/DataHome.h"

QString CF_LogMain::DefaultPath()
{
    return DataHome::Path() + QLatin1String(LogFormat::kFileName);
}
