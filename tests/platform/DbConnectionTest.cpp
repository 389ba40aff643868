/*
 * Tests the parsing of connection texts and the database connection built on them, against SQLite
 * files and, through ODBC, PostgreSQL and MariaDB. The text decides the route: an SQLite provider
 * opens a file, and the other texts go to the ODBC driver manager. Many tests are about time: they
 * measure how long a refused, silent or locked server can hold a caller, and whether one thread's
 * connect delays another's. The time-outs are process-wide settings, so a test that changes one
 * restores it through a scope guard. Tests that need a real server skip themselves when none is
 * configured.
 */
#include "platform/DbConnection.h"
#include "platform/ConnectionText.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <functional>
#include <thread>

namespace {

QString Sqlite(const QString& file)
{
    return "Provider=SQLite;Data Source=" + file;
}

// A loopback port that nothing listens on.
quint16 ClosedPort()
{
    // Port 0 lets the kernel choose a free port. The server is destroyed on return, which closes
    // the port again, so a connect to it is refused at once instead of timing out.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

TEST(ConnectionTextTest, PasswordValuesAreLeftOutAndTheRestStaysAsWritten)
{
    struct Case
    {
        const char* text;
        const char* shown;
    };
    // The key is matched whole and without regard to case, so PasswordHint and OldPwd keep their
    // values. A value in braces or quotes may contain ';' and is removed to its real end. Only the
    // value goes: "password = top" becomes "password =", with the space before the sign kept.
    const Case cases[] = {
        {"DSN=ZelODBC;UID=sa;PWD=secret;", "DSN=ZelODBC;UID=sa;PWD=;"},
        {"Driver={SQL Server};Server=s1; password = top;Database=db",
         "Driver={SQL Server};Server=s1; password =;Database=db"},
        {"Pwd={a;b}}c};Uid=x", "Pwd=;Uid=x"},
        {"Password=\"x;y\";Pwd='z'", "Password=;Pwd="},
        {"ZelRep", "ZelRep"},
        {"Provider=SQLite;Data Source=/tmp/a.db", "Provider=SQLite;Data Source=/tmp/a.db"},
        {"DSN=x;PasswordHint=keep;OldPwd=keep", "DSN=x;PasswordHint=keep;OldPwd=keep"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectionText::WithoutPasswords(c.text), QString(c.shown)) << c.text;
}

TEST(ConnectionTextTest, ValuesAndTheSqliteFile)
{
    // Inside braces ';' is plain text and "}}" stands for one '}', so {a;b}}c} reads as a;b}c. The
    // search for "pwd" also finds "Pwd".
    EXPECT_EQ(ConnectionText::Value("Pwd={a;b}}c};Uid=x", "pwd"), "a;b}c");
    EXPECT_EQ(ConnectionText::Value("Pwd={a;b}}c};Uid=x", "UID"), "x");
    EXPECT_EQ(ConnectionText::SqliteFile("provider=sqlite; data source = /data/b.db "),
              "/data/b.db");
    // Another provider gives no file, even though it has a Data Source too.
    EXPECT_EQ(ConnectionText::SqliteFile("Provider=Microsoft.JET.OLEDB.4.0;Data source =x.mdb"),
              "");
    EXPECT_EQ(ConnectionText::SqliteFile("DSN=ZelRep"), "");
}

TEST(DbConnectionTest, SqliteFileIsOpenedNotCreatedAndValuesAreBound)
{
    const QString file = TestEnvironment::NewFolder("db") + "/t.db";
    DbConnection db;
    // SQLite by default creates a file that is missing. Here that needs Create::Yes, so a mistyped
    // path gives an error and not an empty database.
    EXPECT_FALSE(db.Open(Sqlite(file)));
    EXPECT_EQ(db.LastError().source, "QSQLITE");
    EXPECT_FALSE(QFile::exists(file));

    ASSERT_TRUE(db.Open(Sqlite(file), DbConnection::Create::Yes));
    ASSERT_TRUE(db.Exec("CREATE TABLE t (a TEXT, b INTEGER)"));
    // Pasted into the statement, this text would end the string and drop the table. Bound as a
    // value it is stored and read back character for character.
    const QString hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (?, ?)", {hostile, 7}));
    QSqlQuery rows;
    ASSERT_TRUE(db.Select("SELECT a, b FROM t WHERE b = ?", {7}, rows));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), hostile);
    // Assigning an empty query lets go of the result before the connection is used further.
    rows = QSqlQuery();
    EXPECT_EQ(db.DataSourceName(), file);

    EXPECT_FALSE(db.Exec("INSERT INTO missing VALUES (?)", {1}));
    EXPECT_EQ(db.LastError().source, "QSQLITE");
    EXPECT_EQ(db.LastError().description, "no such table: missing");
    // The text begins with the database's own error number; 1 is SQLite's general error.
    EXPECT_TRUE(db.LastError().codeMeaning.startsWith("1 "))
        << db.LastError().codeMeaning.toStdString();
}

TEST(DbConnectionTest, ConnectionServesOnlyTheThreadThatOpenedIt)
{
    const QString file = TestEnvironment::NewFolder("db") + "/t.db";
    DbConnection db;
    ASSERT_TRUE(db.Open(Sqlite(file), DbConnection::Create::Yes));
    // Both start as true, so a false afterwards can only have been set by the other thread.
    bool executed = true;
    bool open = true;
    QString description;
    std::thread other([&] {
        open = db.IsOpen();
        executed = db.Exec("CREATE TABLE t (a INTEGER)");
        // Read on the thread whose call failed, before it ends; after the join the main thread can
        // use the copy without a lock.
        description = db.LastError().description;
    });
    other.join();
    EXPECT_FALSE(open);
    EXPECT_FALSE(executed);
    EXPECT_EQ(description, "The connection was opened on another thread.");
    // Also shows that the refused call did nothing: had it created the table, this statement would
    // fail.
    EXPECT_TRUE(db.Exec("CREATE TABLE t (a INTEGER)"));
}

TEST(DbConnectionTest, OdbcTextsGoThroughTheDriverManager)
{
    DbConnection db;
    // No driver is involved yet; the driver manager itself reports the unknown name.
    EXPECT_FALSE(db.Open("DSN=NoSuchDataSource"));
    EXPECT_EQ(db.LastError().source, "QODBC");
    EXPECT_TRUE(db.LastError().description.contains("Data source name not found"))
        << db.LastError().description.toStdString();

    // The PostgreSQL driver is loaded and reports the refused connection itself.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(db.Open(QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                                        "Database=none;Uid=none;Pwd=none;")
                             .arg(ClosedPort())));
    EXPECT_EQ(db.LastError().source, "QODBC");
    // Either wording of the refusal is accepted.
    EXPECT_TRUE(db.LastError().description.contains("refused") ||
                db.LastError().description.contains("could not connect"))
        << db.LastError().description.toStdString();
    // A refusal must come back within the login time-out plus two seconds; timer values are in
    // milliseconds.
    EXPECT_LT(timer.elapsed(), (DbConnection::kLoginTimeoutSeconds + 2) * 1000);
}

// A data source named with or without its key, in any place, and a text ending in ';'.
TEST(DbConnectionTest, DataSourceTextsConnectInEachForm)
{
    // An unset or non-numeric variable gives 0, and the test is skipped.
    const int port = qEnvironmentVariableIntValue("TALLYX_MARIADB_PORT");
    if (port <= 0)
        GTEST_SKIP() << "no MariaDB server (scripts/mariadb-server) and its data source";
    // The first text is a bare data source name with no key. The fourth has spaces, a lower-case
    // key and braces, and the last names the driver and server directly, with no data source at
    // all.
    const QString texts[] = {
        "tallyx-mariadb",
        "DSN=tallyx-mariadb",
        "DSN=tallyx-mariadb;",
        " dsn = {tallyx-mariadb} ; Uid=tallyx; ",
        "Uid=tallyx;DSN=tallyx-mariadb",
        QStringLiteral("Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=tallyx;"
                       "Uid=tallyx;")
            .arg(port),
    };
    for (const QString& text : texts) {
        DbConnection db;
        QSqlQuery rows;
        ASSERT_TRUE(db.Open(text))
            << text.toStdString() << ": " << db.LastError().description.toStdString();
        ASSERT_TRUE(db.Select("SELECT DATABASE()", {}, rows) && rows.next()) << text.toStdString();
        EXPECT_EQ(rows.value(0).toString(), "tallyx") << text.toStdString();
        // MariaDB quotes names with backticks. The data source name does not have to tell the
        // connection this, since every form of the text must give the same answer.
        EXPECT_EQ(db.IdentifierQuote(), '`');
    }
}

TEST(DbConnectionTest, ServerThatNeverAnswersEndsAtTheLoginTimeOut)
{
    // The kernel completes the handshake; nobody ever speaks.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // A short limit keeps the test quick. It holds for the whole process, so the guard puts the
    // default back for later tests.
    DbConnection::SetLoginTimeoutSeconds(3);
    const auto restore = qScopeGuard(
        [] { DbConnection::SetLoginTimeoutSeconds(DbConnection::kLoginTimeoutSeconds); });
    DbConnection db;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(db.Open(QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                                        "Database=none;Uid=none;Pwd=none;")
                             .arg(silent.serverPort())));
    // With a limit of 3 the attempt must take between 2 and 8 seconds. The lower bound shows that
    // it really waited and did not fail early for another reason.
    EXPECT_GE(timer.elapsed(), (DbConnection::LoginTimeoutSeconds() - 1) * 1000);
    EXPECT_LT(timer.elapsed(), (DbConnection::LoginTimeoutSeconds() + 5) * 1000);
    EXPECT_TRUE(db.LastError().description.contains("timeout"))
        << db.LastError().description.toStdString();
}

TEST(DbConnectionTest, ThreadsOpenOdbcConnectionsAtTheSameTime)
{
    const QString text = TestEnvironment::PostgresConnectionText();
    if (text.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server";
    // Drivers may change process-wide state (the C locale) while they connect.
    const QString refused = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                                           "Database=none;Uid=none;Pwd=none;")
                                .arg(ClosedPort());
    // Eight threads count into these at once, so they are atomic.
    std::atomic<int> opened{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Made inside the thread, because a connection serves only the thread that opened
                // it.
                DbConnection db;
                // Even threads connect and run a statement, odd ones are refused. Four threads of
                // each kind with ten rounds give 40 and 40, so one lost or wrongly ended attempt
                // shows up in the totals.
                if (t % 2 == 0 && db.Open(text) && db.Exec("SELECT 1"))
                    ++opened;
                else if (t % 2 == 1 && !db.Open(refused))
                    ++failed;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(opened, 40);
    EXPECT_EQ(failed, 40);
}

TEST(DbConnectionTest, StatementWaitingForALockEndsAtTheQueryTimeOut)
{
    const QString text = TestEnvironment::PostgresConnectionText();
    if (text.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server";
    const int saved = DbConnection::QueryTimeoutSeconds();
    DbConnection::SetQueryTimeoutSeconds(2);
    const auto restore = qScopeGuard([saved] { DbConnection::SetQueryTimeoutSeconds(saved); });

    // Another session holds the table while this one tries to use it.
    const QString table = QStringLiteral("lockwait_%1").arg(QCoreApplication::applicationPid());
    DbConnection holder;
    ASSERT_TRUE(holder.Open(text)) << holder.LastError().description.toStdString();
    ASSERT_TRUE(holder.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)));
    ASSERT_TRUE(holder.Exec(QStringLiteral("CREATE TABLE %1 (a INTEGER)").arg(table)));
    DbConnection db;
    ASSERT_TRUE(db.Open(text));
    const QString insert = QStringLiteral("INSERT INTO %1 (a) VALUES (?)").arg(table);
    // This row stays, and the statement is ready before the lock exists, so the later insert is
    // held up while it runs and not while it is prepared.
    ASSERT_TRUE(db.Exec(insert, {1})) << "prepared before the lock, kept for the next call";

    // PostgreSQL keeps a table lock until the transaction ends, so it needs an open one. ACCESS
    // EXCLUSIVE blocks even a plain SELECT, which makes both statements below wait.
    ASSERT_TRUE(holder.Begin());
    ASSERT_TRUE(holder.Exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table)));
    // One goes through Exec with the statement already prepared, the other through Select with a
    // new text, so the limit is checked on both paths.
    const std::function<bool()> statements[] = {
        [&] { return db.Exec(insert, {2}); },
        [&] {
            QSqlQuery rows;
            return db.Select(QStringLiteral("SELECT count(*) FROM %1").arg(table), {}, rows);
        },
    };
    for (const auto& statement : statements) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(statement());
        // With a limit of 2 seconds, less than 1.5 would mean an error other than the time-out.
        // The upper bound of 10 seconds leaves room for a slow cancel.
        EXPECT_GE(timer.elapsed(), 1500) << "it waited for the lock";
        EXPECT_LT(timer.elapsed(), 2000 + 8000) << db.LastError().description.toStdString();
    }
    holder.Rollback();

    // The same connection and statement go on once the lock is gone.
    EXPECT_TRUE(db.Exec(insert, {3})) << db.LastError().description.toStdString();
    QSqlQuery rows;
    ASSERT_TRUE(db.Select(QStringLiteral("SELECT count(*) FROM %1").arg(table), {}, rows));
    ASSERT_TRUE(rows.next());
    // Rows 1 and 3. The insert of 2 timed out and must not have gone through later, when the lock
    // was released.
    EXPECT_EQ(rows.value(0).toInt(), 2);
    // An open result could still hold a lock on the table, and the DROP from the other session
    // would then wait for it.
    rows = QSqlQuery();
    EXPECT_TRUE(holder.Exec(QStringLiteral("DROP TABLE %1").arg(table)));
}

TEST(DbConnectionTest, AConnectDoesNotWaitForOneToASilentServer)
{
    const QString text = TestEnvironment::PostgresConnectionText();
    if (text.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server";
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Long enough to tell a connect that waited for the other from one that did not.
    DbConnection::SetLoginTimeoutSeconds(8);
    const auto restore = qScopeGuard(
        [] { DbConnection::SetLoginTimeoutSeconds(DbConnection::kLoginTimeoutSeconds); });
    std::atomic<bool> waiting = false;
    // Started first, so that its connect is already stuck when the main thread opens its own
    // connection.
    std::thread other([&] {
        DbConnection db;
        waiting = true;
        db.Open(QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                               "Database=none;Uid=none;Pwd=none;")
                    .arg(silent.serverPort()));
    });
    // A thread destroyed without a join ends the program, so the guard joins it even when an
    // assertion returns early. It is declared after the time-out guard and therefore runs first:
    // the limit is restored only when the other connect is over.
    const auto join = qScopeGuard([&] { other.join(); });
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return waiting.load(); }));
    // The flag is set just before Open, so a short pause is needed for the connect to begin.
    QThread::msleep(300); // the other thread is inside its connect

    DbConnection db;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(db.Open(text)) << db.LastError().description.toStdString();
    EXPECT_TRUE(db.Exec("SELECT 1"));
    // With a limit of 8 this allows 5 seconds. A connect queued behind the silent one would need
    // almost the full 8.
    EXPECT_LT(timer.elapsed(), (DbConnection::LoginTimeoutSeconds() - 3) * 1000);
    // The waiting connect is refused now, rather than joined after its whole time-out.
    silent.close();
}

TEST(DbConnectionTest, ALocaleNameOutlivesTheNextSetlocale)
{
    // What the ODBC driver does at every connect, from threads of its own: set the locale and
    // read the name it got, while another connect sets it again.
    const std::string saved = setlocale(LC_CTYPE, nullptr);
    const auto restore = qScopeGuard([&] { setlocale(LC_CTYPE, saved.c_str()); });
    const char* utf8 = setlocale(LC_CTYPE, "C.UTF-8");
    if (!utf8)
        GTEST_SKIP() << "no C.UTF-8 locale";
    setlocale(LC_CTYPE, "C");
    // The C standard allows the second call to overwrite the first name. The program relies on
    // more than that: a name once returned must stay readable.
    EXPECT_STREQ(utf8, "C.UTF-8");

    // Adding up the lengths, 7 for "C.UTF-8" and 1 for "C", makes each returned name be read to
    // its end. The sum only proves that the loops ran; a name released too early would show as a
    // crash or a memory checker's report.
    std::atomic<size_t> read{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Adding t puts neighbouring threads out of step, so they tend to ask for different
            // names at the same moment.
            for (int i = 0; i < 20000; ++i)
                read += strlen(setlocale(LC_CTYPE, (i + t) % 2 ? "C.UTF-8" : "C"));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(read, 0u);
}

TEST(DbConnectionTest, PostgresTransactionsSetNoSavepointsUnlessTheTextChoosesTheLevel)
{
    const QString server = TestEnvironment::PostgresConnectionText();
    if (server.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server";
    // A data source that chooses the statement level in the user's "odbc.ini".
    const QString folder = TestEnvironment::NewFolder(QStringLiteral("odbcini"));
    QFile ini(folder + "/odbc.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[TallyxStatementLevel]\nDriver=PostgreSQL Unicode\n"
                             "Servername=127.0.0.1\nPort=%1\nDatabase=tallyx\nUsername=tallyx\n"
                             "Protocol=7.4-2\n")
                  .arg(qEnvironmentVariableIntValue("TALLYX_PG_PORT"))
                  .toUtf8());
    ini.close();
    // A null result means the variable was not set, which differs from set but empty; the guard
    // unsets it in the first case and writes the old value back in the second.
    const QByteArray savedIni = qgetenv("ODBCINI");
    qputenv("ODBCINI", ini.fileName().toLocal8Bit());
    const auto restoreIni = qScopeGuard([&] {
        if (savedIni.isNull())
            qunsetenv("ODBCINI");
        else
            qputenv("ODBCINI", savedIni);
    });

    // Rows written under savepoints carry the ids of their subtransactions: one id for the
    // whole transaction means the driver set none.
    const QString table = QStringLiteral("levels_%1").arg(QCoreApplication::applicationPid());
    // A session of its own that creates, clears and reads the table, so it sees only what the
    // tested connection has committed. It is declared before the guard that drops the table
    // through it.
    DbConnection setup;
    ASSERT_TRUE(setup.Open(server)) << setup.LastError().description.toStdString();
    ASSERT_TRUE(setup.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)));
    ASSERT_TRUE(setup.Exec(QStringLiteral("CREATE TABLE %1 (a INTEGER)").arg(table)));
    const auto drop =
        qScopeGuard([&] { setup.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)); });
    const QString insert = QStringLiteral("INSERT INTO %1 (a) VALUES (?)").arg(table);

    // Each case inserts three rows in one transaction. With a savepoint around each statement the
    // rows carry three ids, without savepoints one. The ending -2 chooses the statement level and
    // -1 the transaction level. The added keys follow the server text directly, so that text has
    // to end in ';'.
    const struct
    {
        const char* what;
        QString text;
        int transactionIds;
    } cases[] = {
        {"no level", server, 1},
        {"no level, twice", server, 1}, // the second connect goes straight to its level
        {"Protocol of the text", server + "Protocol=7.4-2;", 3},
        {"its short form", server + "A1=7.4-2;", 3},
        {"the text's transaction level", server + "Protocol=7.4-1", 1},
        {"the data source's level", QStringLiteral("TallyxStatementLevel"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, since the counts below cover the whole table.
        ASSERT_TRUE(setup.Exec(QStringLiteral("DELETE FROM %1").arg(table)));
        DbConnection db;
        ASSERT_TRUE(db.Open(c.text)) << db.LastError().description.toStdString();
        ASSERT_TRUE(db.Begin());
        for (int a = 1; a <= 3; ++a)
            ASSERT_TRUE(db.Exec(insert, {a})) << db.LastError().description.toStdString();
        ASSERT_TRUE(db.Commit());
        QSqlQuery rows;
        ASSERT_TRUE(setup.Select(
            QStringLiteral("SELECT count(*), count(DISTINCT xmin::text) FROM %1").arg(table), {},
            rows));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toInt(), 3);
        EXPECT_EQ(rows.value(1).toInt(), c.transactionIds);
        rows = QSqlQuery();

        // A failed statement takes the whole transaction with it, at either level, and the
        // connection goes on.
        ASSERT_TRUE(db.Begin());
        EXPECT_TRUE(db.Exec(insert, {4}));
        // Text that is no number cannot go into an INTEGER column, so the server refuses it.
        EXPECT_FALSE(db.Exec(QStringLiteral("INSERT INTO %1 (a) VALUES ('no number')").arg(table)));
        // Takes row 4 away although its own insert succeeded. Row 5 is then written outside any
        // transaction, which leaves 1,2,3,5.
        db.Rollback();
        EXPECT_TRUE(db.Exec(insert, {5})) << db.LastError().description.toStdString();
        ASSERT_TRUE(setup.Select(
            QStringLiteral("SELECT string_agg(a::text, ',' ORDER BY a) FROM %1").arg(table), {},
            rows));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toString(), "1,2,3,5");
    }
}
