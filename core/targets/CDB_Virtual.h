#pragma once

#include "platform/DbError.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BlockThread;
class C_Registration;
class C_ZelComm2Thread;
class CDB_Buffer;
class DbConnection;

// What every target writer shares: the connection to its target, its table in the buffer
// database and the worker that moves buffered registrations across. A registration goes straight
// to the target while the worker says the target is online, else into the buffer table.
//
// A writer is used by the threads that store registrations (one at a time, under the lock of
// Write); its twin, a second writer of the same class with connections of its own, only by the
// worker thread.
class CDB_Virtual
{
public:
    // Where the worker's notes go, one line each (the document puts them in the log's "pk" lines,
    // the kind for such notes, not among the terminals' status lines).
    using LogHook = std::function<void(const QString& line)>;

    // Passes a buffered row may fail on (unreadable, or refused while the target takes the rows
    // behind it) before it is set aside, so that it holds back the rest no longer.
    static constexpr int kPassesBeforeSetAside = 3;
    // Rows a transfer deletes from the buffer file between two waits for the disk.
    static constexpr int kRowsPerSync = 64;
    // Rows a transfer reads from the buffer at a time.
    static constexpr int kRowsReadAhead = 64;

    CDB_Virtual();
    virtual ~CDB_Virtual();
    CDB_Virtual(const CDB_Virtual&) = delete;
    CDB_Virtual& operator=(const CDB_Virtual&) = delete;

    // Writes one registration to the target on m_pConnection; the error box only with
    // showErrors. The base writes nothing.
    virtual bool WriteReg(C_Registration& reg, bool showErrors);
    // Keeps the connection text and opens it.
    virtual bool Open(const QString& connection, bool showErrors);
    // A fresh target connection on the calling thread; sets the description.
    virtual bool OpenDatabase(bool showErrors);
    // Opens the target once on a connection of its own to set the description (and show the
    // box when asked), leaving m_pConnection alone: any thread may run it while others write.
    // m_strConnection must not change meanwhile.
    bool Probe(bool showErrors);
    // Builds the twin and starts the worker through StartThread.
    virtual C_ZelComm2Thread* StartWorker(const QString& name) = 0;
    // Stores the registration in the target, or in the buffer table while the target is offline
    // or cannot be written. False only when even the buffer insert failed.
    virtual bool Write(C_Registration& reg);
    // Stores the registrations as Write does, one after the other, but the target's share (or the
    // buffer's, while the target is offline) in one transaction. When that transaction fails it
    // leaves nothing in the target and each registration goes through Write. An element is false
    // where even the buffer refused that registration.
    virtual std::vector<bool> WriteBlock(const std::vector<C_Registration*>& regs);
    // Runs the target transactions of a block of more than one registration for those of
    // `writers` whose worker says their target is online, all at the same time, each on its
    // writer's block thread with a connection of that thread; returns when all have ended. Each
    // writer's next WriteBlock of the same `regs` takes the outcome instead of writing again, and
    // handles it as its own transaction's. Null writers are passed over; a writer with its own
    // WriteBlock must not have a worker, or its target would get the block twice.
    static void RunBlocks(const std::vector<CDB_Virtual*>& writers,
                          const std::vector<C_Registration*>& regs);
    // Drops an outcome of RunBlocks that no WriteBlock took.
    void DropBlockRun();

    // On the twin, on the worker thread: moves the rows of the buffer table to the target.
    // 0: the table was empty; 1: every row was handled; -1: an error stopped the transfer.
    int TransferBuffer(const QString& table);
    void CloseDatabase();
    // The database error box with `text` as its first part.
    void ShowError(const DbError& error, const QString& text);

    // The target's data source name, " - " and its default database when there is one; string
    // 1005 while an opening is under way or failed.
    QString Description() const;
    // On the twin: what the status field shows of a target that has refused every registration
    // the worker gave it since the start (it is reached, but takes none: a wrong statement, a
    // missing procedure); empty before and once it took one.
    QString Refusal() const;
    void SetLogHook(LogHook hook);

    bool m_bConnected = false;
    int m_nRows = 0;
    std::unique_ptr<DbConnection> m_pConnection;
    std::unique_ptr<CDB_Buffer> m_pBuffer;
    // The worker (none in a twin); it owns the twin.
    std::unique_ptr<C_ZelComm2Thread> m_pThread;
    QString m_strConnection;
    CDB_Virtual* m_pTwin = nullptr;

protected:
    // Writes the registrations to the open target in one transaction: all or none. The base runs
    // WriteReg for each between Begin and Commit.
    virtual bool WriteRegs(const std::vector<C_Registration*>& regs);
    // Ends a block transaction on m_pConnection: commits it when `written`, else rolls it back.
    // A connection cut meanwhile is left as it is, so that LastCallCut still tells of it.
    bool FinishBlock(bool written);

    // Starts the worker over `twin`, a default-built writer of the same class.
    C_ZelComm2Thread* StartThread(std::unique_ptr<CDB_Virtual> twin, const QString& name);

private:
    friend class C_ZelComm2Thread;

    // A block's target transaction run ahead by RunBlocks.
    struct BlockRun
    {
        std::vector<C_Registration*> regs;
        // What the target was given: the registrations are shared by all writers.
        std::vector<C_Registration> copies;
        bool opened = false;
        bool written = false;
        bool cut = false;
    };
    // On the block thread: the transaction of m_pBlockRun on the thread's own connection.
    void RunBlock();

    bool OpenDescribed(DbConnection& db, bool showErrors);
    void SetDescription(const QString& text);
    void Log(const QString& line) const;
    bool StopRequested() const { return m_pStop && m_pStop->load(); }
    // A refusal by a reached target, and a registration it took: the first refusal before any
    // registration was taken is told once, in the log and by Refusal.
    void NoteRefusal(const QString& table, const QString& error);
    void NoteTaken();
    // A row that failed again: how often it has failed.
    int NoteFailure(qint64 row);
    // Moves a row that keeps failing out of the way; one log line and one box say so.
    bool SetAside(qint64 row, const QString& why);
    // Drops the connections of a twin on the thread that opened them.
    void CloseConnections();

    // Held for a whole Write.
    QMutex m_lockWrite;
    // Guards m_strDescription, which the worker changes and the interface thread reads.
    mutable QMutex m_lockDescription;
    QString m_strDescription;
    QString m_strRefusal;
    LogHook m_log;

    // Twin only, worker thread only: what the transfer remembers between its passes.
    const std::atomic<bool>* m_pStop = nullptr;
    QSet<qint64> m_setWritten;        // written to the target, not yet deleted from the buffer
    QSet<qint64> m_setUnwritten;      // marked as on their way, but known not to be written
    QHash<qint64, int> m_mapFailures; // failed rows and how often they failed
    bool m_bTookOne = false;          // the target took a registration
    bool m_bRefusalTold = false;

    std::unique_ptr<BlockRun> m_pBlockRun;
    std::unique_ptr<BlockThread> m_pBlockThread;
};
