#include "core/targets/BufferTransfer.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Trace.h"

#include <QList>
#include <QSqlQuery>

#include <exception>

namespace {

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

// One pass over a buffer table: what it read ahead, which rows are marked as on their way, and
// how far the disk has caught up.
class BufferTransfer::Pass
{
public:
    Pass(BufferTransfer& transfer, DbConnection& buffer, const QString& table)
        : m_transfer(transfer), m_writer(transfer.m_writer), m_buffer(buffer), m_table(table),
          m_markRow(QStringLiteral("INSERT OR IGNORE INTO %1 (tableName, rowNo) VALUES (?, ?)")
                        .arg(Sending())),
          m_unmarkRow(
              QStringLiteral("DELETE FROM %1 WHERE tableName = ? AND rowNo = ?").arg(Sending())),
          m_deleteRow(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table))
    {
    }

    Result Run();

private:
    // A row read ahead, each into a record of its own, so that none inherits a field of the one
    // before.
    struct Row
    {
        qint64 id = 0;
        bool readable = false;
        C_Registration reg;
    };
    // What the pass does after a row.
    enum class Step
    {
        Next,
        Stop
    };

    // The rows there now (rows added meanwhile wait for the next pass).
    bool Count();
    // Rows that may have reached the target already: on their way when the program stopped, or
    // cut off by a server that stopped answering.
    bool ReadMarks();
    // The next rows into m_ahead; false when the buffer could not be read.
    bool ReadAhead();
    Step Handle(const Row& row);
    // The target refused the row (or the call was cut).
    Step Refused(qint64 id);
    // Deletes the row with its mark in one transaction, and marks `next` (0: none) in the same.
    bool Remove(qint64 id, qint64 next);
    // The next row to write, when it is ready to be: not read badly, not to be dropped, not
    // written already, not marked from before.
    qint64 NextToMark() const;
    // Ends the pass early: a row marked ahead is unmarked.
    Result Stop();

    BufferTransfer& m_transfer;
    CDB_Virtual& m_writer;
    DbConnection& m_buffer;
    const QString m_table;
    const QString m_markRow;
    const QString m_unmarkRow;
    const QString m_deleteRow;

    qint64 m_last = 0;
    QSet<qint64> m_marked;
    QList<Row> m_ahead;
    qint64 m_after = 0;
    // Every few rows, and for the pass's last row, a delete's commit waits for the disk, so that
    // a power cut sends at most those rows again: one sync of the log costs less than a
    // checkpoint, which syncs twice. A pass whose last commit did not wait ends with one.
    int m_nRemoved = 0;
    bool m_bSynced = true;
    // A row marked with the delete of the one before it; unmarked when the pass stops first.
    qint64 m_premarked = 0;
    // A row that failed its passes, passed over until a row behind it shows whether the target
    // takes the others.
    qint64 m_suspect = 0;
    QString m_strSuspectWhy;
};

BufferTransfer::Result BufferTransfer::Pass::Run()
{
    // The deletes need not wait for the disk: a killed program loses nothing the system took,
    // and every few rows one commit waits for it (Remove).
    m_buffer.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (!Count())
        return Result::Stopped;
    if (m_transfer.m_nRows == 0)
        return Result::Empty;
    if (!ReadMarks())
        return Result::Stopped;

    for (;;) {
        if (m_transfer.StopRequested())
            return Stop();
        if (m_ahead.isEmpty()) {
            if (!ReadAhead())
                return Stop();
            if (m_ahead.isEmpty())
                break;
        }
        if (Handle(m_ahead.takeFirst()) == Step::Stop)
            return Stop();
    }
    if (!m_bSynced) {
        QSqlQuery rows;
        m_buffer.Select(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {}, rows);
    }
    return m_suspect ? Result::Stopped : Result::Done;
}

bool BufferTransfer::Pass::Count()
{
    QSqlQuery rows;
    if (!m_buffer.Select(QStringLiteral("SELECT count(*), max(rowid) FROM %1").arg(m_table), {},
                         rows) ||
        !rows.next())
        return false;
    m_transfer.m_nRows = rows.value(0).toInt();
    m_last = rows.value(1).toLongLong();
    return true;
}

bool BufferTransfer::Pass::ReadMarks()
{
    QSqlQuery rows;
    if (!m_buffer.Select(QStringLiteral("SELECT rowNo FROM %1 WHERE tableName = ?").arg(Sending()),
                         {m_table}, rows))
        return false;
    while (rows.next())
        m_marked.insert(rows.value(0).toLongLong());
    m_marked -= m_transfer.m_setUnwritten;
    return true;
}

bool BufferTransfer::Pass::ReadAhead()
{
    QSqlQuery rows;
    if (!m_buffer.Select(QStringLiteral("SELECT rowid AS bufferRow, * FROM %1 WHERE "
                                        "rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?")
                             .arg(m_table),
                         {m_after, m_last, kRowsReadAhead}, rows))
        return false;
    while (rows.next()) {
        Row row;
        row.id = rows.value(0).toLongLong();
        // The box once per row: the pass is repeated while the row stays.
        row.readable =
            m_writer.m_pBuffer->ReadReg(row.reg, rows, !m_transfer.m_mapFailures.contains(row.id));
        m_ahead.append(row);
    }
    if (!m_ahead.isEmpty())
        m_after = m_ahead.back().id;
    return true;
}

BufferTransfer::Pass::Step BufferTransfer::Pass::Handle(const Row& row)
{
    const qint64 id = row.id;
    C_Registration reg = row.reg;
    const bool ownMark = m_premarked == id;
    m_premarked = 0;

    if (!row.readable) {
        if (m_transfer.NoteFailure(id) < kPassesBeforeSetAside)
            return Step::Stop;
        if (!m_transfer.SetAside(id, QStringLiteral("it cannot be read")))
            return Step::Stop;
        m_bSynced = false;
        return Step::Next;
    }
    if (m_transfer.m_setWritten.contains(id))
        return Remove(id, 0) ? Step::Next : Step::Stop;
    if (!reg.IsValidDate()) {
        m_transfer.Log(QStringLiteral("Buffer %1: registration %2 dropped, its date is not valid")
                           .arg(m_table, Describe(reg)));
        return Remove(id, 0) ? Step::Next : Step::Stop;
    }

    // Marked before the target sees it: a stop between the target's write and the delete leaves
    // the mark, and the next transfer knows this one row may be there.
    if (m_marked.contains(id))
        m_transfer.Log(QStringLiteral("Buffer %1: registration %2 is written again, it may have "
                                      "reached the target already")
                           .arg(m_table, Describe(reg)));
    else if (!ownMark && !m_buffer.Exec(m_markRow, {m_table, id}))
        return Step::Stop;

    if (!m_writer.WriteReg(reg, false))
        return Refused(id);
    m_transfer.m_mapFailures.remove(id);
    m_transfer.NoteTaken();
    const qint64 next = NextToMark();
    if (!Remove(id, next)) {
        // Written but still in the buffer: the next pass deletes it without writing.
        m_transfer.m_setWritten.insert(id);
        qCDebug(lcTrace) << "Buffer row written but not deleted:" << id
                         << m_buffer.LastError().description;
        return Step::Stop;
    }
    m_premarked = next;
    if (m_suspect) {
        if (!m_transfer.SetAside(m_suspect, m_strSuspectWhy))
            return Step::Stop;
        m_suspect = 0;
        m_bSynced = false;
    }
    return Step::Next;
}

BufferTransfer::Pass::Step BufferTransfer::Pass::Refused(qint64 id)
{
    DbConnection* const target = m_writer.m_pConnection.get();
    const bool cut = target && target->LastCallCut();
    const QString error = target ? target->LastError().description : QString();
    const QString why = QStringLiteral("the target refuses it: %1").arg(error);
    if (!cut && target && target->IsOpen())
        m_transfer.NoteRefusal(m_table, error);
    // A statement cut off on its way may still be carried out: the mark stays.
    if (!cut) {
        if (m_buffer.Exec(m_unmarkRow, {m_table, id}))
            m_marked.remove(id);
        else
            m_transfer.m_setUnwritten.insert(id);
    }
    if (cut || m_transfer.NoteFailure(id) < kPassesBeforeSetAside || m_suspect)
        return Step::Stop;
    // The row behind must show whether the target takes the others: a writer that drops its
    // connection after a failed write gets a fresh one for it.
    if (!(m_writer.m_pConnection && m_writer.m_pConnection->IsOpen()) &&
        !m_writer.OpenDatabase(false))
        return Step::Stop;
    m_suspect = id;
    m_strSuspectWhy = why;
    m_bSynced = false;
    return Step::Next;
}

bool BufferTransfer::Pass::Remove(qint64 id, qint64 next)
{
    const bool durable = ++m_nRemoved % kRowsPerSync == 0 || id == m_last;
    if (durable)
        m_buffer.Exec(QStringLiteral("PRAGMA synchronous=FULL"));
    const bool done = m_buffer.Begin() && m_buffer.Exec(m_deleteRow, {id}) &&
                      m_buffer.Exec(m_unmarkRow, {m_table, id}) &&
                      (next == 0 || m_buffer.Exec(m_markRow, {m_table, next})) && m_buffer.Commit();
    if (durable)
        m_buffer.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    m_bSynced = done && durable;
    if (done) {
        m_transfer.m_setWritten.remove(id);
        m_transfer.m_setUnwritten.remove(id);
        m_marked.remove(id);
        return true;
    }
    m_buffer.Rollback();
    return false;
}

qint64 BufferTransfer::Pass::NextToMark() const
{
    if (m_ahead.isEmpty())
        return 0;
    const Row& row = m_ahead.front();
    return row.readable && row.reg.IsValidDate() && !m_transfer.m_setWritten.contains(row.id) &&
                   !m_marked.contains(row.id)
               ? row.id
               : 0;
}

BufferTransfer::Result BufferTransfer::Pass::Stop()
{
    if (m_premarked && m_buffer.Exec(m_unmarkRow, {m_table, m_premarked}))
        m_premarked = 0;
    return Result::Stopped;
}

BufferTransfer::BufferTransfer(CDB_Virtual& writer, const std::atomic<bool>& stop, LogHook log)
    : m_writer(writer), m_stop(stop), m_log(std::move(log))
{
}

BufferTransfer::Result BufferTransfer::TransferBuffer(const QString& table)
{
    try {
        CDB_Buffer& buffer = *m_writer.m_pBuffer;
        if (!buffer.m_pConnection || !buffer.m_pConnection->IsOpen())
            if (!buffer.OpenDatabase(true))
                return Result::Stopped;
        return Pass(*this, *buffer.m_pConnection, table).Run();
    } catch (const std::exception&) {
        return Result::Stopped;
    } catch (...) {
        return Result::Stopped;
    }
}

bool BufferTransfer::SetAside(qint64 row, const QString& why)
{
    const QString text = m_writer.m_pBuffer->SetAside(row, why, kPassesBeforeSetAside);
    if (text.isEmpty())
        return false;
    m_mapFailures.remove(row);
    Log(text);
    MessageBox::Post(text, MessageBox::Icon::Warning);
    return true;
}

void BufferTransfer::Log(const QString& line) const
{
    qCDebug(lcTrace) << line;
    // A driver's message may run over several lines; a log line is one. Once the worker is
    // told to stop, its owner (and the log) may go at any moment.
    if (m_log && !StopRequested())
        m_log(line.simplified());
}

void BufferTransfer::NoteRefusal(const QString& table, const QString& error)
{
    if (m_bTookOne || m_bRefusalTold)
        return;
    m_bRefusalTold = true;
    Log(QStringLiteral("Buffer %1: the target has refused every registration since the start: %2")
            .arg(table, error));
    QMutexLocker lock(&m_lockRefusal);
    m_strRefusal = QStringLiteral("Refuses every registration: ") + error;
}

void BufferTransfer::NoteTaken()
{
    m_bTookOne = true;
    QMutexLocker lock(&m_lockRefusal);
    m_strRefusal.clear();
}

QString BufferTransfer::Refusal() const
{
    QMutexLocker lock(&m_lockRefusal);
    return m_strRefusal;
}

int BufferTransfer::NoteFailure(qint64 row)
{
    return ++m_mapFailures[row];
}
