#include "core/targets/CDB_Virtual.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/DatabaseErrorBox.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"
#include "resources/StringTable.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

namespace {

struct BufferedRow
{
    qint64 id = 0;
    C_Registration reg;
};

QString Describe(const C_Registration& reg)
{
    return QStringLiteral("%1 %2.%3.%4. %5:%6:%7 action %8 terminal %9")
        .arg(reg.m_strCard)
        .arg(reg.m_nDay, 2, 10, QChar('0'))
        .arg(reg.m_nMonth, 2, 10, QChar('0'))
        .arg(reg.m_nFullYear, 4, 10, QChar('0'))
        .arg(reg.m_nHour, 2, 10, QChar('0'))
        .arg(reg.m_nMinute, 2, 10, QChar('0'))
        .arg(reg.m_nSecond, 2, 10, QChar('0'))
        .arg(int(reg.m_nAction))
        .arg(int(reg.m_nTermNo));
}

QString Sending()
{
    return QLatin1String(CDB_Buffer::kSendingTable);
}

} // namespace

CDB_Virtual::CDB_Virtual() : m_pBuffer(std::make_unique<CDB_Buffer>()) {}

CDB_Virtual::~CDB_Virtual()
{
    m_pBuffer.reset();
    if (m_pThread) {
        if (m_pThread->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online &&
            m_pConnection)
            CloseDatabase();
        m_pThread.reset(); // stops the worker and waits for it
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
    SetDescription(LoadString(1005));
    m_pConnection = std::make_unique<DbConnection>();
    m_pConnection->SetConnectWaitMs(m_nConnectWaitMs);
    if (!m_pConnection->Open(m_strConnection)) {
        if (showErrors)
            ShowError(m_pConnection->LastError(), QStringLiteral("Open Database"));
        return false;
    }
    QString description = m_pConnection->DataSourceName();
    const QString database = m_pConnection->DefaultDatabase();
    if (!database.isEmpty())
        description += QStringLiteral(" - ") + database;
    SetDescription(description);
    return true;
}

bool CDB_Virtual::Write(C_Registration& reg)
{
    // Boxes wait until the lock is released: a box's event loop could call Write again.
    DatabaseErrorBox::Deferral boxes;
    QMutexLocker lock(&m_lockWrite);

    const int state = m_pThread ? m_pThread->AccessState(C_ZelComm2Thread::ReadOnly)
                                : int(C_ZelComm2Thread::Offline);
    if (state == C_ZelComm2Thread::Online) {
        if (!reg.m_bTranGiven)
            reg.SetActionTran();
        // A connection opened on another thread does not serve this one: open one here.
        if (m_bConnected && m_pConnection && m_pConnection->IsOpen()) {
            if (WriteReg(reg, false))
                return true;
        } else {
            // The interface thread does not queue behind a worker's connect to a server that
            // does not answer: the registration goes to the buffer and the worker moves it.
            m_nConnectWaitMs = kWriteConnectWaitMs;
            const bool opened = OpenDatabase(false);
            m_nConnectWaitMs = -1;
            if (opened) {
                m_bConnected = true;
                if (WriteReg(reg, false))
                    return true;
            }
        }
    }

    m_bConnected = false;
    if (m_pThread)
        m_pThread->AccessState(C_ZelComm2Thread::Offline);
    if (m_pBuffer->WriteReg(reg, true)) {
        // A worker that emptied the buffer while the insert waited has gone online without this
        // row: the view's timer wakes only an offline worker.
        if (m_pThread)
            m_pThread->AccessState(C_ZelComm2Thread::Offline);
        return true;
    }
    qCDebug(lcTrace) << "Upis u bafer bazu nije uspeo !";
    return false;
}

C_ZelComm2Thread* CDB_Virtual::StartThread(std::unique_ptr<CDB_Virtual> twin, const QString& name)
{
    m_pThread.reset();
    twin->m_log = m_log;
    m_pTwin = twin.get();
    m_pThread = std::make_unique<C_ZelComm2Thread>(
        std::move(twin), name, m_strConnection, m_pBuffer->m_strTable, m_pBuffer->m_strConnection);
    m_pThread->Start();
    return m_pThread.get();
}

int CDB_Virtual::TransferBuffer(const QString& table)
{
    try {
        if (!m_pBuffer->m_pConnection || !m_pBuffer->m_pConnection->IsOpen())
            if (!m_pBuffer->OpenDatabase(true))
                return -1;
        DbConnection& buffer = *m_pBuffer->m_pConnection;

        // The rows there now; rows added meanwhile wait for the next pass.
        qint64 last = 0;
        {
            QSqlQuery rows;
            if (!buffer.Select(QStringLiteral("SELECT count(*), max(rowid) FROM %1").arg(table), {},
                               rows) ||
                !rows.next())
                return -1;
            m_nRows = rows.value(0).toInt();
            last = rows.value(1).toLongLong();
        }
        if (m_nRows == 0)
            return 0;

        // Rows that were on their way to the target when the program stopped.
        QSet<qint64> marked;
        {
            QSqlQuery rows;
            if (!buffer.Select(
                    QStringLiteral("SELECT rowNo FROM %1 WHERE tableName = ?").arg(Sending()),
                    {table}, rows))
                return -1;
            while (rows.next())
                marked.insert(rows.value(0).toLongLong());
        }
        marked -= m_setUnwritten;

        qint64 after = 0;
        for (;;) {
            if (StopRequested())
                return -1;

            // Each row into a record of its own, so that none inherits a field of the one before.
            QList<BufferedRow> batch;
            {
                QSqlQuery rows;
                if (!buffer.Select(QStringLiteral("SELECT rowid AS bufferRow, * FROM %1 WHERE "
                                                  "rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?")
                                       .arg(table),
                                   {after, last, kTransferBatch}, rows))
                    return -1;
                while (rows.next()) {
                    BufferedRow row;
                    row.id = rows.value(0).toLongLong();
                    // The box once per row: the pass is repeated while the row stays.
                    const bool firstTime = !m_mapFailures.contains(row.id);
                    if (!m_pBuffer->ReadReg(row.reg, rows, firstTime)) {
                        NoteFailure(row.id, QStringLiteral("cannot be read"));
                        return -1;
                    }
                    batch.append(row);
                }
            }
            if (batch.isEmpty())
                return 1;

            // Marked before the target sees them: a crash between the target's write and the
            // delete below leaves the mark, and the next transfer knows the row may be there.
            if (!buffer.Begin())
                return -1;
            for (const BufferedRow& row : batch)
                if (!buffer.Exec(
                        QStringLiteral("INSERT OR IGNORE INTO %1 (tableName, rowNo) VALUES (?, ?)")
                            .arg(Sending()),
                        {table, row.id})) {
                    buffer.Rollback();
                    return -1;
                }
            if (!buffer.Commit()) {
                buffer.Rollback();
                return -1;
            }

            QList<qint64> done;
            bool failed = false;
            for (BufferedRow& row : batch) {
                if (StopRequested()) {
                    failed = true;
                    break;
                }
                if (m_setWritten.contains(row.id)) {
                    done.append(row.id);
                    continue;
                }
                if (!row.reg.IsValidDate()) {
                    Log(QStringLiteral("Buffer %1: registration %2 dropped, its date is not valid")
                            .arg(table, Describe(row.reg)));
                    done.append(row.id);
                    continue;
                }
                if (marked.contains(row.id))
                    Log(QStringLiteral("Buffer %1: registration %2 is written again, it may have "
                                       "reached the target before the program stopped")
                            .arg(table, Describe(row.reg)));
                if (!WriteReg(row.reg, false)) {
                    NoteFailure(row.id,
                                QStringLiteral("registration %1 is refused by the target: %2")
                                    .arg(Describe(row.reg),
                                         m_pConnection ? m_pConnection->LastError().description
                                                       : QString()));
                    failed = true;
                    break;
                }
                m_mapFailures.remove(row.id);
                done.append(row.id);
            }

            // The handled rows go, and every mark of this batch: a row that was not written
            // stays unmarked.
            const bool removed = [&] {
                if (!buffer.Begin())
                    return false;
                for (qint64 id : done)
                    if (!buffer.Exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table),
                                     {id}))
                        return false;
                for (const BufferedRow& row : batch)
                    if (!buffer.Exec(QStringLiteral("DELETE FROM %1 WHERE tableName = ? AND "
                                                    "rowNo = ?")
                                         .arg(Sending()),
                                     {table, row.id}))
                        return false;
                return buffer.Commit();
            }();
            if (!removed) {
                buffer.Rollback();
                // Written but still in the buffer: the next pass deletes them without writing.
                for (const BufferedRow& row : batch)
                    (done.contains(row.id) ? m_setWritten : m_setUnwritten).insert(row.id);
                qCDebug(lcTrace) << "Buffer rows written but not deleted:" << done.size()
                                 << buffer.LastError().description;
                return -1;
            }
            for (const BufferedRow& row : batch) {
                m_setWritten.remove(row.id);
                m_setUnwritten.remove(row.id);
                marked.remove(row.id);
            }
            if (failed)
                return -1;
            after = batch.last().id;
        }
    } catch (const std::exception&) {
        return -1;
    } catch (...) {
        return -1;
    }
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

void CDB_Virtual::Log(const QString& line) const
{
    qCDebug(lcTrace) << line;
    if (m_log)
        m_log(line);
}

void CDB_Virtual::NoteFailure(qint64 row, const QString& what)
{
    const int failures = ++m_mapFailures[row];
    if (failures == kRefusalsToReport)
        Log(QStringLiteral("Buffer %1: row %2 %3; it stays in the buffer")
                .arg(m_pBuffer->m_strTable)
                .arg(row)
                .arg(what));
}
