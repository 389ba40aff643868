/*
 * Lists the language libraries of a folder and puts one of them into use. LoadLanguages opens each
 * library just long enough to ask its name, then loads the one that matches the setting again and
 * installs it. Install and Uninstall work as a pair around m_hLang: resources and translation
 * point into the loaded library, so Uninstall has to run before that library is unloaded.
 * SelectLanguage only records a choice, while ChangeLanguage also puts it into effect at once.
 */
#include "core/app/CRLang.h"

#include "platform/Profile.h"
#include "resources/LanguageResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QResource>
#include <QTranslator>

namespace {

using NameFunction = const char* (*)();
using ResourcesFunction = const unsigned char* (*)();

} // namespace

CRLang::CRLang() = default;

CRLang::~CRLang()
{
    Uninstall();
    // Destroying a QLibrary does not unload it, so this is done by hand.
    if (m_hLang)
        m_hLang->unload();
}

std::unique_ptr<QLibrary> CRLang::Load(const QString& path) const
{
    // The folder and the file name are simply joined, so the folder must end with its separator.
    auto library = std::make_unique<QLibrary>(m_strFolder + path);
    if (!library->load())
        return nullptr;
    return library;
}

bool CRLang::LoadLanguages(const QString& folder)
{
    m_strFolder = folder;
    m_entries.clear();
    m_strName = Profile::GetString("Settings", "Language", "Srpski");
    int chosen = -1;
    const QStringList files = QDir(folder).entryList({"*.so"}, QDir::Files, QDir::Unsorted);
    for (const QString& file : files) {
        if (m_entries.size() >= m_nMaxEntries)
            break;
        std::unique_ptr<QLibrary> library = Load(file);
        if (!library)
            continue;
        auto name = reinterpret_cast<NameFunction>(library->resolve("GetLanguageNameForTallyX"));
        if (name && name()) {
            // The name is copied into a QString here, because the library's own text is gone after
            // unload.
            m_entries.append({file, QString::fromUtf8(name())});
            // If two libraries give the same name, the one listed later wins.
            if (m_entries.last().name == m_strName)
                chosen = int(m_entries.size()) - 1;
        }
        library->unload();
    }
    if (chosen >= 0) {
        m_strPath = m_entries[chosen].path;
        m_hLang = Load(m_strPath);
        Install();
    }
    return true;
}

bool CRLang::SelectLanguage(int i)
{
    if (i < 0 || i >= m_entries.size())
        return false;
    Profile::WriteString("Settings", "Language", m_entries[i].name);
    m_strName = m_entries[i].name;
    m_strPath = m_entries[i].path;
    return true;
}

bool CRLang::ChangeLanguage(int i)
{
    if (i < 0 || i >= m_entries.size())
        return false;
    // The new library is loaded before the old one is touched, so a failure leaves the current
    // language working.
    std::unique_ptr<QLibrary> library = Load(m_entries[i].path);
    if (!library)
        return false;
    // The old translation reads its library's data: it goes before the library does.
    Uninstall();
    if (m_hLang)
        m_hLang->unload();
    m_hLang = std::move(library);
    Install();
    SelectLanguage(i);
    return true;
}

void CRLang::Install()
{
    if (!m_hLang)
        return;
    auto resources = reinterpret_cast<ResourcesFunction>(m_hLang->resolve("GetResourcesForTallyX"));
    const unsigned char* data = resources ? resources() : nullptr;
    // m_pResources is set only after a successful registration, so Uninstall takes back nothing
    // that was not registered.
    if (!data || !QResource::registerResource(data, LanguageResources::kRoot))
        return;
    m_pResources = data;
    auto translator = std::make_unique<QTranslator>();
    // The translation lies inside the resources registered above, hence this order. If it does not
    // load, the resources stay in use without it.
    if (translator->load(LanguageResources::Path(LanguageResources::kTranslation)) &&
        QCoreApplication::installTranslator(translator.get()))
        m_pTranslator = std::move(translator);
}

void CRLang::Uninstall()
{
    if (m_pTranslator) {
        // The reverse of Install: the translator goes first, while the data it reads is still
        // registered. Cleared pointers make a second call harmless.
        QCoreApplication::removeTranslator(m_pTranslator.get());
        m_pTranslator.reset();
    }
    if (m_pResources) {
        QResource::unregisterResource(m_pResources, LanguageResources::kRoot);
        m_pResources = nullptr;
    }
}
