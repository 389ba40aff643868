#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

#include <memory>

// Finds the language libraries in the program folder and keeps the one whose name matches the
// setting "Language" loaded as the source of the program's texts.
class CRLang
{
public:
    struct LangEntry
    {
        QString path; // file name without folder
        QString name; // what the library calls its language
    };

    CRLang() = default;
    virtual ~CRLang();

    // Scans `folder` (the program folder); always true.
    bool LoadLanguages(const QString& folder);
    // Entry i becomes current and its name goes to the setting.
    bool SelectLanguage(int i);
    // Loads entry i's library in place of the current one; false when it does not load.
    bool ChangeLanguage(int i);

    bool IsLoaded() const { return m_hLang != nullptr; }
    const QList<LangEntry>& Entries() const { return m_entries; }
    QString Name() const { return m_strName; }

    static constexpr int m_nMaxEntries = 100;

private:
    std::unique_ptr<QLibrary> Load(const QString& path) const;
    void Install();

    QString m_strFolder;
    QString m_strName;
    QString m_strPath;
    std::unique_ptr<QLibrary> m_hLang;
    QList<LangEntry> m_entries;
};
