#include "core/targets/CDB_Virtual.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/BlockThread.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/DatabaseErrorBox.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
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
    m_pBlockThread.reset();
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
        if (showErrors)
            ShowError(db.LastError(), QStringLiteral("Open Database"));
        return false;
    }
    QString description = db.DataSourceName();
    const QString database = db.DefaultDatabase();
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
        } else if (OpenDatabase(false)) {
            m_bConnected = true;
            if (WriteReg(reg, false))
                return true;
        }
    }

    // A statement cut off by a server that stopped answering may still be carried out there.
    const bool mayHaveReached = m_pConnection && m_pConnection->LastCallCut();
    m_bConnected = false;
    if (m_pThread)
        m_pThread->AccessState(C_ZelComm2Thread::Offline);
    if (m_pBuffer->WriteReg(reg, true)) {
        if (mayHaveReached)
            m_pBuffer->MarkLastRow();
        // A worker that emptied the buffer while the insert waited has gone online without this
        // row: the view's timer wakes only an offline worker.
        if (m_pThread)
            m_pThread->AccessState(C_ZelComm2Thread::Offline);
        return true;
    }
    qCDebug(lcTrace) << "Upis u bafer bazu nije uspeo !";
    return false;
}

std::vector<bool> CDB_Virtual::WriteBlock(const std::vector<C_Registration*>& regs)
{
    std::unique_ptr<BlockRun> run = std::move(m_pBlockRun);
    if (run && run->regs != regs)
        run.reset();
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
        const int state = m_pThread ? m_pThread->AccessState(C_ZelComm2Thread::ReadOnly)
                                    : int(C_ZelComm2Thread::Offline);
        // A transaction run ahead was decided on when it ran.
        bool toBuffer = !run && state != C_ZelComm2Thread::Online;
        if (!toBuffer) {
            bool opened = false, written = false, cut = false;
            if (run) {
                opened = run->opened;
                written = run->written;
                cut = run->cut;
                if (written)
                    for (std::size_t i = 0; i < regs.size(); ++i)
                        *regs[i] = run->copies[i];
            } else {
                for (C_Registration* reg : regs)
                    if (!reg->m_bTranGiven)
                        reg->SetActionTran();
                if (!(m_bConnected && m_pConnection && m_pConnection->IsOpen()))
                    m_bConnected = OpenDatabase(false);
                opened = m_bConnected;
                if (opened) {
                    written = WriteRegs(regs);
                    cut = !written && m_pConnection && m_pConnection->LastCallCut();
                }
            }
            if (!opened) {
                // As Write does: one failed opening per block sends it to the buffer.
                m_bConnected = false;
                if (m_pThread)
                    m_pThread->AccessState(C_ZelComm2Thread::Offline);
                toBuffer = true;
            } else if (written) {
                return taken;
            } else {
                restore();
                if (cut) {
                    // The commit may have been carried out: each row is kept as a possible
                    // double.
                    m_bConnected = false;
                    if (m_pThread)
                        m_pThread->AccessState(C_ZelComm2Thread::Offline);
                    for (std::size_t i = 0; i < regs.size(); ++i) {
                        taken[i] = m_pBuffer->WriteReg(*regs[i], true);
                        if (taken[i])
                            m_pBuffer->MarkLastRow();
                    }
                    if (m_pThread)
                        m_pThread->AccessState(C_ZelComm2Thread::Offline);
                    return taken;
                }
            }
        }
        if (toBuffer) {
            if (m_pBuffer->WriteRegs(regs)) {
                // As in Write: a worker that emptied the buffer meanwhile went online without
                // these rows.
                if (m_pThread)
                    m_pThread->AccessState(C_ZelComm2Thread::Offline);
                return taken;
            }
            restore();
        }
    }
    for (std::size_t i = 0; i < regs.size(); ++i)
        taken[i] = Write(*regs[i]);
    return taken;
}

void CDB_Virtual::RunBlocks(const std::vector<CDB_Virtual*>& writers,
                            const std::vector<C_Registration*>& regs)
{
    if (regs.size() < 2)
        return;
    // Held until all have ended, so that no other Write meets a connection on its way.
    std::vector<std::unique_ptr<QMutexLocker<QMutex>>> locks;
    std::vector<CDB_Virtual*> running;
    for (CDB_Virtual* writer : writers) {
        if (!writer)
            continue;
        writer->m_pBlockRun.reset();
        auto lock = std::make_unique<QMutexLocker<QMutex>>(&writer->m_lockWrite);
        if (!writer->m_pThread ||
            writer->m_pThread->AccessState(C_ZelComm2Thread::ReadOnly) != C_ZelComm2Thread::Online)
            continue;
        auto run = std::make_unique<BlockRun>();
        run->regs = regs;
        run->copies.reserve(regs.size());
        for (const C_Registration* reg : regs) {
            run->copies.push_back(*reg);
            if (!reg->m_bTranGiven)
                run->copies.back().SetActionTran();
        }
        writer->m_pBlockRun = std::move(run);
        if (!writer->m_pBlockThread)
            writer->m_pBlockThread = std::make_unique<BlockThread>();
        writer->m_pBlockThread->Post([writer] { writer->RunBlock(); });
        locks.push_back(std::move(lock));
        running.push_back(writer);
    }
    for (CDB_Virtual* writer : running)
        writer->m_pBlockThread->Wait();
}

void CDB_Virtual::DropBlockRun()
{
    m_pBlockRun.reset();
}

void CDB_Virtual::RunBlock()
{
    BlockRun& run = *m_pBlockRun;
    // The writers' statements use m_pConnection: the thread's own stands in for it meanwhile.
    std::swap(m_pConnection, m_pBlockThread->m_pConnection);
    run.opened = (m_pConnection && m_pConnection->IsOpen()) || OpenDatabase(false);
    if (run.opened) {
        std::vector<C_Registration*> regs;
        regs.reserve(run.copies.size());
        for (C_Registration& reg : run.copies)
            regs.push_back(&reg);
        run.written = WriteRegs(regs);
        run.cut = !run.written && m_pConnection && m_pConnection->LastCallCut();
        // A connection that failed may be gone on the server's side while it still looks open:
        // the next block opens a fresh one.
        if (!run.written)
            m_pConnection.reset();
    }
    std::swap(m_pConnection, m_pBlockThread->m_pConnection);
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
        // The deletes need not wait for the disk: a killed program loses nothing the system
        // took, and every few rows one commit waits for it (remove below).
        buffer.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        const auto checkpoint = [&buffer] {
            QSqlQuery rows;
            buffer.Select(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {}, rows);
        };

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

        // Rows that may have reached the target already: on their way when the program stopped,
        // or cut off by a server that stopped answering.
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

        const QString markRow =
            QStringLiteral("INSERT OR IGNORE INTO %1 (tableName, rowNo) VALUES (?, ?)")
                .arg(Sending());
        const QString unmarkRow =
            QStringLiteral("DELETE FROM %1 WHERE tableName = ? AND rowNo = ?").arg(Sending());
        const QString deleteRow = QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table);
        // Deleted with its mark in one transaction, and the next row marked in the same one.
        // Every few rows, and for the pass's last row, that commit waits for the disk, so that a
        // power cut sends at most those rows again: one sync of the log costs less than a
        // checkpoint, which syncs twice. A pass whose last commit did not wait ends with one.
        int removed = 0;
        bool synced = true;
        const auto remove = [&](qint64 id, qint64 next) {
            const bool durable = ++removed % kRowsPerSync == 0 || id == last;
            if (durable)
                buffer.Exec(QStringLiteral("PRAGMA synchronous=FULL"));
            const bool done = buffer.Begin() && buffer.Exec(deleteRow, {id}) &&
                              buffer.Exec(unmarkRow, {table, id}) &&
                              (next == 0 || buffer.Exec(markRow, {table, next})) && buffer.Commit();
            if (durable)
                buffer.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            synced = done && durable;
            if (done) {
                m_setWritten.remove(id);
                m_setUnwritten.remove(id);
                marked.remove(id);
                return true;
            }
            buffer.Rollback();
            return false;
        };

        // Read ahead, written and deleted one by one. Each row into a record of its own, so that
        // none inherits a field of the one before.
        struct Row
        {
            qint64 id = 0;
            bool readable = false;
            C_Registration reg;
        };
        QList<Row> ahead;
        // The next row to write, when it is ready to be: not read badly, not to be dropped, not
        // written already, not marked from before.
        const auto nextToMark = [&]() -> qint64 {
            if (ahead.isEmpty())
                return 0;
            const Row& row = ahead.front();
            return row.readable && row.reg.IsValidDate() && !m_setWritten.contains(row.id) &&
                           !marked.contains(row.id)
                       ? row.id
                       : 0;
        };
        // A row marked with the delete of the one before it; unmarked when the pass stops first.
        qint64 premarked = 0;
        const auto stop = [&] {
            if (premarked && buffer.Exec(unmarkRow, {table, premarked}))
                premarked = 0;
            return -1;
        };

        // A row that failed its passes, passed over until a row behind it shows whether the
        // target takes the others.
        qint64 suspect = 0;
        QString suspectWhy;
        qint64 after = 0;
        for (;;) {
            if (StopRequested())
                return stop();
            if (ahead.isEmpty()) {
                QSqlQuery rows;
                if (!buffer.Select(QStringLiteral("SELECT rowid AS bufferRow, * FROM %1 WHERE "
                                                  "rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?")
                                       .arg(table),
                                   {after, last, kRowsReadAhead}, rows))
                    return stop();
                while (rows.next()) {
                    Row row;
                    row.id = rows.value(0).toLongLong();
                    // The box once per row: the pass is repeated while the row stays.
                    row.readable =
                        m_pBuffer->ReadReg(row.reg, rows, !m_mapFailures.contains(row.id));
                    ahead.append(row);
                }
                if (ahead.isEmpty())
                    break;
                after = ahead.back().id;
            }
            const Row row = ahead.takeFirst();
            const qint64 id = row.id;
            C_Registration reg = row.reg;
            const bool ownMark = premarked == id;
            premarked = 0;

            if (!row.readable) {
                if (NoteFailure(id) < kPassesBeforeSetAside)
                    return -1;
                if (!SetAside(id, QStringLiteral("it cannot be read")))
                    return -1;
                synced = false;
                continue;
            }
            if (m_setWritten.contains(id)) {
                if (!remove(id, 0))
                    return -1;
                continue;
            }
            if (!reg.IsValidDate()) {
                Log(QStringLiteral("Buffer %1: registration %2 dropped, its date is not valid")
                        .arg(table, Describe(reg)));
                if (!remove(id, 0))
                    return -1;
                continue;
            }

            // Marked before the target sees it: a stop between the target's write and the delete
            // leaves the mark, and the next transfer knows this one row may be there.
            if (marked.contains(id))
                Log(QStringLiteral("Buffer %1: registration %2 is written again, it may have "
                                   "reached the target already")
                        .arg(table, Describe(reg)));
            else if (!ownMark && !buffer.Exec(markRow, {table, id}))
                return -1;

            if (!WriteReg(reg, false)) {
                const bool cut = m_pConnection && m_pConnection->LastCallCut();
                const QString error =
                    m_pConnection ? m_pConnection->LastError().description : QString();
                const QString why = QStringLiteral("the target refuses it: %1").arg(error);
                if (!cut && m_pConnection && m_pConnection->IsOpen())
                    NoteRefusal(table, error);
                // A statement cut off on its way may still be carried out: the mark stays.
                if (!cut) {
                    if (buffer.Exec(unmarkRow, {table, id}))
                        marked.remove(id);
                    else
                        m_setUnwritten.insert(id);
                }
                if (cut || NoteFailure(id) < kPassesBeforeSetAside || suspect)
                    return -1;
                // The row behind must show whether the target takes the others: a writer that
                // drops its connection after a failed write gets a fresh one for it.
                if (!(m_pConnection && m_pConnection->IsOpen()) && !OpenDatabase(false))
                    return -1;
                suspect = id;
                suspectWhy = why;
                synced = false;
                continue;
            }
            m_mapFailures.remove(id);
            NoteTaken();
            const qint64 next = nextToMark();
            if (!remove(id, next)) {
                // Written but still in the buffer: the next pass deletes it without writing.
                m_setWritten.insert(id);
                qCDebug(lcTrace) << "Buffer row written but not deleted:" << id
                                 << buffer.LastError().description;
                return -1;
            }
            premarked = next;
            if (suspect) {
                if (!SetAside(suspect, suspectWhy))
                    return stop();
                suspect = 0;
                synced = false;
            }
        }
        if (!synced)
            checkpoint();
        return suspect ? -1 : 1;
    } catch (const std::exception&) {
        return -1;
    } catch (...) {
        return -1;
    }
}

bool CDB_Virtual::SetAside(qint64 row, const QString& why)
{
    const QString text = m_pBuffer->SetAside(row, why, kPassesBeforeSetAside);
    if (text.isEmpty())
        return false;
    m_mapFailures.remove(row);
    Log(text);
    MessageBox::Post(text, MessageBox::Icon::Warning);
    return true;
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
    // A driver's message may run over several lines; a log line is one. Once the worker is
    // told to stop, its owner (and the log) may go at any moment.
    if (m_log && !StopRequested())
        m_log(line.simplified());
}

void CDB_Virtual::NoteRefusal(const QString& table, const QString& error)
{
    if (m_bTookOne || m_bRefusalTold)
        return;
    m_bRefusalTold = true;
    Log(QStringLiteral("Buffer %1: the target has refused every registration since the start: %2")
            .arg(table, error));
    QMutexLocker lock(&m_lockDescription);
    m_strRefusal = QStringLiteral("Refuses every registration: ") + error;
}

void CDB_Virtual::NoteTaken()
{
    m_bTookOne = true;
    QMutexLocker lock(&m_lockDescription);
    m_strRefusal.clear();
}

QString CDB_Virtual::Refusal() const
{
    QMutexLocker lock(&m_lockDescription);
    return m_strRefusal;
}

int CDB_Virtual::NoteFailure(qint64 row)
{
    return ++m_mapFailures[row];
}
