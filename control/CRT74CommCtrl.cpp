#include "control/CRT74CommCtrl.h"

#include "control/CRT74CommAboutBox.h"
#include "control/CRT74CommApp.h"
#include "control/CRT74CommPropPage.h"
#include "control/ControlPictures.h"
#include "control/ControlTrace.h"
#include "control/RT74Comm2Dispatch.h"
#include "control/RecordFields.h"
#include "control/RegistrationBlock.h"
#include "platform/Clock.h"
#include "platform/DataHome.h"
#include "platform/MessageBox.h"
#include "platform/RegisteredMessage.h"
#include "platform/TsanHandOff.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <limits>
#include <poll.h>
#include <type_traits>

namespace {

template <typename Slots>
QString SlotText(const Slots& cells, short index)
{
    return index >= 0 && index < short(cells.size()) ? cells[size_t(index)] : QString();
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The registered message: a block read whole and waiting for its announcement, or a bad block.
class RegEvent : public QEvent
{
public:
    RegEvent(QEvent::Type type, qint32 number, RT74Comm2Code::ReceivedBlock result)
        : QEvent(type), m_number(number), m_result(result)
    {
    }
    const qint32 m_number;
    const RT74Comm2Code::ReceivedBlock m_result;
};

} // namespace

CRT74CommCtrl::CRT74CommCtrl(QWidget* parent)
    : QWidget(parent), m_pPortLock(std::make_unique<CSyncLock>(true)),
      m_pFileLock(std::make_unique<CSyncLock>(QString::fromLatin1(kFileMutex))),
      m_regMessage(RegisteredMessage(QString::fromLatin1(kRegMessage)))
{
    CRT74CommApp::Instance().AddInstance();
    setObjectName(QStringLiteral("RT74Comm2"));
    resize(48, 48);
    m_link.SetTraceSink([this](const QString& text) { WriteDebugLine(text, false); });
    m_reopenTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_reopenTimer, &QTimer::timeout, this, [this] { OnTimer(kReopenTimer); });
    OnResetState();
    m_bModified = false;
}

CRT74CommCtrl::~CRT74CommCtrl()
{
    DestroyTerminal();
    CRT74CommApp::Instance().RemoveInstance();
}

// ---- Member properties ------------------------------------------------------------------

#define STORED_PROPERTY(Type, Name, member)                                                        \
    Type CRT74CommCtrl::Get##Name() const                                                          \
    {                                                                                              \
        QMutexLocker lock(&m_data);                                                                \
        return member;                                                                             \
    }                                                                                              \
    void CRT74CommCtrl::Set##Name(                                                                 \
        std::conditional_t<std::is_same_v<Type, QString>, const QString&, Type> value)             \
    {                                                                                              \
        {                                                                                          \
            QMutexLocker lock(&m_data);                                                            \
            (member) = value;                                                                      \
        }                                                                                          \
        SetModifiedFlag();                                                                         \
    }

STORED_PROPERTY(QString, AsciiFileName, m_asciiFileName)
STORED_PROPERTY(QString, CurrDaytype, m_currDaytype)
STORED_PROPERTY(QString, CurrWeektype, m_currWeektype)
STORED_PROPERTY(QString, DayOfWeek, m_dayOfWeek)
STORED_PROPERTY(short, ErrCode, m_errCode)
STORED_PROPERTY(QString, Firmware, m_firmware)
STORED_PROPERTY(short, IDTCurrRx, m_IDTCurrRx)
STORED_PROPERTY(QString, IDTElement, m_IDTElement)
STORED_PROPERTY(QString, IDTNum, m_IDTNum)
STORED_PROPERTY(short, IDTPrevRx, m_IDTPrevRx)
STORED_PROPERTY(QString, InBuffer, m_inBuffer)
STORED_PROPERTY(QString, RTC, m_RTC)
STORED_PROPERTY(QString, TermMessage, m_termMessage)
STORED_PROPERTY(qint32, Total, m_total)

#undef STORED_PROPERTY

bool CRT74CommCtrl::GetWorkOnLine() const
{
    return m_workOnLine;
}

void CRT74CommCtrl::SetWorkOnLine(bool value)
{
    m_workOnLine = value;
    m_wake.Raise();
    SetModifiedFlag();
}

bool CRT74CommCtrl::GetReady() const
{
    return m_ready;
}

void CRT74CommCtrl::SetReady(bool value)
{
    m_ready = value;
    SetModifiedFlag();
}

qint32 CRT74CommCtrl::GetBaudRate() const
{
    return m_baudRate;
}

void CRT74CommCtrl::SetBaudRate(qint32 value)
{
    m_baudRate = value;
    SetModifiedFlag();
}

qint32 CRT74CommCtrl::GetResertNum() const
{
    QMutexLocker lock(&m_data);
    return m_resertNum;
}

void CRT74CommCtrl::SetResertNum(qint32)
{
    SetModifiedFlag();
}

qint32 CRT74CommCtrl::GetFatalResetNum() const
{
    QMutexLocker lock(&m_data);
    return m_fatalResetNum;
}

void CRT74CommCtrl::SetFatalResetNum(qint32)
{
    SetModifiedFlag();
}

short CRT74CommCtrl::GetDipSwitch() const
{
    QMutexLocker lock(&m_data);
    return m_dipSwitch;
}

void CRT74CommCtrl::SetDipSwitch(short)
{
    SetModifiedFlag();
}

// ---- Indexed properties -----------------------------------------------------------------

QString CRT74CommCtrl::GetActionArr(short ind) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_actionArr, ind);
}

void CRT74CommCtrl::SetActionArr(short ind, const QString& value)
{
    if (ind >= 0 && ind < kRecordSlots) {
        if (const std::optional<QString> text = RecordFields::ActionText(value)) {
            QMutexLocker lock(&m_data);
            m_actionArr[size_t(ind)] = *text;
        }
    }
    SetModifiedFlag();
}

QString CRT74CommCtrl::GetCardArr(short ind) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_cardArr, ind);
}

void CRT74CommCtrl::SetCardArr(short ind, const QString& value)
{
    if (ind >= 0 && ind < kRecordSlots) {
        QMutexLocker lock(&m_data);
        m_cardArr[size_t(ind)] = value;
    }
    SetModifiedFlag();
}

QString CRT74CommCtrl::GetDateArr(short ind) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_dateArr, ind);
}

void CRT74CommCtrl::SetDateArr(short ind, const QString& value)
{
    if (ind >= 0 && ind < kRecordSlots) {
        const QString text = RecordFields::DateText(value, Clock::Now().date().year());
        QMutexLocker lock(&m_data);
        m_dateArr[size_t(ind)] = text;
    }
    SetModifiedFlag();
}

QString CRT74CommCtrl::GetEepromLoc(short address) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_eepromLoc, address);
}

void CRT74CommCtrl::SetEepromLoc(short address, const QString& value)
{
    if (address >= 0 && address < kEepromSlots) {
        QMutexLocker lock(&m_data);
        m_eepromLoc[size_t(address)] = value;
    }
    SetModifiedFlag();
}

QString CRT74CommCtrl::GetTermNoArr(short ind) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_termNoArr, ind);
}

void CRT74CommCtrl::SetTermNoArr(short ind, const QString& value)
{
    if (ind >= 0 && ind < kRecordSlots) {
        QMutexLocker lock(&m_data);
        m_termNoArr[size_t(ind)] = value;
    }
    SetModifiedFlag();
}

QString CRT74CommCtrl::GetTimeArr(short ind) const
{
    QMutexLocker lock(&m_data);
    return SlotText(m_timeArr, ind);
}

void CRT74CommCtrl::SetTimeArr(short ind, const QString& value)
{
    if (ind >= 0 && ind < kRecordSlots) {
        const QString text = RecordFields::TimeText(value);
        QMutexLocker lock(&m_data);
        m_timeArr[size_t(ind)] = text;
    }
    SetModifiedFlag();
}

// ---- Persistence, drawing, verbs ------------------------------------------------------------

void CRT74CommCtrl::DoPropExchange(QVariantMap& bag, bool loading)
{
    if (loading) {
        SetAsciiFileName(
            bag.value(QStringLiteral("AsciiFileName"), QStringLiteral("reg.txt")).toString());
        SetTotal(bag.value(QStringLiteral("Total"), 0).toInt());
        SetTermMessage(
            bag.value(QStringLiteral("TermMessage"), QStringLiteral("'Bar dan!")).toString());
        SetIDTPrevRx(short(bag.value(QStringLiteral("IDT_PrevRx"), -1).toInt()));
        SetWorkOnLine(bag.value(QStringLiteral("WorkOnLine"), true).toBool());
        SetReady(bag.value(QStringLiteral("Ready"), true).toBool());
        SetBaudRate(bag.value(QStringLiteral("BaudRate"), 9600).toInt());
        return;
    }
    bag.insert(QStringLiteral("_Version"), 0x00020000);
    bag.insert(QStringLiteral("AsciiFileName"), GetAsciiFileName());
    bag.insert(QStringLiteral("Total"), GetTotal());
    bag.insert(QStringLiteral("TermMessage"), GetTermMessage());
    bag.insert(QStringLiteral("IDT_PrevRx"), GetIDTPrevRx());
    bag.insert(QStringLiteral("WorkOnLine"), GetWorkOnLine());
    bag.insert(QStringLiteral("Ready"), GetReady());
    bag.insert(QStringLiteral("BaudRate"), GetBaudRate());
}

void CRT74CommCtrl::OnResetState()
{
    QVariantMap defaults;
    DoPropExchange(defaults, true);
}

void CRT74CommCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(rect(), ControlPictures::Picture(m_nDrawState));
}

void CRT74CommCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

void CRT74CommCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void CRT74CommCtrl::SetDrawState(short state)
{
    m_nDrawState = state;
    OnOwnerThread([this] { update(); });
}

void CRT74CommCtrl::OnOwnerThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CRT74CommCtrl::AboutBox()
{
    CRT74CommAboutBox box(this);
    box.exec();
}

void CRT74CommCtrl::ShowProperties()
{
    CRT74CommPropPage::ShowFrame(this);
}

bool CRT74CommCtrl::event(QEvent* event)
{
    if (event->type() == m_regMessage) {
        TsanHandOff::Acquire(this);
        if (const auto* reg = dynamic_cast<const RegEvent*>(event)) {
            if (reg->m_result != RT74Comm2Code::kRxGood)
                ReportBadBlock(reg->m_result);
            else
                OnRegistracije(reg->m_number);
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- Debug log ----------------------------------------------------------------------------

void CRT74CommCtrl::Trace(const char* format, ...)
{
    if (!lcControlTrace().isDebugEnabled())
        return;
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    WriteDebugLine(text, false);
}

void CRT74CommCtrl::LogLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    WriteDebugLine(text, true);
}

QString CRT74CommCtrl::DebugLogPath() const
{
    return m_fileLog.fileName();
}

void CRT74CommCtrl::WriteDebugLine(const QString& text, bool toFile)
{
    if (!toFile && !lcControlTrace().isDebugEnabled())
        return;
    const QString line = QString::asprintf(
        "P%d M%d %s %s\r\n", m_nPortIndex + 1, int(m_pPortLock->GetCount()),
        qPrintable(Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), qPrintable(text));
    qCDebug(lcControlTrace).noquote() << line.trimmed();
    if (!toFile)
        return;
    std::lock_guard lock(m_csLog);
    if (m_fileLog.isOpen()) {
        m_fileLog.write(line.toUtf8());
        m_fileLog.flush();
    }
}

// ---- Port -----------------------------------------------------------------------------------

CRT74CommCtrl::OpenResult CRT74CommCtrl::OpenComm(short index)
{
    const int comPort = index + 1;
    m_strPortName = SerialPort::DevicePath(comPort);
    Trace("Kreiram handle");
    const bool opened = m_port.Open(comPort, m_baudRate);
    Trace("Kreiran handle");
    if (!opened) {
        SetDrawState(ControlPictures::FileOnly);
        // The device is there and free, but the line refused the speed.
        if (SerialPort::CanOpen(comPort))
            return kBaudRefused;
        return kDeviceNotOpened;
    }
    Trace("Podesavanje DCB-a");
    Trace("SetCommState");
    Trace("SetupComm");
    Trace("SetCommTimeouts");
    Trace("Zavrseno SetCommTimeouts");
    SetDrawState(ControlPictures::PortAndFile);
    SetModifiedFlag();
    Trace("ClearCommError");
    Trace("Izlazim iz OpenComm(), dwErrorFlags = %d", 0);
    return kOpened;
}

bool CRT74CommCtrl::CloseComm()
{
    Trace("!!!!Port se zatvara");
    if (!m_port.IsOpen()) {
        Trace("!!!!COM port nije OK");
        return false;
    }
    Trace("COM Port je OK, pokusavam zatvaranje...");
    m_port.Close();
    const short state = m_nDrawState;
    if (state == ControlPictures::PortAndFile)
        SetDrawState(ControlPictures::FileOnly);
    else if (state == ControlPictures::PortOnly)
        SetDrawState(ControlPictures::Nothing);
    return true;
}

bool CRT74CommCtrl::OpenBackupFile()
{
    std::lock_guard writer(m_fileWriteLock);
    m_regsPath = GetAsciiFileName();
    if (m_fileRegs.Open(m_regsPath) != 0) {
        Trace("**** Nisam uspeo da otvorim bekap fajl");
        SetDrawState(ControlPictures::Nothing);
        return false;
    }
    return true;
}

void CRT74CommCtrl::CloseBackupFile()
{
    std::lock_guard writer(m_fileWriteLock);
    m_fileRegs.Close();
}

void CRT74CommCtrl::TakeComPort()
{
    Trace("!!!!Zaustavljam proveru porta");
    m_link.m_bPortChecking = false;
    m_wake.Raise();
}

void CRT74CommCtrl::FreeComPort()
{
    Trace("!!!!Nastavljam proveru porta");
    m_link.m_bCommand = false;
    m_link.m_bPortChecking = true;
    m_wake.Raise();
}

void CRT74CommCtrl::Lock()
{
    m_pPortLock->Lock();
}

void CRT74CommCtrl::Unlock()
{
    m_pPortLock->Unlock();
}

int CRT74CommCtrl::ReopenInterval() const
{
    return m_reopenTimer.isActive() ? m_reopenTimer.interval() : -1;
}

bool CRT74CommCtrl::InitTerminal(short nComPort, bool bOnline)
{
    // A second InitTerminal first ends what the first one started.
    DestroyTerminal();
    m_nPortIndex = nComPort;
    {
        std::lock_guard lock(m_csLog);
        m_fileLog.setFileName(
            DataHome::Path() +
            QString::asprintf("COM%d-%s.log", nComPort + 1,
                              qPrintable(Clock::Now().toString(QStringLiteral("yyyy-MM-dd")))));
        // Without its debug log the control works on.
        m_fileLog.open(QIODevice::WriteOnly | QIODevice::Append);
        m_fileLog.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_bInitialised = true;
    Trace("**** Kreiran muteks ****");
    Trace("TEST");
    if (!OpenBackupFile())
        return false;
    Trace("TEST");
    Trace("Otvaram COM port");
    if (OpenComm(nComPort) != kOpened)
        return false;
    Trace("Otvorio COM port");
    const int minutes = CRT74CommApp::Instance().CommResetMinutes();
    if (minutes == -1) {
        Trace("!!!! NE VRSI SE OBNOVA KOMUNIKACIJE");
    } else if (minutes > 0) {
        OnOwnerThread([this, minutes] { m_reopenTimer.start(minutes * 60000); });
        Trace("!!!! OBNOVA KOMUNIKACIJE SVAKIH %d MINUTA ", minutes);
    }
    if (bOnline)
        StartCheckPort();
    return true;
}

void CRT74CommCtrl::DestroyTerminal()
{
    // A dial thread uses the port: it ends first, whether or not the terminal was set up.
    StopDial();
    if (!m_bInitialised)
        return;
    OnOwnerThread([this] { m_reopenTimer.stop(); });
    // The block in progress has its answer before the thread ends.
    StopCheckPort();
    m_nReservedUntil = 0;
    Trace("Cekam na mutex");
    const bool locked = m_pPortLock->Lock() == CSyncLock::kTaken;
    Trace("Zatvaram port");
    CloseComm();
    Trace("Zatvaram bekap fajl");
    CloseBackupFile();
    if (locked)
        m_pPortLock->Unlock();
    {
        std::lock_guard lock(m_csLog);
        m_fileLog.close();
    }
    m_bInitialised = false;
}

void CRT74CommCtrl::StartCheckPort()
{
    StopCheckPort();
    m_link.m_bPortChecking = true;
    m_bRunCheckPort = true;
    m_link.m_bCommand = false;
    {
        std::lock_guard lock(m_blockWakeLock);
        m_bPollingWrites = true;
    }
    Trace("Pokrecem CheckPort tred...");
    m_hCheckPort.Start([this] { CheckPort(); });
}

void CRT74CommCtrl::StopCheckPort()
{
    if (m_hCheckPort.IsRunning()) {
        m_bRunCheckPort = false;
        TakeComPort();
        Trace("!!!!!!Cekam na kraj provere porta");
        // Every wait of the thread is bounded, and it gives up waiting for the locks once told
        // to stop, so the join ends.
        m_hCheckPort.Join();
    }
    // An acknowledged block's lines are not lost with the thread.
    WriteQueuedLines(false);
}

bool CRT74CommCtrl::LineFree() const
{
    return m_reception.CurrentStage() == BlockReception::Stage::Idle &&
           SteadyMs() >= m_nReservedUntil;
}

void CRT74CommCtrl::ReserveLine(qint64 ms)
{
    m_nReservedUntil = SteadyMs() + ms;
}

bool CRT74CommCtrl::AwaitLine()
{
    if (m_pPortLock->IsHeldByCaller())
        return false;
    const qint64 deadline = SteadyMs() + kLineWaitMs;
    for (;;) {
        if (LineFree())
            return true;
        if (SteadyMs() >= deadline)
            return false;
        // On the interface thread the block waiting behind this call is announced here.
        if (QThread::currentThread() == thread()) {
            if (const qint32 number = m_reception.Unannounced()) {
                OnRegistracije(number);
                continue;
            }
        }
        // Short steps: the polling thread may see the next SOH meanwhile.
        m_reception.AwaitIdle(20);
    }
}

bool CRT74CommCtrl::LockForPolling()
{
    for (;;) {
        // A command waiting for the port goes first: taken again at once after each round, the
        // lock could be kept from it for good.
        if (m_pPortLock->HasWaiters()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kYieldMs));
            if (!m_bRunCheckPort)
                return false;
            continue;
        }
        if (m_pPortLock->TryLock(100) == CSyncLock::kTaken)
            return true;
        if (!m_bRunCheckPort)
            return false;
    }
}

void CRT74CommCtrl::CheckPort()
{
    // A port closed meanwhile (a re-open, a modem's line) is waited out a short read at a time.
    while (m_bRunCheckPort) {
        // Cleared before the flags are read: a change after this wakes the wait below.
        m_wake.Clear();
        // The port is free meanwhile: a command need not wait for a file or its retry. A block
        // answered is filed before the next one is read.
        WriteQueuedLines(true);
        if (!m_workOnLine || !m_link.m_bPortChecking || ModemOwnsLine()) {
            Trace("Ne radim proveru COM porta");
            AwaitWake(ModemOwnsLine() ? 100 : kPollRoundMs);
            continue;
        }
        Trace("Check port: Cekam na mutex...");
        if (!LockForPolling())
            continue;
        Trace("Check port: Proveravam da li je stigao SOH...");
        // One wait per round: a command, a stop or the line wakes it.
        const SerialPort::Wait wait = m_port.WaitForInput(kPollRoundMs, m_wake.Descriptor());
        if (wait == SerialPort::Wait::Input || wait == SerialPort::Wait::Error) {
            const unsigned char c = m_link.RxCH_TO(1);
            if (!m_link.LastArrived()) {
                // A failed or hung-up line: no busy loop while it stays so.
                AwaitWake(100);
            } else if (c == RT74Link::SOH) {
                if (m_ready)
                    ReadPendingBlock();
                else
                    // Neither read nor answered; what follows the SOH is read past as noise.
                    Trace("Check port: m_ready = FALSE, blok se ne prima");
            }
        }
        Trace("Check port: Oslobadjam mutex...");
        m_pPortLock->Unlock();
    }
    m_port.Purge();
    {
        // From here a block answered is written by the one who answers it; what is queued
        // already, StopCheckPort writes.
        std::lock_guard lock(m_blockWakeLock);
        m_bPollingWrites = false;
    }
    Trace("!!!!Zaustavljen tred za proveru COM porta");
}

void CRT74CommCtrl::AwaitWake(int ms)
{
    pollfd wake{m_wake.Descriptor(), POLLIN, 0};
    ::poll(&wake, wake.fd >= 0 ? 1 : 0, ms);
}

void CRT74CommCtrl::OnTimer(int id)
{
    // Closing the port would end a dial or a modem exchange half way.
    if (id != kReopenTimer || !m_bInitialised || ModemOwnsLine())
        return;
    TakeComPort();
    if (m_pPortLock->Lock() == CSyncLock::kTaken) {
        m_link.m_bCommand = true;
        Trace("!!!!OBNAVLJAM KOMUNIKACIJU");
        CloseComm();
        QThread::msleep(unsigned(m_nReopenPauseMs));
        OpenComm(m_nPortIndex);
        m_pPortLock->Unlock();
    }
    FreeComPort();
}

// ---- Registration reception -------------------------------------------------------------

void CRT74CommCtrl::ReadPendingBlock()
{
    // From here the commands wait for the block and its answer.
    m_reception.BeginReading();
    qint32 total = -1;
    const RT74Comm2Code::ReceivedBlock result = ReceiveBlock(total);
    if (!m_bRunCheckPort) {
        // The port is about to close: the terminal sends the block again.
        m_reception.Finish(false);
        return;
    }
    if (total >= 0)
        SetTotal(total);
    if (result != RT74Comm2Code::kRxGood) {
        Trace("Greska u prijemu registracija: 0x%2X", unsigned(result));
        Trace("OnRegistracije: Saljem NAK");
        m_link.TxCH(RT74Link::NAK);
        m_reception.Finish(false);
        SetErrCode(short(result));
        auto* event = new RegEvent(m_regMessage, 0, result);
        TsanHandOff::Release(this);
        QCoreApplication::postEvent(this, event);
        return;
    }
    const QByteArray text(m_link.SrlBuffer.data());
    const qint32 number = m_reception.Announce(text, total, SteadyMs() + kAnswerBoundMs);
    Trace("PostMessage");
    // The block's state goes to the interface thread with the event.
    auto* event = new RegEvent(m_regMessage, number, RT74Comm2Code::kRxGood);
    TsanHandOff::Release(this);
    QCoreApplication::postEvent(this, event);
    const std::optional<BlockReception::Answer> answer = AwaitDecision();
    if (!answer) {
        LogLine("OnRegistracije: Terminal salje ponovo pre odgovora, blok %d ostaje bez odgovora",
                int(number));
        m_reception.Finish(false);
        return;
    }
    if (*answer != BlockReception::Answer::Ack) {
        if (*answer == BlockReception::Answer::Late)
            LogLine("OnRegistracije: Blok %d bez odluke za %lld ms, saljem NAK", int(number),
                    kAnswerBoundMs);
        else
            Trace("OnRegistracije: Domacin odbija blok, saljem NAK");
        m_link.TxCH(RT74Link::NAK);
        m_reception.Finish(false);
        return;
    }
    Trace("OnRegistracije: Prijem OK, saljem ACK");
    // What may wait behind the block is left alone: a terminal that repeated it before this
    // answer may have added records to the repeat, which a purge would lose.
    m_link.TxCH(RT74Link::ACK);
    ReserveLine(kReceptionWindowMs);
    m_reception.Finish(true);
    m_bOverLongNoted = false;
    QueueLines({GetAsciiFileName(), RegistrationBlock::FileText(text, Clock::Now())});
    SetErrCode(short(RT74Comm2Code::kRxGood));
}

std::optional<BlockReception::Answer> CRT74CommCtrl::AwaitDecision()
{
    for (;;) {
        m_wake.Clear();
        const qint64 now = SteadyMs();
        // Also while the port is to close: the host's answer is worth its wait, which is short.
        if (const std::optional<BlockReception::Answer> answer = m_reception.Due(now))
            return answer;
        const qint64 left = std::max<qint64>(1, m_reception.DeadlineMs() - now);
        const SerialPort::Wait wait = m_port.WaitForInput(int(left), m_wake.Descriptor());
        if (wait == SerialPort::Wait::Input || wait == SerialPort::Wait::Error) {
            // A terminal that waits for its answer sends nothing: what comes now is its next
            // attempt, and an answer now would be taken as that one's.
            m_reception.Abandon();
            return std::nullopt;
        }
    }
}

void CRT74CommCtrl::ReportBadBlock(RT74Comm2Code::ReceivedBlock result)
{
    // ErrCode is the last block's result when the host reads it.
    SetErrCode(short(result));
    emit ErrMessage();
}

unsigned char CRT74CommCtrl::RxBlockCH()
{
    // As RxCH_TO(20), which a command's TakeComPort would cut short, but a stop ends it within
    // one try. A NUL ends it as a time-out does: the line cannot tell them apart.
    for (int tries = 0; tries < 20 && m_bRunCheckPort; ++tries) {
        const unsigned char c = m_link.RxCH_TO(1);
        if (m_link.LastArrived())
            return c;
    }
    return 0;
}

RT74Comm2Code::ReceivedBlock CRT74CommCtrl::ReceiveBlock(qint32& total)
{
    auto& buffer = m_link.SrlBuffer;
    buffer.fill(0);
    total = -1;
    const unsigned char kind = RxBlockCH();
    if (kind == 'S')
        m_bEarlyAck = false;
    else if (kind == 'V')
        m_bEarlyAck = true;
    else
        return RT74Comm2Code::kRxNoKind;
    if (m_bEarlyAck)
        m_link.TxCH(RT74Link::ACK);
    if (RxBlockCH() != RT74Link::STX)
        return RT74Comm2Code::kRxNoStx;
    total = 0;
    unsigned char lrc = 0;
    int position = 0;
    for (;;) {
        const unsigned char c = RxBlockCH();
        if (c == 0)
            return RT74Comm2Code::kRxCutShort;
        if (c == RT74Link::CR) {
            buffer[size_t(position++)] = '\n';
            ++total;
        } else if (c >= 0x0E && c <= 0x7F) {
            buffer[size_t(position++)] = char(c);
            lrc ^= c;
        } else if (c == RT74Link::ETX) {
            buffer[size_t(position)] = 0;
            return RxBlockCH() == (lrc | 0x20) ? RT74Comm2Code::kRxGood
                                               : RT74Comm2Code::kRxBadCheck;
        } else {
            continue;
        }
        if (position > 1000)
            return RT74Comm2Code::kRxTooLong;
    }
}

void CRT74CommCtrl::FillSlot(int slot, const QByteArray& record)
{
    const short ind = short(slot);
    if (record.size() < RegistrationBlock::kRecordLength) {
        // Its fields would be read from beyond its end: the slot stays empty, a record with no
        // date that the host refuses as bad.
        LogLine("OnRegistracije: %d. registracija je kraca od %d znakova (%d), odbijena", slot + 1,
                RegistrationBlock::kRecordLength, int(record.size()));
        QMutexLocker lock(&m_data);
        for (auto* cells : {&m_cardArr, &m_actionArr, &m_timeArr, &m_dateArr, &m_termNoArr})
            (*cells)[size_t(slot)].clear();
        return;
    }
    const QString text = QString::fromLatin1(record);
    SetCardArr(ind, text.mid(10, 8));
    SetActionArr(ind, text.mid(9, 1));
    SetTimeArr(ind, text.mid(5, 4));
    SetDateArr(ind, text.left(5));
    SetTermNoArr(ind, RecordFields::TermNoText(record.at(18)));
}

void CRT74CommCtrl::RefuseRegs()
{
    if (m_nAnnouncing != 0 && QThread::currentThread() == thread())
        m_bRefused = true;
}

qint32 CRT74CommCtrl::DeferRegs()
{
    // Only the handler of the announcement.
    if (m_nAnnouncing == 0 || QThread::currentThread() != thread())
        return 0;
    m_bDeferred = true;
    return m_nAnnouncing;
}

bool CRT74CommCtrl::AnswerRegs(qint32 number, bool taken)
{
    // Only records the decision: the polling thread sends it.
    if (!m_reception.Decide(number, taken, SteadyMs())) {
        // Traced only: the caller may be the journal's thread, which writes no file of ours.
        Trace("OnRegistracije: Odgovor za blok %d stigao kasno, nije poslat", int(number));
        return false;
    }
    m_wake.Raise();
    return true;
}

long CRT74CommCtrl::OnRegistracije(qint32 number)
{
    Trace("OnRegistracije: Cekam na mutex");
    if (!m_port.IsOpen()) {
        Trace("**** OnRegistracije: Invalid COM handle");
        return 1;
    }
    // Nothing when the block is answered already (out of time, or a command announced it).
    const std::optional<BlockReception::Block> block = m_reception.TakeAnnouncement(number);
    if (!block)
        return 1;
    const auto decide = [this, number](bool taken) {
        if (m_reception.Decide(number, taken, SteadyMs()))
            m_wake.Raise();
    };
    if (!m_ready) {
        // The host's handler runs (a box inside it): the terminal sends the block again.
        Trace("OnRegistracije: m_ready = FALSE, oslobadjam mutex");
        decide(false);
        return 1;
    }
    // The host may delete the control from within its RxRegs handler.
    const QPointer<CRT74CommCtrl> alive(this);
    Trace("OnRegistracije: Dobio mutex, primam registracije");
    const QByteArray& text = block->text;
    Trace("!!!! Ukupno %d registracija", block->total);
    if (m_reception.IsLastAcknowledged(text))
        LogLine("OnRegistracije: Blok isti kao prethodni, moguci duplikat");
    const QList<QByteArray> records = RegistrationBlock::Records(text);
    qsizetype start = 0;
    for (int i = 0; i < records.size() && i < kRecordSlots; ++i) {
        const QByteArray rest = text.mid(start);
        Trace("%d. registracija: %s Duzina: %d", i + 1, rest.constData(), int(rest.size()));
        FillSlot(i, records.at(i));
        start += records.at(i).size() + 1;
    }

    // The host makes the records its own before the terminal lets go of them.
    Trace("OnRegistracije: FireRxRegs");
    m_bRefused = false;
    m_bDeferred = false;
    m_nAnnouncing = number;
    emit RxRegs(short(block->total));
    if (!alive)
        return 1;
    m_nAnnouncing = 0;
    if (m_bRefused) {
        decide(false);
        return 1;
    }
    // Deferred: the host answers once the block is safe, or the bound answers NAK.
    if (!m_bDeferred)
        decide(true);
    else
        Trace("OnRegistracije: Odgovor ostavljen domacinu");
    return 0;
}

void CRT74CommCtrl::QueueLines(BlockLines lines)
{
    bool polling = false;
    {
        std::lock_guard lock(m_blockWakeLock);
        m_fileQueue.push_back(std::move(lines));
        polling = m_bPollingWrites;
    }
    // The polling thread writes them before it reads the next block.
    if (!polling)
        WriteQueuedLines(false);
}

bool CRT74CommCtrl::LinesQueued()
{
    std::lock_guard lock(m_blockWakeLock);
    return !m_fileQueue.empty();
}

void CRT74CommCtrl::WriteQueuedLines(bool polling)
{
    const QPointer<CRT74CommCtrl> alive(this);
    for (;;) {
        int error = 0;
        {
            // Held from the look at the oldest to its removal: no block is written twice, none
            // out of order.
            std::lock_guard writer(m_fileWriteLock);
            BlockLines next;
            {
                std::lock_guard lock(m_blockWakeLock);
                if (m_fileQueue.empty())
                    return;
                next = m_fileQueue.front();
            }
            Trace("OnRegistracije: Cekam na mutex za upis u fajl");
            quint32 locked = CSyncLock::kTimeout;
            if (polling) {
                while (locked == CSyncLock::kTimeout && m_bRunCheckPort)
                    locked = m_pFileLock->TryLock(100);
            } else {
                locked = m_pFileLock->Lock();
            }
            if (locked != CSyncLock::kTaken)
                return;
            Trace("OnRegistracije: Upisujem u fajl");
            error = WriteLines(next);
            Trace("OnRegistracije: Oslobadjam mutex za upis u fajl");
            m_pFileLock->Unlock();
            std::lock_guard lock(m_blockWakeLock);
            m_fileQueue.pop_front();
        }
        // Outside the writer's lock: the host's handler may stop the terminal.
        if (error != 0) {
            OnOwnerThread([this, error] {
                FireError(kFileErrorScode, FileErrorText(FileErrorCause(error)), 0);
            });
        }
        if (!alive)
            return;
    }
}

int CRT74CommCtrl::WriteLines(const BlockLines& lines)
{
    bool appended = false;
    int error = AppendToFile(lines.path, lines.text, appended);
    if (error != 0) {
        Trace("CFileException");
        QThread::msleep(300);
        error = AppendToFile(lines.path, lines.text, appended);
    }
    return error;
}

int CRT74CommCtrl::AppendToFile(const QString& path, const QByteArray& text, bool& appended)
{
    // Appended but not yet on the disk: only the flush is tried again, the lines are not doubled.
    if (appended)
        return m_fileRegs.Sync();
    // The host names another file while the port stays open (a new month): follow it, so the
    // port need not be closed and a block arriving then is not refused.
    if (path != m_regsPath) {
        m_fileRegs.Close();
        m_regsPath = path;
    }
    // A file removed or replaced while open would swallow the lines: write to the path again.
    if (!m_fileRegs.IsOpen() || m_fileRegs.IsDetached()) {
        if (const int error = m_fileRegs.Open(m_regsPath))
            return error;
    }
    if (const int error = m_fileRegs.Append(text))
        return error;
    appended = true;
    // One flush per block: an acknowledged block's lines survive a crash.
    return m_fileRegs.Sync();
}

void CRT74CommCtrl::FireError(qint32 scode, const QString& description, qint32 helpContext)
{
    bool cancelDisplay = false;
    emit Error(scode, description, helpContext, &cancelDisplay);
    if (cancelDisplay)
        return;
    MessageBox::Request box;
    box.text = description;
    box.icon = MessageBox::Icon::Error;
    MessageBox::Post(box);
}

void CRT74CommCtrl::OnModemMsg(qint32 code)
{
    emit ModemMsg(code);
}

QString CRT74CommCtrl::FileErrorText(int cause)
{
    static const char* const texts[] = {
        "An unspecified error occurred.",
        "The file could not be located.",
        "All or part of the path is invalid.",
        "The permitted number of open files was exceeded.",
        "The file could not be accessed.",
        "There was an attempt to use an invalid file handle.",
        "The current working directory cannot be removed.",
        "There are no more directory entries.",
        "There was an error trying to set the file pointer.",
        "There was a hardware error.",
        "SHARE.EXE was not loaded, or a shared region was locked.",
        "There was an attempt to lock a region that was already locked.",
        "The disk is full.",
        "The end of file was reached.",
    };
    const char* text =
        cause >= kCauseGeneric && cause <= kCauseEndOfFile ? texts[cause - 1] : "UNKNOWN ERROR !";
    return QStringLiteral("OCX ERROR !\n") + QString::fromLatin1(text);
}

CRT74CommCtrl::FileCause CRT74CommCtrl::FileErrorCause(int systemError)
{
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kCauseBadPath;
    case EMFILE:
    case ENFILE:
        return kCauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return kCauseAccessDenied;
    case EBADF:
        return kCauseInvalidFile;
    case ESPIPE:
        return kCauseBadSeek;
    case EIO:
        return kCauseHardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kCauseDiskFull;
    default:
        return kCauseGeneric;
    }
}

qint32 CRT74CommCtrl::Invoke(qint32 dispid, const QVariantList& args, QVariant* result)
{
    return RT74Comm2Dispatch::Invoke(*this, dispid, args, result);
}
