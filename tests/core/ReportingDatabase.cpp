#include "tests/core/ReportingDatabase.h"

#include "platform/DbConnection.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char* const kSqliteTables[] = {
    "CREATE TABLE tblTermAct (TermNo TEXT, IDAct TEXT, \"From\" DATETIME, \"To\" DATETIME, "
    "TransCode TEXT)",
    "CREATE TABLE tblReg (CardNo TEXT, \"Date\" DATETIME, \"Time\" DATETIME, IDAct TEXT, "
    "TermNo TEXT)",
    "CREATE TABLE tblLastReg (CardNo TEXT, LActDate DATETIME, LActTime DATETIME, LAct TEXT)",
    "CREATE TABLE userregs (seq INTEGER PRIMARY KEY AUTOINCREMENT, card TEXT, note TEXT)",
};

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

QString NewSchema()
{
    static int serial = 0;
    return QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

} // namespace

ReportingDatabase::ReportingDatabase(Kind kind, const QString& server)
    : m_kind(kind), m_server(server.isEmpty() ? TestEnvironment::PostgresConnectionText() : server)
{
    if (m_kind == Kind::Sqlite)
        m_file = TestEnvironment::NewFolder("reporting") + "/desktop.db";
    else
        m_schema = NewSchema();
}

ReportingDatabase::~ReportingDatabase()
{
    if (m_kind != Kind::Postgres)
        return;
    DbConnection db;
    if (db.Open(m_server))
        db.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
}

bool ReportingDatabase::Available(Kind kind)
{
    return kind == Kind::Sqlite || !TestEnvironment::PostgresConnectionText().isEmpty();
}

bool ReportingDatabase::Create()
{
    DbConnection db;
    if (m_kind == Kind::Sqlite) {
        if (!db.Open(ConnectionText(), DbConnection::Create::Yes))
            return false;
        for (const char* statement : kSqliteTables)
            if (!db.Exec(QLatin1String(statement)))
                return false;
        return true;
    }
    if (!db.Open(m_server) ||
        !db.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema)) ||
        !db.Exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema)))
        return false;
    db.Close();
    if (!db.Open(ConnectionText()))
        return false;
    for (const char* statement : kPostgresTables)
        if (!db.Exec(QLatin1String(statement))) {
            qWarning("%s: %s", statement, qPrintable(db.LastError().description));
            return false;
        }
    return true;
}

QString ReportingDatabase::ConnectionText() const
{
    if (m_kind == Kind::Sqlite)
        return QStringLiteral("Provider=SQLite;Data Source=") + m_file;
    QString text = m_server;
    if (!text.endsWith(';'))
        text += ';';
    return text + QStringLiteral("ConnSettings={SET search_path TO %1};").arg(m_schema);
}

bool ReportingDatabase::Exec(const QString& statement, const QVariantList& values)
{
    DbConnection db;
    if (!db.Open(ConnectionText()))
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
    QSqlQuery rows;
    if (!db.Open(ConnectionText()) || !db.Select(select, {}, rows)) {
        qWarning("%s: %s", qPrintable(select), qPrintable(db.LastError().description));
        return {QStringLiteral("query failed")};
    }
    while (rows.next()) {
        QStringList columns;
        for (int i = 0; i < rows.record().count(); ++i)
            columns << (rows.isNull(i) ? QStringLiteral("NULL") : rows.value(i).toString());
        out << columns.join('|');
    }
    return out;
}

QString ReportingDatabase::DateTimeText(const QString& column) const
{
    if (m_kind == Kind::Sqlite)
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', %1)").arg(column);
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QStringList ReportingDatabase::Regs()
{
    const QString order = m_kind == Kind::Sqlite ? QStringLiteral("rowid") : QStringLiteral("seq");
    return Rows(QStringLiteral("SELECT CardNo, %1, %2, IDAct, TermNo FROM tblReg ORDER BY %3")
                    .arg(DateTimeText("\"Date\""), DateTimeText("\"Time\""), order));
}

QStringList ReportingDatabase::LastRegs()
{
    return Rows(QStringLiteral("SELECT CardNo, %1, %2, LAct FROM tblLastReg ORDER BY CardNo")
                    .arg(DateTimeText("LActDate"), DateTimeText("LActTime")));
}

QStringList ReportingDatabase::Calls()
{
    return Rows(QStringLiteral("SELECT procedure, card, date, datetime, actiontext, termno, "
                               "action FROM calls ORDER BY seq"));
}

QStringList ReportingDatabase::UserRegs()
{
    return Rows(QStringLiteral("SELECT card, note FROM userregs ORDER BY seq"));
}

bool ReportingDatabase::RefuseLastRegUpdates()
{
    if (m_kind == Kind::Sqlite)
        return Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblLastReg BEGIN "
                                   "SELECT RAISE(ABORT, 'update refused'); END"));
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
            text.insert(text.size() - 1, QStringLiteral(", ") + check);
            if (!Exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(g.table))) || !Exec(text))
                return false;
        }
    }
    return true;
}

bool ReportingDatabase::AllowLastRegUpdates()
{
    if (m_kind == Kind::Sqlite)
        return Exec(QStringLiteral("DROP TRIGGER refuse"));
    return Exec(QStringLiteral("DROP TRIGGER refuse ON tblLastReg"));
}
