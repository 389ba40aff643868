/*
 * Keeps registrations as rows of a local SQLite file, in the table named by m_strTable. Open opens
 * the file or builds it when there is none, and a successful open also adds missing tables.
 * WriteReg inserts one row, WriteRegs several in one transaction, and MarkLastRow then notes the
 * row just inserted in the mark table. ReadReg turns a row back into a registration, and SetAside
 * moves a row that keeps failing out of the way. Failures go through ShowError, which decides
 * between a message box and the trace.
 */
#include "core/targets/CDB_Buffer.h"

#include "core/registrations/C_Registration.h"
#include "core/targets/DatabaseErrorBox.h"
#include "platform/Clock.h"
#include "platform/ConnectionText.h"
#include "platform/DataHome.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {

// A null text would be stored as NULL; the tables keep empty texts as empty texts.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString CreateTableStatement(const QString& table, bool ifMissing = false)
{
    // SQLite does not enforce a declared text length, so a CHECK does it: a longer text makes the
    // insert fail instead of being cut.
    const int limit = CDB_Buffer::kTextLimit;
    // Each arg() fills the lowest number left: the table is %1, the limit %2 in both checks, and
    // the optional clause %3, although it stands first.
    return QStringLiteral("CREATE TABLE %3%1 ("
                          "iButton TEXT CHECK (length(iButton) <= %2), "
                          "dateDay INTEGER, dateMonth INTEGER, dateYear INTEGER, "
                          "timeHour INTEGER, timeMin INTEGER, timeSec INTEGER, "
                          "ComPortNum INTEGER, termNo INTEGER, action INTEGER, "
                          "actionTran TEXT CHECK (length(actionTran) <= %2))")
        .arg(table)
        .arg(limit)
        .arg(ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString());
}

// Without row ids the marks are one b-tree instead of a table and its index: a transfer writes
// a page less for every row it moves.
QString CreateSendingStatement(const QString& table = QLatin1String(CDB_Buffer::kSendingTable))
{
    // The key covers both columns because the registration tables number their rows independently:
    // row 5 may exist in several of them. It also lets INSERT OR IGNORE pass over a mark that is
    // already there.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tableName TEXT NOT NULL, "
                          "rowNo INTEGER NOT NULL, PRIMARY KEY (tableName, rowNo)) WITHOUT ROWID")
        .arg(table);
}

// Files made before have their marks in a table with row ids: it is copied into the new form in
// one transaction. A file that cannot take it now keeps the old form, which works as well.
void UpgradeSendingTable(DbConnection& db)
{
    const QString sending = QLatin1String(CDB_Buffer::kSendingTable);
    // SQLite keeps the text of each CREATE TABLE in sqlite_master, so the form of the table is
    // read from there. The query ends with the lambda, since a read still open would block the
    // DROP TABLE below.
    const auto upgraded = [&] {
        QSqlQuery rows;
        return db.Select(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                        "name = ?"),
                         {sending}, rows) &&
               rows.next() &&
               rows.value(0).toString().contains(QLatin1String("WITHOUT ROWID"),
                                                 Qt::CaseInsensitive);
    };
    if (upgraded())
        return;
    // The copy is built beside the old table and takes its name last. The chain stops at the first
    // step that fails, and the rollback then brings the old table back as it was.
    const QString building = sending + QStringLiteral("_new");
    // Looked at again inside the transaction: another connection may have upgraded it meanwhile.
    const bool done =
        db.Begin() &&
        (upgraded() ||
         (db.Exec(CreateSendingStatement(building)) &&
          db.Exec(QStringLiteral("INSERT OR IGNORE INTO %1 (tableName, rowNo) SELECT tableName, "
                                 "rowNo FROM %2")
                      .arg(building, sending)) &&
          db.Exec(QStringLiteral("DROP TABLE %1").arg(sending)) &&
          db.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(building, sending)))) &&
        db.Commit();
    if (!done) {
        qCDebug(lcTrace) << "Buffer mark table not upgraded:" << db.LastError().description;
        db.Rollback();
    }
}

// No column types: a value is kept as it was, whatever it holds.
QString CreateAsideStatement()
{
    // The first three columns tell which table the row came from, when it was moved and why; the
    // others are those of the registration tables.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tableName, setAside, reason, iButton, "
                          "dateDay, dateMonth, dateYear, timeHour, timeMin, timeSec, ComPortNum, "
                          "termNo, action, actionTran)")
        .arg(QLatin1String(CDB_Buffer::kAsideTable));
}

// A file that lost its tables gets them back, empty, instead of failing every insert.
bool CreateMissingTables(DbConnection& db)
{
    // IF NOT EXISTS leaves the tables that are there, and their rows, untouched.
    for (const QString& table : CDB_Buffer::TableNames())
        if (!db.Exec(CreateTableStatement(table, true)))
            return false;
    if (!db.Exec(CreateSendingStatement()) || !db.Exec(CreateAsideStatement()))
        return false;
    // Its outcome does not count, since the buffer opens with either form of the mark table. It
    // needs the table to exist, so it comes after the creation above.
    UpgradeSendingTable(db);
    return true;
}

std::atomic<bool> s_damageReported{false};

// Gives failures found by this class the same form as those of the driver, so that both pass
// through the same checks and ShowError.
DbError FileError(const QString& description)
{
    return {QStringLiteral("QSQLITE"), description, {}};
}

// The value of a column of the current row as an unsigned 8-bit number.
bool ReadByte(const QSqlQuery& rows, const QSqlRecord& record, const char* column,
              std::uint8_t& out, QString& error)
{
    const int index = record.indexOf(QLatin1String(column));
    if (index < 0) {
        error = QStringLiteral("Column %1 is missing.").arg(QLatin1String(column));
        return false;
    }
    // The range is checked before the narrowing, which would otherwise turn 256 into 0 and 300
    // into 44 without notice. On failure `out` keeps its value.
    bool ok = false;
    const qlonglong value = rows.value(index).toLongLong(&ok);
    if (!ok || value < 0 || value > 255) {
        error = QStringLiteral("Column %1 holds %2, not a number from 0 to 255.")
                    .arg(QLatin1String(column), rows.value(index).toString());
        return false;
    }
    out = std::uint8_t(value);
    return true;
}

// Only a missing column is an error here; a NULL is read as an empty text.
bool ReadText(const QSqlQuery& rows, const QSqlRecord& record, const char* column, QString& out,
              QString& error)
{
    const int index = record.indexOf(QLatin1String(column));
    if (index < 0) {
        error = QStringLiteral("Column %1 is missing.").arg(QLatin1String(column));
        return false;
    }
    out = rows.value(index).toString();
    return true;
}

} // namespace

const QStringList& CDB_Buffer::TableNames()
{
    // Both the building of a new file and the repair at each open go through this list, so a name
    // added here gets its table in existing files too.
    static const QStringList names{QStringLiteral("Regs_SQL"), QStringLiteral("Regs_MDB"),
                                   QStringLiteral("Regs_USER"), QStringLiteral("Regs_SQL_2"),
                                   QStringLiteral("Regs_SQL_3")};
    return names;
}

QString CDB_Buffer::ConnectionText()
{
    // No separator is put between the path and the file name.
    return QStringLiteral("Provider=SQLite;Data Source=") + DataHome::Path() +
           QLatin1String(kFileName);
}

CDB_Buffer::CDB_Buffer() = default;

CDB_Buffer::~CDB_Buffer() = default;

// The first try is silent, since its failure may only mean that there is no file yet.
// CreateDatabase refuses a file that exists, so one that cannot be opened is reported and not
// replaced.
bool CDB_Buffer::Open(const QString& connection, bool /*flag*/)
{
    m_strConnection = connection;
    if (OpenDatabase(false))
        return true;
    if (!CreateDatabase(true))
        return false;
    return OpenDatabase(true);
}

bool CDB_Buffer::OpenDatabase(bool showErrors)
{
    // Replaces any earlier connection. After a failure the object stays but is closed, which is
    // why the other methods test IsOpen as well as the pointer.
    m_pConnection = std::make_unique<DbConnection>();
    if (!m_pConnection->Open(m_strConnection) || !CreateMissingTables(*m_pConnection)) {
        const DbError error = m_pConnection->LastError();
        m_pConnection->Close();
        ShowError(error, QStringLiteral("Open Database"), showErrors);
        return false;
    }
    return true;
}

bool CDB_Buffer::CreateDatabase(bool showErrors)
{
    const QString file = ConnectionText::SqliteFile(m_strConnection);
    if (file.isEmpty()) {
        ShowError(FileError(QStringLiteral("The buffer database must be an SQLite file.")),
                  QStringLiteral("Create Database"), showErrors);
        return false;
    }
    // A file that exists may hold registrations, so it is never built over, even when it cannot be
    // opened.
    if (QFileInfo::exists(file)) {
        ShowError(FileError(QStringLiteral("The file %1 exists and cannot be opened.").arg(file)),
                  QStringLiteral("Create Database"), showErrors);
        return false;
    }

    // Built under another name and renamed when complete, so that a crash half-way never leaves
    // a buffer file without its tables.
    const QString building = file + QStringLiteral(".new");
    // Clears what a build that broke off may have left. The empty suffix is the database itself,
    // the others are SQLite's side files; an old one must not end up beside the new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(building + QLatin1String(suffix));
    {
        // Private from its first byte: it holds who badged when, and SQLite gives its journals
        // the mode of the database file.
        QFile empty(building);
        // SQLite takes a file of zero bytes for an empty database, so the open below builds on
        // this one and keeps its permissions.
        if (empty.open(QIODevice::WriteOnly))
            empty.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    DbError error;
    {
        // The connection ends with this block, before the rename: SQLite moves the write-ahead log
        // into the database when the last connection closes, so renaming the one file takes
        // everything along.
        DbConnection db;
        const bool built = [&] {
            // The journal mode is set before Begin, because SQLite cannot switch to WAL inside a
            // transaction. The mode is recorded in the file and holds for later connections.
            if (!db.Open(QStringLiteral("Provider=SQLite;Data Source=") + building,
                         DbConnection::Create::Yes) ||
                !db.Exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !db.Begin())
                return false;
            for (const QString& table : TableNames())
                if (!db.Exec(CreateTableStatement(table)))
                    return false;
            return db.Exec(CreateSendingStatement()) && db.Exec(CreateAsideStatement()) &&
                   db.Commit();
        }();
        if (!built)
            error = db.LastError();
    }
    // QFile::rename does not replace an existing file, so a buffer that appeared meanwhile is kept
    // and this build reports an error.
    if (!error.IsSet() && !QFile::rename(building, file))
        error = FileError(QStringLiteral("The file %1 cannot be created.").arg(file));
    if (error.IsSet()) {
        QFile::remove(building);
        ShowError(error, QStringLiteral("Create Database"), showErrors);
        return false;
    }
    return true;
}

bool CDB_Buffer::WriteReg(C_Registration& reg, bool showErrors)
{
    // The stored action -2 says that the text in actionTran was given and is to be kept; ReadReg
    // looks for it. It is set in the caller's registration, before EffectiveAction is asked.
    if (reg.m_bTranGiven)
        reg.m_nAction = -2;
    const int action = reg.EffectiveAction();

    // A connection serves only the thread that opened it.
    if (!m_pConnection || !m_pConnection->IsOpen())
        OpenDatabase(false);
    // A table name cannot be bound as a parameter, so it goes into the text; the values are bound.
    // The columns are named because their order differs from that of the table.
    const QString statement =
        QStringLiteral("INSERT INTO %1 (iButton, dateDay, dateMonth, dateYear, timeHour, timeMin, "
                       "termNo, action, actionTran, ComPortNum, timeSec) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(m_strTable);
    if (m_pConnection &&
        m_pConnection->Exec(statement, {Text(reg.m_strCard), int(reg.m_nDay), int(reg.m_nMonth),
                                        int(reg.m_nYear), int(reg.m_nHour), int(reg.m_nMinute),
                                        int(reg.m_nTermNo), action, Text(reg.m_strActionTran),
                                        int(reg.m_nComPort), int(reg.m_nSecond)})) {
        qCDebug(lcTrace) << "Upisao u Buffer bazu";
        return true;
    }
    // Without a connection, or without an error from it, the box still gets a description.
    const DbError error = m_pConnection && m_pConnection->LastError().IsSet()
                              ? m_pConnection->LastError()
                              : FileError(QStringLiteral("The buffer database is not open."));
    ShowError(error, QStringLiteral("WriteReg"), showErrors);
    qCDebug(lcTrace) << "Neuspeo upis u Buffer bazu";
    return false;
}

// Stores all the registrations or none. Errors are not shown, the caller learns of them only by
// the result. An empty list commits an empty transaction and counts as stored.
bool CDB_Buffer::WriteRegs(const std::vector<C_Registration*>& regs)
{
    // Reopened before Begin, since the reopening in WriteReg would replace the connection and the
    // transaction with it.
    if (!m_pConnection || !m_pConnection->IsOpen())
        OpenDatabase(false);
    if (!m_pConnection || !m_pConnection->IsOpen() || !m_pConnection->Begin())
        return false;
    for (C_Registration* reg : regs) {
        if (!WriteReg(*reg, false)) {
            m_pConnection->Rollback();
            return false;
        }
    }
    if (m_pConnection->Commit())
        return true;
    // SQLite can leave a transaction open after a failed commit, for instance when the file is
    // busy, and the next Begin would then fail.
    m_pConnection->Rollback();
    return false;
}

// Must directly follow the insert on the same connection, because last_insert_rowid() belongs to
// the connection: after an insert of row 57 into Regs_SQL the mark is (Regs_SQL, 57). A closed
// connection is not reopened here, as a new one has no last row.
bool CDB_Buffer::MarkLastRow()
{
    return m_pConnection && m_pConnection->IsOpen() &&
           m_pConnection->Exec(QStringLiteral("INSERT OR IGNORE INTO %1 (tableName, rowNo) VALUES "
                                              "(?, last_insert_rowid())")
                                   .arg(QLatin1String(kSendingTable)),
                               {m_strTable});
}

// Returns the text that reports the move, or an empty one when the row was not moved. The passes
// are counted by the caller and only appear in that text.
QString CDB_Buffer::SetAside(qint64 row, const QString& why, int passes)
{
    if (!m_pConnection || !m_pConnection->IsOpen())
        return {};
    DbConnection& db = *m_pConnection;
    // The card is read for the report only, so a failure here does not stop the move. The query
    // ends with its block, before the transaction begins.
    QString card;
    {
        QSqlQuery rows;
        if (db.Select(QStringLiteral("SELECT iButton FROM %1 WHERE rowid = ?").arg(m_strTable),
                      {row}, rows) &&
            rows.next())
            card = rows.value(0).toString();
    }
    // One list serves both the INSERT and the SELECT, so the values cannot land in the wrong
    // columns.
    const QString columns = QStringLiteral("iButton, dateDay, dateMonth, dateYear, timeHour, "
                                           "timeMin, timeSec, ComPortNum, termNo, action, "
                                           "actionTran");
    // Copy and deletions share one transaction, so a crash leaves the row in one table, not in
    // both or neither. The mark must go too: SQLite may give the number of a deleted row to a
    // later one, which would then look marked.
    const bool moved =
        db.Begin() &&
        db.Exec(
            QStringLiteral("INSERT INTO %1 (tableName, setAside, reason, %2) SELECT ?, ?, ?, "
                           "%2 FROM %3 WHERE rowid = ?")
                .arg(QLatin1String(kAsideTable), columns, m_strTable),
            {m_strTable, Clock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), why, row}) &&
        db.Exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(m_strTable), {row}) &&
        db.Exec(QStringLiteral("DELETE FROM %1 WHERE tableName = ? AND rowNo = ?")
                    .arg(QLatin1String(kSendingTable)),
                {m_strTable, row}) &&
        db.Commit();
    if (!moved) {
        db.Rollback();
        qCDebug(lcTrace) << "Buffer row not set aside:" << row << db.LastError().description;
        return {};
    }
    return QStringLiteral("Buffer %1: the registration of card %2 (row %3) failed %4 passes, %5; "
                          "it is kept in table %6 of %7 and the rows behind it go on")
        .arg(m_strTable, card)
        .arg(row)
        .arg(passes)
        .arg(why, QLatin1String(kAsideTable), ConnectionText::SqliteFile(m_strConnection));
}

// Columns are found by name, so their order in the query is free, but each one read here must be
// selected. The fields are filled one after another, so after a failure `reg` may hold part of the
// row.
bool CDB_Buffer::ReadReg(C_Registration& reg, const QSqlQuery& rows, bool showErrors)
{
    QString problem;
    const QSqlRecord record = rows.record();
    const bool read = [&] {
        if (!ReadText(rows, record, "iButton", reg.m_strCard, problem) ||
            !ReadByte(rows, record, "dateDay", reg.m_nDay, problem) ||
            !ReadByte(rows, record, "dateMonth", reg.m_nMonth, problem) ||
            !ReadByte(rows, record, "dateYear", reg.m_nYear, problem) ||
            !ReadByte(rows, record, "timeHour", reg.m_nHour, problem) ||
            !ReadByte(rows, record, "timeMin", reg.m_nMinute, problem) ||
            !ReadByte(rows, record, "timeSec", reg.m_nSecond, problem))
            return false;
        // The row holds only the year within the century: 24 becomes 2024.
        reg.m_nFullYear = 2000 + reg.m_nYear;
        std::uint8_t termNo = 0, comPort = 0;
        if (!ReadByte(rows, record, "termNo", termNo, problem) ||
            !ReadByte(rows, record, "ComPortNum", comPort, problem))
            return false;
        reg.m_nTermNo = termNo;
        reg.m_nComPort = comPort;
        const int index = record.indexOf(QLatin1String("action"));
        bool ok = false;
        // A missing column leaves `ok` false and so ends in the same error as a value that is not
        // a number.
        const qlonglong action = index < 0 ? 0 : rows.value(index).toLongLong(&ok);
        if (!ok) {
            problem = QStringLiteral("Column action does not hold a number.");
            return false;
        }
        // Keeps the low byte and reads it as signed, so that -2 and 254 both give -2, while 5
        // stays 5.
        reg.m_nAction = std::int8_t(std::uint8_t(action & 0xFF));
        QString actionTran;
        if (!ReadText(rows, record, "actionTran", actionTran, problem))
            return false;
        qCDebug(lcTrace) << "Uzeo slog iz Buffer baze";
        // A given text is taken from the row. For other actions SetActionTran sets it anew and the
        // stored text is not used, although its column must be there.
        if (reg.m_nAction == -2) {
            reg.m_bTranGiven = true;
            reg.m_strActionTran = actionTran;
        } else {
            reg.m_bTranGiven = false;
            reg.SetActionTran();
        }
        return true;
    }();
    if (read)
        return true;
    const DbError error = FileError(problem);
    ShowError(error, QStringLiteral("ReadReg"), showErrors);
    qCDebug(lcTrace) << "Neuspelo citanje sloga iz Buffer baze";
    qCDebug(lcTrace) << error.description;
    return false;
}

// The mark is shared by all buffers of the program, hence atomic; passing false lets the boxes
// appear again.
void CDB_Buffer::SetDamageReported(bool reported)
{
    s_damageReported = reported;
}

// Once damage is reported, errors go to the trace only, even when the caller asks for a box.
// Before that, an error the caller does not want shown is dropped here without a trace.
void CDB_Buffer::ShowError(const DbError& error, const QString& function, bool showErrors)
{
    if (s_damageReported) {
        qCDebug(lcTrace) << "CDB_Buffer" << function << error.description;
        return;
    }
    if (!showErrors)
        return;
    DatabaseErrorBox::Show(QStringLiteral("Class : CDB_Buffer\nFunction : %1").arg(function),
                           error);
}
