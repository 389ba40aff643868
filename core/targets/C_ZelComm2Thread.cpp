#include "core/targets/C_ZelComm2Thread.h"

#include "core/targets/BufferTransfer.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/TimingValues.h"
#include "platform/RegisteredMessage.h"
#include "platform/Trace.h"

#include <QCoreApplication>

#include <exception>
#include <vector>

QEvent::Type C_ZelComm2Thread::Message()
{
    return RegisteredMessage(
        QStringLiteral("DB_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}"));
}

C_ZelComm2Thread::C_ZelComm2Thread(std::unique_ptr<CDB_Virtual> twin, const QString& name,
                                   const QString& targetConnection, const QString& bufferTable,
                                   const QString& bufferConnection,
                                   std::function<void(const QString&)> log)
    : m_strName(name), m_pTwin(std::move(twin)), m_strTargetConnection(targetConnection),
      m_strBufferTable(bufferTable), m_strBufferConnection(bufferConnection),
      m_thread(QStringLiteral("DB worker ") + name)
{
    m_pTransfer = std::make_unique<BufferTransfer>(*m_pTwin, m_thread.StopFlag(), std::move(log));
    moveToThread(m_thread.Thread());
}

C_ZelComm2Thread::~C_ZelComm2Thread()
{
    // Stopped already by an owner that could wait; here only when the thread has ended.
    Stop();
    m_pTransfer.reset();
    m_pTwin.reset();
    qCDebug(lcTrace) << "DB THREAD Zavrsio !!!!!!!";
}

void C_ZelComm2Thread::Start()
{
    m_thread.Start([this] {
        InitInstance();
        m_thread.Exec();
        ExitInstance();
    });
}

void C_ZelComm2Thread::RequestStop()
{
    m_thread.RequestStop();
}

bool C_ZelComm2Thread::Stop()
{
    RequestStop();
    const qint64 limitMs = (qint64(g_nDBCheckInterval) + g_nDBTransferWait + 1) * 1000;
    if (m_thread.Join(int(limitMs)))
        return true;
    qCDebug(lcTrace) << "DB THREAD still busy, left to end by itself:" << m_strName;
    return false;
}

void C_ZelComm2Thread::Abandon(std::unique_ptr<C_ZelComm2Thread> worker)
{
    // Reachable until the process ends; the thread ends on its own once its call returns.
    static QMutex lock;
    static std::vector<std::unique_ptr<C_ZelComm2Thread>>* const abandoned =
        new std::vector<std::unique_ptr<C_ZelComm2Thread>>;
    QMutexLocker locker(&lock);
    abandoned->push_back(std::move(worker));
}

C_ZelComm2Thread::State C_ZelComm2Thread::AccessState(State value)
{
    QMutexLocker lock(&m_lock);
    if (value == Online || value == Offline)
        m_nState = value;
    return m_nState;
}

QString C_ZelComm2Thread::TwinDescription() const
{
    QMutexLocker lock(&m_lock);
    return m_pTwin ? m_pTwin->Description() : QString();
}

QString C_ZelComm2Thread::TwinRefusal() const
{
    QMutexLocker lock(&m_lock);
    return m_pTransfer ? m_pTransfer->Refusal() : QString();
}

void C_ZelComm2Thread::Wake()
{
    // One wake waits at most: a pass that outlasts the view's interval (a login time-out) must
    // not let them pile up for as long as the target stays away.
    if (!m_bWakePending.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(Message()));
}

bool C_ZelComm2Thread::event(QEvent* e)
{
    if (e->type() == Message()) {
        m_bWakePending = false;
        OnThreadProc();
        return true;
    }
    return QObject::event(e);
}

void C_ZelComm2Thread::InitInstance()
{
    // The twin's connections are made here, on the thread that uses them.
    if (!m_thread.Stopping()) {
        m_pTwin->Open(m_strTargetConnection, false);
        m_pTwin->m_pBuffer->m_strTable = m_strBufferTable;
        m_pTwin->m_pBuffer->Open(m_strBufferConnection);
    }
    Wake();
}

void C_ZelComm2Thread::ExitInstance()
{
    m_pTwin->CloseConnections();
}

bool C_ZelComm2Thread::WaitTransfer()
{
    return m_thread.Sleep(g_nDBTransferWait * 1000);
}

void C_ZelComm2Thread::OnThreadProc()
{
    try {
        if (m_thread.Stopping() || AccessState(ReadOnly) != Offline)
            return;
        CDB_Virtual& twin = *m_pTwin;
        if (!twin.OpenDatabase(false)) {
            AccessState(Offline);
            return;
        }
        AccessState(Online);

        using Result = BufferTransfer::Result;
        const QString table = twin.m_pBuffer->m_strTable;
        if (m_pTransfer->TransferBuffer(table) == Result::Stopped) {
            AccessState(Offline);
            return;
        }
        // Rows that came in during the first pass; after a wait, a last pass for any more.
        if (m_pTransfer->TransferBuffer(table) != Result::Empty) {
            if (!WaitTransfer())
                return;
            if (m_pTransfer->TransferBuffer(table) == Result::Stopped) {
                AccessState(Offline);
                return;
            }
        }
        twin.CloseDatabase();
    } catch (...) {
        qCDebug(lcTrace) << "TRY-CATCH Exception: C_ZelComm2Thread::OnThreadProc";
    }
}
