#include "platform/DbConnection.h"

#include "platform/CallWatch.h"
#include "platform/ConnectionText.h"
#include "platform/Trace.h"

#include <QAtomicInteger>
#include <QDateTime>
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

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

std::atomic<int> s_queryTimeoutSeconds{DbConnection::kQueryTimeoutSeconds};
std::atomic<int> s_loginTimeoutSeconds{DbConnection::kLoginTimeoutSeconds};
std::atomic<int> s_busyTimeoutMs{DbConnection::kBusyTimeoutMs};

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

// The text as Qt's ODBC driver passes it on unchanged: it puts "DSN=" before any text that names
// neither a driver, a server nor a file data source, so such a text's data source name goes
// first without its key; and some drivers refuse a text that ends with ';'.
QString OdbcText(const QString& text)
{
    QString odbc = text.trimmed();
    while (odbc.endsWith(';'))
        odbc = odbc.chopped(1).trimmed();
    if (!odbc.contains('=') || odbc.contains(QLatin1String(".dsn"), Qt::CaseInsensitive) ||
        odbc.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
        odbc.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        return odbc;
    const QList<ConnectionText::Item> items = ConnectionText::Parse(odbc);
    const auto isDsn = [](const ConnectionText::Item& item) {
        return item.key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0;
    };
    const auto dsn = std::find_if(items.begin(), items.end(), isDsn);
    if (dsn == items.end())
        return odbc;
    QString moved = ConnectionText::QuoteValue(dsn->value);
    for (const ConnectionText::Item& item : items)
        if (!isDsn(item))
            moved += ';' + item.key + '=' + ConnectionText::QuoteValue(item.value);
    return moved;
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

// Texts that one connection found something out about, for the connections after it: a set
// shared by every thread, bounded because a program has a handful of targets and texts beyond
// them come and go.
class SharedTextSet
{
public:
    bool Contains(const QString& text)
    {
        const QMutexLocker lock(&m_lock);
        return m_texts.contains(text);
    }
    void Note(const QString& text, bool member)
    {
        const QMutexLocker lock(&m_lock);
        if (!member) {
            m_texts.remove(text);
            return;
        }
        if (m_texts.size() >= kKept)
            m_texts.clear();
        m_texts.insert(text);
    }

private:
    static constexpr int kKept = 64;
    QMutex m_lock;
    QSet<QString> m_texts;
};

// The connection texts last found to reach the PostgreSQL driver without a level of their own,
// so that their next connects go there at once instead of connecting twice.
SharedTextSet& TransactionRollback()
{
    static SharedTextSet texts;
    return texts;
}

// The procedures, by connection text, that their database takes only with its own CALL: the
// ODBC call escape is tried first, and a connection that found the other form tells the next.
SharedTextSet& CallForms()
{
    static SharedTextSet forms;
    return forms;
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

// The texts of one column of what an ODBC catalog function (`list`, on a fresh statement of the
// connection `hdbc`) returns, appended in its order.
bool CatalogTexts(SQLHANDLE hdbc, const std::function<SQLRETURN(SQLHSTMT)>& list,
                  SQLUSMALLINT column, QStringList& texts, DbError& error)
{
    OdbcStatement statement(hdbc);
    if (statement.Get() == SQL_NULL_HSTMT) {
        error = OdbcError(SQL_HANDLE_DBC, hdbc);
        return false;
    }
    ::LimitStatement(statement.Get());
    if (!SQL_SUCCEEDED(list(statement.Get()))) {
        error = OdbcError(SQL_HANDLE_STMT, statement.Get());
        return false;
    }
    for (;;) {
        const SQLRETURN fetched = SQLFetch(statement.Get());
        if (fetched == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(fetched)) {
            error = OdbcError(SQL_HANDLE_STMT, statement.Get());
            return false;
        }
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        SQLWCHAR text[512] = {};
        SQLLEN length = 0;
        const SQLRETURN got =
            SQLGetData(statement.Get(), column, SQL_C_WCHAR, text, sizeof text, &length);
        if (!SQL_SUCCEEDED(got)) {
            error = OdbcError(SQL_HANDLE_STMT, statement.Get());
            return false;
        }
        if (length == SQL_NULL_DATA) {
            texts.append(QString());
            continue;
        }
        const qsizetype units =
            qBound<qsizetype>(0, qsizetype(length) / qsizetype(sizeof(SQLWCHAR)),
                              qsizetype(sizeof text / sizeof(SQLWCHAR)) - 1);
        texts.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units));
    }
}

} // namespace

// The values of one ODBC statement, bound with their exact lengths (Qt's binding counts a text's
// terminator, which some drivers store as a character). Kept until the statement has run: the
// driver reads the values from here.
class OdbcParameters
{
public:
    OdbcParameters() = default;
    // The statement forgets the values' addresses: it may outlive them (a kept statement, a row
    // set still being read).
    ~OdbcParameters() { Release(); }
    OdbcParameters(const OdbcParameters&) = delete;
    OdbcParameters& operator=(const OdbcParameters&) = delete;

    // False with the statement's error when the driver refuses a value.
    bool Bind(SQLHSTMT statement, const QVariantList& values, DbError& error)
    {
        m_statement = statement;
        m_values.clear();
        m_values.resize(values.size()); // never grows again: the driver keeps the addresses
        for (qsizetype i = 0; i < values.size(); ++i)
            if (!SQL_SUCCEEDED(BindOne(statement, SQLUSMALLINT(i + 1), values[i], m_values[i]))) {
                error = OdbcError(SQL_HANDLE_STMT, statement);
                return false;
            }
        return true;
    }
    // Before the statement goes, when it may go first.
    void Release()
    {
        if (m_statement != SQL_NULL_HSTMT)
            SQLFreeStmt(m_statement, SQL_RESET_PARAMS);
        m_statement = SQL_NULL_HSTMT;
    }

private:
    struct Value
    {
        std::u16string text;
        qint64 integer = 0;
        SQLINTEGER small = 0;
        SQLCHAR bit = 0;
        double real = 0;
        SQL_TIMESTAMP_STRUCT stamp{};
        SQL_DATE_STRUCT date{};
        SQL_TIME_STRUCT time{};
        QByteArray bytes;
        SQLLEN length = 0;
    };

    static SQLRETURN Bind(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT cType,
                          SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, void* data,
                          SQLLEN bufferLength, SQLLEN* length)
    {
        return SQLBindParameter(statement, number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                data, bufferLength, length);
    }

    static SQLRETURN BindOne(SQLHSTMT statement, SQLUSMALLINT number, const QVariant& value,
                             Value& v)
    {
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        if (!value.isValid() || value.isNull()) {
            v.length = SQL_NULL_DATA;
            return Bind(statement, number, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &v.length);
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            v.bit = value.toBool() ? 1 : 0;
            return Bind(statement, number, SQL_C_BIT, SQL_BIT, 0, 0, &v.bit, 0, nullptr);
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            v.small = SQLINTEGER(value.toInt());
            return Bind(statement, number, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v.small, 0, nullptr);
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            v.integer = value.toLongLong();
            return Bind(statement, number, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v.integer, 0, nullptr);
        case QMetaType::Double:
        case QMetaType::Float:
            v.real = value.toDouble();
            return Bind(statement, number, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &v.real, 0, nullptr);
        case QMetaType::QDateTime: {
            const QDateTime at = value.toDateTime();
            const QDate d = at.date();
            const QTime t = at.time();
            v.stamp = {SQLSMALLINT(d.year()),           SQLUSMALLINT(d.month()),
                       SQLUSMALLINT(d.day()),           SQLUSMALLINT(t.hour()),
                       SQLUSMALLINT(t.minute()),        SQLUSMALLINT(t.second()),
                       SQLUINTEGER(t.msec()) * 1000000u};
            // Milliseconds, as the least precise timestamp columns keep them.
            return Bind(statement, number, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                        &v.stamp, 0, nullptr);
        }
        case QMetaType::QDate: {
            const QDate d = value.toDate();
            v.date = {SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
            return Bind(statement, number, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &v.date, 0,
                        nullptr);
        }
        case QMetaType::QTime: {
            const QTime t = value.toTime();
            v.time = {SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())};
            return Bind(statement, number, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &v.time, 0,
                        nullptr);
        }
        case QMetaType::QByteArray:
            v.bytes = value.toByteArray();
            v.length = SQLLEN(v.bytes.size());
            return Bind(statement, number, SQL_C_BINARY,
                        v.bytes.size() > kLongValue ? SQL_LONGVARBINARY : SQL_VARBINARY,
                        SQLULEN(qMax<qsizetype>(1, v.bytes.size())), 0, v.bytes.data(), v.length,
                        &v.length);
        default:
            v.text = value.toString().toStdU16String();
            v.length = SQLLEN(v.text.size() * sizeof(SQLWCHAR));
            return Bind(statement, number, SQL_C_WCHAR,
                        qsizetype(v.text.size()) > kLongValue ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                        SQLULEN(qMax<size_t>(1, v.text.size())), 0, v.text.data(), v.length,
                        &v.length);
        }
    }

    // Longer values go as long data, which every driver takes at any length.
    static constexpr qsizetype kLongValue = 4000;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
    std::vector<Value> m_values;
};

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

int DbConnection::BusyTimeoutMs()
{
    return s_busyTimeoutMs;
}

void DbConnection::SetBusyTimeoutMs(int ms)
{
    s_busyTimeoutMs = ms;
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
    m_text = connectionText;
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
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(s_busyTimeoutMs.load()));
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
    m_sqliteDatabase = m_sqlite;
    m_identifierQuote = QLatin1Char('"');
    if (!m_sqlite) {
        m_sqliteDatabase = OdbcInfo(m_db, SQL_DBMS_NAME).startsWith(QLatin1String("SQLite"));
        const QString quote = OdbcInfo(m_db, SQL_IDENTIFIER_QUOTE_CHAR).trimmed();
        if (!quote.isEmpty()) // a blank: the database quotes no names
            m_identifierQuote = quote.front();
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
    m_db.setDatabaseName(m_sqlite ? databaseName : OdbcText(databaseName));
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

bool DbConnection::SettleNames(const CallWatch& watch, bool done, QStringList& names)
{
    // What a cut call listed may stop anywhere.
    if (watch.Cut())
        names.clear();
    return Settle(watch, done);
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
        OdbcParameters parameters;
        done = BindValues(query, values, parameters) && query.exec();
        if (!done && !m_odbcBindError)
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
        QVariantList values;
        for (const QString& text : texts)
            values.append(text.isNull() ? QStringLiteral("") : text);
        OdbcParameters parameters;
        const bool bound = parameters.Bind(handle.Get(), values, m_error);
        std::u16string text = statement.toStdU16String();
        const SQLRETURN r =
            bound ? SQLExecDirectW(handle.Get(), reinterpret_cast<SQLWCHAR*>(text.data()),
                                   SQLINTEGER(text.size()))
                  : SQL_ERROR;
        // An UPDATE or DELETE that found no row did what it was asked.
        done = SQL_SUCCEEDED(r) || r == SQL_NO_DATA;
        if (!done && bound)
            m_error = OdbcError(SQL_HANDLE_STMT, handle.Get());
    }
    return Settle(watch, done);
}

bool DbConnection::CallProcedure(const QString& procedure, const QVariantList& values)
{
    QStringList markers;
    for (qsizetype i = 0; i < values.size(); ++i)
        markers << QStringLiteral("?");
    const QString arguments = '(' + markers.join(QLatin1String(", ")) + ')';
    const QString escape = QStringLiteral("{call %1%2}").arg(procedure, arguments);
    const QString call = QStringLiteral("CALL %1%2").arg(procedure, arguments);
    const QString key = m_text + QLatin1Char('\n') + procedure;
    const bool useCall = CallForms().Contains(key);
    if (Exec(useCall ? call : escape, values))
        return true;
    // Only a refusal of the form is tried again: a call cut off on its way may have run.
    if (m_cut || !IsOpen())
        return false;
    const DbError refused = m_error;
    if (Exec(useCall ? escape : call, values)) {
        CallForms().Note(key, !useCall);
        return true;
    }
    if (!m_cut && IsOpen())
        m_error = refused;
    return false;
}

bool DbConnection::BindValues(QSqlQuery& query, const QVariantList& values,
                              OdbcParameters& parameters)
{
    m_odbcBindError = false;
    if (m_sqlite) {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        return true;
    }
    if (values.isEmpty())
        return true;
    const SQLHSTMT statement = OdbcHandle(query.result()->handle());
    if (statement == SQL_NULL_HSTMT) {
        SetError(QStringLiteral("The statement has no ODBC handle."));
    } else if (parameters.Bind(statement, values, m_error)) {
        return true;
    }
    m_odbcBindError = true;
    return false;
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
    m_odbcBindError = false;
    OdbcParameters parameters;
    if (done) {
        LimitStatement(rows);
        done = BindValues(rows, values, parameters) && rows.exec();
        parameters.Release();
    }
    if (!done && !m_odbcBindError)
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
    m_cut = false;
    if (!OnOwnThread())
        return false;
    if (m_sqlite)
        return true;
    SQLHANDLE hdbc = OdbcHandle(m_db);
    if (!hdbc) {
        SetError(QStringLiteral("The connection has no ODBC handle."));
        return false;
    }
    // A catalog call waits for the server as a statement does.
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    // PROCEDURE_NAME is the third column of the result.
    const bool listed = CatalogTexts(
        hdbc,
        [](SQLHSTMT statement) {
            return SQLProcedures(statement, nullptr, 0, nullptr, 0, nullptr, 0);
        },
        3, names, m_error);
    return SettleNames(watch, listed, names);
}

bool DbConnection::TableNames(QStringList& names, Views views)
{
    names.clear();
    m_cut = false;
    if (!OnOwnThread())
        return false;
    // Qt's driver reads a failed listing as an empty one: only the watch tells of a cut.
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    names = m_db.tables(QSql::Tables);
    if (views == Views::With)
        names += m_db.tables(QSql::Views);
    if (!SettleNames(watch, true, names))
        return false;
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
    m_cut = false;
    if (!OnOwnThread())
        return false;
    const CallWatch watch(CallLimitMs(s_queryTimeoutSeconds));
    {
        const QSqlRecord record = m_db.record(table);
        for (int i = 0; i < record.count(); ++i)
            names.append(record.fieldName(i));
    }
    if (!names.isEmpty() || m_sqlite || watch.Cut())
        return SettleNames(watch, true, names);
    // Qt finds no columns of MariaDB's tables: the driver is asked itself, in the database the
    // connection is in. COLUMN_NAME is the fourth column of the result.
    SQLHANDLE hdbc = OdbcHandle(m_db);
    if (!hdbc)
        return true;
    std::u16string catalog = DefaultDatabase().toStdU16String();
    std::u16string name = table.toStdU16String();
    const bool listed = CatalogTexts(
        hdbc,
        [&](SQLHSTMT statement) {
            return SQLColumnsW(
                statement, catalog.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(catalog.data()),
                SQLSMALLINT(catalog.size()), nullptr, 0, reinterpret_cast<SQLWCHAR*>(name.data()),
                SQLSMALLINT(name.size()), nullptr, 0);
        },
        4, names, m_error);
    return SettleNames(watch, listed, names);
}
