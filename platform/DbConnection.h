#pragma once

#include "platform/DbError.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

class CallWatch;
class OdbcParameters;
class QSqlError;
class QThread;

// One Qt SQL connection opened from a connection text. "Provider=SQLite;Data Source=FILE" opens
// the SQLite file FILE; any other text is an ODBC connection string ("DSN=...", "Driver=...;...")
// or a data source name, opened with a login time-out (a final ';' is dropped, which some drivers
// refuse); its statements run with a query time-out. A text that reaches the PostgreSQL driver
// and chooses no level of rollback on errors (neither it nor its data source or driver entry
// names Protocol) is opened with the transaction level. Every value is a bound parameter, an
// ODBC one bound with its exact length.
//
// A connection is used only on the thread that opened it: on any other thread every call fails.
// Row sets (QSqlQuery) must be gone before the connection is closed or destroyed.
class DbConnection
{
public:
    // Whether Open may create a missing SQLite file. Targets and the buffer are opened without.
    enum class Create
    {
        No,
        Yes
    };

    static constexpr int kLoginTimeoutSeconds = 15;
    // The login time-out of ODBC connections opened from now on; tests shorten it.
    static int LoginTimeoutSeconds();
    static void SetLoginTimeoutSeconds(int seconds);
    static constexpr int kBusyTimeoutMs = 10000;
    // How long a SQLite statement waits for another connection's lock, for connections opened
    // from now on; tests shorten it.
    static int BusyTimeoutMs();
    static void SetBusyTimeoutMs(int ms);
    // How long one ODBC statement may run (a lock wait included) before it fails.
    static constexpr int kQueryTimeoutSeconds = 30;

    // The statement time-out of ODBC statements prepared from now on; tests shorten it.
    static int QueryTimeoutSeconds();
    static void SetQueryTimeoutSeconds(int seconds);
    // How long past its own time-out an ODBC call may wait for a server that stopped answering
    // before its connection is cut (CallWatch).
    static constexpr int kCutMarginSeconds = 2;

    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Closes what is open and opens the text on the calling thread. SQLite connections get
    // synchronous=FULL and the busy time-out.
    bool Open(const QString& connectionText, Create create = Create::No);
    void Close();
    // Open and opened on the calling thread.
    bool IsOpen() const;
    bool IsSqlite() const { return m_sqlite; }
    // The database is SQLite: the built-in form, or a file through SQLite's ODBC driver.
    bool IsSqliteDatabase() const { return m_sqliteDatabase; }
    // The character that quotes names in the database's statements, as its driver gives it
    // ('"' for SQLite and PostgreSQL, '`' for MariaDB): other quotes open text literals.
    QChar IdentifierQuote() const { return m_identifierQuote; }

    // Runs one statement that returns no rows, `values` bound to its '?' in order. The statement
    // is prepared once and kept for the next call with the same text.
    bool Exec(const QString& statement, const QVariantList& values = {});
    // Runs one statement as it is written, its '?' the only parameter markers, `texts` bound to
    // them in order: on ODBC the text goes to the driver untouched (Qt's preparing would read a
    // ':' followed by a letter or digit as a named parameter). Not prepared or kept.
    bool ExecAsWritten(const QString& statement, const QStringList& texts);
    // Calls a stored procedure with `values` as its arguments: through ODBC's call escape, or
    // the database's own CALL where the escape is refused (a driver that does not take it, a
    // PostgreSQL procedure). A form that works is kept for the procedure and the connection
    // text, and the other is tried only when it is refused (not when the call was cut off).
    bool CallProcedure(const QString& procedure, const QVariantList& values);
    // Runs one statement that returns rows; `rows` stands before the first one.
    bool Select(const QString& statement, const QVariantList& values, QSqlQuery& rows);
    // A write transaction; on SQLite it takes the write lock at once, so that it cannot fail
    // half-way for a lock that the busy time-out would have waited for.
    bool Begin();
    bool Commit();
    void Rollback();

    // The error of the last call that failed.
    const DbError& LastError() const { return m_error; }
    // The last call failed because the server stopped answering and the connection was cut: a
    // statement it had sent may still be carried out when the server goes on.
    bool LastCallCut() const { return m_cut; }
    // Records an error found by the caller in what the connection returned.
    void SetError(const QString& description);

    // The data source name (the file for SQLite) and the default database (empty for SQLite).
    QString DataSourceName() const;
    QString DefaultDatabase() const;

    // A table or column name quoted the way the database wants it ("Date", [Date], `Date`), for
    // names that are reserved words.
    QString QuoteName(const QString& name) const;
    // The names of the stored procedures the database lists (SQLProcedures), in the order it
    // lists them, as PROCEDURE_NAME gives them. An SQLite file has none. These listings wait for
    // the server as a statement does: past the query time-out they are cut (LastCallCut).
    bool ProcedureNames(QStringList& names);
    // The user tables, and their views unless left out (no system tables), and the columns of
    // one table, as the database names them.
    enum class Views
    {
        With,
        Without
    };
    bool TableNames(QStringList& names, Views views = Views::With);
    bool ColumnNames(const QString& table, QStringList& names);

private:
    // Opens m_db with the name under the login time-out; when it fails the error is kept and the
    // connection closed.
    bool Connect(const QString& databaseName);
    bool OnOwnThread();
    bool Fail(const QSqlError& error);
    // The limit of one watched ODBC call, in milliseconds; 0 for SQLite (nothing to watch).
    int CallLimitMs(int timeoutSeconds) const;
    // After a watched call: notes whether it was cut, and closes a cut connection.
    bool Settle(const CallWatch& watch, bool done);
    // Settle for a listing of names, which a cut leaves empty.
    bool SettleNames(const CallWatch& watch, bool done, QStringList& names);
    // Gives a prepared ODBC statement the query time-out.
    void LimitStatement(QSqlQuery& query);
    // Binds the values to a prepared statement's markers: through Qt on SQLite, with the ODBC
    // calls otherwise (`parameters` holds them until the statement has run).
    bool BindValues(QSqlQuery& query, const QVariantList& values, OdbcParameters& parameters);

    QString m_name;
    QString m_text; // as given to Open
    QSqlDatabase m_db;
    QThread* m_thread = nullptr;
    bool m_sqlite = false;
    bool m_sqliteDatabase = false;
    QChar m_identifierQuote = QLatin1Char('"');
    QString m_file;
    DbError m_error;
    bool m_cut = false;
    // The last BindValues failed, its error kept.
    bool m_odbcBindError = false;
    // Prepared statements by their text; dropped when the connection closes.
    QHash<QString, QSqlQuery> m_statements;
    static constexpr int kStatementsKept = 32;
};
