/*
 * Extends the RT74 terminal page with a modem line: it dials, logs in and hangs up, and lets the
 * page's commands through only while there is a carrier. Connect opens the dialling dialog, which
 * dials through the page; the control's ModemMsg signal then brings the result to OnModemMsg,
 * which updates the dialog and sends the password after a connection. IsConnected asks the modem
 * and sets m_bConnected and the buttons, so it runs after each step that may change the line.
 */
#include "ui/pages/CPP_ModemTermRT74.h"

#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/ModemLogin.h"
#include "core/terminals/TerminalPageFactory.h"
#include "platform/Trace.h"
#include "resources/StringTable.h"
#include "ui/pages/CD_ModemDial.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

namespace {

// The controls that work only while the line is up.
const char* const kConnectedOnly[] = {"1004", "1005", "1006", "1100", "1104"};

// The result texts: a connection's, any unknown result's, and the password's refusal; the texts
// of the other known results have their codes for indices.
constexpr int kConnectedText = 13;
constexpr int kOtherResultText = 12;
constexpr int kWrongPassword = 14;

// Turns a modem result into a line number of string 151. Known codes serve as their own index, a
// connection gets 13, and an unlisted code gets 12 rather than picking a line by chance.
int TextIndex(qint32 result)
{
    using namespace RT74Comm2Code;
    switch (result) {
    case kModemConnect:
        return kConnectedText;
    case kModemRing:
    case kModemNoCarrier:
    case kModemError:
    case kModemNoDialTone:
    case kModemBusy:
    case kModemNoAnswer:
    case kModemUnknown:
    case kModemCancelled:
        return int(result);
    default:
        return kOtherResultText;
    }
}

// Dial characters only: a line feed or a carriage return would start a modem command of its own.
bool IsDialable(const QString& number)
{
    // Accepts 0x20 to 0x7E, so letters and spaces pass, while a tab, a control character or an
    // accented letter does not. An empty number passes too.
    for (const QChar c : number) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

CPP_ModemTermRT74::CPP_ModemTermRT74(C_ZelComm2Doc* doc, C_ModemTerm* terminal, QWidget* parent)
    : CPP_TermRT74(doc, terminal, tr("Modem RT74/73"), QString(), parent), m_pModemTerm(terminal)
{
    // The group box gets the name that kConnectedOnly lists, so that IsConnected can find it and
    // switch it with the line.
    if (auto* group = findChild<QGroupBox*>(); group && group->objectName().isEmpty())
        group->setObjectName(QStringLiteral("1104"));
    auto* connectButton = findChild<QPushButton*>(QStringLiteral("1099"));
    auto* disconnectButton = findChild<QPushButton*>(QStringLiteral("1100"));
    connectButton->show();
    disconnectButton->show();
    connect(connectButton, &QPushButton::clicked, this, &CPP_ModemTermRT74::OnConnect);
    connect(disconnectButton, &QPushButton::clicked, this, &CPP_ModemTermRT74::OnDisconnect);
    connect(&Control(), &CRT74Comm2::ModemMsg, this, &CPP_ModemTermRT74::OnModemMsg);
    IsConnected();
}

CPP_ModemTermRT74::~CPP_ModemTermRT74()
{
    // As a child the dialog would go with the page anyway, but only after this class's members are
    // gone. With no dialog open this deletes null, which does nothing.
    delete m_pDialDlg.data();
}

void CPP_ModemTermRT74::InstallPageBuilder()
{
    // Starts from a copy of the current factory and replaces only the modem entry, so builders
    // installed earlier for other terminals remain.
    TerminalPageFactory factory = TerminalPageFactory::Current();
    factory.modem = [](C_ZelComm2Doc* doc, C_ModemTerm& terminal) -> CPP_VirtualTerminal* {
        return new CPP_ModemTermRT74(doc, &terminal);
    };
    TerminalPageFactory::Install(std::move(factory));
}

bool CPP_ModemTermRT74::Init(int index)
{
    const bool result = InitPage(index, m_pModemTerm->m_nComPort, m_pModemTerm->m_nBaud);
    // A QTabWidget keeps its pages in an inner stack, so it is not the direct parent and has to be
    // searched for upwards.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<QTabWidget*>(w)) {
            if (index >= 0 && index < sheet->count())
                sheet->setTabText(index, tr("Modem - ") + m_pModemTerm->m_strPhone);
            break;
        }
    }
    IsConnected();
    return result;
}

void CPP_ModemTermRT74::SetOnline(bool online)
{
    // The base class goes first, as it may enable the button that is switched off below.
    // m_bConnected is the last known state; the modem is not asked here.
    CPP_TermRT74::SetOnline(online);
    // Without a line there is nothing to collect, online or not.
    if (!m_bConnected)
        if (auto* getData = findChild<QPushButton*>(QStringLiteral("1005")))
            getData->setEnabled(false);
}

// Like the three commands after it, does nothing without a carrier. The check itself refreshes the
// buttons, so a dropped line shows at the next command.
void CPP_ModemTermRT74::SendPCTime()
{
    if (IsConnected())
        CPP_TermRT74::SendPCTime();
}

void CPP_ModemTermRT74::ShowStatus()
{
    if (IsConnected())
        CPP_TermRT74::ShowStatus();
}

void CPP_ModemTermRT74::Pack()
{
    if (IsConnected())
        CPP_TermRT74::Pack();
}

void CPP_ModemTermRT74::GetData()
{
    if (IsConnected())
        CPP_TermRT74::GetData();
}

// More than a query: it also enables Connect or the connected-only controls, one or the other,
// from the carrier bit of the modem status.
bool CPP_ModemTermRT74::IsConnected()
{
    m_bConnected = (Control().ModemGetStatus() & kCarrier) != 0;
    if (auto* connectButton = findChild<QPushButton*>(QStringLiteral("1099")))
        connectButton->setEnabled(!m_bConnected);
    for (const char* id : kConnectedOnly) {
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(id)))
            w->setEnabled(m_bConnected);
    }
    return m_bConnected;
}

void CPP_ModemTermRT74::OnConnect()
{
    // One dialog per page: a second Connect brings the open one forward.
    if (m_pDialDlg) {
        m_pDialDlg->show();
        m_pDialDlg->raise();
        m_pDialDlg->activateWindow();
        return;
    }
    m_pDialDlg = new CD_ModemDial(this, this);
    m_pDialDlg->m_strStatus.clear();
    m_pDialDlg->m_strNumber = m_pModemTerm->m_strPhone;
    m_pDialDlg->ShowData();
}

void CPP_ModemTermRT74::Dial(const QString& number)
{
    // The refusal is queued, so the result arrives after the caller has returned and not in the
    // middle of its click handler.
    if (!IsDialable(number)) {
        // Reported as a dial that got no known answer, without touching the modem.
        QMetaObject::invokeMethod(
            this, [this] { OnModemMsg(10); }, Qt::QueuedConnection);
        return;
    }
    // An init text "ATX3" and the number "123" give "ATX3D123" and a carriage return. The number
    // is kept as the terminal's phone, which the next dialog offers.
    Control().ModemDial(m_pModemTerm->m_strInit + "D" + number + "\r");
    m_pModemTerm->m_strPhone = number;
}

void CPP_ModemTermRT74::CancelDial()
{
    Control().ModemCancelDial();
}

void CPP_ModemTermRT74::DialDialogClosed()
{
    m_pDialDlg = nullptr;
}

void CPP_ModemTermRT74::OnDisconnect()
{
    Control().ModemWrite(QStringLiteral("+++ATH1\r"));
    Control().ModemRead();
    Control().ModemCancelDial();
    // Asks the modem again instead of taking the line for closed.
    IsConnected();
}

// The string holds one text per line, counted from 0; an index beyond the last line gives an empty
// status.
QString CPP_ModemTermRT74::ResultText(int index)
{
    const QStringList texts = LoadString(151).split('\n');
    return index >= 0 && index < texts.size() ? texts.at(index) : QString();
}

void CPP_ModemTermRT74::CloseDialDialog()
{
    if (!m_pDialDlg)
        return;
    CD_ModemDial* dialog = m_pDialDlg.data();
    // Forgotten first, so that a new Connect builds a fresh dialog instead of raising this one.
    // deleteLater lets calls still running in the dialog finish.
    m_pDialDlg = nullptr;
    dialog->hide();
    dialog->deleteLater();
}

void CPP_ModemTermRT74::OnModemMsg(qint32 result)
{
    if (m_pDialDlg) {
        m_pDialDlg->m_bDialling = false;
        m_pDialDlg->DialButton()->setText(LoadString(149));
        m_pDialDlg->NumberEdit()->setEnabled(true);
        m_pDialDlg->m_strStatus = ResultText(TextIndex(result));
        m_pDialDlg->ShowData();
    }
    // The login does not depend on the dialog, which may be gone by now. A refused password keeps
    // it open and replaces the connection text just shown.
    if (result == RT74Comm2Code::kModemConnect) {
        if (SendPassword()) {
            CloseDialDialog();
        } else if (m_pDialDlg) {
            m_pDialDlg->m_strStatus = ResultText(kWrongPassword);
            m_pDialDlg->ShowData();
        }
    }
    IsConnected();
}

// Blocks the calling thread for at least 250 ms: 200 before the frame goes out and 50 for the
// answer to come in. Latin-1 maps each byte to one character and back, so the frame passes through
// QString unchanged.
bool CPP_ModemTermRT74::SendPassword()
{
    const QByteArray frame = ModemLogin::Frame(m_pModemTerm->m_strPassword);
    QThread::msleep(200);
    Control().ModemWrite(QString::fromLatin1(frame));
    QThread::msleep(50);
    const bool accepted = ModemLogin::Accepted(Control().ModemRead().toLatin1());
    qCDebug(lcTrace) << "modem login" << (accepted ? "accepted" : "refused");
    return accepted;
}
