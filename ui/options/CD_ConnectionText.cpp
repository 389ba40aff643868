/*
 * Lets the user put together a database connection string from a source and a few fields, and try
 * it out. The chosen source item carries its kind and name; the kind decides which fields are
 * enabled and which of them ConnectionText reads. The text is not stored anywhere: OnTest and
 * callers get it built afresh from the widgets, so it follows the fields as they stand.
 */
#include "ui/options/CD_ConnectionText.h"

#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/OdbcCatalog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The kind is stored as a number in the first place of an item's data. SQLite is 0, which is also
// what reading missing item data gives.
enum Kind
{
    kSqlite,
    kDriver,
    kDataSource
};

QLineEdit* AddField(QFormLayout* form, const QString& label, const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    form->addRow(label, edit);
    return edit;
}

// Adds one key and value pair to a text that already holds its first pair, since the semicolon
// goes in front. An empty value adds nothing, so a field left blank does not appear as a key
// without a value. For example, "DSN=Main" with key Uid and value bob becomes "DSN=Main;Uid=bob",
// apart from what QuoteValue adds.
void Append(QString& text, const char* key, const QString& value)
{
    if (value.isEmpty())
        return;
    text += ';' + QString::fromLatin1(key) + '=' + ConnectionText::QuoteValue(value);
}

} // namespace

CD_ConnectionText::CD_ConnectionText(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Connection String"));
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("source"));
    // Item data is a list of kind and name. The name is kept apart from the label, so the
    // translated prefix never gets into the connection string. SQLite has no name and comes first,
    // so the list is never empty and starts on it.
    m_source->addItem(tr("SQLite file"), QVariantList{kSqlite, QString()});
    for (const QString& driver : OdbcCatalog::Drivers())
        m_source->addItem(tr("ODBC driver: ") + driver, QVariantList{kDriver, driver});
    for (const QString& dsn : OdbcCatalog::DataSources())
        m_source->addItem(tr("ODBC data source: ") + dsn, QVariantList{kDataSource, dsn});

    auto* form = new QFormLayout;
    form->addRow(tr("Source:"), m_source);
    m_server = AddField(form, tr("Server:"), "server", this);
    m_port = AddField(form, tr("Port:"), "port", this);
    m_database = new QLineEdit(this);
    m_database->setObjectName(QStringLiteral("database"));
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("browse"));
    connect(m_browse, &QPushButton::clicked, this, &CD_ConnectionText::OnBrowse);
    auto* database = new QHBoxLayout;
    database->addWidget(m_database, 1);
    database->addWidget(m_browse);
    form->addRow(tr("Database:"), database);
    m_user = AddField(form, tr("User:"), "user", this);
    m_password = AddField(form, tr("Password:"), "password", this);
    m_password->setEchoMode(QLineEdit::Password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    QPushButton* test = buttons->addButton(tr("Test"), QDialogButtonBox::ActionRole);
    test->setObjectName(QStringLiteral("test"));
    connect(test, &QPushButton::clicked, this, &CD_ConnectionText::OnTest);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the list is filled, so adding the first item does not call the slot while
    // the fields it enables do not exist yet. The call at the end of the constructor sets the
    // first state instead.
    connect(m_source, &QComboBox::currentIndexChanged, this, &CD_ConnectionText::OnSourceChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    OnSourceChanged();
}

QString CD_ConnectionText::ConnectionText() const
{
    const QVariantList source = m_source->currentData().toList();
    const QString name = source.value(1).toString();
    QString text;
    switch (source.value(0).toInt()) {
    case kSqlite:
        // Returns before the user and password are added. Text left in fields that are now
        // disabled stays there when the source changes, but is not used for a file.
        return QStringLiteral("Provider=SQLite;Data Source=") +
               ConnectionText::QuoteValue(m_database->text());
    case kDriver:
        // Inside the braces a closing brace is written twice, so that it does not end the name: a
        // driver called A}B gives Driver={A}}B}.
        text = QStringLiteral("Driver={") + QString(name).replace('}', QLatin1String("}}")) + '}';
        Append(text, "Server", m_server->text());
        Append(text, "Port", m_port->text());
        Append(text, "Database", m_database->text());
        break;
    // A data source: server and port are not read here, even if those fields still hold text from
    // an earlier driver choice.
    default:
        text = QStringLiteral("DSN=") + ConnectionText::QuoteValue(name);
        Append(text, "Database", m_database->text());
        break;
    }
    Append(text, "Uid", m_user->text());
    Append(text, "Pwd", m_password->text());
    return text;
}

bool CD_ConnectionText::OnTest()
{
    bool connected = false;
    DbError error;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        DbConnection connection;
        connected = connection.Open(ConnectionText());
        error = connection.LastError();
        QApplication::restoreOverrideCursor();
    }
    if (connected) {
        MessageBox::Show(tr("Test connection succeeded."), MessageBox::Icon::Information);
    } else {
        QString text = tr("Test connection failed.");
        // An empty part is skipped, so the message gets no blank lines.
        for (const QString& part : {error.description, error.codeMeaning})
            if (!part.isEmpty())
                text += '\n' + part;
        MessageBox::Show(text, MessageBox::Icon::Error);
    }
    return connected;
}

void CD_ConnectionText::OnBrowse()
{
    QFileDialog chooser(this, QStringLiteral("SQLite file"), m_database->text(),
                        QStringLiteral("SQLite files (*.db *.sqlite *.sqlite3);;All files (*)"));
    // A new file is a new database: it need not exist yet.
    chooser.setFileMode(QFileDialog::AnyFile);
    // Cancelling leaves the typed path as it was.
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        m_database->setText(chooser.selectedFiles().first());
}

void CD_ConnectionText::OnSourceChanged()
{
    // Disabling a field keeps its text, so going back to an earlier source brings the old entries
    // back into use.
    const int kind = m_source->currentData().toList().value(0).toInt();
    m_browse->setEnabled(kind == kSqlite);
    m_server->setEnabled(kind == kDriver);
    m_port->setEnabled(kind == kDriver);
    m_user->setEnabled(kind != kSqlite);
    m_password->setEnabled(kind != kSqlite);
}
