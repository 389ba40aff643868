/*
 * Checks how CD_ConnectionText turns its fields into a connection string and how its test button
 * judges the result. The dialog is mostly used without being shown: a test picks a source, fills
 * the fields by object name, then reads ConnectionText or calls OnTest under a box recorder. The
 * SQLite cases need only a temporary file, while those for PostgreSQL and MariaDB skip themselves
 * when the driver, data source or server they need is absent.
 */
#include "ui/options/CD_ConnectionText.h"

#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Google Test builds a new fixture for each test, so every test starts with a fresh dialog and no
// field values carry over.
class ConnectionTextDialogTest : public ::testing::Test
{
protected:
    // Selects the source whose entry reads `text`; false when there is none.
    bool Choose(const QString& text)
    {
        auto* source = m_dialog.findChild<QComboBox*>("source");
        // findText gives -1 for an unknown entry. Callers use the false result to skip the test or
        // to fail it.
        const int index = source->findText(text);
        if (index < 0)
            return false;
        source->setCurrentIndex(index);
        return true;
    }
    void Fill(const char* id, const QString& value)
    {
        m_dialog.findChild<QLineEdit*>(QString::fromLatin1(id))->setText(value);
    }
    // The outcome of "Test" and the text of the box it showed.
    std::pair<bool, QString> Test()
    {
        // The recorder lives just for this call, so the first text belongs to this attempt.
        // value(0) gives an empty string when no box came.
        MessageBoxRecorder boxes;
        const bool connected = m_dialog.OnTest();
        return {connected, boxes.Texts().value(0)};
    }

    CD_ConnectionText m_dialog;
};

// The entry's text in the source list. The part after the colon is the name that ends up in
// Driver={...}.
const QString kPgDriver = QStringLiteral("ODBC driver: PostgreSQL Unicode");

TEST_F(ConnectionTextDialogTest, BuildsTheTextOfEachSource)
{
    ASSERT_TRUE(Choose("SQLite file"));
    Fill("database", "/tmp/a;b.db");
    // An SQLite text has no user, so this value must not show up in it.
    Fill("user", "ignored");
    // The path contains a semicolon, which would otherwise end the value, so it is put in braces.
    // SqliteFile takes them off again.
    EXPECT_EQ(m_dialog.ConnectionText(), "Provider=SQLite;Data Source={/tmp/a;b.db}");
    EXPECT_EQ(ConnectionText::SqliteFile(m_dialog.ConnectionText()), "/tmp/a;b.db");
    EXPECT_EQ(m_dialog.findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);

    // The SQLite checks above have already run by now; the skip leaves out just the ODBC part.
    if (!Choose(kPgDriver))
        GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed";
    Fill("server", "db.local");
    Fill("port", "5433");
    Fill("database", "tallyx");
    Fill("user", "clerk");
    Fill("password", "pa;ss}");
    // A closing brace inside a braced value is doubled: pa;ss} becomes {pa;ss}}}, where the first
    // two braces stand for one and the last ends the value. Value reverses this.
    EXPECT_EQ(m_dialog.ConnectionText(), "Driver={PostgreSQL Unicode};Server=db.local;Port=5433;"
                                         "Database=tallyx;Uid=clerk;Pwd={pa;ss}}}");
    EXPECT_EQ(ConnectionText::Value(m_dialog.ConnectionText(), "Pwd"), "pa;ss}");
}

// The data source the dialog names ("DSN=name") and the MariaDB driver's text both connect.
TEST_F(ConnectionTextDialogTest, TestConnectsThroughADataSourceAndTheMariadbDriver)
{
    const QString port = qEnvironmentVariable("TALLYX_MARIADB_PORT");
    if (port.isEmpty() || !Choose("ODBC data source: tallyx-mariadb"))
        GTEST_SKIP() << "no MariaDB server and data source (scripts/mariadb-server)";
    Fill("user", "tallyx");
    // Server, port and database are not named, since the data source supplies them. The empty
    // password adds no part either.
    EXPECT_EQ(m_dialog.ConnectionText(), "DSN=tallyx-mariadb;Uid=tallyx");
    auto [connected, text] = Test();
    EXPECT_TRUE(connected) << text.toStdString();
    EXPECT_EQ(text, "Test connection succeeded.");

    ASSERT_TRUE(Choose("ODBC driver: MariaDB Unicode"));
    Fill("server", "127.0.0.1");
    Fill("port", port);
    Fill("database", "tallyx");
    std::tie(connected, text) = Test();
    EXPECT_TRUE(connected) << text.toStdString();
}

TEST_F(ConnectionTextDialogTest, TestConnectsToAnSqliteFile)
{
    const QString file = TestEnvironment::NewFolder("conn") + "/target.db";
    {
        DbConnection create;
        // Creates the file. The block then ends this connection before the dialog opens its own.
        ASSERT_TRUE(create.Open("Provider=SQLite;Data Source=" + file, DbConnection::Create::Yes));
    }
    ASSERT_TRUE(Choose("SQLite file"));
    Fill("database", file);
    const auto [connected, text] = Test();
    EXPECT_TRUE(connected);
    EXPECT_EQ(text, "Test connection succeeded.");

    // A path with no file behind it has to fail, so testing a connection does not count a missing
    // database as a success.
    Fill("database", file + ".missing");
    EXPECT_FALSE(Test().first);
}

TEST_F(ConnectionTextDialogTest, TestReportsAServerThatRefuses)
{
    if (!Choose(kPgDriver))
        GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed";
    Fill("server", "127.0.0.1");
    // The test relies on nothing listening on port 1, so it needs the driver but no server.
    Fill("port", "1");
    Fill("database", "tallyx");
    const auto [connected, text] = Test();
    EXPECT_FALSE(connected);
    // Only the beginning is compared, because the text after it can differ.
    EXPECT_TRUE(text.startsWith("Test connection failed.")) << text.toStdString();
}

TEST_F(ConnectionTextDialogTest, TestConnectsToThePostgresServer)
{
    const QString server = TestEnvironment::PostgresConnectionText();
    if (server.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    // ASSERT instead of a skip: a run that offers a server is expected to have the driver as well.
    ASSERT_TRUE(Choose(kPgDriver));
    for (const char* key : {"Server", "Port", "Database"})
        Fill(QByteArray(key).toLower().constData(), ConnectionText::Value(server, key));
    Fill("user", ConnectionText::Value(server, "Uid"));
    const auto [connected, text] = Test();
    EXPECT_TRUE(connected) << text.toStdString();
}

TEST_F(ConnectionTextDialogTest, AnSqliteFileIsChosenWithAFileChooser)
{
    const QString file = TestEnvironment::NewFolder("chooser") + "/targets.db";
    ASSERT_TRUE(Choose("SQLite file"));
    auto* browse = m_dialog.findChild<QPushButton*>("browse");
    ASSERT_NE(browse, nullptr);
    EXPECT_TRUE(browse->isEnabled());
    {
        // Set up before the click, which runs the chooser modally and returns only once it has
        // closed.
        DialogDriver::OnModal<QFileDialog> choose([&](QFileDialog* dialog) {
            dialog->selectFile(file);
            // QFileDialog declares accept as protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        browse->click();
        EXPECT_EQ(choose.Count(), 1);
    }
    EXPECT_EQ(ConnectionText::SqliteFile(m_dialog.ConnectionText()), file);
    if (Choose(kPgDriver)) {
        EXPECT_FALSE(browse->isEnabled()) << "an ODBC source names no file";
    }
}

} // namespace
