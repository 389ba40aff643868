/*
 * Serves two 7.x targets with the same controls and logic; they differ in caption and in the
 * profile keys each constructor sets. Build creates the controls and loads the values under those
 * keys, OnInitDialog applies the enable rule on first showing, and OnOK writes back under the same
 * keys.
 */
#include "ui/options/CPP_OptionsSQL2.h"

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
const QString kSettings = QStringLiteral("Settings");

} // namespace

// The keys are set in the initializer list because Build already reads the profile through them.
CPP_OptionsSQL2::CPP_OptionsSQL2(QWidget* parent)
    : COptionsPage(tr("ZeltraReports 7.x"), parent), m_strModeKey(QStringLiteral("SpTallyxRegZT7")),
      m_strDsnKey(QStringLiteral("SQL Server2")), m_strUseKey(QStringLiteral("SQL Server2 Use"))
{
    Build();
}

// Uses the SQL Server3 keys and the caller's mode key. That key has to differ from the first
// page's, or both targets would share one mode setting. The dialog number is only kept as a Qt
// property.
CPP_OptionsSQL2::CPP_OptionsSQL2(int dialog, const QString& modeKey, QWidget* parent)
    : COptionsPage(tr("ZeltraReports 7.x (2)"), parent), m_strModeKey(modeKey),
      m_strDsnKey(QStringLiteral("SQL Server3")), m_strUseKey(QStringLiteral("SQL Server3 Use"))
{
    setProperty("dialog", dialog);
    Build();
}

void CPP_OptionsSQL2::Build()
{
    m_use = new QCheckBox(tr("Use ZeltraReports 7.x Database"), this);
    m_use->setObjectName(QStringLiteral("1000"));
    m_connection = new ConnectionTextEdit(this);
    m_connection->setObjectName(QStringLiteral("1150"));
    m_select = new QPushButton(tr("Select..."), this);
    m_select->setObjectName(QStringLiteral("1151"));
    m_lastOnly = new QRadioButton(tr("Store only last registration within a minute"), this);
    m_lastOnly->setObjectName(QStringLiteral("1165"));
    m_all = new QRadioButton(tr("Store all registrations within a minute"), this);
    m_all->setObjectName(QStringLiteral("1166"));
    auto* mode = new QButtonGroup(this);
    mode->addButton(m_lastOnly);
    mode->addButton(m_all);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_use);
    layout->addWidget(m_connection);
    layout->addWidget(m_select);
    layout->addWidget(m_lastOnly);
    layout->addWidget(m_all);

    m_connection->SetConnectionText(Profile::GetString(kDatabases, m_strDsnKey));
    m_use->setChecked(Profile::GetInt(kDatabases, m_strUseKey, 0) != 0);
    // Only 1 means storing all registrations; an absent key, 0 or 2 selects the last-only button.
    // Exactly one button is checked in each case.
    const bool all = Profile::GetInt(kSettings, m_strModeKey, 0) == 1;
    m_all->setChecked(all);
    m_lastOnly->setChecked(!all);

    connect(m_use, &QCheckBox::clicked, this, &CPP_OptionsSQL2::ApplyUseRule);
    connect(m_select, &QPushButton::clicked, this, &CPP_OptionsSQL2::OnSelect);
}

// Build leaves the controls enabled whatever the checkbox says; the state is put right here,
// before the page's first OnShowWindow.
void CPP_OptionsSQL2::OnInitDialog()
{
    ApplyUseRule();
}

// Greys the controls without clearing them, so OnOK still stores the text and mode of a target
// that is off.
void CPP_OptionsSQL2::ApplyUseRule()
{
    const bool use = m_use->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_connection), static_cast<QWidget*>(m_select),
                       static_cast<QWidget*>(m_lastOnly), static_cast<QWidget*>(m_all)})
        w->setEnabled(use);
}

void CPP_OptionsSQL2::OnSelect()
{
    // A cancelled prompt keeps what was typed.
    if (const std::optional<QString> text = PromptConnectionString(this))
        m_connection->SetConnectionText(*text);
}

// Each write is evaluated before `&& written`, so all three are tried and one failure is enough to
// return false.
bool CPP_OptionsSQL2::OnOK()
{
    bool written = Profile::WriteString(kDatabases, m_strDsnKey, m_connection->ConnectionText());
    written = Profile::WriteInt(kDatabases, m_strUseKey, m_use->isChecked() ? 1 : 0) && written;
    written = Profile::WriteInt(kSettings, m_strModeKey, m_all->isChecked() ? 1 : 0) && written;
    return written;
}
