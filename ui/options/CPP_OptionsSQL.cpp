/*
 * Edits whether the 5.x database is used and how it is reached, by ODBC data source or by custom
 * connection text. The constructor loads the profile values and applies the enable rules once;
 * later clicks run ApplyUseRule, which hands over to ApplyOdbcRule while the target is on. OnOK
 * stores all three values.
 */
#include "ui/options/CPP_OptionsSQL.h"

#include "ui/options/ConnectionTextEdit.h"
#include "ui/options/PromptConnectionString.h"

#include "platform/Profile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kDatabases = QStringLiteral("Databases");

} // namespace

CPP_OptionsSQL::CPP_OptionsSQL(C_ZelComm2Doc* doc, QWidget* parent)
    : COptionsPage(tr("ZeltraReports 5.x"), parent), m_pDoc(doc)
{
    m_use = new QCheckBox(tr("Use ZeltraReports 5.x Database"), this);
    m_use->setObjectName(QStringLiteral("1027"));
    m_odbc = new QRadioButton(tr("Use ODBC DSN (ZelODBC) for connection"), this);
    m_odbc->setObjectName(QStringLiteral("1026"));
    m_custom = new QRadioButton(tr("Use custom string for connection"), this);
    m_custom->setObjectName(QStringLiteral("1028"));
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_odbc);
    radios->addButton(m_custom);
    m_connection = new ConnectionTextEdit(this);
    m_connection->setObjectName(QStringLiteral("1024"));
    m_build = new QPushButton(tr("Buld String"), this);
    m_build->setObjectName(QStringLiteral("1003"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_use);
    layout->addWidget(m_odbc);
    layout->addWidget(m_custom);
    layout->addWidget(m_connection);
    layout->addWidget(m_build);

    m_connection->SetConnectionText(Profile::GetString(kDatabases, "SQL Server"));
    m_use->setChecked(Profile::GetInt(kDatabases, "SQL Server Use", 0) != 0);
    // An absent key counts as ODBC, so a new installation starts without needing a connection
    // text.
    const bool odbc = Profile::GetInt(kDatabases, "SQL Server ODBC", 1) != 0;
    m_odbc->setChecked(odbc);
    m_custom->setChecked(!odbc);
    // The signals are connected only below, so the loaded state has to be applied by hand.
    ApplyUseRule();

    connect(m_use, &QCheckBox::clicked, this, &CPP_OptionsSQL::ApplyUseRule);
    // One button is enough to watch: the two exclude each other, so choosing the custom string
    // also toggles this one.
    connect(m_odbc, &QRadioButton::toggled, this, &CPP_OptionsSQL::ApplyOdbcRule);
    connect(m_build, &QPushButton::clicked, this, &CPP_OptionsSQL::OnBuildString);
}

// Enables or disables all four controls together, then lets ApplyOdbcRule switch the connection
// text and its button off again under ODBC. The order matters, since the loop would otherwise undo
// that.
void CPP_OptionsSQL::ApplyUseRule()
{
    const bool use = m_use->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_connection), static_cast<QWidget*>(m_odbc),
                       static_cast<QWidget*>(m_custom), static_cast<QWidget*>(m_build)})
        w->setEnabled(use);
    if (use)
        ApplyOdbcRule();
}

void CPP_OptionsSQL::ApplyOdbcRule()
{
    const bool custom = m_use->isChecked() && !m_odbc->isChecked();
    m_connection->setEnabled(custom);
    m_build->setEnabled(custom);
}

// A cancelled prompt returns no value and leaves the present text.
void CPP_OptionsSQL::OnBuildString()
{
    if (const std::optional<QString> text = PromptConnectionString(this))
        m_connection->SetConnectionText(*text);
}

// The connection text is stored even while ODBC is chosen, so switching back finds it again. Each
// write comes before `&& written`, so one failure does not skip the rest.
bool CPP_OptionsSQL::OnOK()
{
    bool written = Profile::WriteString(kDatabases, "SQL Server", m_connection->ConnectionText());
    written =
        Profile::WriteInt(kDatabases, "SQL Server Use", m_use->isChecked() ? 1 : 0) && written;
    written =
        Profile::WriteInt(kDatabases, "SQL Server ODBC", m_odbc->isChecked() ? 1 : 0) && written;
    return written;
}
