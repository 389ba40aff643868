#include "core/app/CRLang.h"

#include "core/app/ResourceBlock.h"
#include "platform/ModulePath.h"
#include "platform/Profile.h"
#include "resources/LanguageResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QResource>
#include <QTranslator>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using NameFunction = const char* (*)();
using ResourcesFunction = const unsigned char* (*)();

// The longest language name taken.
constexpr std::size_t kMaxName = 256;

// The language name the library hands over, when it is a text inside the library; nothing
// otherwise.
std::optional<QString> LanguageName(QLibrary& library)
{
    auto name = reinterpret_cast<NameFunction>(library.resolve("GetLanguageNameForTallyX"));
    const char* text = name ? name() : nullptr;
    if (!text)
        return std::nullopt;
    const std::size_t readable = std::min(ModuleBytesFrom(text), kMaxName);
    if (!std::memchr(text, '\0', readable))
        return std::nullopt;
    return QString::fromUtf8(text);
}

// The library's resource block, when it is whole and inside the library: Qt reads it without
// bounds, so a damaged one would take the program down at every start.
const unsigned char* SoundResources(QLibrary& library)
{
    auto resources = reinterpret_cast<ResourcesFunction>(library.resolve("GetResourcesForTallyX"));
    const unsigned char* data = resources ? resources() : nullptr;
    if (!data || !IsSoundResourceBlock(data, ModuleBytesFrom(data))) {
        qWarning("Language library %s: no sound resources, passed over",
                 qPrintable(library.fileName()));
        return nullptr;
    }
    return data;
}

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
        const std::optional<QString> name = LanguageName(*library);
        if (name && SoundResources(*library)) {
            m_entries.append({file, *name});
            if (m_entries.last().name == m_strName)
                chosen = int(m_entries.size()) - 1;
        }
        library->unload();
    }
    if (chosen >= 0) {
        m_strPath = m_entries[chosen].path;
        m_hLang = Load(m_strPath);
        // The file may have changed since the scan.
        if (m_hLang && !SoundResources(*m_hLang)) {
            m_hLang->unload();
            m_hLang.reset();
        }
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
    std::unique_ptr<QLibrary> library = Load(m_entries[i].path);
    if (!library)
        return false;
    if (!SoundResources(*library)) {
        library->unload();
        return false;
    }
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
    const unsigned char* data = SoundResources(*m_hLang);
    if (!data || !QResource::registerResource(data, LanguageResources::kRoot))
        return;
    m_pResources = data;
    auto translator = std::make_unique<QTranslator>();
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
