#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

#include <memory>

class QTranslator;

// Finds the language libraries in the program folder and keeps the one whose name matches the
// setting "Language" loaded: its translation and pictures stand in for the built-in English ones.
class CRLang
{
public:
    struct LangEntry
    {
        QString path; // file name without folder
        QString name; // what the library calls its language
    };

    CRLang();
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
    // File name of the current library.
    QString Path() const { return m_strPath; }

    static constexpr int m_nMaxEntries = 100;

private:
    std::unique_ptr<QLibrary> Load(const QString& path) const;
    // The current library's resources become the program's, and back.
    void Install();
    void Uninstall();

    QString m_strFolder;
    QString m_strName;
    QString m_strPath;
    std::unique_ptr<QLibrary> m_hLang;
    // The library's resource data, registered while it is current.
    const unsigned char* m_pResources = nullptr;
    std::unique_ptr<QTranslator> m_pTranslator;
    QList<LangEntry> m_entries;
};
