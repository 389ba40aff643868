/*
 * Writes registrations as single rows into a table "regs" and reads them back in the order they
 * were stored, so a test can compare what arrived. Before each insert a hook shared by the whole
 * program may run, which lets a test watch or delay a write. The hook is global because the worker
 * gets a target object of its own, which the test does not hold. CreateFile has to make the table
 * before anything is written.
 */
#include "tests/core/SqliteTestTarget.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"

#include <QMutex>
#include <QSqlQuery>

namespace {

QMutex g_hookLock;
std::function<void(const C_Registration&)> g_beforeWrite;

} // namespace

QString SqliteTestTarget::ConnectionFor(const QString& file)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + file;
}

bool SqliteTestTarget::CreateFile(const QString& file)
{
    DbConnection db;
    // The WAL mode is stored in the file, so later connections use it too, and readers do not
    // block the writer. The CHECK makes an insert of the card REFUSED fail like any other database
    // error.
    return db.Open(ConnectionFor(file), DbConnection::Create::Yes) &&
           db.Exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           db.Exec(QStringLiteral(
               "CREATE TABLE regs (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
               "card TEXT CHECK (card <> 'REFUSED'), day INTEGER, month INTEGER, year INTEGER, "
               "hour INTEGER, minute INTEGER, second INTEGER, action INTEGER, actionTran TEXT, "
               "termNo INTEGER, comPort INTEGER)"));
}

QList<SqliteTestTarget::Row> SqliteTestTarget::ReadAll(const QString& file)
{
    return ReadAllFrom(ConnectionFor(file));
}

QList<SqliteTestTarget::Row> SqliteTestTarget::ReadAllFrom(const QString& connectionText)
{
    QList<Row> out;
    DbConnection db;
    // A failed open or query also gives an empty list, so an empty result alone does not prove
    // that the table is empty.
    if (!db.Open(connectionText))
        return out;
    QSqlQuery rows;
    if (!db.Select(QStringLiteral("SELECT seq, card, day, month, year, hour, minute, second, "
                                  "action, actionTran, termNo, comPort FROM regs ORDER BY seq"),
                   {}, rows))
        return out;
    while (rows.next()) {
        Row r;
        r.seq = rows.value(0).toLongLong();
        r.card = rows.value(1).toString();
        r.day = rows.value(2).toInt();
        r.month = rows.value(3).toInt();
        r.year = rows.value(4).toInt();
        r.hour = rows.value(5).toInt();
        r.minute = rows.value(6).toInt();
        r.second = rows.value(7).toInt();
        r.action = rows.value(8).toInt();
        r.actionTran = rows.value(9).toString();
        r.termNo = rows.value(10).toInt();
        r.comPort = rows.value(11).toInt();
        out.append(r);
    }
    return out;
}

bool SqliteTestTarget::WriteReg(C_Registration& reg, bool showErrors)
{
    {
        // The lock is held while the hook runs: a hook that waits also holds up other threads'
        // writes, and one that calls SetBeforeWrite would deadlock. The insert itself runs outside
        // the lock. The hook is called even when there is no connection.
        QMutexLocker lock(&g_hookLock);
        if (g_beforeWrite)
            g_beforeWrite(reg);
    }
    if (!m_pConnection)
        return false;
    // Stores the four-digit year and the effective action, not the raw m_nYear and m_nAction.
    const bool written = m_pConnection->Exec(
        QStringLiteral("INSERT INTO regs (card, day, month, year, hour, minute, second, action, "
                       "actionTran, termNo, comPort) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {reg.m_strCard, int(reg.m_nDay), int(reg.m_nMonth), reg.m_nFullYear, int(reg.m_nHour),
         int(reg.m_nMinute), int(reg.m_nSecond), reg.EffectiveAction(), reg.m_strActionTran,
         int(reg.m_nTermNo), int(reg.m_nComPort)});
    if (!written && showErrors)
        ShowError(m_pConnection->LastError(),
                  QStringLiteral("Class : SqliteTestTarget\nFunction : WriteReg"));
    return written;
}

C_ZelComm2Thread* SqliteTestTarget::StartWorker(const QString& name)
{
    return StartThread(std::make_unique<SqliteTestTarget>(), name);
}

void SqliteTestTarget::SetBeforeWrite(std::function<void(const C_Registration&)> hook)
{
    // Waits for a running hook to finish, so once this returns the old one is no longer in use. An
    // empty function switches the hook off.
    QMutexLocker lock(&g_hookLock);
    g_beforeWrite = std::move(hook);
}
