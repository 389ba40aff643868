/*
 * Asks the dynamic loader which loaded object contains the address, then makes its file name
 * absolute.
 */
#include "platform/ModulePath.h"

#include <QFileInfo>

#include <dlfcn.h>

QString ModulePathOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}
