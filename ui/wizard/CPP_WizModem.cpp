/*
 * Adds three modem fields below the serial page's rows and lets the base class run the page. The
 * base's initializePage calls FillFrom and its validatePage calls Build, so both overrides act
 * inside the base's sequence. Since a record of another kind can be turned into a modem one,
 * FillFrom takes the modem fields only from a modem record.
 */
#include "ui/wizard/CPP_WizModem.h"

#include "ui/controls/StorableTextValidator.h"
#include "ui/wizard/CPP_WizMain.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/terminals/C_ModemTerm.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

constexpr int kPasswordLength = 6;

QLineEdit* TextEdit(const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    // A '#' or a line break would shift the fields of the stored record.
    edit->setValidator(new StorableTextValidator(edit));
    return edit;
}

} // namespace

CPP_WizModem::CPP_WizModem(CPS_TermiWizard* wizard) : CPP_WizSerial(wizard, tr("Modem"))
{
    m_init = TextEdit("1101", this);
    m_phone = TextEdit("1102", this);
    m_password = TextEdit("1103", this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(kPasswordLength);
    Grid()->addWidget(new QLabel(tr("Init String"), this), 4, 0);
    Grid()->addWidget(m_init, 4, 1, 1, 2);
    Grid()->addWidget(new QLabel(tr("Telephone Number"), this), 5, 0);
    Grid()->addWidget(m_phone, 5, 1, 1, 2);
    Grid()->addWidget(new QLabel(tr("Password"), this), 6, 0);
    Grid()->addWidget(m_password, 6, 1, 1, 2);
}

QString CPP_WizModem::DefaultPassword()
{
    // A longer setting is cut to the length the field takes; a shorter one is not padded.
    return Profile::GetString(QStringLiteral("Settings"), "Default Terminal Password",
                              QStringLiteral("000000"))
        .left(kPasswordLength);
}

void CPP_WizModem::initializePage()
{
    // Defaults go in before the base call, which runs FillFrom: set afterwards, they would
    // overwrite the edited record's values.
    m_init->setText(QStringLiteral("atx3"));
    m_phone->clear();
    m_password->setText(DefaultPassword());
    CPP_WizSerial::initializePage();
}

void CPP_WizModem::FillFrom(const C_Terminal& record)
{
    // The base sets the record's baud rate. For a record that is not a modem's, the page's own
    // choice is put back, so a serial record at 4800 comes up here at 9600, the default of
    // initializePage.
    const int baud = m_baud->currentIndex();
    CPP_WizSerial::FillFrom(record);
    m_periodicMin->setText(QString::number(std::max(record.m_nPeriodicMin, 1)));
    if (record.m_nType != C_Terminal::kModem) {
        m_baud->setCurrentIndex(baud);
        return;
    }
    // The cast is valid only past the type test above.
    const auto& modem = static_cast<const C_ModemTerm&>(record);
    m_init->setText(modem.m_strInit);
    m_phone->setText(modem.m_strPhone);
    m_password->setText(modem.m_strPassword);
}

std::unique_ptr<C_Terminal> CPP_WizModem::Build(int port, int baud) const
{
    const CPP_WizMain& main = m_pWizard->MainPage();
    return std::make_unique<C_ModemTerm>(port, baud, m_init->text(), m_phone->text(),
                                         m_password->text(), m_periodic->isChecked() ? 1 : 0,
                                         m_periodicMin->text().toInt(), m_sync->isChecked() ? 1 : 0,
                                         m_syncMin->text().toInt(), main.Version(), main.Name());
}
