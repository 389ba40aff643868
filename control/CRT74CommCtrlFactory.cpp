/*
 * Lets a host register the library, get a factory for the control or its property page, and ask
 * whether the library may be unloaded. Registration writes one entry for the library and one for
 * each class; unregistration removes them under the same identifiers. DllGetClassObject turns a
 * class identifier into a factory, whose CreateInstance then builds the widget.
 */
#include "control/CRT74CommCtrlFactory.h"

#include "control/CRT74CommApp.h"
#include "control/CRT74CommCtrl.h"
#include "control/CRT74CommPropPage.h"
#include "platform/ClassRegistry.h"
#include "platform/ModulePath.h"

using namespace RT74Comm2Result;

QString CRT74CommCtrlFactory::ClassId() const
{
    return QString::fromLatin1(RT74Comm2Id::Clsid);
}

QWidget* CRT74CommCtrlFactory::CreateInstance(QWidget* parent)
{
    return new CRT74CommCtrl(parent);
}

QString CRT74CommPropPageFactory::ClassId() const
{
    return QString::fromLatin1(RT74Comm2Id::PropPageClsid);
}

QWidget* CRT74CommPropPageFactory::CreateInstance(QWidget* parent)
{
    // A page given a parent is deleted along with it; with null the caller owns it.
    return new CRT74CommPropPage(parent);
}

// The self-registration exports. The class entries go to the component registry
// (ClassRegistry); the host finds the library there by the control's class identifier.
extern "C" {

Q_DECL_EXPORT qint32 DllRegisterServer()
{
    // The address passed lies inside this library, so the lookup concerns this module and not the
    // host's executable.
    const QString library = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    ClassRegistry::Entry typeLib;
    typeLib.library = library;
    typeLib.name = QString::fromLatin1(RT74Comm2Id::LibName);
    typeLib.version = QString::fromLatin1(RT74Comm2Id::LibVersion);
    // An empty path ends the call before anything is written, because the || then skips Register.
    if (library.isEmpty() ||
        !ClassRegistry::Register(QString::fromLatin1(RT74Comm2Id::LibId), typeLib))
        return SELFREG_E_TYPELIB;
    ClassRegistry::Entry control;
    control.library = library;
    control.progId = QString::fromLatin1(RT74Comm2Id::ProgId);
    control.name = QString::fromLatin1(RT74Comm2Id::TypeName);
    control.version = QString::fromLatin1(RT74Comm2Id::FileVersion);
    ClassRegistry::Entry page;
    page.library = library;
    page.progId = QString::fromLatin1(RT74Comm2Id::PropPageProgId);
    page.name = QString::fromLatin1(RT74Comm2Id::PropPageTypeName);
    page.version = control.version;
    if (!ClassRegistry::Register(QString::fromLatin1(RT74Comm2Id::Clsid), control) ||
        !ClassRegistry::Register(QString::fromLatin1(RT74Comm2Id::PropPageClsid), page))
        return SELFREG_E_CLASS;
    return S_OK;
}

Q_DECL_EXPORT qint32 DllUnregisterServer()
{
    if (!ClassRegistry::Unregister(QString::fromLatin1(RT74Comm2Id::LibId)))
        return SELFREG_E_TYPELIB;
    if (!ClassRegistry::Unregister(QString::fromLatin1(RT74Comm2Id::Clsid)) ||
        !ClassRegistry::Unregister(QString::fromLatin1(RT74Comm2Id::PropPageClsid)))
        return SELFREG_E_CLASS;
    return S_OK;
}

// `clsid`: the class; `iid`: IRT74ClassFactory_iid. *ppv receives an IRT74ClassFactory*.
Q_DECL_EXPORT qint32 DllGetClassObject(const char* clsid, const char* iid, void** ppv)
{
    // Tested ahead of the other arguments because *ppv is cleared next; from there on, a failure
    // leaves the caller a null pointer, not a stale one.
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!clsid || !iid)
        return E_POINTER;
    // This identifier must match exactly, while the class identifiers below match in either letter
    // case.
    if (qstrcmp(iid, IRT74ClassFactory_iid) != 0)
        return E_NOINTERFACE;
    // Both factories are built on the first request that gets this far and then reused, so the
    // caller must not delete the pointer it receives.
    static CRT74CommCtrlFactory controlFactory;
    static CRT74CommPropPageFactory pageFactory;
    // This factory also derives from QObject, so the cast selects its IRT74ClassFactory part
    // before the address becomes a void*.
    if (QString::fromLatin1(clsid).compare(QLatin1String(RT74Comm2Id::Clsid),
                                           Qt::CaseInsensitive) == 0) {
        *ppv = static_cast<IRT74ClassFactory*>(&controlFactory);
        return S_OK;
    }
    if (QString::fromLatin1(clsid).compare(QLatin1String(RT74Comm2Id::PropPageClsid),
                                           Qt::CaseInsensitive) == 0) {
        *ppv = static_cast<IRT74ClassFactory*>(&pageFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK when no control made by this library is alive, S_FALSE otherwise.
Q_DECL_EXPORT qint32 DllCanUnloadNow()
{
    return CRT74CommApp::Instance().Instances() == 0 ? S_OK : S_FALSE;
}
}
