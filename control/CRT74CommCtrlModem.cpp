// The modem functions of CRT74CommCtrl: dialling on a thread of its own, raw writes and reads
// of modem text, the modem status lines and the end of a dial.
#include "control/CRT74CommCtrl.h"

#include "control/ModemLine.h"
#include "platform/ModemStatus.h"

#include <QMetaObject>

#include <chrono>

namespace {

// The echo of the dial command comes at once; the answer may take a while.
constexpr int kEchoFirstMs = 2000;
constexpr int kRoundFirstMs = 100;
constexpr int kQuietMs = 300;
// ModemRead: the answer's first character may take this long.
constexpr int kReadFirstMs = 2000;
// After a ModemWrite the line is kept for the host's ModemRead this long at most.
constexpr qint64 kAnswerHoldMs = 5000;

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Printable(const QByteArray& text)
{
    QString shown;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        shown += u >= 0x20 && u < 0x7F ? QString(QChar(u)) : QString::asprintf("<%02X>", u);
    }
    return shown;
}

} // namespace

void CRT74CommCtrl::SetDialTiming(int rounds, int pauseMs)
{
    m_nDialRounds = rounds;
    m_nDialPauseMs = pauseMs;
}

bool CRT74CommCtrl::ModemOwnsLine() const
{
    return m_bDialing || SteadyMs() < m_nAnswerUntil;
}

bool CRT74CommCtrl::LockForModem(bool& taken)
{
    // The polling thread gives the lock up within one short read once it may not listen.
    TakeComPort();
    taken = m_pPortLock->Lock() == CSyncLock::kTaken;
    // A host that holds the lock itself (Lock) has the port already.
    return taken || m_pPortLock->IsHeldByCaller();
}

qint32 CRT74CommCtrl::ModemDial(const QString& telNum)
{
    // Hosts dial from the interface thread and from worker threads: one dial starts at a time.
    const std::lock_guard dial(m_dialThreadLock);
    // A second dial ends the first one; only the newer one reports.
    StopDialLocked();
    bool taken = false;
    LockForModem(taken);
    CloseComm();
    // A port that does not open shows as a dial without a known answer.
    OpenComm(m_nPortIndex);
    m_port.Purge();
    m_strDial = telNum;
    const quint64 serial = ++m_nDialSerial;
    m_bDialing = true;
    if (taken)
        m_pPortLock->Unlock();
    m_pDialThread.Start([this, serial] { DialThread(serial); });
    return kDialStarted;
}

void CRT74CommCtrl::DialThread(quint64 serial)
{
    ModemLine line(m_port);
    const QByteArray dial = m_strDial.toLatin1();
    line.Write(dial);
    // The dial string carries no secret: the modem's commands and the number.
    Trace("ModemDial: %s", qPrintable(Printable(dial)));
    // The echo is the dial string itself; what follows it is the answer, however soon it comes.
    const QByteArray echo = line.ReadText(kEchoFirstMs, kQuietMs, int(dial.size()), &m_bDialing);
    Trace("ModemDial echo: %s", qPrintable(Printable(echo)));

    QByteArray answer;
    for (int round = 0; round < m_nDialRounds; ++round) {
        if (!m_bDialing)
            return;
        answer += line.ReadText(kRoundFirstMs, kQuietMs, ModemLine::kMaxAnswer - int(answer.size()),
                                &m_bDialing);
        Trace("strResult: (%s) chr='%c'", qPrintable(Printable(answer)),
              answer.isEmpty() ? ' ' : answer.back());
        if (answer.size() > 4)
            break;
        if (!DialPause())
            return;
    }
    if (!m_bDialing)
        return;
    const qint32 code = ModemLine::ResultCode(answer);
    Trace("ModemDial Response: %s", qPrintable(Printable(answer)));
    // Posted, not sent: the interface thread may be joining this thread right now.
    QMetaObject::invokeMethod(
        this, [this, serial, code] { OnDialEnded(serial, code); }, Qt::QueuedConnection);
}

bool CRT74CommCtrl::DialPause()
{
    std::unique_lock lock(m_dialWakeLock);
    return !m_dialWake.wait_for(lock, std::chrono::milliseconds(m_nDialPauseMs),
                                [this] { return !m_bDialing; });
}

void CRT74CommCtrl::OnDialEnded(quint64 serial, qint32 code)
{
    {
        const std::lock_guard dial(m_dialThreadLock);
        // Dialling until the outcome is taken here or the dial is stopped.
        if (serial != m_nDialSerial || !m_bDialing)
            return;
        m_pDialThread.Join();
        // Polling may listen again before the commands may use the line.
        FreeComPort();
        m_bDialing = false;
    }
    OnModemMsg(code);
}

bool CRT74CommCtrl::StopDial()
{
    const std::lock_guard dial(m_dialThreadLock);
    return StopDialLocked();
}

bool CRT74CommCtrl::StopDialLocked()
{
    // Whatever the thread may still post belongs to the dial that ends here.
    ++m_nDialSerial;
    const bool dialling = m_bDialing;
    {
        std::lock_guard lock(m_dialWakeLock);
        m_bDialing = false;
    }
    m_dialWake.notify_all();
    if (!dialling)
        return false;
    m_pDialThread.Join();
    FreeComPort();
    return true;
}

void CRT74CommCtrl::ModemCancelDial()
{
    Trace("CRT74CommCtrl::ModemCancelDial()");
    const bool dialling = StopDial();
    m_nAnswerUntil = 0;
    bool taken = false;
    LockForModem(taken);
    m_port.Purge();
    CloseComm();
    FreeComPort();
    if (taken)
        m_pPortLock->Unlock();
    if (dialling)
        QMetaObject::invokeMethod(
            this, [this] { OnModemMsg(ModemLine::kModemCancelled); }, Qt::QueuedConnection);
}

QString CRT74CommCtrl::ModemRead()
{
    if (m_bDialing)
        return QString();
    bool taken = false;
    QByteArray text;
    if (LockForModem(taken))
        text = ModemLine(m_port).ReadText(kReadFirstMs, kQuietMs);
    m_nAnswerUntil = 0;
    FreeComPort();
    if (taken)
        m_pPortLock->Unlock();
    // Whatever came may hold the terminal's answer to a login: only its length is traced.
    Trace("ModemRead: %d characters", int(text.size()));
    return QString::fromLatin1(text);
}

qint32 CRT74CommCtrl::ModemWrite(const QString& chars)
{
    if (m_bDialing)
        return 0;
    bool taken = false;
    qint64 written = 0;
    if (LockForModem(taken)) {
        m_nAnswerUntil = SteadyMs() + kAnswerHoldMs;
        written = ModemLine(m_port).Write(chars.toLatin1());
        if (written == 0)
            m_nAnswerUntil = 0;
    }
    FreeComPort();
    if (taken)
        m_pPortLock->Unlock();
    // The data may be a login frame: its length only.
    Trace("ModemWrite: %d of %d characters", int(written), int(chars.size()));
    return qint32(written);
}

qint32 CRT74CommCtrl::ModemGetStatus()
{
    return ModemStatus::Read(m_port, m_nPortIndex + 1);
}
