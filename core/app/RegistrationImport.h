#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class C_ZelComm2Doc;

// Loads the registrations of a terminal-format registrations text file and of a
// manual-registrations file into the running system. Each file is read from a private "-temp"
// copy, so that the terminals can go on appending to it; the copy is made and read on a thread
// of its own, and only the storing runs here. Interface thread only.
class RegistrationImport
{
public:
    struct Request
    {
        QString ocxPath;
        QString manPath;
        // Terminal-format lines outside [from, to] are skipped, all of them when an end is
        // invalid; manual lines are not.
        QDateTime from;
        QDateTime to;
        int displayFormat = 0;
        // The writer in the document's target order that the manual lines go to.
        int manTarget = 1;
    };
    enum class Result
    {
        Done,
        Stopped,
    };

    explicit RegistrationImport(C_ZelComm2Doc& doc) : m_doc(doc) {}

    // Runs before every registration is handed on, and, the second, every few milliseconds
    // while the file is being read: the dialog lets its events run there, so that Stop, Close,
    // pushes and the terminals are served during a long import.
    std::function<void()> m_processEvents;
    std::function<void()> m_whileReading;
    std::function<void(int count)> m_countChanged;

    Result Run(const Request& request);
    // Takes effect before the next line.
    void RequestStop() { m_bStop = true; }
    int Count() const { return m_nCount; }

    // The name of the private copy of `path`.
    static QString TempPath(const QString& path) { return path + QStringLiteral("-temp"); }

private:
    // The import of one file; false when it was stopped.
    bool ImportFile(const QString& path, bool manual, const Request& request);
    bool TakeStop();
    void Counted();

    C_ZelComm2Doc& m_doc;
    bool m_bStop = false;
    int m_nCount = 0;
};
