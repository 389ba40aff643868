#include "platform/DbConnection.h"

#include "platform/CallWatch.h"
#include "platform/ConnectionText.h"
#include "platform/Trace.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <QUrl>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<int> s_queryTimeoutSeconds{DbConnection::kQueryTimeoutSeconds};
std::atomic<int> s_loginTimeoutSeconds{DbConnection::kLoginTimeoutSeconds};

QString UniqueName()
{
    static QAtomicInteger<quint64> serial;
    return QStringLiteral("tallyx-db-%1").arg(++serial);
}

SQLHANDLE OdbcHandle(const QVariant& handle)
{
    // QODBC hands its handles out as a void* (older versions named it SQLHANDLE).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

SQLHANDLE OdbcHandle(const QSqlDatabase& db)
{
    return OdbcHandle(db.driver() ? db.driver()->handle() : QVariant());
}

// Without a time-out a statement that waits for a lock, or for a server that went away, blocks
// its thread for good. A driver that cannot limit statements still runs them.
void LimitStatement(SQLHSTMT statement)
{
    const SQLULEN seconds = SQLULEN(qMax(0, s_queryTimeoutSeconds.load()));
    if (statement == SQL_NULL_HSTMT ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER)))
        qCDebug(lcTrace) << "ODBC statement without a query time-out";
}

QString OdbcInfo(const QSqlDatabase& db, SQLUSMALLINT what)
{
    SQLHANDLE hdbc = OdbcHandle(db);
    if (!hdbc)
        return {};
    char buffer[512] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN r = SQLGetInfo(hdbc, what, buffer, SQLSMALLINT(sizeof buffer), &length);
    if (!SQL_SUCCEEDED(r))
        return {};
    return QString::fromUtf8(buffer, qBound<int>(0, length, int(sizeof buffer) - 1));
}

// At its default level of rollback on errors (statement) the PostgreSQL driver sends a SAVEPOINT
// before every statement inside a transaction: a second round trip for each. Our transactions
// stop at their first failed statement and roll back whole, so the transaction level costs them
// nothing. The driver takes the level only from its Protocol keyword ("A1" for short), when it
// connects.
const QLatin1String kTransactionRollback("Protocol=7.4-1");

bool IsPostgresDriver(const QSqlDatabase& db)
{
    // The driver's library: psqlodbcw.so, psqlodbca.so (psqlodbc35w.dll on Windows).
    return OdbcInfo(db, SQL_DRIVER_NAME).startsWith(QLatin1String("psqlodbc"), Qt::CaseInsensitive);
}

// A key of a section of "odbc.ini" (user and system data sources) or "odbcinst.ini" (drivers).
QString ProfileValue(const QString& section, const char* key, const char* file)
{
    if (section.isEmpty())
        return {};
    char buffer[512] = {};
    const int length = SQLGetPrivateProfileString(section.toUtf8().constData(), key, "", buffer,
                                                  int(sizeof buffer), file);
    return QString::fromUtf8(buffer, qBound(0, length, int(sizeof buffer) - 1)).trimmed();
}

// Whether the text, or the data source or driver it names, chooses a level of rollback itself.
bool ChoosesRollbackLevel(const QString& text)
{
    static const char* const keys[] = {"Protocol", "A1"};
    // A file data source (what the driver manager opens for a text naming a ".dsn") is not read
    // here: its text stays as it is.
    if (text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        return true;
    for (const ConnectionText::Item& item : ConnectionText::Parse(text))
        for (const char* key : keys)
            if (item.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return true;
    // A text without '=' is the name of a data source.
    const QString dsn =
        text.contains('=') ? ConnectionText::Value(text, QStringLiteral("DSN")) : text.trimmed();
    QString driver = ConnectionText::Value(text, QStringLiteral("Driver"));
    if (driver.isEmpty())
        driver = ProfileValue(dsn, "Driver", "odbc.ini");
    for (const char* key : keys)
        if (!ProfileValue(dsn, key, "odbc.ini").isEmpty() ||
            !ProfileValue(driver, key, "odbcinst.ini").isEmpty())
            return true;
    return false;
}

QString WithTransactionRollback(const QString& text)
{
    QString amended = text.trimmed();
    if (!amended.isEmpty() && !amended.endsWith(';'))
        amended += ';';
    return amended + kTransactionRollback + ';';
}

// The texts last found to reach the PostgreSQL driver without a level of their own, so that
// their next connects go there at once instead of connecting twice.
class TransactionRollbackTexts
{
public:
    bool Contains(const QString& text)
    {
        const QMutexLocker lock(&m_lock);
        return m_texts.contains(text);
    }
    void Note(const QString& text, bool transactionLevel)
    {
        const QMutexLocker lock(&m_lock);
        if (!transactionLevel) {
            m_texts.remove(text);
            return;
        }
        // A program has a handful of targets; texts beyond them come and go.
        if (m_texts.size() >= kKept)
            m_texts.clear();
        m_texts.insert(text);
    }

private:
    static constexpr int kKept = 64;
    QMutex m_lock;
    QSet<QString> m_texts;
};

TransactionRollbackTexts& TransactionRollback()
{
    static TransactionRollbackTexts texts;
    return texts;
}

// An ODBC statement handle, freed when it goes.
class OdbcStatement
{
public:
    explicit OdbcStatement(SQLHANDLE hdbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &m_handle)))
            m_handle = SQL_NULL_HSTMT;
    }
    ~OdbcStatement()
    {
        if (m_handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
    }
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    SQLHSTMT Get() const { return m_handle; }

private:
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// The first diagnostic record of a handle: its text, and its state and native code.
DbError OdbcError(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLSMALLINT length = 0;
    DbError error{QStringLiteral("QODBC"), QStringLiteral("Unknown ODBC error."), {}};
    if (handle != SQL_NULL_HANDLE &&
        SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, SQLSMALLINT(sizeof text),
                                    &length))) {
        error.description = QString::fromUtf8(reinterpret_cast<const char*>(text),
                                              qBound<int>(0, length, int(sizeof text) - 1));
        error.codeMeaning = QStringLiteral("%1 %2").arg(native).arg(
            QString::fromLatin1(reinterpret_cast<const char*>(state)));
    }
    return error;
}

} // namespace

int DbConnection::QueryTimeoutSeconds()
{
    return s_queryTimeoutSeconds;
}

void DbConnection::SetQueryTimeoutSeconds(int seconds)
{
    s_queryTimeoutSeconds = seconds;
}

int DbConnection::LoginTimeoutSeconds()
{
    return s_loginTimeoutSeconds;
}

void DbConnection::SetLoginTimeoutSeconds(int seconds)
{
    s_loginTimeoutSeconds = seconds;
}

DbConnection::DbConnection() = default;

DbConnection::~DbConnection()
{
    Close();
}

bool DbConnection::Open(const QString& connectionText, Create create)
{
    Close();
    m_error = {};
    m_name = UniqueName();
    m_thread = QThread::currentThread();
    m_file = ConnectionText::SqliteFile(connectionText);
    m_sqlite = !m_file.isEmpty();

    QString databaseName = connectionText;
    bool transactionLevel = false;
    if (m_sqlite) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // A file URI so that a missing file is an error instead of a new empty database.
        databaseName =
            QUrl::fromLocalFile(QFileInfo(m_file).absoluteFilePath()).toString(QUrl::FullyEncoded);
        databaseName +=
            create == Create::Yes ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw");
        m_db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        m_db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(s_loginTimeoutSeconds.load()));
        transactionLevel = TransactionRollback().Contains(connectionText);
        if (transactionLevel)
            databaseName = WithTransactionRollback(connectionText);
    }
    if (!m_db.isValid()) {
        m_error = {m_sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"),
                   QStringLiteral("The database driver is not available."),
                   {}};
        Close();
        return false;
    }
    // Connects run side by side: what the drivers share (the C library's locale name) is made
    // safe where it lives (LocaleNames.cpp), so a server that never answers holds no one else.
    if (!Connect(databaseName)) {
        // Found again at the next connect that gets through, whatever driver the text reaches.
        if (transactionLevel)
            TransactionRollback().Note(connectionText, false);
        return false;
    }
    if (!m_sqlite) {
        // Known only once connected: which driver the text reached.
        const bool wanted = IsPostgresDriver(m_db) && !ChoosesRollbackLevel(connectionText);
        TransactionRollback().Note(connectionText, wanted);
        if (wanted != transactionLevel) {
            m_db.close();
            if (!Connect(wanted ? WithTransactionRollback(connectionText) : connectionText))
                return false;
        }
    }
    if (m_sqlite) {
        // Reading the schema makes a file that is no database fail here, not at the first insert.
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("PRAGMA synchronous=FULL")) ||
            !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            Fail(probe.lastError());
            probe = QSqlQuery();
            Close();
            return false;
        }
    }
    return true;
}

bool DbConnection::Connect(const QString& databaseName)
{
    m_cut = false;
    m_db.setDatabaseName(databaseName);
    bool opened = false;
    {
        const CallWatch watch(CallLimitMs(s_loginTimeoutSeconds));
        opened = m_db.open();
        if (watch.Cut())
            return Settle(watch, opened);
    }
    if (!opened) {
        Fail(m_db.lastError());
        Close();
        return false;
    }
    return true;
}

void DbConnection::Close()
{
    // Freeing a statement or the connection may wait for the server's answer: one that stopped
    // answering is cut off after the margin, as a call past its time-out is.
    const CallWatch watch(m_name.isEmpty() ? 0 : CallLimitMs(0));
    m_statements.clear();
    if (m_name.isEmpty())
        return;
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_thread = nullptr;
}

bool DbConnection::IsOpen() const
{
    return m_db.isValid() && m_db.isOpen() && m_thread == QThread::currentThread();
}

bool DbConnection::OnOwnThread()
{
    if (!m_db.isValid() || !m_db.isOpen()) {
        m_error = {m_sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"),
                   QStringLiteral("The connection is not open."),
                   {}};
        return false;
    }
    if (m_thread != QThread::currentThread()) {
        m_error = {
            m_db.driverName(), QStringLiteral("The connection was opened on another thread."), {}};
        return false;
    }
    return true;
}

void DbConnection::LimitStatement(QSqlQuery& query)
{
    if (!m_sqlite && query.result())
        ::LimitStatement(OdbcHandle(query.result()->handle()));
}

bool DbConnection::Fail(const QSqlError& error)
{
    const QString driver = m_db.isValid()
                               ? m_db.driverName()
                               : (m_sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"));
    m_error.source = driver;
    m_error.description =
        error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    m_error.codeMeaning = (error.nativeErrorCode() + ' ' + error.driverText()).trimmed();
    return false;
}

void DbConnection::SetError(const QString& description)
{
    m_error = {m_db.isValid() ? m_db.driverName() : QString(), description, {}};
}

int DbConnection::CallLimitMs(int timeoutSeconds) const
{
    return m_sqlite ? 0 : (qMax(0, timeoutSeconds) + kCutMarginSeconds) * 1000;
}

bool DbConnection::Settle(const CallWatch& watch, bool done)
{
    m_cut = watch.Cut();
    if (!m_cut)
        return done;
    m_error = {QStringLiteral("QODBC"),
               QStringLiteral("The server did not answer; the connection was closed."),
               {}};
    Close();
    return false;
}

bool DbConnection::Exec(const QString& statement, const QVariantList& values)
{
    m_cut = false;
    if (!OnOwnThread())
        return false;
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    bool done = false;
    {
        auto it = m_statements.find(statement);
        if (it == m_statements.end()) {
            QSqlQuery query(m_db);
            if (!query.prepare(statement)) {
                Fail(query.lastError());
                query = QSqlQuery();
                return Settle(watch, false);
            }
            LimitStatement(query);
            // Statements built with their values in the text would fill the cache: start afresh.
            if (m_statements.size() >= kStatementsKept)
                m_statements.clear();
            it = m_statements.insert(statement, query);
        }
        QSqlQuery& query = *it;
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        done = query.exec();
        if (!done)
            Fail(query.lastError());
        query.finish();
    }
    return Settle(watch, done);
}

bool DbConnection::ExecAsWritten(const QString& statement, const QStringList& texts)
{
    m_cut = false;
    if (!OnOwnThread())
        return false;
    if (m_sqlite) {
        QVariantList values;
        for (const QString& text : texts)
            values.append(text);
        return Exec(statement, values);
    }
    SQLHANDLE hdbc = OdbcHandle(m_db);
    if (!hdbc) {
        SetError(QStringLiteral("The connection has no ODBC handle."));
        return false;
    }
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    bool done = false;
    {
        OdbcStatement handle(hdbc);
        if (handle.Get() == SQL_NULL_HSTMT) {
            m_error = OdbcError(SQL_HANDLE_DBC, hdbc);
            return Settle(watch, false);
        }
        ::LimitStatement(handle.Get());
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        // Kept until the statement has run: the driver reads the values from here.
        std::vector<std::u16string> values;
        std::vector<SQLLEN> lengths(texts.size());
        values.reserve(texts.size());
        bool bound = true;
        for (qsizetype i = 0; i < texts.size() && bound; ++i) {
            values.push_back(texts[i].toStdU16String());
            lengths[i] = SQLLEN(values.back().size() * sizeof(SQLWCHAR));
            bound = SQL_SUCCEEDED(SQLBindParameter(
                handle.Get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                SQLULEN(qMax<qsizetype>(1, values.back().size())), 0,
                const_cast<char16_t*>(values.back().c_str()), lengths[i], &lengths[i]));
        }
        std::u16string text = statement.toStdU16String();
        const SQLRETURN r =
            bound ? SQLExecDirectW(handle.Get(), reinterpret_cast<SQLWCHAR*>(text.data()),
                                   SQLINTEGER(text.size()))
                  : SQL_ERROR;
        // An UPDATE or DELETE that found no row did what it was asked.
        done = SQL_SUCCEEDED(r) || r == SQL_NO_DATA;
        if (!done)
            m_error = OdbcError(SQL_HANDLE_STMT, handle.Get());
    }
    return Settle(watch, done);
}

bool DbConnection::Select(const QString& statement, const QVariantList& values, QSqlQuery& rows)
{
    m_cut = false;
    if (!OnOwnThread())
        return false;
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    rows = QSqlQuery(m_db);
    rows.setForwardOnly(true);
    bool done = rows.prepare(statement);
    if (done) {
        LimitStatement(rows);
        for (const QVariant& value : values)
            rows.addBindValue(value);
        done = rows.exec();
    }
    if (!done)
        Fail(rows.lastError());
    if (watch.Cut())
        rows = QSqlQuery(); // before its connection goes
    return Settle(watch, done);
}

bool DbConnection::Begin()
{
    m_cut = false;
    if (!OnOwnThread())
        return false;
    if (m_sqlite)
        return Exec(QStringLiteral("BEGIN IMMEDIATE")); // prepared once, like every statement
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    return Settle(watch, m_db.transaction() || Fail(m_db.lastError()));
}

bool DbConnection::Commit()
{
    m_cut = false;
    if (!OnOwnThread())
        return false;
    if (m_sqlite)
        return Exec(QStringLiteral("COMMIT"));
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    return Settle(watch, m_db.commit() || Fail(m_db.lastError()));
}

void DbConnection::Rollback()
{
    if (!OnOwnThread())
        return;
    if (m_sqlite) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK"));
        return;
    }
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    m_db.rollback();
    Settle(watch, false);
}

QString DbConnection::DataSourceName() const
{
    if (!m_db.isValid())
        return {};
    return m_sqlite ? m_file : OdbcInfo(m_db, SQL_DATA_SOURCE_NAME);
}

QString DbConnection::DefaultDatabase() const
{
    if (!m_db.isValid() || m_sqlite)
        return {};
    return OdbcInfo(m_db, SQL_DATABASE_NAME);
}

QString DbConnection::QuoteName(const QString& name) const
{
    if (!m_db.isValid() || !m_db.driver())
        return QLatin1Char('"') + name + QLatin1Char('"');
    return m_db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

bool DbConnection::ProcedureNames(QStringList& names)
{
    names.clear();
    if (!OnOwnThread())
        return false;
    if (m_sqlite)
        return true;
    SQLHANDLE hdbc = OdbcHandle(m_db);
    if (!hdbc) {
        SetError(QStringLiteral("The connection has no ODBC handle."));
        return false;
    }
    OdbcStatement statement(hdbc);
    if (statement.Get() == SQL_NULL_HSTMT) {
        m_error = OdbcError(SQL_HANDLE_DBC, hdbc);
        return false;
    }
    ::LimitStatement(statement.Get());
    if (!SQL_SUCCEEDED(SQLProcedures(statement.Get(), nullptr, 0, nullptr, 0, nullptr, 0))) {
        m_error = OdbcError(SQL_HANDLE_STMT, statement.Get());
        return false;
    }
    for (;;) {
        const SQLRETURN fetched = SQLFetch(statement.Get());
        if (fetched == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(fetched)) {
            m_error = OdbcError(SQL_HANDLE_STMT, statement.Get());
            return false;
        }
        // PROCEDURE_NAME is the third column of the result.
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        SQLWCHAR name[512] = {};
        SQLLEN length = 0;
        const SQLRETURN got =
            SQLGetData(statement.Get(), 3, SQL_C_WCHAR, name, sizeof name, &length);
        if (!SQL_SUCCEEDED(got)) {
            m_error = OdbcError(SQL_HANDLE_STMT, statement.Get());
            return false;
        }
        if (length == SQL_NULL_DATA) {
            names.append(QString());
            continue;
        }
        const qsizetype units =
            qBound<qsizetype>(0, qsizetype(length) / qsizetype(sizeof(SQLWCHAR)),
                              qsizetype(sizeof name / sizeof(SQLWCHAR)) - 1);
        names.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(name), units));
    }
}

bool DbConnection::TableNames(QStringList& names, Views views)
{
    names.clear();
    if (!OnOwnThread())
        return false;
    names = m_db.tables(QSql::Tables);
    if (views == Views::With)
        names += m_db.tables(QSql::Views);
    if (m_db.lastError().isValid())
        return Fail(m_db.lastError());
    // SQLite lists its own tables (sqlite_sequence) among the user's.
    if (m_sqlite)
        names.removeIf(
            [](const QString& name) { return name.startsWith(QLatin1String("sqlite_")); });
    return true;
}

bool DbConnection::ColumnNames(const QString& table, QStringList& names)
{
    names.clear();
    if (!OnOwnThread())
        return false;
    const QSqlRecord record = m_db.record(table);
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return true;
}
