#pragma once

#include <QString>
#include <QStringList>

class QSettings;

#include <ostream>

// The reporting product's objects for one test, in a database of the test's own: an SQLite file
// (opened by the writers in the built-in form or through SQLite's ODBC driver), a schema of its
// own on a PostgreSQL server or a database of its own on a MariaDB server (so tests can run side
// by side). Holds the three desktop tables and, on the servers, the procedures spTallyxReg and
// spTallyxReg_all, which record their six arguments in the table "calls". Also a table
// "userregs" for user templates.
class ReportingDatabase
{
public:
    enum class Kind
    {
        Sqlite,
        Postgres,
        Mariadb,
        SqliteOdbc
    };
    // Every kind, for the tables of cases that run on each.
    static constexpr Kind kAll[] = {Kind::Sqlite, Kind::Postgres, Kind::Mariadb, Kind::SqliteOdbc};
    // The kinds with the reporting product's procedures.
    static constexpr Kind kServers[] = {Kind::Postgres, Kind::Mariadb};
    static const char* Name(Kind kind);
    // ODBC connection text of the test MariaDB server's database "tallyx" (scripts/mariadb-server),
    // or empty when there is none.
    static QString MariadbServerText();

    // On a server `server` is the ODBC connection text of the server's database; empty: the
    // test server's. The database is empty until Create.
    explicit ReportingDatabase(Kind kind, const QString& server = QString());
    // Drops the schema.
    ~ReportingDatabase();
    ReportingDatabase(const ReportingDatabase&) = delete;
    ReportingDatabase& operator=(const ReportingDatabase&) = delete;

    // Whether the kind can be had here (the servers need the test servers, SQLite's ODBC form
    // its driver).
    static bool Available(Kind kind);

    bool Create();
    // The text a writer opens: the file, or the server with the test's schema or database.
    QString ConnectionText() const;
    // Writes the settings that make it the program's target of that name ("Access MDB",
    // "SQL Server", ...), used and opened by its connection text.
    void UseAs(const QString& target) const;
    // The same in a settings file of a program run.
    void UseAs(const QString& target, QSettings& settings) const;
    bool IsSqlite() const { return m_kind == Kind::Sqlite || m_kind == Kind::SqliteOdbc; }
    // A name quoted for the database, for the tests' own statements.
    QString Quoted(const char* name) const;
    Kind GetKind() const { return m_kind; }
    // One statement on a connection of its own (the built-in form for SQLite files).
    bool Exec(const QString& statement, const QVariantList& values = {});
    // Each row of a query as its columns joined by '|', NULL as "NULL".
    QStringList Rows(const QString& select);

    // "card|yyyy-MM-dd hh:mm:ss (Date)|... (Time)|IDAct|TermNo" in insertion order.
    QStringList Regs();
    // "card|LActDate|LActTime|LAct" ordered by card.
    QStringList LastRegs();
    // "procedure|six arguments" in call order.
    QStringList Calls();
    // "card|text" of the table userregs (card TEXT, note TEXT) in insertion order.
    QStringList UserRegs();

    // The rows of `table` where one of the text `columns` holds a NUL character (what a value
    // bound with its terminator leaves); always 0 on PostgreSQL, whose texts cannot hold one.
    int RowsWithNul(const QString& table, const QStringList& columns);

    // A trigger that refuses every update of tblLastReg, and its removal.
    bool RefuseLastRegUpdates();
    bool AllowLastRegUpdates();

    // CHECK constraints that refuse the card kRefusedCard in tblReg, calls and userregs, for good.
    // On SQLite the tables are made anew: call it while they are empty.
    static constexpr const char* kRefusedCard = "REFUSED";
    bool RefuseCard();

private:
    QString DateTimeText(const QString& column) const;
    // The text the test's own checks open: SQLite files in the built-in form.
    QString CheckText() const;

    Kind m_kind;
    QString m_server;
    QString m_schema;
    QString m_file;
};

inline void PrintTo(ReportingDatabase::Kind kind, std::ostream* os)
{
    *os << ReportingDatabase::Name(kind);
}
