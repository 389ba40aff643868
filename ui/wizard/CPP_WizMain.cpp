/*
 * Builds the terminal wizard's first page and decides from the checked kind which page comes next.
 * The kind's button id drives the page: it enables or disables the version box and picks the page
 * id in nextId, and isComplete asks nextId in turn, so a kind without a page holds the wizard
 * here. The pages that follow read the name, and the serial and modem ones also the version, when
 * they build their record.
 */
#include "ui/wizard/CPP_WizMain.h"

#include "ui/controls/StorableTextValidator.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/terminals/C_Terminal.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QRadioButton* Radio(const QString& text, const char* id, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QString::fromLatin1(id));
    return radio;
}

} // namespace

CPP_WizMain::CPP_WizMain(QWidget* parent) : QWizardPage(parent)
{
    setTitle(tr("Controller type"));
    m_kind = new QButtonGroup(this);
    QRadioButton* serial = Radio(tr("Serial"), "1014", this);
    QRadioButton* modem = Radio(tr("Modem"), "1015", this);
    QRadioButton* multiDrop = Radio(tr("Multi Drop"), "1016", this);
    QRadioButton* tcp = Radio(tr("TCP/IP"), "1017", this);
    // Hidden but still in the group, so a record of type 3 finds its button (3 - 1 = 2) instead of
    // leaving another kind checked.
    multiDrop->hide();
    m_kind->addButton(serial, kSerial);
    m_kind->addButton(modem, kModem);
    m_kind->addButton(multiDrop, kMultiDrop);
    m_kind->addButton(tcp, kTcp);
    serial->setChecked(true);

    m_versionBox = new QGroupBox(tr("Version"), this);
    m_versionBox->setObjectName(QStringLiteral("1164"));
    m_version = new QButtonGroup(this);
    QRadioButton* v0 = Radio(QStringLiteral("7301, 7401"), "1140", m_versionBox);
    QRadioButton* v1 = Radio(QStringLiteral("7302, 7402"), "1023", m_versionBox);
    m_version->addButton(v0, 0);
    m_version->addButton(v1, 1);
    v1->setChecked(true);
    auto* versionLayout = new QVBoxLayout(m_versionBox);
    versionLayout->addWidget(v0);
    versionLayout->addWidget(v1);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1149"));
    // A '#' or a line break would shift the fields of the stored record.
    m_name->setValidator(new StorableTextValidator(m_name));

    auto* kinds = new QVBoxLayout;
    kinds->addWidget(serial);
    kinds->addWidget(modem);
    kinds->addWidget(multiDrop);
    kinds->addWidget(tcp);
    auto* top = new QHBoxLayout;
    top->addLayout(kinds);
    top->addWidget(m_versionBox);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:"), this));
    nameRow->addWidget(m_name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(nameRow);

    // A change of kind toggles two buttons, the old one off and the new one on; acting on the
    // second alone runs the handler once.
    connect(m_kind, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            OnKindChanged();
    });
    connect(m_name, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
}

void CPP_WizMain::Fill(const C_Terminal& record)
{
    if (QAbstractButton* kind = m_kind->button(record.m_nType - 1))
        kind->setChecked(true);
    if (QAbstractButton* version = m_version->button(record.m_nVersion))
        version->setChecked(true);
    m_name->setText(record.m_strName);
    // Checking a button that is already checked sends no signal, so the version box is brought
    // into line here.
    OnKindChanged();
}

void CPP_WizMain::OnKindChanged()
{
    // The disabled box keeps its checked button, so Version() still answers for TCP/IP; the TCP/IP
    // page does not use it.
    m_versionBox->setEnabled(Kind() != kTcp);
}

int CPP_WizMain::Kind() const
{
    return m_kind->checkedId();
}

int CPP_WizMain::Version() const
{
    return m_version->checkedId() < 0 ? 0 : m_version->checkedId();
}

QString CPP_WizMain::Name() const
{
    return m_name->text();
}

// The setText in Fill passes by the validator, so the name's text is tested here as well.
bool CPP_WizMain::isComplete() const
{
    // Multi Drop has no page of its own.
    return nextId() != -1 && !Name().isEmpty() && C_Terminal::IsValidText(Name());
}

int CPP_WizMain::nextId() const
{
    switch (Kind()) {
    case kSerial:
        return CPS_TermiWizard::kSerialPage;
    case kModem:
        return CPS_TermiWizard::kModemPage;
    case kTcp:
        return CPS_TermiWizard::kTcpPage;
    default:
        return -1;
    }
}
