#include "core/station/CTH_SendRegs.h"

#include "core/registrations/C_Registration.h"
#include "core/station/C_RegsThreadPool.h"
#include "core/station/Messages.h"
#include "core/station/StationProtocol.h"
#include "platform/CBlockingSocket.h"
#include "platform/CBlockingSocketException.h"
#include "platform/Clock.h"
#include "platform/RegisteredMessage.h"
#include "platform/Trace.h"
#include "platform/TsanHandOff.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

std::atomic<int> s_timeoutMs{5000};

QEvent::Type RegistrationType()
{
    // Registered on the first call and kept, so posting and handling compare the same type.
    static const QEvent::Type type = RegisteredMessage(kRegThreadMsg);
    return type;
}

QEvent::Type StopType()
{
    static const QEvent::Type type = RegisteredMessage(kStopRegWriteMsg);
    return type;
}

// The registration travels inside its message; the event queue owns it until it is handled.
class RegistrationEvent : public QEvent
{
public:
    explicit RegistrationEvent(const C_Registration& reg) : QEvent(RegistrationType()), m_reg(reg)
    {
    }
    const C_Registration m_reg;
};

} // namespace

int CTH_SendRegs::TimeoutMs()
{
    return s_timeoutMs;
}

void CTH_SendRegs::SetTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

CTH_SendRegs::CTH_SendRegs(std::uint32_t address, std::uint16_t port, C_RegsThreadPool* pool)
    : m_nPeerAddress(address), m_nPeerPort(port), m_pPool(pool)
{
    moveToThread(m_thread.Thread());
}

CTH_SendRegs::~CTH_SendRegs()
{
    m_thread.Stop();
}

void CTH_SendRegs::Start()
{
    m_thread.Start([this] { m_thread.Exec(); });
}

void CTH_SendRegs::PostRegistration(const C_Registration& reg)
{
    // The event's registration is read on the sending thread.
    auto* event = new RegistrationEvent(reg);
    TsanHandOff::Release(this);
    QCoreApplication::postEvent(this, event);
}

void CTH_SendRegs::PostStop()
{
    QCoreApplication::postEvent(this, new QEvent(StopType()));
}

void CTH_SendRegs::PostQuit()
{
    // Queued behind what was posted before, which a stop from here would drop.
    QMetaObject::invokeMethod(
        this, [this] { m_thread.RequestStop(); }, Qt::QueuedConnection);
}

bool CTH_SendRegs::event(QEvent* event)
{
    TsanHandOff::Acquire(this);
    if (event->type() == RegistrationType()) {
        if (!m_thread.Stopping())
            OnRegistration(static_cast<RegistrationEvent*>(event)->m_reg);
        return true;
    }
    if (event->type() == StopType()) {
        if (!m_thread.Stopping())
            OnStop();
        return true;
    }
    return QObject::event(event);
}

void CTH_SendRegs::OnRegistration(const C_Registration& reg)
{
    // Freshness is judged when sending, not when posting: a registration that waited too long in
    // the queue goes out with flag 0.
    SendMessage(
        StationProtocol::RegistrationMessage(reg, StationProtocol::FreshFlag(reg, Clock::Now())));
}

void CTH_SendRegs::OnStop()
{
    SendMessage(StationProtocol::StopMessage(g_nTcpPort));
}

bool CTH_SendRegs::SendMessage(const QByteArray& message)
{
    CBlockingSocket socket;
    socket.SetCancel(&m_thread.StopFlag());
    try {
        socket.Create(CBlockingSocket::Stream);
        socket.Connect(m_nPeerAddress, m_nPeerPort, TimeoutMs());
        socket.Send(message.constData(), int(message.size()), qMax(1, TimeoutMs() / 1000));
        socket.Close();
        return true;
    } catch (const CBlockingSocketException& e) {
        // A station that cannot be reached once is unsubscribed; it must subscribe again.
        char text[200];
        e.GetErrorMessage(text, sizeof text);
        qCDebug(lcTrace, "%s", text);
        m_thread.RequestStop();
        m_pPool->RemoveThread(this);
        socket.Close();
        return false;
    }
}
