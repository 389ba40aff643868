#pragma once

#include <QString>

#include <atomic>

// The control library's module object: the setting every control instance shares, read from
// "RT74Comm.ini" (section "Konstante", key "CommReset") in the program folder when the library
// is first used. Nothing writes the file.
class CRT74CommApp
{
public:
    static CRT74CommApp& Instance();

    // Reads the INI file from `folder` (with its trailing '/').
    void InitInstance(const QString& folder);
    // Minutes between forced re-opens of each control's port; -1 never.
    int CommResetMinutes() const { return m_commReset; }

    // Control instances alive, for DllCanUnloadNow.
    void AddInstance() { ++m_instances; }
    void RemoveInstance() { --m_instances; }
    int Instances() const { return m_instances; }

private:
    CRT74CommApp();

    QString m_profileFile;
    std::atomic<int> m_commReset{-1};
    std::atomic<int> m_instances{0};
};
