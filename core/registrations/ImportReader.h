#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/WorkerThread.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// Copies a registrations file to its private copy and reads the registrations of the copy on a
// thread of its own, so that a long or junk file never holds the interface thread, which only
// stores what comes out. Terminal-format lines outside [from, to] are left out.
class ImportReader
{
public:
    struct Source
    {
        QString path;
        QString copy;
        bool manual = false;
        QDateTime from;
        QDateTime to;
    };
    struct Batch
    {
        std::vector<C_Registration> regs;
        // Nothing more comes.
        bool end = false;
    };

    explicit ImportReader(Source source);
    // Finishes.
    ~ImportReader();
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    // What was read since the last call, waiting at most `waitMs` for something.
    Batch Next(int waitMs);
    // Ends the reading, leaving what it did not take, and waits for the thread.
    void Finish();
    // After Finish: why the file could not be read (empty: it could), and whether the copy was
    // opened for reading.
    QString Error() const;
    bool Opened() const;

private:
    void Read();
    void Put(std::vector<C_Registration>& regs, bool end);

    const Source m_source;
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<C_Registration> m_regs;
    bool m_bEnd = false;
    QString m_strError;
    bool m_bOpened = false;
    // Its stop leaves the reading.
    WorkerThread m_thread{QStringLiteral("Import reader")};
};
