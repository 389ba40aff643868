#include "ui/pages/CPP_TermRT74.h"

#include "core/terminals/ClockText.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/intake/RegIntake.h"
#include "core/log/CF_LogMain.h"
#include "core/passwords/PasswordStore.h"
#include "core/registrations/C_Registration.h"
#include "core/targets/TimingValues.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/TerminalPageFactory.h"
#include "core/terminals/TerminalStatusText.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/RegisteredMessage.h"
#include "platform/TcpClient.h"
#include "platform/Trace.h"
#include "resources/StringTable.h"
#include "ui/controls/RepaintPacer.h"
#include "ui/controls/SteadyLabel.h"
#include "ui/controls/WaitCursor.h"
#include "ui/dialogs/PasswordGate.h"
#include "ui/pages/CD_SendDateTime.h"
#include "ui/pages/CPP_ModemTermRT74.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

namespace {

std::atomic<int> g_statusRetryMs{CPP_TermRT74::kStatusRetryMs};

using namespace TerminalStatusText;

// The control's message for a block that has begun to arrive.
const QString kRegMessage = QStringLiteral("Reg-57817440-B567-446d-B1FD-7A0A78934366");
const QString kFailedText = QStringLiteral("<****>");
// Stands in the fields until a first read fills them, whereas kFailedText marks a read that was
// tried and failed.
const QString kNoData = QStringLiteral("- - -");

// atoi of a text.
int Decimal(const QString& text)
{
    return C_Terminal::LeadingInt(text);
}

QString Hex4(qint32 value)
{
    // Pads to at least four digits, so 10 gives 000A. A negative value comes out with eight, -2 as
    // FFFFFFFE, which is why QueryStatus cuts the results with right().
    return QString::asprintf("%4.4X", unsigned(value));
}

// The exchange with a network terminal's computer; false after a failure, which the trace names.
bool ExchangeNetworkStatus(const QString& address, const QString& name, QByteArray& reply)
{
    // Runs on the network worker's thread and takes what it needs as arguments, so it touches
    // neither members nor widgets. The steps build on each other: resolve, socket, bind, connect,
    // send, one receive; the first that fails ends the exchange. After Invalid, ip carries the
    // code that the trace prints.
    std::uint32_t ip = 0;
    switch (TcpClient::ResolveIPv4(address, ip)) {
    case TcpClient::Resolve::NotFound:
        return false;
    case TcpClient::Resolve::Invalid:
        qCDebug(lcTrace, "ERROR: Call to inet_addr() failed with: %d\n", int(ip));
        return false;
    case TcpClient::Resolve::Ok:
        break;
    }
    TcpClient client;
    if (!client.CreateSocket()) {
        qCDebug(lcTrace, "ERROR: Call to socket() failed with: %d\n", client.LastError());
        return false;
    }
    if (!client.Bind()) {
        qCDebug(lcTrace, "ERROR: Call to bind() failed with: %d\n", client.LastError());
        return false;
    }
    if (!client.Connect(ip, CPP_TermRT74::kNetworkStatusPort, CPP_TermRT74::kNetworkConnectMs)) {
        qCDebug(lcTrace, "ERROR: Call to connect() failed with: %d\n", client.LastError());
        return false;
    }
    if (!client.Send("S", CPP_TermRT74::kNetworkConnectMs)) {
        qCDebug(lcTrace, "ERROR: GetStatus() for %s failed.", qPrintable(name));
        return false;
    }
    if (!client.ReceiveOnce(40, CPP_TermRT74::kNetworkReceiveMs, reply)) {
        qCDebug(lcTrace, "ERROR: Receive status failed with:%d", client.LastError());
        return false;
    }
    return true;
}

SteadyLabel* AddField(QGridLayout* grid, int row, const QString& label, const char* id,
                      QWidget* parent)
{
    // The id goes to the inner QLabel, not to the SteadyLabel around it, so a search by object
    // name finds the widget that holds the text.
    auto* field = new SteadyLabel(kNoData, parent);
    field->Label()->setObjectName(QString::fromLatin1(id));
    field->Label()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(field, row, 1);
    return field;
}

QPushButton* AddButton(QBoxLayout* layout, const QString& text, const char* id, QWidget* parent)
{
    // The object name is more than a label: CPP_ModemTermRT74 finds its buttons by these ids, so a
    // changed id has to change there too.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(id));
    layout->addWidget(button);
    return button;
}

} // namespace

// What one status read of the control gives.
struct CPP_TermRT74::Status
{
    // The count as the control words it, for display; nBuffered is its leading number, for
    // comparing.
    QString buffered;
    int nBuffered = 0;
    // Worked out from the DIP switches; ParseControllerClock needs it to read the clock text.
    int language = 0;
    // The clock text, two spaces and the language name. TimeSyncThread takes the clock back out as
    // the first 17 characters.
    QString time;
    QString firmware;
    QString day;
};

CPP_TermRT74::CPP_TermRT74(C_ZelComm2Doc* doc, C_Terminal* terminal, const QString& typeText,
                           const QString& address, QWidget* parent)
    : CPP_VirtualTerminal(kTemplate, parent), m_pDoc(doc), m_pTerminal(terminal),
      m_strAddress(address), m_pAnswerLink(std::make_shared<AnswerLink>(&m_ctrl, doc))
{
    m_strType = typeText;
    setWindowTitle(tr("Term"));
    m_strBuffered = m_strFirmware = m_strTime = m_strDay = m_strLastReg = kNoData;
    m_pacer = new RepaintPacer(this);
    connect(m_pacer, &RepaintPacer::Released, this, &CPP_TermRT74::UpdateData);

    auto* buttons = new QHBoxLayout;
    m_buttonStatus = AddButton(buttons, tr("&Status"), "1004", this);
    m_buttonGetData = AddButton(buttons, tr("Get &Data"), "1005", this);
    m_buttonSendTime = AddButton(buttons, tr("Send &PC time"), "1006", this);
    AddButton(buttons, tr("Connect"), "1099", this)->hide();
    AddButton(buttons, tr("Disconnect"), "1100", this)->hide();

    auto* group = new QGroupBox(tr("  Status data  "), this);
    auto* grid = new QGridLayout(group);
    m_labelFirmware = AddField(grid, 0, tr("Firmware:"), "1009", group);
    m_labelTime = AddField(grid, 1, tr("Time:"), "1010", group);
    m_labelBuffered = AddField(grid, 2, tr("Buffered:"), "1011", group);
    m_labelDay = AddField(grid, 3, tr("Day:"), "1012", group);
    m_staticLastReg = AddField(grid, 4, tr("Last:"), "1071", group);

    auto* counter = new QHBoxLayout;
    counter->addWidget(new QLabel(tr("Name: "), this));
    m_labelName = new QLabel(this);
    m_labelName->setObjectName("1145");
    counter->addWidget(m_labelName, 1);
    m_labelCounterStart = new QLabel(this);
    m_labelCounterStart->setObjectName("1146");
    counter->addWidget(m_labelCounterStart);
    m_labelCounter = new SteadyLabel(QString(), this);
    m_labelCounter->Label()->setObjectName("1147");
    counter->addWidget(m_labelCounter);
    QPushButton* reset = AddButton(counter, QStringLiteral("X"), "1148", this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(group);
    layout->addLayout(counter);

    QString error;
    if (m_ctrl.Create(this, QStringLiteral("RT74Comm2"), QRect(), 1008, &error)) {
        m_ctrl.Widget()->setFixedSize(48, 48);
        layout->addWidget(m_ctrl.Widget(), 0, Qt::AlignLeft);
        m_ctrl.Widget()->installEventFilter(this);
        connect(&m_ctrl, &CRT74Comm2::RxRegs, this, &CPP_TermRT74::OnRxRegs);
        connect(&m_ctrl, &CRT74Comm2::ErrMessage, this, &CPP_TermRT74::OnErrMessage);
        connect(&m_ctrl, &CRT74Comm2::DblClick, this, &CPP_TermRT74::Pack);
    } else {
        auto* missing = new QLabel(error, this);
        missing->setObjectName("1008");
        missing->setWordWrap(true);
        layout->addWidget(missing);
        qCDebug(lcTrace) << "terminal page without its control:" << error;
    }

    connect(m_buttonStatus, &QPushButton::clicked, this, [this] { ShowStatus(); });
    connect(m_buttonGetData, &QPushButton::clicked, this, [this] { GetData(); });
    connect(m_buttonSendTime, &QPushButton::clicked, this, [this] { SendPCTime(); });
    connect(reset, &QPushButton::clicked, this, &CPP_TermRT74::ResetCounter);

    // Dialog initialisation: the timers, the counter and the name.
    connect(&m_timerStatus, &QTimer::timeout, this, [this] { OnTimer(kStatusTimer); });
    connect(&m_timerData, &QTimer::timeout, this, [this] { OnTimer(kDataTimer); });
    connect(&m_timerSync, &QTimer::timeout, this, [this] { OnTimer(kSyncTimer); });
    m_timerMonth.setSingleShot(true);
    connect(&m_timerMonth, &QTimer::timeout, this, [this] {
        FollowMonth();
        ArmMonthTimer();
    });
    m_timerStatus.start(int(std::min<qint64>(qint64(g_nStatusCheckInterval) * 1000, INT_MAX)));
    if (m_pTerminal && m_pTerminal->m_bPeriodic)
        m_timerData.start(m_pTerminal->m_nPeriodicMin * 60000);
    if (m_pTerminal && m_pTerminal->m_bSync)
        m_timerSync.start(m_pTerminal->m_nSyncMin * 60000);
    ResetCounter();
    if (m_pTerminal)
        m_strName = m_pTerminal->m_strName;
    UpdateData();
    if (m_pDoc)
        m_pDoc->AddPage(this);
}

CPP_TermRT74::~CPP_TermRT74()
{
    m_timerStatus.stop();
    m_timerData.stop();
    m_timerSync.stop();
    m_timerMonth.stop();
    // The workers use the control, the page and the log: they end first.
    m_workerData.Stop();
    m_workerSync.Stop();
    m_workerNetwork.Stop();
    if (m_ctrl.Widget())
        m_ctrl.Widget()->removeEventFilter(this);
    m_ctrl.DestroyTerminal();
    m_pAnswerLink->Cut();
    if (m_pDoc)
        m_pDoc->RemovePage(this);
}

bool CPP_TermRT74::AnswerLink::Answer(qint32 number, bool held)
{
    if (!held)
        qCDebug(lcTrace) << "Registrations block refused: it cannot be made durable";
    const std::lock_guard lock(m_lock);
    // The control only takes the decision down; its port's thread sends it.
    const bool sent = m_control && m_control->AnswerRegs(number, held);
    if (m_doc)
        m_doc->WakeDrain();
    return sent;
}

void CPP_TermRT74::AnswerLink::Cut()
{
    const std::lock_guard lock(m_lock);
    m_control = nullptr;
    m_doc = nullptr;
}

void CPP_TermRT74::InstallPageBuilders()
{
    // Starts from a copy of the installed factory, so its other builders survive. The modem
    // builder is added after Install: between Current and Install its entry would be overwritten
    // by this copy.
    TerminalPageFactory factory = TerminalPageFactory::Current();
    factory.serial = [](C_ZelComm2Doc* doc, C_SerialTerm& terminal) -> CPP_VirtualTerminal* {
        return new CPP_TermRT74(doc, &terminal, tr("Normal RT74/73"));
    };
    factory.network = [](C_ZelComm2Doc* doc, C_TCPTerm& terminal) -> CPP_VirtualTerminal* {
        return new CPP_TermRT74(doc, &terminal, tr("TCP/IP"), terminal.m_strAddress);
    };
    TerminalPageFactory::Install(std::move(factory));
    CPP_ModemTermRT74::InstallPageBuilder();
}

bool CPP_TermRT74::WorkersRunning() const
{
    return m_workerData.IsRunning() || m_workerSync.IsRunning() || m_workerNetwork.IsRunning();
}

bool CPP_TermRT74::Closing() const
{
    return !m_pDoc || m_pDoc->Closing() || m_pDoc->RestartPending();
}

// ---- Initialisation ---------------------------------------------------------------------

bool CPP_TermRT74::Init(int index)
{
    // The cast yields null for a network terminal or for none, and -1 then tells InitPage that
    // there is no port. The modem page overrides this and passes its own port and rate.
    const auto* serial = dynamic_cast<const C_SerialTerm*>(m_pTerminal);
    return InitPage(index, serial ? serial->m_nComPort : -1, serial ? serial->m_nBaud : -1);
}

bool CPP_TermRT74::InitPage(int index, int comPort, int baud)
{
    m_nComPort = comPort;
    m_nBaud = baud;

    const QString tab = comPort == -1 ? m_strAddress : QString::asprintf("COM%d", comPort);
    if (comPort == -1) {
        m_buttonGetData->hide();
        m_buttonSendTime->hide();
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<QTabWidget*>(w)) {
            if (index >= 0 && index < sheet->count())
                sheet->setTabText(index, tab);
            break;
        }
    }

    m_bMonthly = Profile::GetInt(QStringLiteral("Settings"), "RegFile monthly", 1) == 1;
    m_strRegFile = TerminalStatusText::RegistrationsFile(C_ZelComm2App::RegistrationsFolder(),
                                                         m_bMonthly, Clock::Now());
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->m_log.OpenOcxFile(m_strRegFile);
    if (m_bMonthly)
        ArmMonthTimer();
    if (!m_ctrl.IsCreated())
        return false;
    m_ctrl.SetAsciiFileName(m_strRegFile);

    // A network terminal has no port here.
    if (comPort < 1)
        return false;
    if (baud == 4800 || baud == 9600)
        m_ctrl.SetBaudRate(baud);
    m_bPortOpen = m_ctrl.InitTerminal(short(comPort - 1), true);
    if (!m_bPortOpen)
        return false;
    SetOnline(m_pDoc && m_pDoc->Online());
    return true;
}

void CPP_TermRT74::SetOnline(bool online)
{
    m_buttonGetData->setEnabled(online);
    m_ctrl.SetWorkOnLine(online);
}

// ---- The registrations file follows the month ---------------------------------------------

void CPP_TermRT74::ArmMonthTimer()
{
    // Steps back to day 1 before adding a month: 31 January becomes 1 January and then 1 February.
    // The 10 ms extra put the firing past midnight; at 23:59:30 on the last day the wait is 30010
    // ms, and earlier in the month it is cut to 60000.
    const QDateTime now = Clock::Now();
    const QDate first = now.date().addDays(1 - now.date().day()).addMonths(1);
    const qint64 left = now.msecsTo(QDateTime(first, QTime(0, 0)));
    // Checked at least every minute, so that a clock that jumps is followed too.
    m_timerMonth.start(int(std::clamp<qint64>(left + 10, 10, 60000)));
}

void CPP_TermRT74::FollowMonth()
{
    if (!m_bMonthly || m_strRegFile.isEmpty())
        return;
    const QString path = TerminalStatusText::RegistrationsFile(C_ZelComm2App::RegistrationsFolder(),
                                                               true, Clock::Now());
    if (path == m_strRegFile)
        return;
    m_strRegFile = path;
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->m_log.SwitchOcxFile(path);
    // The control writes its next block to the file it is named; the port stays open.
    if (m_ctrl.IsCreated())
        m_ctrl.SetAsciiFileName(path);
}

bool CPP_TermRT74::eventFilter(QObject* watched, QEvent* event)
{
    // A block is about to be received: it belongs to the file of the month it arrives in.
    static const QEvent::Type regMessage = RegisteredMessage(kRegMessage);
    // If a block arrives just after midnight, before the month timer has fired, this turns the
    // file over first. The event is then passed on, so the control still receives its message.
    if (watched == m_ctrl.Widget() && event->type() == regMessage)
        FollowMonth();
    return CPP_VirtualTerminal::eventFilter(watched, event);
}

// ---- Display ------------------------------------------------------------------------------

void CPP_TermRT74::UpdateData()
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "CPP_TermRT74::UpdateData",
               "widgets are the interface thread's");
    // Taken so that the labels show one consistent set of values. Callers leave their own locked
    // blocks before coming here, as this locks the mutex again.
    QMutexLocker lock(&m_lockData);
    m_labelFirmware->SetText(m_strFirmware);
    m_labelTime->SetText(m_strTime);
    m_labelBuffered->SetText(m_strBuffered);
    m_labelDay->SetText(m_strDay);
    m_staticLastReg->SetText(m_strLastReg);
    m_labelName->setText(m_strName);
    m_labelCounter->SetText(m_strCounter);
    m_labelCounterStart->setText(m_strCounterStart);
}

void CPP_TermRT74::ShowData()
{
    // Callable from the workers too: off the interface thread the update is posted, and Qt drops
    // the posted call if the page is destroyed first.
    if (QThread::currentThread() == thread())
        UpdateData();
    else
        QMetaObject::invokeMethod(this, &CPP_TermRT74::UpdateData, Qt::QueuedConnection);
}

void CPP_TermRT74::ShowRegistrationData()
{
    // The whole method is posted, not just UpdateData, so that the pacer is asked on the page's
    // thread. A repaint it declines loses nothing, as the members already hold the newest values.
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(
            this, [this] { ShowRegistrationData(); }, Qt::QueuedConnection);
    else if (m_pacer->ShowNow())
        UpdateData();
}

bool CPP_TermRT74::DispLastReg(const C_Registration& reg)
{
    // A registration without a valid date shows dashes and leaves m_timeLastReg alone. The widths
    // are minimums: action 1 is printed as two spaces and a 1, so short numbers line up.
    QString line;
    const bool valid = reg.IsValidDate();
    if (valid)
        line = QString::asprintf("%s  %02d.%02d.%02d  %02d:%02d  %3d", qPrintable(reg.m_strCard),
                                 reg.m_nDay, reg.m_nMonth, reg.m_nFullYear, reg.m_nHour,
                                 reg.m_nMinute, reg.EffectiveAction());
    else
        line = QString::asprintf("%s  --.--.--  --:--  %3d", qPrintable(reg.m_strCard),
                                 reg.EffectiveAction());
    {
        QMutexLocker lock(&m_lockData);
        m_strLastReg = line;
        if (valid)
            m_timeLastReg = Clock::Now();
    }
    ShowRegistrationData();
    return true;
}

void CPP_TermRT74::CountDownBuffered()
{
    {
        QMutexLocker lock(&m_lockData);
        // Counts down from the last good status read. A text of 5 becomes 4 and 1 becomes 0; one
        // more registration finds 0 and clears the flag, after which the field rests until a read
        // sets it again. m_nBuffered is not touched and stays the number last read.
        if (!m_bBufferedValid)
            return;
        const int waiting = std::max(Decimal(m_strBuffered), 0);
        if (waiting == 0)
            m_bBufferedValid = false;
        m_strBuffered = QString::number(waiting == 0 ? 0 : waiting - 1);
    }
    ShowRegistrationData();
}

void CPP_TermRT74::CountRegistration()
{
    {
        QMutexLocker lock(&m_lockData);
        m_strCounter = QString::number(Decimal(m_strCounter) + 1);
    }
    ShowRegistrationData();
}

void CPP_TermRT74::ResetCounter()
{
    {
        // The count, its start and the time of the last registration change under one lock, so
        // that no reader sees a new count with an old start. The text of the last registration
        // stays.
        QMutexLocker lock(&m_lockData);
        m_strCounter = QStringLiteral("0");
        m_timeCounterStart = Clock::Now();
        m_timeLastReg = QDateTime();
        m_strCounterStart = FormatClockText(m_timeCounterStart, LoadString(166));
    }
    ShowData();
}

// ---- Registrations ------------------------------------------------------------------------

void CPP_TermRT74::OnRxRegs(short count)
{
    // The intake holds the block and answers it once it is durable; the drain hands it on to the
    // targets after that, so that a slow target does not hold up the terminal.
    m_bOverLongNoted = false;
    const int records = std::clamp(int(count), 0, int(_DRT74Comm2::kRecordSlots));
    C_ZelComm2Doc::HeldBlock block;
    QList<QByteArray> keys;
    block.regs.reserve(std::size_t(records));
    for (int i = 0; i < records; ++i) {
        const short slot = short(i);
        const QString termNo = m_ctrl.GetTermNoArr(slot);
        const QString action = m_ctrl.GetActionArr(slot);
        const QString time = m_ctrl.GetTimeArr(slot);
        const QString date = m_ctrl.GetDateArr(slot);
        const QString card = m_ctrl.GetCardArr(slot);
        C_Registration reg;
        reg.SetFromText(card, date, time, action, termNo, std::uint8_t(m_nComPort));
        block.regs.push_back(reg);
        // The same record from the terminal gives the same texts.
        keys << QStringList{date, time, action, card, termNo}.join('|').toLatin1();
    }
    if (!m_pDoc)
        return;
    if (!m_pDoc->Journal() || m_pDoc->IntakeClosed()) {
        // The terminal keeps the block and sends it again.
        qCDebug(lcTrace) << "Registrations block refused: it cannot be made durable";
        m_ctrl.RefuseRegs();
        return;
    }
    // Answered from the journal's thread once the block is safe: this thread goes on with the
    // other terminals meanwhile, and their blocks share the journal's wait for the disk.
    const qint32 number = m_ctrl.DeferRegs();
    RegIntake::Answer answer;
    if (number != 0)
        answer = [link = m_pAnswerLink, number](bool held) { return link->Answer(number, held); };
    else
        // Answered as this handler returns: safe by then, or refused.
        answer = [](bool) { return true; };
    std::optional<RegIntake::Handed> handed = m_pDoc->Intake().OfferBlock(
        QString::asprintf("COM%d", m_nComPort), keys, std::move(block.regs), std::move(answer));
    if (!handed)
        return;
    block.regs = std::move(handed->regs);
    block.hold = std::move(handed->hold);
    if (number == 0) {
        std::optional<std::vector<qint64>> ids = std::exchange(block.hold, nullptr)->Wait();
        if (!ids) {
            m_ctrl.RefuseRegs();
            return;
        }
        block.ids = std::move(*ids);
    }
    block.displayFormat = m_pTerminal ? m_pTerminal->m_nVersion : 0;
    block.owner = this;
    block.stored = [this](const std::vector<C_Registration>& regs) { ShowStoredBlock(regs); };
    m_pDoc->QueueHeldBlock(std::move(block));
}

void CPP_TermRT74::OnErrMessage()
{
    // A block too long for the line: the terminal sends it again and again, noted once.
    if (m_ctrl.GetErrCode() != RT74Comm2Code::kRxTooLong || std::exchange(m_bOverLongNoted, true))
        return;
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->LogPack(QString::asprintf(
            "COM%d: registrations block refused, more than 1000 characters", m_nComPort));
}

void CPP_TermRT74::ShowStoredBlock(const std::vector<C_Registration>& regs)
{
    // Runs in block order, so the line of the last registration is the one that stays; the pacer
    // may merge the repaints.
    for (const C_Registration& reg : regs) {
        DispLastReg(reg);
        CountDownBuffered();
        CountRegistration();
    }
}

// ---- Status -------------------------------------------------------------------------------

bool CPP_TermRT74::QueryStatus(Status& status)
{
    if (m_ctrl.GetStatus() != RT74Comm2Code::kCommandDone)
        return false;
    status.buffered = m_ctrl.GetInBuffer();
    status.nBuffered = Decimal(status.buffered);
    const QString reset = Hex4(m_ctrl.GetResertNum());
    const QString fatal = Hex4(m_ctrl.GetFatalResetNum());
    const short dip = m_ctrl.GetDipSwitch();
    const QString dipText = Hex4(dip);
    status.language = LanguageCode(dip);
    status.time = m_ctrl.GetRTC() + QStringLiteral("  ") + LanguageName(status.language);
    QString firmware = m_ctrl.GetFirmware();
    while (firmware.startsWith(' '))
        firmware.remove(0, 1);
    status.firmware =
        firmware + ", " + dipText.right(2) + ", " + reset.right(4) + ", " + fatal.right(4);
    status.day = DayName(m_ctrl.GetDayOfWeek());
    return true;
}

void CPP_TermRT74::MarkStatusFailed()
{
    // Replaces the four texts and nothing else: m_nBuffered and m_nLanguage keep what the last
    // read gave. Drawing is left to the caller, which may be a worker.
    QMutexLocker lock(&m_lockData);
    m_strFirmware = m_strTime = m_strBuffered = m_strDay = kFailedText;
}

void CPP_TermRT74::LogStatus(const QString& text)
{
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->LogStatus(text);
}

void CPP_TermRT74::LogTimeSet(const QDateTime& oldTime, const QDateTime& newTime)
{
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->m_log.LogTimeSet(oldTime, newTime);
}

void CPP_TermRT74::LogTimeSync(const QDateTime& oldTime, const QDateTime& newTime)
{
    if (m_pDoc && m_pDoc->Log())
        m_pDoc->Log()->m_log.LogTimeSync(std::int16_t(m_nComPort), oldTime, newTime);
}

bool CPP_TermRT74::ReadStatus(bool showErrorBox)
{
    const QString port = QString::asprintf("COM%d, ", m_nComPort);
    Status status;
    if (!QueryStatus(status)) {
        MarkStatusFailed();
        ShowData();
        if (showErrorBox)
            MessageBox::Show(LoadString(1002), MessageBox::Icon::Error);
        LogStatus(port + "- ");
        return false;
    }
    {
        QMutexLocker lock(&m_lockData);
        m_strBuffered = status.buffered;
        m_nBuffered = status.nBuffered;
        m_nLanguage = std::uint8_t(status.language);
        m_strTime = status.time;
    }
    // A text this short cannot hold the 17 clock characters, so the read counts as failed and no
    // box is shown. The buffered count, language and time are stored by now; firmware and day keep
    // their earlier values.
    if (status.time.size() < 17) {
        LogStatus(port + "- ");
        return false;
    }
    {
        QMutexLocker lock(&m_lockData);
        m_strFirmware = status.firmware;
        m_strDay = status.day;
        // Lets CountDownBuffered lower the number again with each registration.
        m_bBufferedValid = true;
    }
    LogStatus(port + status.firmware + ", " + status.time);
    ShowData();
    return true;
}

bool CPP_TermRT74::RefreshStatus()
{
    // The quiet counterpart of ReadStatus for the sync worker: it shows no box, draws nothing and
    // leaves m_bBufferedValid as it is. The caller follows it with ShowData.
    if (Closing()) {
        qCDebug(lcTrace, "Ne trazim status zbog izlaska iz programa");
        return false;
    }
    const QString port = QString::asprintf("COM%d, ", m_nComPort);
    Status status;
    if (!QueryStatus(status)) {
        MarkStatusFailed();
        LogStatus(port + "- ");
        return false;
    }
    {
        QMutexLocker lock(&m_lockData);
        m_strBuffered = status.buffered;
        m_nBuffered = status.nBuffered;
        m_nLanguage = std::uint8_t(status.language);
        m_strTime = status.time;
        m_strFirmware = status.firmware;
        m_strDay = status.day;
    }
    LogStatus(port + status.firmware + ", " + status.time);
    return true;
}

void CPP_TermRT74::ShowStatus()
{
    WaitCursor wait;
    // The serial read is finished when this returns. The network branch merely starts a worker,
    // and its result arrives later in OnNetworkStatusReply.
    if (m_strAddress.isEmpty())
        ReadStatus(true);
    else
        ReadNetworkStatus(true);
}

bool CPP_TermRT74::ReadNetworkStatus(bool showErrorBox)
{
    const QString address = m_strAddress;
    QString name;
    {
        QMutexLocker lock(&m_lockData);
        name = m_strName;
    }
    // The exchange may wait for a computer that does not answer: never on the interface thread.
    return m_workerNetwork.Start([this, address, name, showErrorBox] {
        QByteArray reply;
        const bool ok = ExchangeNetworkStatus(address, name, reply);
        QMetaObject::invokeMethod(
            this,
            [this, ok, reply, showErrorBox] { OnNetworkStatusReply(ok, reply, showErrorBox); },
            Qt::QueuedConnection);
    });
}

void CPP_TermRT74::OnNetworkStatusReply(bool ok, const QByteArray& reply, bool showErrorBox)
{
    // Already on the interface thread, having been posted, so it may call UpdateData directly.
    if (!ok) {
        NetworkStatusFailed(showErrorBox);
        return;
    }
    const NetworkReply fields = SplitNetworkReply(reply);
    {
        QMutexLocker lock(&m_lockData);
        m_strFirmware = fields.firmware;
        m_strTime = fields.clock;
        m_strDay = DayName(fields.day);
        m_strBuffered = fields.buffered;
        m_bBufferedValid = true;
    }
    UpdateData();
    LogStatus(m_strAddress + ", " + fields.firmware + " , " + fields.clock);
}

void CPP_TermRT74::NetworkStatusFailed(bool showErrorBox)
{
    // Logging and marking come before the box, which waits for the user.
    LogStatus(m_strAddress + ", -");
    MarkStatusFailed();
    ShowData();
    if (showErrorBox)
        MessageBox::Show(LoadString(1002), MessageBox::Icon::Error);
}

// ---- Commands -----------------------------------------------------------------------------

void CPP_TermRT74::SendPCTime()
{
    if (!PasswordGate(PasswordStore::Configuration))
        return;
    const QStringList months = LoadString(131).split('\n');
    auto monthName = [&](int month) {
        return month >= 1 && month <= months.size() ? months.at(month - 1) : QString();
    };
    bool read = false;
    {
        WaitCursor wait;
        read = ReadStatus(true);
    }
    if (!read) {
        std::lock_guard lock(m_cs);
        LogTimeSet(UnsetTime(), UnsetTime());
        return;
    }

    const QString rtc = m_ctrl.GetRTC();
    int language = 0;
    {
        QMutexLocker lock(&m_lockData);
        language = m_nLanguage;
    }
    const ControllerClock clock = ParseControllerClock(rtc, language);
    if (clock.complete && !clock.valid) {
        MessageBox::Show(tr("ERROR: Invalid date and time in controller !\n") + rtc,
                         MessageBox::Icon::Error);
        return;
    }
    // A clock in range that is no date (31 April) is logged as not read.
    const QDateTime oldTime = clock.time.isValid() ? clock.time : UnsetTime();

    CD_SendDateTime confirm(this);
    confirm.m_staticText.SetLine(0, LoadString(138));
    confirm.m_staticText.SetLine(1, clock.complete
                                        ? QString::asprintf("%02d. %s %04d.", clock.day,
                                                            qPrintable(monthName(clock.month)),
                                                            2000 + clock.year) +
                                              rtc.mid(8, 6)
                                        : rtc);
    confirm.m_staticText.SetLine(2, LoadString(139));
    const QDateTime now = Clock::Now();
    confirm.m_staticText.SetLine(3, FormatClockText(now, QStringLiteral(" %d. ") +
                                                             monthName(now.date().month()) +
                                                             QStringLiteral(" %Y.  %H:%M ")));
    if (confirm.exec() != QDialog::Accepted)
        return;

    short result = 0;
    {
        WaitCursor wait;
        result = m_ctrl.PCTimeCopy();
    }
    const QDateTime newTime = result == RT74Comm2Code::kCommandDone ? Clock::Now() : UnsetTime();
    std::lock_guard lock(m_cs);
    LogTimeSet(oldTime, newTime);
    ReadStatus(false);
}

void CPP_TermRT74::GetData()
{
    WaitCursor wait;
    // Data is fetched only from a terminal that has just answered; after a failed read the user
    // has seen ReadStatus report it.
    if (ReadStatus(true))
        m_ctrl.TakeData();
}

void CPP_TermRT74::Pack()
{
    if (!PasswordGate(PasswordStore::Administrator))
        return;
    if (MessageBox::Show(LoadString(159), MessageBox::Icon::Question, MessageBox::Buttons::YesNo,
                         1) != MessageBox::IdYes)
        return;
    short result = 0;
    {
        WaitCursor wait;
        result = m_ctrl.ReconstructData();
    }
    // Only a pack the terminal took is logged as done.
    if (result != RT74Comm2Code::kCommandDone) {
        MessageBox::Show(LoadString(1002), MessageBox::Icon::Error);
        return;
    }
    if (m_pDoc && m_pDoc->Log() && m_pTerminal)
        m_pDoc->Log()->LogPack(m_pTerminal->GetTypeName() + " - " + m_pTerminal->GetParams());
}

// ---- Timers and workers -------------------------------------------------------------------

void CPP_TermRT74::OnTimer(int id)
{
    if (id == kDataTimer) {
        m_workerData.Start([this] { GetDataThread(m_workerData); });
        return;
    }
    if (id == kSyncTimer) {
        m_workerSync.Start([this] { TimeSyncThread(m_workerSync); });
        return;
    }
    if (id != kStatusTimer || !m_pDoc || m_pDoc->Online())
        return;
    ReadStatus(false);
    int buffered = 0;
    {
        QMutexLocker lock(&m_lockData);
        buffered = m_nBuffered;
    }
    if (buffered > kBufferedForOnline)
        m_pDoc->OnOnline();
}

void CPP_TermRT74::GetDataThread(const WorkerThread& worker)
{
    if (worker.Stopping() || (m_pDoc && m_pDoc->Closing()))
        return;
    m_ctrl.TakeData();
}

void CPP_TermRT74::SetStatusRetryMs(int ms)
{
    g_statusRetryMs = ms;
}

void CPP_TermRT74::TimeSyncThread(const WorkerThread& worker)
{
    const QString port = QString::asprintf("COM%d, ", m_nComPort);
    Status status;
    bool got = false;
    for (int attempt = 1; attempt <= kStatusTries && !got; ++attempt) {
        if (worker.Stopping())
            return;
        got = QueryStatus(status);
        if (got)
            break;
        if (attempt == kStatusTries) {
            MarkStatusFailed();
            {
                std::lock_guard lock(m_cs);
                LogStatus(port + "- ");
                LogTimeSync(UnsetTime(), UnsetTime());
                RefreshStatus();
            }
            ShowData();
            return;
        }
        if (!worker.Sleep(g_statusRetryMs))
            return;
    }

    QString oldClock;
    QString statusText;
    {
        QMutexLocker lock(&m_lockData);
        m_strBuffered = status.buffered;
        m_nBuffered = status.nBuffered;
        m_nLanguage = std::uint8_t(status.language);
        m_strTime = status.time;
        m_strFirmware = status.firmware;
        statusText = port + m_strFirmware + ", " + m_strTime;
        oldClock = m_strTime.left(17);
    }
    if (!worker.Sleep(1000))
        return;
    bool copied = false;
    for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
        copied = m_ctrl.PCTimeCopy() == RT74Comm2Code::kCommandDone;
        if (!copied && attempt < 2 && !worker.Sleep(1000))
            return;
    }

    QDateTime oldTime = UnsetTime();
    QDateTime newTime = UnsetTime();
    if (copied && oldClock.size() == 17) {
        const ControllerClock clock = ParseControllerClock(oldClock, status.language);
        // A clock that cannot be a time ends the worker without a word.
        if (!clock.valid)
            return;
        if (clock.time.isValid())
            oldTime = clock.time;
        const QString day = DayName(m_ctrl.GetDayOfWeek());
        {
            QMutexLocker lock(&m_lockData);
            m_strDay = day;
        }
        newTime = Clock::Now();
    }
    {
        std::lock_guard lock(m_cs);
        if (m_pDoc && !m_pDoc->Closing()) {
            LogStatus(statusText);
            LogTimeSync(oldTime, newTime);
        }
        RefreshStatus();
    }
    ShowData();
}
