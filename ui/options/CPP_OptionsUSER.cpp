/*
 * Builds the options page for the user database and moves its settings between the controls and
 * the "Databases" group of the profile. The constructor loads the stored values, OnShowWindow
 * renders the preview and sets which controls are enabled, and OnOK writes the values back. The
 * two further dialogs are reached through callbacks that SetDialogs stores once for all pages, so
 * this code does not depend on their classes.
 */
#include "ui/options/CPP_OptionsUSER.h"

#include "ui/controls/CREdit.h"
#include "ui/controls/Named.h"
#include "ui/options/ConnectionTextEdit.h"
#include "ui/options/PromptConnectionString.h"

#include "platform/Profile.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDatabases = QStringLiteral("Databases");

struct Dialogs
{
    CPP_OptionsUSER::TemplateBuilder builder;
    CPP_OptionsUSER::ManualRegSettings manual;
};

Dialogs& TheDialogs()
{
    // Built on the first call, so SetDialogs can run at any point of the start-up, before a page
    // exists.
    static Dialogs dialogs;
    return dialogs;
}

} // namespace

void CPP_OptionsUSER::SetDialogs(TemplateBuilder builder, ManualRegSettings manual)
{
    // Replaces both callbacks together. An empty one is allowed: its button then does nothing.
    TheDialogs() = {std::move(builder), std::move(manual)};
}

CPP_OptionsUSER::CPP_OptionsUSER(C_ZelComm2Doc* doc, QWidget* parent)
    : COptionsPage(tr("User Database"), parent), m_pDoc(doc)
{
    m_use = new QCheckBox(tr("Use User database"), this);
    m_use->setObjectName(QStringLiteral("1027"));

    m_connectionGroup = new QGroupBox(tr("User Database Connection String"), this);
    m_connectionGroup->setObjectName(QStringLiteral("1004"));
    m_connection = new ConnectionTextEdit(m_connectionGroup);
    m_connection->setObjectName(QStringLiteral("1024"));
    m_build = Named(new QPushButton(tr("Buld String"), m_connectionGroup), "1003");
    auto* connectionLayout = new QVBoxLayout(m_connectionGroup);
    connectionLayout->addWidget(m_connection);
    connectionLayout->addWidget(m_build);

    auto* insertGroup = new QGroupBox(tr("SQL Insert string"), this);
    insertGroup->setObjectName(QStringLiteral("1007"));
    m_template = new CREdit(insertGroup);
    m_template->setObjectName(QStringLiteral("1025"));
    m_preview = new QPlainTextEdit(insertGroup);
    m_preview->setObjectName(QStringLiteral("1038"));
    m_preview->setReadOnly(true);
    m_template->SetPreview(m_preview);
    m_buildInsert = Named(new QPushButton(tr("Buld INSERT String  >>"), insertGroup), "1005");
    m_manual = Named(new QPushButton(tr("Manual Registrations  >>"), insertGroup), "1006");
    auto* insertLayout = new QVBoxLayout(insertGroup);
    insertLayout->addWidget(m_template);
    insertLayout->addWidget(m_preview);
    insertLayout->addWidget(m_buildInsert);
    insertLayout->addWidget(m_manual);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_use);
    layout->addWidget(m_connectionGroup);
    layout->addWidget(insertGroup);

    // Goes through SetConnectionText so that the field keeps the real passwords behind the masks
    // it shows.
    m_connection->SetConnectionText(Profile::GetString(kDatabases, "USER Database"));
    m_use->setChecked(Profile::GetInt(kDatabases, "USER Database Use", 0) != 0);
    m_template->SetTemplate(
        Profile::GetString(kDatabases, "USER Database Parse", kDefaultTemplate));

    // clicked comes from the user only, not from the setChecked above, so the first enabling is
    // left to OnShowWindow.
    connect(m_use, &QCheckBox::clicked, this, &CPP_OptionsUSER::ApplyUseRule);
    connect(m_build, &QPushButton::clicked, this, &CPP_OptionsUSER::OnBuildString);
    connect(m_buildInsert, &QPushButton::clicked, this, &CPP_OptionsUSER::OnBuildInsert);
    connect(m_manual, &QPushButton::clicked, this, &CPP_OptionsUSER::OnManualRegistrations);
}

void CPP_OptionsUSER::OnShowWindow()
{
    RefreshPreview();
    ApplyUseRule();
}

void CPP_OptionsUSER::RefreshPreview()
{
    m_template->UpdatePreview(true);
}

void CPP_OptionsUSER::ApplyUseRule()
{
    // m_use stays out of the list, or the page could not be switched on again. The INSERT group is
    // not listed either, so its children are named one by one. Disabled fields keep their text,
    // and OnOK still saves it.
    const bool use = m_use->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_connection, m_template, m_preview, m_connectionGroup,
                                         m_build, m_buildInsert, m_manual})
        w->setEnabled(use);
}

void CPP_OptionsUSER::OnBuildString()
{
    // A cancelled prompt keeps what was typed.
    if (const std::optional<QString> text = PromptConnectionString(this))
        m_connection->SetConnectionText(*text);
}

void CPP_OptionsUSER::OnBuildInsert()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!TheDialogs().builder)
        return;
    // The builder gets the text with the masks turned back into passwords, not the text as shown.
    if (const std::optional<QString> built =
            TheDialogs().builder(this, m_connection->ConnectionText())) {
        m_template->SetTemplate(*built);
        RefreshPreview();
    }
}

void CPP_OptionsUSER::OnManualRegistrations()
{
    if (TheDialogs().manual)
        TheDialogs().manual(this, m_connection->ConnectionText());
}

bool CPP_OptionsUSER::OnOK()
{
    // In the later writes "&& written" stands last, so each write runs even after a failure. If
    // the first fails and the second succeeds, true && false still gives false.
    bool written =
        Profile::WriteString(kDatabases, "USER Database", m_connection->ConnectionText());
    written =
        Profile::WriteString(kDatabases, "USER Database Parse", m_template->Template()) && written;
    written =
        Profile::WriteInt(kDatabases, "USER Database Use", m_use->isChecked() ? 1 : 0) && written;
    return written;
}
