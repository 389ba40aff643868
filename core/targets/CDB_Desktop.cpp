/*
 * Writes a registration to the desktop database as a new row of tblReg and an update of the card's
 * row in tblLastReg. WriteReg checks the connection and the date, may swap the action text for a
 * transaction code, then runs both statements in one transaction. The helpers above it choose SQL
 * and bound values to suit SQLite or a typed database, so each statement is written once. Every
 * failure leaves through Fail, which closes the connection, so it has to be opened again before
 * another write can succeed.
 */
#include "core/targets/CDB_Desktop.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {

QVariant Text(const QString& text)
{
    // A null QString is bound as NULL, and in SQL nothing equals NULL, so a null card or action
    // would match no row.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Date-times as SQLite's date functions read them; other databases take them typed.
QVariant DateTimeValue(const DbConnection& db, const QDateTime& value)
{
    if (db.IsSqlite())
        return value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value;
}

// The time of day of a date-time column, and of a bound "hh:mm:ss" text.
QString TimeOf(const DbConnection& db, const QString& column)
{
    if (db.IsSqlite())
        return QStringLiteral("time(%1)").arg(column);
    return QStringLiteral("CAST(%1 AS TIME)").arg(column);
}

QString TimeValue(const DbConnection& db)
{
    // SQLite's time() gives plain hh:mm:ss text, so the bound text compares with it as it stands.
    return db.IsSqlite() ? QStringLiteral("?") : QStringLiteral("CAST(? AS TIME)");
}

QString DateTimeOf(const DbConnection& db, const QString& column)
{
    // Brings stored SQLite text to the form DateTimeValue binds, because SQLite compares the two
    // as text.
    return db.IsSqlite() ? QStringLiteral("datetime(%1)").arg(column) : column;
}

// The action text becomes the transaction code when exactly one row of tblTermAct matches the
// terminal, the action and the time of day. False on a database error.
bool LookUpTransCode(DbConnection& db, C_Registration& reg, const QString& termNo,
                     const QTime& time)
{
    QSqlQuery rows;
    const QString timeOfDay = time.toString(QStringLiteral("hh:mm:ss"));
    // %2 stands twice in the statement, so the time is bound twice. Both ends count: a row from
    // 08:00:00 to 16:00:00 still matches at 16:00:00.
    if (!db.Select(QStringLiteral("SELECT TransCode FROM tblTermAct WHERE TermNo = ? AND "
                                  "IDAct = ? AND %1 <= %2 AND %3 >= %2")
                       .arg(TimeOf(db, db.QuoteName(QStringLiteral("From"))), TimeValue(db),
                            TimeOf(db, db.QuoteName(QStringLiteral("To")))),
                   {termNo, Text(reg.m_strActionTran), timeOfDay, timeOfDay}, rows))
        return false;
    if (rows.next()) {
        const QString code = rows.value(0).toString();
        // A second row makes the match ambiguous and the action text stays as it was. Finding no
        // row is not an error either.
        if (!rows.next())
            reg.m_strActionTran = code;
    }
    return true;
}

} // namespace

CDB_Desktop::CDB_Desktop() = default;

CDB_Desktop::~CDB_Desktop() = default;

bool CDB_Desktop::WriteReg(C_Registration& reg, bool showErrors)
{
    if (!m_pConnection || !m_pConnection->IsOpen()) {
        if (!m_pConnection)
            m_pConnection = std::make_unique<DbConnection>();
        // Fail reads the error through m_pConnection, so an object must exist even when nothing
        // was opened.
        m_pConnection->SetError(QStringLiteral("The connection is not open."));
        return Fail(showErrors);
    }
    DbConnection& db = *m_pConnection;
    const QDate date(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay);
    const QTime time(reg.m_nHour, reg.m_nMinute, reg.m_nSecond);
    if (!date.isValid() || !time.isValid()) {
        db.SetError(QStringLiteral("The registration's date or time is not valid."));
        return Fail(showErrors);
    }
    const QString termNo = QString::asprintf("%02d", int(reg.m_nTermNo));

    if (!reg.m_bTranGiven && !LookUpTransCode(db, reg, termNo, time))
        return Fail(showErrors);

    // Wall clock times: a local date-time is invalid in the hour the clocks skip.
    const QDateTime day(date, QTime(0, 0), Qt::UTC);
    const QDateTime at = reg.WallClock();
    // LActTime is stored in whole minutes: 08:15:42 goes in as 08:15:00.
    const QDateTime atMinute(date, QTime(reg.m_nHour, reg.m_nMinute), Qt::UTC);
    if (!db.Begin())
        return Fail(showErrors);
    // The chain stops at the first failure, and a failed commit counts as one. With LActTime at
    // 08:15:00, a registration from 08:10 that arrives late still gets its tblReg row but leaves
    // tblLastReg alone.
    const bool written =
        db.Exec(
            QStringLiteral("INSERT INTO tblReg (CardNo, %1, %2, IDAct, TermNo) "
                           "VALUES (?, ?, ?, ?, ?)")
                .arg(db.QuoteName(QStringLiteral("Date")), db.QuoteName(QStringLiteral("Time"))),
            {Text(reg.m_strCard), DateTimeValue(db, day), DateTimeValue(db, at),
             Text(reg.m_strActionTran), termNo}) &&
        db.Exec(QStringLiteral("UPDATE tblLastReg SET LActDate = ?, LActTime = ?, LAct = ?, "
                               "CardNo = ? WHERE CardNo = ? AND (LActTime IS NULL OR %1 < ?)")
                    .arg(DateTimeOf(db, QStringLiteral("LActTime"))),
                {DateTimeValue(db, day), DateTimeValue(db, atMinute), Text(reg.m_strActionTran),
                 Text(reg.m_strCard), Text(reg.m_strCard), DateTimeValue(db, at)}) &&
        db.Commit();
    if (written)
        return true;
    db.Rollback(); // keeps the error that stopped the transaction
    return Fail(showErrors);
}

bool CDB_Desktop::Fail(bool showErrors)
{
    if (showErrors)
        ShowError(m_pConnection->LastError(),
                  QStringLiteral("Class : Desktop\nFunction : WriteReg"));
    m_pConnection->Close();
    return false;
}

C_ZelComm2Thread* CDB_Desktop::StartWorker(const QString&)
{
    return StartThread(std::make_unique<CDB_Desktop>(), QStringLiteral("Access MDB"));
}
