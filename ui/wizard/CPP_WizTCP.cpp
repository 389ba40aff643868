/*
 * Takes a network terminal's computer name or dotted address and builds its record, checking the
 * entry against the list of names in use. That list, the edited name and the editing flag live in
 * the wizard's TerminalEditState, which initializePage reads to preset the fields. On Finish,
 * validatePage compares the entry both as typed and as resolved to its other form, since one host
 * may be listed under either. Once accepted, the entry goes into the list and the record to the
 * wizard.
 */
#include "ui/wizard/CPP_WizTCP.h"

#include "ui/controls/StorableTextValidator.h"
#include "ui/controls/WaitCursor.h"
#include "ui/options/TerminalEditState.h"
#include "ui/wizard/CPP_WizMain.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/terminals/C_TCPTerm.h"
#include "platform/HostLookup.h"
#include "platform/MessageBox.h"
#include "platform/SystemFunctions.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

void ShowStop(int id)
{
    MessageBox::Show(LoadString(id), MessageBox::Icon::Error);
}

} // namespace

CPP_WizTCP::CPP_WizTCP(CPS_TermiWizard* wizard) : QWizardPage(wizard), m_pWizard(wizard)
{
    setTitle(tr("TCP/IP"));
    setFinalPage(true);
    m_byName = new QRadioButton(tr("Computer name"), this);
    m_byName->setObjectName(QStringLiteral("1162"));
    m_byAddress = new QRadioButton(tr("IP address"), this);
    m_byAddress->setObjectName(QStringLiteral("1163"));
    m_computer = new QComboBox(this);
    m_computer->setObjectName(QStringLiteral("1160"));
    // The network is not browsed: a computer name is typed.
    m_computer->setEditable(true);
    // Typed text never becomes a list entry, so the list holds at most the edited name that
    // initializePage adds.
    m_computer->setInsertPolicy(QComboBox::NoInsert);
    m_computer->setValidator(new StorableTextValidator(m_computer));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("1161"));
    // Each further group is optional, so a short entry such as 1.2 is acceptable; AddressText
    // fills in the rest.
    m_address->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(\\d{1,3}(\\.\\d{1,3}(\\.\\d{1,3}(\\.\\d{1,3})?)?)?)?")),
        m_address));

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_byName, 0, 0);
    layout->addWidget(m_computer, 0, 1);
    layout->addWidget(m_byAddress, 1, 0);
    layout->addWidget(m_address, 1, 1);
    // One connection serves both buttons: they exclude each other, so switching between them
    // always toggles m_byName.
    connect(m_byName, &QRadioButton::toggled, this, &CPP_WizTCP::OnChoice);
}

void CPP_WizTCP::initializePage()
{
    const WaitCursor wait;
    TerminalEditState& state = m_pWizard->EditState();
    if (!state.m_bEditingTerminal)
        state.m_strEditedTcpName.clear();
    const bool editedDotted = IsValidIP(state.m_strEditedTcpName);
    m_computer->clear();
    m_address->clear();
    if (state.m_bEditingTerminal && !state.m_strEditedTcpName.isEmpty() && !editedDotted)
        m_computer->addItem(state.m_strEditedTcpName);
    m_computer->setCurrentIndex(m_computer->count() > 0 ? 0 : -1);
    // A new terminal has no listed name and therefore starts with the address chosen; the name is
    // chosen only when editing a terminal stored under a name that is not dotted.
    const bool byAddress = (state.m_bEditingTerminal && editedDotted) || m_computer->count() == 0;
    // Qt ignores unchecking the checked button of an exclusive pair. If the address was chosen
    // before and the name is wanted now, the next line makes the switch.
    m_byAddress->setChecked(byAddress);
    m_byName->setChecked(!byAddress);
    if (state.m_bEditingTerminal && byAddress && editedDotted)
        m_address->setText(state.m_strEditedTcpName);
    // Needed when m_byName keeps its state above, as no toggled signal then reaches OnChoice.
    OnChoice();
}

void CPP_WizTCP::OnChoice()
{
    m_computer->setEnabled(m_byName->isChecked());
    m_address->setEnabled(m_byAddress->isChecked());
}

QString CPP_WizTCP::AddressText() const
{
    // Splitting an empty text still gives one empty part, which toInt reads as 0.
    QStringList parts = m_address->text().split('.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    QStringList numbers;
    // Going through a number drops leading zeros: 001.02 becomes 1.2.0.0. The lists are compared
    // by text, so one address must have one spelling.
    for (const QString& part : parts)
        numbers.append(QString::number(part.toInt()));
    return numbers.join('.');
}

bool CPP_WizTCP::IsEdited(const QString& text) const
{
    const TerminalEditState& state = m_pWizard->EditState();
    return state.m_bEditingTerminal && !state.m_strEditedTcpName.isEmpty() &&
           text == state.m_strEditedTcpName;
}

bool CPP_WizTCP::validatePage()
{
    const WaitCursor wait;
    QString text;
    if (m_byName->isChecked()) {
        // An empty name skips the check below and is refused further down without a message.
        text = m_computer->currentText().trimmed();
        // A typed name is checked as a listed one would have been filtered.
        if (!text.isEmpty() && !IsEdited(text) && !IsEdited(ResolveAddress(text)) &&
            IsNameInUse(text)) {
            ShowStop(176);
            return false;
        }
    } else {
        text = AddressText();
        // The edited terminal's own address, or one that resolves to its edited name, passes
        // without the in-use and name lookup checks.
        if (!IsEdited(text) && !IsEdited(ResolveName(text))) {
            if (IsAddressInUse(text)) {
                ShowStop(176);
                return false;
            }
            if (ResolveName(text).isEmpty()) {
                ShowStop(177);
                return false;
            }
        }
    }
    if (text.isEmpty() || text == QStringLiteral("0.0.0.0") || !C_Terminal::IsValidText(text))
        return false;
    // The list is touched only after every refusal above, so a failed Finish leaves it unchanged.
    TerminalEditState& state = m_pWizard->EditState();
    const qsizetype edited = state.m_bEditingTerminal && !state.m_strEditedTcpName.isEmpty()
                                 ? state.m_lstTcpNamesInUse.indexOf(state.m_strEditedTcpName)
                                 : -1;
    // Editing replaces the old entry in place, which frees the old name; a new terminal, or an
    // edited name not found in the list, is appended.
    if (edited >= 0)
        state.m_lstTcpNamesInUse[edited] = text;
    else
        state.m_lstTcpNamesInUse.append(text);
    m_pWizard->SetRecord(std::make_unique<C_TCPTerm>(text, m_pWizard->MainPage().Name()));
    return true;
}

QString CPP_WizTCP::ResolveAddress(const QString& name)
{
    return AddressFromHostName(name);
}

QString CPP_WizTCP::ResolveName(const QString& address)
{
    return HostNameFromIP(address);
}

bool CPP_WizTCP::IsNameInUse(const QString& name) const
{
    const QStringList& inUse = m_pWizard->EditState().m_lstTcpNamesInUse;
    if (inUse.contains(name))
        return true;
    const QString address = ResolveAddress(name);
    // A name that does not resolve counts as unused unless it is listed itself.
    return !address.isEmpty() && inUse.contains(address);
}

bool CPP_WizTCP::IsAddressInUse(const QString& address) const
{
    const QStringList& inUse = m_pWizard->EditState().m_lstTcpNamesInUse;
    if (inUse.contains(address))
        return true;
    // The list may hold this host by name, so the address is looked up in that form too.
    const QString name = ResolveName(address);
    return !name.isEmpty() && inUse.contains(name);
}
