#include "core/app/CRLang.h"

#include "platform/Profile.h"
#include "resources/StringTable.h"

#include <QDir>

namespace {

using NameFunction = const char* (*)();
using StringFunction = const char* (*)(int);

StringFunction g_strings = nullptr;

QString LibraryString(int id)
{
    const char* text = g_strings ? g_strings(id) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

CRLang::~CRLang()
{
    if (m_hLang) {
        SetStringSource(nullptr);
        g_strings = nullptr;
    }
}

std::unique_ptr<QLibrary> CRLang::Load(const QString& path) const
{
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
            m_entries.append({file, QString::fromUtf8(name())});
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
    std::unique_ptr<QLibrary> library = Load(m_entries[i].path);
    if (!library)
        return false;
    m_hLang = std::move(library);
    Install();
    SelectLanguage(i);
    return true;
}

void CRLang::Install()
{
    g_strings = m_hLang ? reinterpret_cast<StringFunction>(m_hLang->resolve("GetStringForTallyX"))
                        : nullptr;
    SetStringSource(g_strings ? &LibraryString : nullptr);
}
