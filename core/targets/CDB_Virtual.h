#pragma once

#include "platform/DbError.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class C_Registration;
class C_ZelComm2Thread;
class CDB_Buffer;
class DbConnection;

// What every target writer shares: the connection to its target, its table in the buffer
// database and the worker that moves buffered registrations across. A registration goes straight
// to the target while the worker says the target is online, else into the buffer table.
//
// A writer is used by the threads that store registrations (one at a time, under the lock of
// Write). Its worker (C_ZelComm2Thread) owns the twin, a second writer of the same class with
// connections of its own, and the BufferTransfer that writes the buffered rows through it; both
// are used on the worker thread only.
class CDB_Virtual
{
public:
    // Where the worker's notes go, one line each (the document puts them in the log's "pk" lines,
    // the kind for such notes, not among the terminals' status lines).
    using LogHook = std::function<void(const QString& line)>;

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
    // What a failed opening shows: the description says so, and the box when asked.
    void ReportUnopened(const DbError& error, bool showErrors);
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
    void CloseDatabase();
    // The database error box with `text` as its first part.
    void ShowError(const DbError& error, const QString& text);

    // The target's data source name, " - " and its default database when there is one; string
    // 1005 while an opening is under way or failed.
    QString Description() const;
    void SetLogHook(LogHook hook);

    bool m_bConnected = false;
    std::unique_ptr<DbConnection> m_pConnection;
    std::unique_ptr<CDB_Buffer> m_pBuffer;
    // The worker (none in a twin); it owns the twin.
    std::unique_ptr<C_ZelComm2Thread> m_pThread;
    QString m_strConnection;
    // The worker's twin, owned by m_pThread; null in a twin.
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

    // How a block's transaction on the target ended.
    enum class BlockWrite
    {
        Written,
        Unopened, // the target could not be opened
        Refused,  // rolled back: nothing of it is there
        Cut       // cut off on its way: the commit may have been carried out
    };
    // Under m_lockWrite, the target online: the block in one transaction on m_pConnection.
    BlockWrite WriteBlockToTarget(const std::vector<C_Registration*>& regs);
    // Under m_lockWrite: each registration of a cut block into the buffer, marked as possibly in
    // the target already; false where the buffer refused it.
    std::vector<bool> BufferPossibleDoubles(const std::vector<C_Registration*>& regs);
    bool TargetOnline() const;
    // The next write opens a fresh connection and goes to the buffer until the worker is back.
    void GoOffline();

    bool OpenDescribed(DbConnection& db, bool showErrors);
    void SetDescription(const QString& text);
    // Drops the connections of a twin on the thread that opened them.
    void CloseConnections();

    // Held for a whole Write.
    QMutex m_lockWrite;
    // Guards m_strDescription, which the worker changes and the interface thread reads.
    mutable QMutex m_lockDescription;
    QString m_strDescription;
    // Handed to the worker's buffer transfer.
    LogHook m_log;
};
