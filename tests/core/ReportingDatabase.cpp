/*
 * Builds a reporting database for one test, points the program at it and reads back what the
 * writers stored. The constructor only picks a file path or a unique schema name; Create makes the
 * tables. A test then hands ConnectionText to the writers, directly or through UseAs, and compares
 * the rows they left. These checks open a new connection for each statement, so they do not depend
 * on a writer's session. The destructor drops what was made on a server.
 */
#include "tests/core/ReportingDatabase.h"

#include "platform/DbConnection.h"
#include "platform/OdbcCatalog.h"
#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// RefuseCard builds tables from these texts again, so each must begin with CREATE TABLE, the name,
// a space and a parenthesis, and end with the closing parenthesis.
const char* const kSqliteTables[] = {
    "CREATE TABLE tblTermAct (TermNo TEXT, IDAct TEXT, \"From\" DATETIME, \"To\" DATETIME, "
    "TransCode TEXT)",
    "CREATE TABLE tblReg (CardNo TEXT, \"Date\" DATETIME, \"Time\" DATETIME, IDAct TEXT, "
    "TermNo TEXT)",
    "CREATE TABLE tblLastReg (CardNo TEXT, LActDate DATETIME, LActTime DATETIME, LAct TEXT)",
    "CREATE TABLE userregs (seq INTEGER PRIMARY KEY AUTOINCREMENT, card TEXT, note TEXT)",
};

// PostgreSQL folds unquoted names to lower case, so a column created as "Date" needs the same
// quotes in later statements. refuse_update has no effect until RefuseLastRegUpdates ties a
// trigger to it.
const char* const kPostgresTables[] = {
    "CREATE TABLE tblTermAct (TermNo text, IDAct text, \"From\" timestamp, \"To\" timestamp, "
    "TransCode text)",
    "CREATE TABLE tblReg (seq serial, CardNo text, \"Date\" timestamp, \"Time\" timestamp, "
    "IDAct text, TermNo text)",
    "CREATE TABLE tblLastReg (CardNo text, LActDate timestamp, LActTime timestamp, LAct text)",
    "CREATE TABLE userregs (seq serial, card text, note text)",
    "CREATE TABLE calls (seq serial, procedure text, card text, date text, datetime text, "
    "actiontext text, termno text, action integer)",
    // Six arguments as the reporting product's procedures take them; each call is recorded.
    "CREATE FUNCTION spTallyxReg(card text, date text, datetime text, actiontext text, "
    "termno text, action integer) RETURNS void LANGUAGE sql AS $$ INSERT INTO calls (procedure, "
    "card, date, datetime, actiontext, termno, action) VALUES ('spTallyxReg', card, date, "
    "datetime, actiontext, termno, action) $$",
    "CREATE FUNCTION spTallyxReg_all(card text, date text, datetime text, actiontext text, "
    "termno text, action integer) RETURNS void LANGUAGE sql AS $$ INSERT INTO calls (procedure, "
    "card, date, datetime, actiontext, termno, action) VALUES ('spTallyxReg_all', card, date, "
    "datetime, actiontext, termno, action) $$",
    "CREATE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
    "EXCEPTION 'update refused'; END $$",
};

// MariaDB by default reads double quotes as string delimiters, hence the backticks. The p_ prefix
// keeps the parameters apart from the columns of calls.
const char* const kMariadbTables[] = {
    "CREATE TABLE tblTermAct (TermNo varchar(20), IDAct varchar(20), `From` datetime, "
    "`To` datetime, TransCode varchar(20))",
    "CREATE TABLE tblReg (seq int AUTO_INCREMENT PRIMARY KEY, CardNo varchar(64), "
    "`Date` datetime, `Time` datetime, IDAct varchar(20), TermNo varchar(10))",
    "CREATE TABLE tblLastReg (CardNo varchar(64), LActDate datetime, LActTime datetime, "
    "LAct varchar(20))",
    "CREATE TABLE userregs (seq int AUTO_INCREMENT PRIMARY KEY, card text, note text)",
    "CREATE TABLE calls (seq int AUTO_INCREMENT PRIMARY KEY, `procedure` text, card text, "
    "`date` text, `datetime` text, actiontext text, termno text, action int)",
    "CREATE PROCEDURE spTallyxReg(p_card text, p_date text, p_datetime text, p_actiontext text, "
    "p_termno text, p_action int) INSERT INTO calls (`procedure`, card, `date`, `datetime`, "
    "actiontext, termno, action) VALUES ('spTallyxReg', p_card, p_date, p_datetime, "
    "p_actiontext, p_termno, p_action)",
    "CREATE PROCEDURE spTallyxReg_all(p_card text, p_date text, p_datetime text, "
    "p_actiontext text, p_termno text, p_action int) INSERT INTO calls (`procedure`, card, "
    "`date`, `datetime`, actiontext, termno, action) VALUES ('spTallyxReg_all', p_card, p_date, "
    "p_datetime, p_actiontext, p_termno, p_action)",
};

QString NewSchema()
{
    // The process id separates test programs running at once and the counter separates the
    // databases within one, for example t4711_1 and then t4711_2. In lower case and starting with
    // a letter, the name needs no quotes in SQL.
    static int serial = 0;
    return QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

} // namespace

const char* ReportingDatabase::Name(Kind kind)
{
    switch (kind) {
    case Kind::Sqlite:
        return "Sqlite";
    case Kind::Postgres:
        return "Postgres";
    case Kind::Mariadb:
        return "Mariadb";
    case Kind::SqliteOdbc:
        return "SqliteOdbc";
    }
    return "?";
}

QString ReportingDatabase::MariadbServerText()
{
    // An unset or non-numeric variable reads as 0, so it counts as no server.
    const int port = qEnvironmentVariableIntValue("TALLYX_MARIADB_PORT");
    if (port <= 0)
        return {};
    return QStringLiteral("Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=tallyx;"
                          "Uid=tallyx")
        .arg(port);
}

ReportingDatabase::ReportingDatabase(Kind kind, const QString& server) : m_kind(kind)
{
    if (IsSqlite())
        m_file = TestEnvironment::NewFolder("reporting") + "/desktop.db";
    else
        m_schema = NewSchema();
    if (!server.isEmpty())
        m_server = server;
    else if (m_kind == Kind::Postgres)
        m_server = TestEnvironment::PostgresConnectionText();
    else if (m_kind == Kind::Mariadb)
        m_server = MariadbServerText();
}

ReportingDatabase::~ReportingDatabase()
{
    if (IsSqlite())
        return;
    // Opens the server's own database rather than ConnectionText, because the schema or database
    // to drop may not exist. IF EXISTS lets the statement pass when Create never ran or failed
    // early.
    DbConnection db;
    if (!db.Open(m_server))
        return;
    if (m_kind == Kind::Postgres)
        db.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
    else
        db.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_schema));
}

bool ReportingDatabase::Available(Kind kind)
{
    switch (kind) {
    case Kind::Sqlite:
        return true;
    case Kind::Postgres:
        return !TestEnvironment::PostgresConnectionText().isEmpty();
    case Kind::Mariadb:
        return !MariadbServerText().isEmpty();
    case Kind::SqliteOdbc:
        return OdbcCatalog::Drivers().contains(QStringLiteral("SQLite3"));
    }
    return false;
}

bool ReportingDatabase::Create()
{
    DbConnection db;
    if (IsSqlite()) {
        // SqliteOdbc files are made in the built-in form too; the ODBC driver comes into play only
        // when ConnectionText is opened.
        if (!db.Open(CheckText(), DbConnection::Create::Yes))
            return false;
        for (const char* statement : kSqliteTables)
            if (!db.Exec(QLatin1String(statement)))
                return false;
        return true;
    }
    const bool postgres = m_kind == Kind::Postgres;
    // Process ids come round again, so a run that ended without its destructors may have left the
    // same name behind; dropping it first keeps CREATE from failing.
    if (!db.Open(m_server) ||
        !db.Exec(QString(QLatin1String(postgres ? "DROP SCHEMA IF EXISTS %1 CASCADE"
                                                : "DROP DATABASE IF EXISTS %1"))
                     .arg(m_schema)) ||
        !db.Exec(QString(QLatin1String(postgres ? "CREATE SCHEMA %1" : "CREATE DATABASE %1"))
                     .arg(m_schema)))
        return false;
    // The second connection uses ConnectionText, which selects the schema or database just
    // created, so the unqualified table names land there and not in the server's shared one.
    db.Close();
    if (!db.Open(ConnectionText()))
        return false;
    const auto run = [&](const auto& statements) {
        for (const char* statement : statements)
            if (!db.Exec(QLatin1String(statement))) {
                qWarning("%s: %s", statement, qPrintable(db.LastError().description));
                return false;
            }
        return true;
    };
    return postgres ? run(kPostgresTables) : run(kMariadbTables);
}

// For the target "SQL Server" the keys are "SQL Server Use", "SQL Server ODBC" and "SQL Server".
// They go to the settings file Profile uses at that moment, so set its path first.
void ReportingDatabase::UseAs(const QString& target) const
{
    Profile::WriteInt(QStringLiteral("Databases"), target + " Use", 1);
    Profile::WriteInt(QStringLiteral("Databases"), target + " ODBC", 0);
    Profile::WriteString(QStringLiteral("Databases"), target, ConnectionText());
}

void ReportingDatabase::UseAs(const QString& target, QSettings& settings) const
{
    settings.setValue("Databases/" + target + " Use", 1);
    settings.setValue("Databases/" + target + " ODBC", 0);
    settings.setValue("Databases/" + target, ConnectionText());
}

QString ReportingDatabase::ConnectionText() const
{
    switch (m_kind) {
    case Kind::Sqlite:
        return CheckText();
    case Kind::SqliteOdbc:
        return QStringLiteral("Driver={SQLite3};Database=%1;Timeout=10000").arg(m_file);
    case Kind::Mariadb:
        // Turns Database=tallyx into, say, Database=t4711_1. A server text given to the
        // constructor must hold Database=tallyx in exactly this spelling, or it comes back
        // unchanged and names the shared database.
        return QString(m_server).replace(QStringLiteral("Database=tallyx"),
                                         QStringLiteral("Database=") + m_schema);
    case Kind::Postgres:
        break;
    }
    // The PostgreSQL driver runs ConnSettings on connecting, so unqualified names resolve in the
    // test's schema. A missing separator is added first, as otherwise the setting would run into
    // the last value.
    QString text = m_server;
    if (!text.endsWith(';'))
        text += ';';
    return text + QStringLiteral("ConnSettings={SET search_path TO %1};").arg(m_schema);
}

QString ReportingDatabase::CheckText() const
{
    return IsSqlite() ? QStringLiteral("Provider=SQLite;Data Source=") + m_file : ConnectionText();
}

QString ReportingDatabase::Quoted(const char* name) const
{
    const QChar quote = m_kind == Kind::Mariadb ? QLatin1Char('`') : QLatin1Char('"');
    return quote + QLatin1String(name) + quote;
}

bool ReportingDatabase::Exec(const QString& statement, const QVariantList& values)
{
    DbConnection db;
    if (!db.Open(CheckText()))
        return false;
    if (db.Exec(statement, values))
        return true;
    qWarning("%s: %s", qPrintable(statement), qPrintable(db.LastError().description));
    return false;
}

QStringList ReportingDatabase::Rows(const QString& select)
{
    QStringList out;
    DbConnection db;
    // Declared after db and so destroyed before it, while the connection still exists.
    QSqlQuery rows;
    if (!db.Open(CheckText()) || !db.Select(select, {}, rows)) {
        qWarning("%s: %s", qPrintable(select), qPrintable(db.LastError().description));
        // A failure comes back as one row and not as an empty list, so a test expecting no rows
        // cannot pass on a broken query.
        return {QStringLiteral("query failed")};
    }
    while (rows.next()) {
        QStringList columns;
        // NULL is tested first because toString would turn it into an empty text, and the two
        // could not be told apart.
        for (int i = 0; i < rows.record().count(); ++i)
            columns << (rows.isNull(i) ? QStringLiteral("NULL") : rows.value(i).toString());
        out << columns.join('|');
    }
    return out;
}

// The database formats the time itself, so all kinds yield the same text, such as 2013-04-05
// 09:07:30, whatever type the driver would return. The column goes in as it stands, already quoted
// where needed. Only %1 is replaced, since arg looks for a digit after the percent sign.
QString ReportingDatabase::DateTimeText(const QString& column) const
{
    if (IsSqlite())
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', %1)").arg(column);
    if (m_kind == Kind::Mariadb)
        return QStringLiteral("DATE_FORMAT(%1, '%Y-%m-%d %H:%i:%s')").arg(column);
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QStringList ReportingDatabase::Regs()
{
    // The SQLite form of tblReg has no seq column, so its built-in rowid stands in for the
    // insertion order.
    const QString order = IsSqlite() ? QStringLiteral("rowid") : QStringLiteral("seq");
    return Rows(QStringLiteral("SELECT CardNo, %1, %2, IDAct, TermNo FROM tblReg ORDER BY %3")
                    .arg(DateTimeText(Quoted("Date")), DateTimeText(Quoted("Time")), order));
}

QStringList ReportingDatabase::LastRegs()
{
    return Rows(QStringLiteral("SELECT CardNo, %1, %2, LAct FROM tblLastReg ORDER BY CardNo")
                    .arg(DateTimeText("LActDate"), DateTimeText("LActTime")));
}

// For the server kinds only: SQLite has no calls table, so there the result is the "query failed"
// row.
QStringList ReportingDatabase::Calls()
{
    return Rows(QStringLiteral("SELECT %1, card, %2, %3, actiontext, termno, action FROM calls "
                               "ORDER BY seq")
                    .arg(Quoted("procedure"), Quoted("date"), Quoted("datetime")));
}

QStringList ReportingDatabase::UserRegs()
{
    return Rows(QStringLiteral("SELECT card, note FROM userregs ORDER BY seq"));
}

int ReportingDatabase::RowsWithNul(const QString& table, const QStringList& columns)
{
    if (m_kind == Kind::Postgres)
        return 0;
    QStringList tests;
    // For card and note on SQLite this gives instr(card, char(0)) > 0 OR instr(note, char(0)) > 0,
    // so a row with a NUL in both still counts once.
    for (const QString& column : columns)
        tests << (m_kind == Kind::Mariadb
                      ? QStringLiteral("LOCATE(CHAR(0 USING utf8mb4), %1) > 0").arg(column)
                      : QStringLiteral("instr(%1, char(0)) > 0").arg(column));
    const QStringList count =
        Rows(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, tests.join(" OR ")));
    return count.size() == 1 ? count[0].toInt() : -1;
}

// Only updates are refused; inserting a card's first row still works. The trigger's name is fixed,
// so a second call fails unless AllowLastRegUpdates dropped it in between.
bool ReportingDatabase::RefuseLastRegUpdates()
{
    if (IsSqlite())
        return Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblLastReg BEGIN "
                                   "SELECT RAISE(ABORT, 'update refused'); END"));
    if (m_kind == Kind::Mariadb)
        return Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblLastReg FOR EACH ROW "
                                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'update refused'"));
    return Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblLastReg FOR EACH ROW "
                               "EXECUTE FUNCTION refuse_update()"));
}

bool ReportingDatabase::RefuseCard()
{
    const struct
    {
        const char* table;
        const char* column;
    } guarded[] = {{"tblReg", "CardNo"}, {"calls", "card"}, {"userregs", "card"}};
    // On SQLite the entry for calls matches none of the statements in kSqliteTables and is passed
    // over.
    for (const auto& g : guarded) {
        const QString check =
            QStringLiteral("CHECK (%1 <> '%2')").arg(QLatin1String(g.column), kRefusedCard);
        if (m_kind == Kind::Postgres) {
            if (!Exec(QStringLiteral("ALTER TABLE %1 ADD %2").arg(QLatin1String(g.table), check)))
                return false;
            continue;
        }
        // SQLite adds no constraint to a table: the same table again, with the check.
        const QString create = QStringLiteral("CREATE TABLE %1 (").arg(QLatin1String(g.table));
        for (const char* statement : kSqliteTables) {
            QString text = QLatin1String(statement);
            if (!text.startsWith(create))
                continue;
            // The check goes in before the closing parenthesis: "TermNo TEXT)" becomes "TermNo
            // TEXT, CHECK (CardNo <> 'REFUSED'))".
            text.insert(text.size() - 1, QStringLiteral(", ") + check);
            if (!Exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(g.table))) || !Exec(text))
                return false;
        }
    }
    return true;
}

bool ReportingDatabase::AllowLastRegUpdates()
{
    // PostgreSQL trigger names belong to their table and need ON; in the other two the name alone
    // is enough. The function refuse_update stays, so updates can be refused again.
    if (IsSqlite() || m_kind == Kind::Mariadb)
        return Exec(QStringLiteral("DROP TRIGGER refuse"));
    return Exec(QStringLiteral("DROP TRIGGER refuse ON tblLastReg"));
}
