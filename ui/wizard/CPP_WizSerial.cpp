/*
 * Collects the port, baud rate and schedules of a terminal on a COM port and turns them into a
 * terminal record. initializePage resets the fields to defaults, then lets FillFrom overwrite them
 * when the wizard holds an edited record; validatePage checks the selections, calls Build and
 * hands the result to the wizard. FillFrom and Build are virtual, so a derived page keeps this
 * flow and changes what is read and created. Name and version come from the wizard's main page.
 */
#include "ui/wizard/CPP_WizSerial.h"

#include "ui/pages/CD_SyncWarning.h"
#include "ui/wizard/CPP_WizMain.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/terminals/C_SerialTerm.h"
#include "platform/MessageBox.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <regex>

namespace {

QLineEdit* MinutesEdit(const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(QStringLiteral("1"), parent);
    edit->setObjectName(QString::fromLatin1(id));
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), edit));
    // Every change is pulled back into 1 to kMaxMinutes at once.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // An emptied field becomes 1, and 007 becomes 7 because the comparison below is by text.
        const int corrected =
            text.isEmpty() ? 1 : std::clamp(text.toInt(), 1, C_Terminal::kMaxMinutes);
        if (text == QString::number(corrected))
            return;
        // setText runs this handler again; the second pass finds the text equal to its number and
        // stops.
        edit->setText(QString::number(corrected));
        // With the corrected value selected, the next digit replaces it: clearing the field and
        // typing 5 gives 5, not 15.
        edit->selectAll();
    });
    return edit;
}

void ShowStop(int id)
{
    MessageBox::Show(LoadString(id), MessageBox::Icon::Error);
}

} // namespace

CPP_WizSerial::CPP_WizSerial(CPS_TermiWizard* wizard) : CPP_WizSerial(wizard, tr("Serial")) {}

CPP_WizSerial::CPP_WizSerial(CPS_TermiWizard* wizard, const QString& title)
    : QWizardPage(wizard), m_pWizard(wizard)
{
    setTitle(title);
    setFinalPage(true);
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("1116"));
    m_baud = new QComboBox(this);
    m_baud->setObjectName(QStringLiteral("1117"));
    m_baud->addItems({QStringLiteral("4800"), QStringLiteral("9600")});
    m_periodic = new QCheckBox(tr("Periodically get registrations each"), this);
    m_periodic->setObjectName(QStringLiteral("1000"));
    m_periodicMin = MinutesEdit("1129", this);
    m_sync = new QCheckBox(tr("Periodically synchronize time each"), this);
    m_sync->setObjectName(QStringLiteral("1001"));
    m_syncMin = MinutesEdit("1134", this);

    m_grid = new QGridLayout(this);
    m_grid->addWidget(new QLabel(tr("COM port"), this), 0, 0);
    m_grid->addWidget(m_port, 0, 1);
    m_grid->addWidget(new QLabel(tr("Baud rate"), this), 1, 0);
    m_grid->addWidget(m_baud, 1, 1);
    m_grid->addWidget(m_periodic, 2, 0);
    m_grid->addWidget(m_periodicMin, 2, 1);
    m_grid->addWidget(new QLabel(tr("minutes"), this), 2, 2);
    m_grid->addWidget(m_sync, 3, 0);
    m_grid->addWidget(m_syncMin, 3, 1);
    m_grid->addWidget(new QLabel(tr("minutes"), this), 3, 2);

    connect(m_periodic, &QCheckBox::toggled, m_periodicMin, &QWidget::setEnabled);
    // setChecked does not emit clicked, as it can toggled, so filling the page from a record never
    // opens the warning.
    connect(m_sync, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            CD_SyncWarning warning(this);
            warning.exec();
        }
        m_syncMin->setEnabled(on);
    });
}

void CPP_WizSerial::initializePage()
{
    m_port->clear();
    if (C_ZelComm2Doc* doc = m_pWizard->Document())
        for (const int port : doc->ComPorts())
            m_port->addItem(QStringLiteral("COM%1").arg(port));
    m_port->setCurrentIndex(m_port->count() > 0 ? 0 : -1);
    m_baud->setCurrentIndex(1);
    m_periodic->setChecked(false);
    m_periodicMin->setText(QStringLiteral("1"));
    m_sync->setChecked(false);
    m_syncMin->setText(QStringLiteral("1"));
    if (const C_Terminal* record = m_pWizard->EditedRecord())
        FillFrom(*record);
    // Set by hand because setChecked does not reach the clicked handler of m_sync, and emits no
    // toggled for m_periodic when its state stays the same.
    m_periodicMin->setEnabled(m_periodic->isChecked());
    m_syncMin->setEnabled(m_sync->isChecked());
}

void CPP_WizSerial::FillFrom(const C_Terminal& record)
{
    // The cast is unchecked: the record must be a C_SerialTerm or derive from it.
    const auto& serial = static_cast<const C_SerialTerm&>(record);
    // findText gives -1 for a port that is not listed; nothing is then selected and validatePage
    // refuses until one is chosen.
    m_port->setCurrentIndex(m_port->findText(QStringLiteral("COM%1").arg(serial.m_nComPort)));
    // A network record's baud rate of -1 selects no entry.
    m_baud->setCurrentIndex(serial.m_nBaud > 0 ? serial.m_nBaud / 4800 - 1 : -1);
    m_periodic->setChecked(record.m_bPeriodic != 0);
    m_periodicMin->setText(QString::number(record.m_nPeriodicMin));
    m_sync->setChecked(record.m_bSync != 0);
    m_syncMin->setText(QString::number(record.m_nSyncMin));
}

int CPP_WizSerial::PortOfEntry(const QString& entry)
{
    // The whole text must match, so COM12 gives 12 but COM100 gives -1. The limit of two digits
    // also keeps stoi from overflowing.
    static const std::regex portName("COM(\\d{1,2})");
    std::smatch match;
    const std::string text = entry.toStdString();
    if (!std::regex_match(text, match, portName))
        return -1;
    return std::stoi(match[1].str());
}

bool CPP_WizSerial::validatePage()
{
    const int port = PortOfEntry(m_port->currentText());
    if (m_port->currentIndex() < 0 || port < 1) {
        ShowStop(152);
        return false;
    }
    if (m_baud->currentIndex() < 0) {
        ShowStop(153);
        return false;
    }
    // Reverses the index calculation in FillFrom: 9600 / 4800 - 1 selects index 1, and (1 + 1) *
    // 4800 gives 9600 again.
    std::unique_ptr<C_Terminal> record = Build(port, (m_baud->currentIndex() + 1) * 4800);
    // An invalid record is dropped here, and the wizard keeps the record it had.
    if (!record->IsValid())
        return false;
    m_pWizard->SetRecord(std::move(record));
    return true;
}

std::unique_ptr<C_Terminal> CPP_WizSerial::Build(int port, int baud) const
{
    const CPP_WizMain& main = m_pWizard->MainPage();
    return std::make_unique<C_SerialTerm>(
        port, baud, m_periodic->isChecked() ? 1 : 0, m_periodicMin->text().toInt(),
        m_sync->isChecked() ? 1 : 0, m_syncMin->text().toInt(), main.Version(), main.Name());
}
