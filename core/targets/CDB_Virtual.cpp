#include "core/targets/CDB_Virtual.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/DatabaseErrorBox.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"
#include "resources/StringTable.h"

CDB_Virtual::CDB_Virtual() : m_pBuffer(std::make_unique<CDB_Buffer>()) {}

CDB_Virtual::~CDB_Virtual()
{
    m_pBuffer.reset();
    if (m_pThread) {
        if (m_pThread->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online &&
            m_pConnection)
            CloseDatabase();
        // The worker's call ends at its time-out; the exit does not wait longer than its bound.
        if (m_pThread->Stop())
            m_pThread.reset();
        else
            C_ZelComm2Thread::Abandon(std::move(m_pThread));
        m_pTwin = nullptr;
    }
    m_pConnection.reset();
}

bool CDB_Virtual::WriteReg(C_Registration&, bool)
{
    return false;
}

bool CDB_Virtual::Open(const QString& connection, bool showErrors)
{
    m_strConnection = connection;
    return OpenDatabase(showErrors);
}

bool CDB_Virtual::OpenDatabase(bool showErrors)
{
    m_pConnection = std::make_unique<DbConnection>();
    return OpenDescribed(*m_pConnection, showErrors);
}

bool CDB_Virtual::Probe(bool showErrors)
{
    DbConnection db;
    return OpenDescribed(db, showErrors);
}

bool CDB_Virtual::OpenDescribed(DbConnection& db, bool showErrors)
{
    SetDescription(LoadString(1005));
    if (!db.Open(m_strConnection)) {
        ReportUnopened(db.LastError(), showErrors);
        return false;
    }
    QString description = db.DataSourceName();
    const QString database = db.DefaultDatabase();
    if (!database.isEmpty())
        description += QStringLiteral(" - ") + database;
    SetDescription(description);
    return true;
}

void CDB_Virtual::ReportUnopened(const DbError& error, bool showErrors)
{
    SetDescription(LoadString(1005));
    if (showErrors)
        ShowError(error, QStringLiteral("Open Database"));
}

bool CDB_Virtual::Write(C_Registration& reg)
{
    // Boxes wait until the lock is released: a box's event loop could call Write again.
    DatabaseErrorBox::Deferral boxes;
    QMutexLocker lock(&m_lockWrite);

    if (TargetOnline()) {
        if (!reg.m_bTranGiven)
            reg.SetActionTran();
        // A connection opened on another thread does not serve this one: open one here.
        if (m_bConnected && m_pConnection && m_pConnection->IsOpen()) {
            if (WriteReg(reg, false))
                return true;
        } else if (OpenDatabase(false)) {
            m_bConnected = true;
            if (WriteReg(reg, false))
                return true;
        }
    }

    // A statement cut off by a server that stopped answering may still be carried out there.
    const bool mayHaveReached = m_pConnection && m_pConnection->LastCallCut();
    GoOffline();
    if (m_pBuffer->WriteReg(reg, true)) {
        if (mayHaveReached)
            m_pBuffer->MarkLastRow();
        // A worker that emptied the buffer while the insert waited has gone online without this
        // row: the view's timer wakes only an offline worker.
        GoOffline();
        return true;
    }
    qCDebug(lcTrace) << "Upis u bafer bazu nije uspeo !";
    return false;
}

std::vector<bool> CDB_Virtual::WriteBlock(const std::vector<C_Registration*>& regs)
{
    std::vector<bool> taken(regs.size(), true);
    if (regs.size() > 1) {
        // A failed transaction may have changed them: the writes after it start from the same.
        std::vector<C_Registration> before;
        before.reserve(regs.size());
        for (const C_Registration* reg : regs)
            before.push_back(*reg);
        const auto restore = [&] {
            for (std::size_t i = 0; i < regs.size(); ++i)
                *regs[i] = before[i];
        };

        DatabaseErrorBox::Deferral boxes;
        QMutexLocker lock(&m_lockWrite);
        bool toBuffer = !TargetOnline();
        if (!toBuffer) {
            switch (WriteBlockToTarget(regs)) {
            case BlockWrite::Written:
                return taken;
            case BlockWrite::Unopened:
                // As Write does: one failed opening per block sends it to the buffer.
                GoOffline();
                toBuffer = true;
                break;
            case BlockWrite::Cut:
                restore();
                return BufferPossibleDoubles(regs);
            case BlockWrite::Refused:
                // Each registration on its own road, after the lock.
                restore();
                break;
            }
        }
        if (toBuffer) {
            if (m_pBuffer->WriteRegs(regs)) {
                // As in Write: a worker that emptied the buffer meanwhile went online without
                // these rows.
                GoOffline();
                return taken;
            }
            restore();
        }
    }
    for (std::size_t i = 0; i < regs.size(); ++i)
        taken[i] = Write(*regs[i]);
    return taken;
}

CDB_Virtual::BlockWrite CDB_Virtual::WriteBlockToTarget(const std::vector<C_Registration*>& regs)
{
    for (C_Registration* reg : regs)
        if (!reg->m_bTranGiven)
            reg->SetActionTran();
    if (!(m_bConnected && m_pConnection && m_pConnection->IsOpen()))
        m_bConnected = OpenDatabase(false);
    if (!m_bConnected)
        return BlockWrite::Unopened;
    if (WriteRegs(regs))
        return BlockWrite::Written;
    return m_pConnection && m_pConnection->LastCallCut() ? BlockWrite::Cut : BlockWrite::Refused;
}

std::vector<bool> CDB_Virtual::BufferPossibleDoubles(const std::vector<C_Registration*>& regs)
{
    // The commit may have been carried out: each row is kept as a possible double.
    GoOffline();
    std::vector<bool> taken(regs.size());
    for (std::size_t i = 0; i < regs.size(); ++i) {
        taken[i] = m_pBuffer->WriteReg(*regs[i], true);
        if (taken[i])
            m_pBuffer->MarkLastRow();
    }
    GoOffline();
    return taken;
}

bool CDB_Virtual::TargetOnline() const
{
    return m_pThread &&
           m_pThread->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online;
}

void CDB_Virtual::GoOffline()
{
    m_bConnected = false;
    if (m_pThread)
        m_pThread->AccessState(C_ZelComm2Thread::Offline);
}

bool CDB_Virtual::WriteRegs(const std::vector<C_Registration*>& regs)
{
    if (!m_pConnection || !m_pConnection->IsOpen() || !m_pConnection->Begin())
        return false;
    bool written = true;
    for (C_Registration* reg : regs) {
        if (!WriteReg(*reg, false)) {
            written = false;
            break;
        }
    }
    return FinishBlock(written);
}

bool CDB_Virtual::FinishBlock(bool written)
{
    if (written && m_pConnection->Commit())
        return true;
    if (!m_pConnection->LastCallCut())
        m_pConnection->Rollback();
    return false;
}

C_ZelComm2Thread* CDB_Virtual::StartThread(std::unique_ptr<CDB_Virtual> twin, const QString& name)
{
    m_pThread.reset();
    m_pTwin = twin.get();
    m_pThread = std::make_unique<C_ZelComm2Thread>(std::move(twin), name, m_strConnection,
                                                   m_pBuffer->m_strTable,
                                                   m_pBuffer->m_strConnection, m_log);
    m_pThread->Start();
    return m_pThread.get();
}

void CDB_Virtual::CloseDatabase()
{
    if (m_pConnection)
        m_pConnection->Close();
}

void CDB_Virtual::CloseConnections()
{
    m_pConnection.reset();
    if (m_pBuffer)
        m_pBuffer->m_pConnection.reset();
}

void CDB_Virtual::ShowError(const DbError& error, const QString& text)
{
    DatabaseErrorBox::Show(text, error);
}

QString CDB_Virtual::Description() const
{
    QMutexLocker lock(&m_lockDescription);
    return m_strDescription;
}

void CDB_Virtual::SetDescription(const QString& text)
{
    QMutexLocker lock(&m_lockDescription);
    m_strDescription = text;
}

void CDB_Virtual::SetLogHook(LogHook hook)
{
    m_log = std::move(hook);
}
