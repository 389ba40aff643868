#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/WorkerThread.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class DbConnection;

// The registrations that a terminal has been told are taken, from before its ACK until every
// target writer has them (in its target or in its buffer table): a table in the buffer database,
// one transaction per call, so that a crash in between costs none of them. What is left at the
// next start goes through the intake again.
//
// Usable from any thread: the calls run one at a time on the journal's own thread, which owns
// the connection.
class RegJournal
{
public:
    static constexpr const char* kTable = "Regs_Journal";

    // A row left in the journal.
    struct Entry
    {
        qint64 id = 0;
        C_Registration reg;
        // The intake checks its date (a terminal page's block); a push is stored as parsed.
        bool validate = false;
        // Bit t (target index t): the writer of target t has it (in its target or its buffer).
        int confirmed = 0;
        // Bit t: the writer of target t had begun to write it, so it may be there already.
        int underWay = 0;
    };

    RegJournal();
    // Ends the journal's thread.
    ~RegJournal();
    RegJournal(const RegJournal&) = delete;
    RegJournal& operator=(const RegJournal&) = delete;

    // Opens the buffer database `connection` (an SQLite file that must exist) and makes the
    // journal table when it is missing. False, with the reason in Problem(), when the file cannot
    // be used; Hold then fails until an Open succeeds.
    bool Open(const QString& connection);
    // What is wrong with the file, naming it; empty while the journal works.
    QString Problem() const;
    // The last Open found no database in the file (junk bytes, a folder in its place), as
    // against one that is busy or cannot be reached.
    bool Damaged() const;
    // Told on the journal's thread when holds start failing (the problem) and when they work
    // again (an empty text): once each time it changes.
    using Notice = std::function<void(const QString& problem)>;
    void SetNotice(Notice notice);

    // A Hold under way.
    class Ticket
    {
    public:
        // Waits until the journal's thread has the outcome: the row ids, or nullopt when the
        // registrations could not be made durable.
        std::optional<std::vector<qint64>> Wait() const;
        // The outcome is there: Wait returns at once.
        bool Done() const;

    private:
        friend class RegJournal;
        void Set(std::optional<std::vector<qint64>> ids);

        mutable std::mutex m_lock;
        mutable std::condition_variable m_done;
        bool m_bDone = false;
        std::optional<std::vector<qint64>> m_ids;
    };
    // Row ids of the registrations, made durable in one transaction; nullopt when they could
    // not be (then the terminal gets no ACK and keeps them).
    std::optional<std::vector<qint64>> Hold(const std::vector<C_Registration>& regs,
                                            bool validate = false);
    // As Hold, without waiting. The holds queued while the journal's thread is busy share one
    // transaction, and so one wait for the disk. `held` runs on the journal's thread with the
    // outcome just before the ticket has it.
    std::shared_ptr<const Ticket> HoldLater(std::vector<C_Registration> regs, bool validate,
                                            std::function<void(bool held)> held = {});
    // Once every used writer has the registration. Id 0 (nothing held) is ignored. Returns at
    // once; the journal's later calls see the rows gone.
    void Release(qint64 id);
    void Release(const std::vector<qint64>& ids);
    // The writer of target `target` is about to write the rows: a stop from now until its
    // Confirm may leave them in its target. Returns once recorded (not waiting for the disk:
    // what a killed program wrote is kept).
    void MarkUnderWay(const std::vector<qint64>& ids, int target);
    // The writer of target `target` has the rows; a row goes once every writer of `used` (bit t
    // for target t) has it. Returns at once.
    void Confirm(const std::vector<qint64>& ids, int target, int used);
    // The rows left, oldest first.
    std::vector<Entry> Pending();

private:
    struct HoldRequest
    {
        std::vector<C_Registration> regs;
        bool validate = false;
        std::function<void(bool)> held;
        std::shared_ptr<Ticket> ticket;
    };
    using HoldRequests = std::vector<std::unique_ptr<HoldRequest>>;

    // Queues `job` for the journal's thread.
    void Post(std::function<void()> job);
    // Runs `job` on the journal's thread and waits for it.
    void Run(const std::function<void()>& job);
    void Loop();
    // Journal thread: the requests in one transaction; each alone when that fails.
    void CommitHolds(HoldRequests& requests);
    // False when the rows could not be inserted (the transaction is left for the caller).
    bool InsertRows(HoldRequest& request, std::vector<qint64>& ids);
    void SetProblem(const QString& problem);
    // Journal thread: a journal that could not be opened tries again, at most once a while;
    // a missing file is made anew.
    void Reopen();
    // Journal thread: holds failed (`problem`) or worked (empty); the notice when that changed.
    void NoteHolds(const QString& problem);

    WorkerThread m_thread{QStringLiteral("Journal")};
    // Guards the queue and m_strProblem.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    // Taken before the jobs, all at once.
    HoldRequests m_holds;
    QString m_strProblem;
    bool m_bDamaged = false;
    Notice m_notice;
    // Journal thread only.
    std::unique_ptr<DbConnection> m_pConnection;
    QString m_strFile;
    QString m_strConnection;
    bool m_bHoldsFailing = false;
    std::chrono::steady_clock::time_point m_lastReopen{};
};
