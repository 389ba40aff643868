#include "core/targets/CDB_Desktop.h"

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

QVariant Text(const QString& text)
{
    // A null QString is bound as NULL, and in SQL nothing equals NULL, so a null card or action
    // would match no row.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Date-times as SQLite's date functions read them (the built-in form and SQLite's ODBC driver
// alike); other databases take them typed.
QVariant DateTimeValue(const DbConnection& db, const QDateTime& value)
{
    if (db.IsSqliteDatabase())
        return value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value;
}

QString DateTimeOf(const DbConnection& db, const QString& column)
{
    return db.IsSqliteDatabase() ? QStringLiteral("datetime(%1)").arg(column) : column;
}

// The time of day of a From or To value, to the second: a typed date-time or time, or a text
// "yyyy-MM-dd hh:mm:ss[.fff]" or "hh:mm:ss" as SQLite keeps them. Invalid for NULL or a text of
// another form, which matches no registration (as NULL does in a comparison).
QTime TimeOfDay(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    QTime time;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        time = value.toDateTime().time();
        break;
    case QMetaType::QTime:
        time = value.toTime();
        break;
    case QMetaType::QDate:
        time = QTime(0, 0);
        break;
    default: {
        QString text = value.toString().trimmed();
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[ T]")));
        if (at >= 0)
            text = text.mid(at + 1);
        time = QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss"));
        if (!time.isValid() && text.size() == 5)
            time = QTime::fromString(text, QStringLiteral("hh:mm"));
        break;
    }
    }
    return time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : QTime();
}

// The action text becomes the transaction code when exactly one row of tblTermAct matches the
// terminal, the action and the time of day. The times of day are compared here: databases cut
// the time out of a date-time each their own way. False on a database error.
bool LookUpTransCode(DbConnection& db, C_Registration& reg, const QString& termNo,
                     const QTime& time)
{
    QSqlQuery rows;
    if (!db.Select(
            QStringLiteral("SELECT TransCode, %1, %2 FROM tblTermAct WHERE TermNo = ? AND "
                           "IDAct = ?")
                .arg(db.QuoteName(QStringLiteral("From")), db.QuoteName(QStringLiteral("To"))),
            {termNo, Text(reg.m_strActionTran)}, rows))
        return false;
    int matches = 0;
    QString code;
    while (rows.next()) {
        const QTime from = TimeOfDay(rows.value(1));
        const QTime to = TimeOfDay(rows.value(2));
        if (from.isValid() && to.isValid() && from <= time && to >= time) {
            code = rows.value(0).toString();
            ++matches;
        }
    }
    if (matches == 1)
        reg.m_strActionTran = code;
    return true;
}

} // namespace

CDB_Desktop::CDB_Desktop() = default;

CDB_Desktop::~CDB_Desktop() = default;

bool CDB_Desktop::WriteReg(C_Registration& reg, bool showErrors)
{
    if (!Connected())
        return Fail(showErrors);
    DbConnection& db = *m_pConnection;
    if (!CheckReg(db, reg))
        return Fail(showErrors);
    const QString termNo = QString::asprintf("%02d", int(reg.m_nTermNo));
    if (!reg.m_bTranGiven &&
        !LookUpTransCode(db, reg, termNo, QTime(reg.m_nHour, reg.m_nMinute, reg.m_nSecond)))
        return Fail(showErrors);
    if (!db.Begin())
        return Fail(showErrors);
    if (InsertRow(db, reg, termNo) && db.Commit())
        return true;
    db.Rollback(); // keeps the error that stopped the transaction
    return Fail(showErrors);
}

bool CDB_Desktop::WriteRegs(const std::vector<C_Registration*>& regs)
{
    if (!Connected())
        return Fail(false);
    DbConnection& db = *m_pConnection;
    if (!db.Begin())
        return Fail(false);
    bool written = true;
    for (C_Registration* reg : regs) {
        const QString termNo = QString::asprintf("%02d", int(reg->m_nTermNo));
        written = CheckReg(db, *reg) &&
                  (reg->m_bTranGiven ||
                   LookUpTransCode(db, *reg, termNo,
                                   QTime(reg->m_nHour, reg->m_nMinute, reg->m_nSecond))) &&
                  InsertRow(db, *reg, termNo);
        if (!written)
            break;
    }
    if (FinishBlock(written))
        return true;
    return Fail(false);
}

bool CDB_Desktop::Connected()
{
    if (m_pConnection && m_pConnection->IsOpen())
        return true;
    if (!m_pConnection)
        m_pConnection = std::make_unique<DbConnection>();
    m_pConnection->SetError(QStringLiteral("The connection is not open."));
    return false;
}

bool CDB_Desktop::CheckReg(DbConnection& db, const C_Registration& reg)
{
    const QDate date(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay);
    const QTime time(reg.m_nHour, reg.m_nMinute, reg.m_nSecond);
    if (date.isValid() && time.isValid())
        return true;
    db.SetError(QStringLiteral("The registration's date or time is not valid."));
    return false;
}

bool CDB_Desktop::InsertRow(DbConnection& db, const C_Registration& reg, const QString& termNo)
{
    const QDate date(reg.m_nFullYear, reg.m_nMonth, reg.m_nDay);
    // Wall clock times: a local date-time is invalid in the hour the clocks skip.
    const QDateTime day(date, QTime(0, 0), Qt::UTC);
    const QDateTime at = reg.WallClock();
    const QDateTime atMinute(date, QTime(reg.m_nHour, reg.m_nMinute), Qt::UTC);
    return db.Exec(
               QStringLiteral("INSERT INTO tblReg (CardNo, %1, %2, IDAct, TermNo) "
                              "VALUES (?, ?, ?, ?, ?)")
                   .arg(db.QuoteName(QStringLiteral("Date")), db.QuoteName(QStringLiteral("Time"))),
               {Text(reg.m_strCard), DateTimeValue(db, day), DateTimeValue(db, at),
                Text(reg.m_strActionTran), termNo}) &&
           db.Exec(QStringLiteral("UPDATE tblLastReg SET LActDate = ?, LActTime = ?, LAct = ?, "
                                  "CardNo = ? WHERE CardNo = ? AND (LActTime IS NULL OR %1 < ?)")
                       .arg(DateTimeOf(db, QStringLiteral("LActTime"))),
                   {DateTimeValue(db, day), DateTimeValue(db, atMinute), Text(reg.m_strActionTran),
                    Text(reg.m_strCard), Text(reg.m_strCard), DateTimeValue(db, at)});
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
