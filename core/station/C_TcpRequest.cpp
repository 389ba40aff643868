#include "core/station/C_TcpRequest.h"

#include "core/station/StationProtocol.h"

#include <atomic>

namespace {

std::atomic<int> s_receiveMs{C_TcpRequest::Timeouts().receiveMs};
std::atomic<int> s_payloadMs{C_TcpRequest::Timeouts().payloadMs};
std::atomic<int> s_sendMs{C_TcpRequest::Timeouts().sendMs};
std::atomic<int> s_firstMs{C_TcpRequest::Timeouts().firstMs};

} // namespace

C_TcpRequest::Timeouts C_TcpRequest::GetTimeouts()
{
    return {s_receiveMs.load(), s_payloadMs.load(), s_sendMs.load(), s_firstMs.load()};
}

void C_TcpRequest::SetTimeouts(const Timeouts& timeouts)
{
    s_receiveMs = timeouts.receiveMs;
    s_payloadMs = timeouts.payloadMs;
    s_sendMs = timeouts.sendMs;
    s_firstMs = timeouts.firstMs;
}

int C_TcpRequest::PayloadMs(const Timeouts& timeouts, int length)
{
    const qint64 ms = timeouts.receiveMs + qint64(qMax(length, 0)) * 1000 / kMinPayloadRate;
    return int(qMin<qint64>(timeouts.payloadMs, ms));
}

QString C_TcpRequest::PeerAddressText() const
{
    const std::uint32_t a = m_addrPeer.address;
    // The shift binds tighter than the mask: 0xC0A80114 gives 192.168.1.20.
    return QString::asprintf("%d.%d.%d.%d", int(a >> 24), int(a >> 16 & 255), int(a >> 8 & 255),
                             int(a & 255));
}

bool C_TcpRequest::Send(const QByteArray& bytes)
{
    return m_socket.Send(bytes.constData(), int(bytes.size()), s_sendMs);
}

bool C_TcpRequest::SendDataReply(const QString& text, int code)
{
    return Send(StationProtocol::DataReply(m_strTag, m_nTermNo, code, m_strCommand, text));
}

bool C_TcpRequest::SendCodeReply(int code)
{
    return Send(StationProtocol::CodeReply(m_strTag, m_nTermNo, code, m_strCommand));
}

bool C_TcpRequest::SendErrorReply(int code)
{
    return Send(StationProtocol::ErrorReply(m_strTag, m_nTermNo, code));
}
