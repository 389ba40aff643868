#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// The reporting product's objects for one test, in a database of the test's own: an SQLite file,
// or a schema of its own on a PostgreSQL server (so tests can run side by side). Holds the three
// desktop tables and, on PostgreSQL, the procedures spTallyxReg and spTallyxReg_all, which
// record their six arguments in the table "calls". Also a table "userregs" for user templates.
class ReportingDatabase
{
public:
    enum class Kind
    {
        Sqlite,
        Postgres
    };

    // On PostgreSQL `server` is the ODBC connection text of the server's database; empty: the
    // test server's. The database is empty until Create.
    explicit ReportingDatabase(Kind kind, const QString& server = QString());
    // Drops the schema.
    ~ReportingDatabase();
    ReportingDatabase(const ReportingDatabase&) = delete;
    ReportingDatabase& operator=(const ReportingDatabase&) = delete;

    // Whether the kind can be had here (PostgreSQL needs the test server).
    static bool Available(Kind kind);

    bool Create();
    // The text a writer opens: the file, or the server with the schema as its search path.
    QString ConnectionText() const;
    Kind GetKind() const { return m_kind; }
    // One statement on a connection of its own.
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

    // A trigger that refuses every update of tblLastReg, and its removal.
    bool RefuseLastRegUpdates();
    bool AllowLastRegUpdates();

    // CHECK constraints that refuse the card kRefusedCard in tblReg, calls and userregs, for good.
    // On SQLite the tables are made anew: call it while they are empty.
    static constexpr const char* kRefusedCard = "REFUSED";
    bool RefuseCard();

private:
    QString DateTimeText(const QString& column) const;

    Kind m_kind;
    QString m_server;
    QString m_schema;
    QString m_file;
};

inline void PrintTo(ReportingDatabase::Kind kind, std::ostream* os)
{
    *os << (kind == ReportingDatabase::Kind::Sqlite ? "SQLite" : "PostgreSQL");
}
