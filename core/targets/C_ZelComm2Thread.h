#pragma once

#include "platform/WorkerThread.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class BufferTransfer;
class CDB_Virtual;

// The worker of one target writer: a thread with an event loop that, when woken by the
// registered message, opens the target through its twin and moves the buffered rows across (its
// BufferTransfer). Its state says whether the writer may write straight to the target. The twin
// and the transfer are its own and are used on its thread only.
class C_ZelComm2Thread : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        Online = 0,
        Offline = 1,
        ReadOnly = 2
    };

    // "DB_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}".
    static QEvent::Type Message();

    // `twin`: the writer the thread works with; it opens the target `targetConnection` and the
    // buffer `bufferConnection` (table `bufferTable`) on the thread. `log` gets the transfer's
    // notes.
    C_ZelComm2Thread(std::unique_ptr<CDB_Virtual> twin, const QString& name,
                     const QString& targetConnection, const QString& bufferTable,
                     const QString& bufferConnection, std::function<void(const QString&)> log = {});
    // Stops the thread and waits for it.
    ~C_ZelComm2Thread() override;

    void Start();
    // Asks the thread to end without waiting for it, so that owners can end several at once.
    void RequestStop();
    // Asks the thread to end and waits for it, at most (g_nDBCheckInterval + g_nDBTransferWait
    // + 1) s. A wait between passes and a transfer end at once; a database call under way ends
    // at its time-out (a server that stopped answering is cut off then). False when the thread
    // still runs: then the object must outlive it (Abandon).
    bool Stop();
    // For a worker that Stop could not end: leaves it running, owning all it uses, until the
    // process ends.
    static void Abandon(std::unique_ptr<C_ZelComm2Thread> worker);
    bool IsRunning() const { return m_thread.IsRunning(); }

    // Online or Offline sets the state; ReadOnly only reads it. Returns the state.
    State AccessState(State value);
    // The twin's description, for the view.
    QString TwinDescription() const;
    // The transfer's BufferTransfer::Refusal.
    QString TwinRefusal() const;
    // Posts the registered message to the worker (what the view's timer does).
    void Wake();

    const QString& Name() const { return m_strName; }

protected:
    bool event(QEvent* e) override;

private:
    void InitInstance();
    void ExitInstance();
    void OnThreadProc();
    // Waits g_nDBTransferWait seconds; false when asked to stop meanwhile.
    bool WaitTransfer();

    QString m_strName;
    // Guards m_nState, and m_pTwin and m_pTransfer (which go with the worker).
    mutable QMutex m_lock;
    std::unique_ptr<CDB_Virtual> m_pTwin;
    // Over m_pTwin.
    std::unique_ptr<BufferTransfer> m_pTransfer;
    State m_nState = Offline;

    QString m_strTargetConnection;
    QString m_strBufferTable;
    QString m_strBufferConnection;

    // Its stop also ends a wait between passes and a transfer.
    WorkerThread m_thread;
    std::atomic<bool> m_bWakePending = false;
};
