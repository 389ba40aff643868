#include "control/RT74Comm2Loader.h"

#include "platform/ClassRegistry.h"
#include "platform/DataHome.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

namespace {

void Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString RT74Comm2Loader::LibraryFor(const QString& clsid)
{
    QString registered = ClassRegistry::Lookup(clsid).library;
    if (!registered.isEmpty() && QFileInfo(registered).isFile())
        return registered;
    const QString local = DataHome::ProgramFolder() + QString::fromLatin1(RT74Comm2Id::LibraryFile);
    return QFileInfo(local).isFile() ? local : QString();
}

_DRT74Comm2* RT74Comm2Loader::Create(QWidget* parent, QString* error, const QString& clsid)
{
    const QString library = LibraryFor(clsid);
    if (library.isEmpty()) {
        Fail(error, QStringLiteral("The class %1 is not registered.").arg(clsid));
        return nullptr;
    }
    QPluginLoader loader(library);
    // Reading the metadata does not load the library, so a file that serves another class is
    // turned away before its code runs.
    const QJsonObject identity = loader.metaData().value(QStringLiteral("MetaData")).toObject();
    if (identity.value(QStringLiteral("CLSID")).toString().compare(clsid, Qt::CaseInsensitive) !=
        0) {
        Fail(error, QStringLiteral("%1 does not serve the class %2.").arg(library, clsid));
        return nullptr;
    }
    auto* factory = qobject_cast<IRT74ClassFactory*>(loader.instance());
    if (!factory) {
        Fail(error, loader.errorString());
        return nullptr;
    }
    QWidget* widget = factory->CreateInstance(parent);
    auto* control = qobject_cast<_DRT74Comm2*>(widget);
    if (!control) {
        // The widget may already be a child of parent, which would keep it; deleting it also takes
        // it off the parent.
        delete widget;
        Fail(error, QStringLiteral("%1 made no control.").arg(library));
        return nullptr;
    }
    return control;
}
