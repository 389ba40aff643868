/*
 * Answers the station commands TEST, rSTR and rSTO. RunSheetCommand picks the handler by the
 * command's name; a handler either sends its own text reply and returns kDone, or sends nothing
 * and returns a code that RunSheetCommand sends alone. Subscribing and unsubscribing share
 * ParseSubscription and change the document's registrations pool.
 */
#include "core/app/SheetCommands.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/StationProtocol.h"
#include "core/terminals/C_SerialTerm.h"
#include "platform/Profile.h"
#include "platform/Trace.h"

#include <cstdint>

namespace {

// The answer when no more stations may subscribe: a value out of range.
constexpr int kSubscriptionsFull = StationProtocol::kOutOfRange;

// The first dotted field is the top byte of the address, as the comparison with the peer's address
// needs.
struct Subscription
{
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// The checks of rSTR and rSTO, in their order: 0 with the subscription filled, else the code.
int ParseSubscription(const C_TcpRequest& request, Subscription& subscription)
{
    const QString& payload = request.m_strPayload;
    if (payload.size() != 22)
        return StationProtocol::kBadLength;
    if (payload[3] != '.' || payload[7] != '.' || payload[11] != '.' || payload[15] != ',')
        return StationProtocol::kBadCharacter;
    std::uint32_t address = 0;
    // The fields start four characters apart. Each is reduced modulo 256, so 300 counts as 44 and
    // is not refused for its range.
    for (const int start : {0, 4, 8, 12})
        address = address << 8 | std::uint32_t(ParseDecField(start, 3, payload) % 256);
    // A station subscribes and unsubscribes only itself.
    if (address != request.m_addrPeer.address)
        return StationProtocol::kOutOfRange;
    // Filled only once the checks have passed. The port is cut to 16 bits: 70000 becomes 4464.
    subscription = {address, std::uint16_t(ParseDecField(16, 5, payload))};
    return StationProtocol::kDone;
}

} // namespace

int CmdTEST(C_TcpRequest& request, C_ZelComm2Doc& doc)
{
    QString text = QString::asprintf("%1.1d", int(doc.PageTerminals().size()));
    for (const C_Terminal* terminal : doc.PageTerminals()) {
        // Serial, modem and network records all carry the port of a serial record.
        const int port = static_cast<const C_SerialTerm*>(terminal)->m_nComPort;
        text += ',';
        // One character per page, whatever the port: two pages on ports 1 and 10 give "2,1,:", as
        // ':' follows '9'.
        text += QChar('0' + port);
    }
    request.SendDataReply(text, StationProtocol::kDone);
    return StationProtocol::kDone;
}

int CmdrSTR(C_TcpRequest& request, C_ZelComm2Doc& doc)
{
    Subscription subscription;
    // kDone is zero, so only a failed check returns here.
    if (const int code = ParseSubscription(request, subscription))
        return code;
    const int most = Profile::GetInt(QStringLiteral("Settings"), "Max Subscriptions",
                                     C_RegsThreadPool::kDefaultMaxThreads, 0, 100000);
    switch (doc.RegsPool().Add(subscription.address, subscription.port, most)) {
    case C_RegsThreadPool::AddResult::Added:
        break;
    case C_RegsThreadPool::AddResult::Full:
        if (doc.Log())
            doc.Log()->LogStatus(QStringLiteral("Subscription refused from %1: %2 stations "
                                                "subscribed already (Max Subscriptions)")
                                     .arg(request.PeerAddressText())
                                     .arg(most));
        return kSubscriptionsFull;
    // The same refusal as Full, but without another log line.
    case C_RegsThreadPool::AddResult::FullAgain:
        return kSubscriptionsFull;
    }
    request.SendDataReply(QStringLiteral("Nije zavrseno"), StationProtocol::kDone);
    return StationProtocol::kDone;
}

int CmdrSTO(C_TcpRequest& request, C_ZelComm2Doc& doc)
{
    Subscription subscription;
    if (const int code = ParseSubscription(request, subscription))
        return code;
    // The reply is "OK" whether or not the station was subscribed.
    doc.RegsPool().Remove(subscription.address, subscription.port);
    request.SendDataReply(QStringLiteral("OK"), StationProtocol::kDone);
    return StationProtocol::kDone;
}

bool RunSheetCommand(C_TcpRequest& request, C_ZelComm2Doc& doc)
{
    int code;
    if (request.m_strCommand == QStringLiteral("TEST"))
        code = CmdTEST(request, doc);
    else if (request.m_strCommand == QStringLiteral("rSTR"))
        code = CmdrSTR(request, doc);
    else if (request.m_strCommand == QStringLiteral("rSTO"))
        code = CmdrSTO(request, doc);
    else
        return false;
    // After kDone the handler has replied already, and a second reply must not follow. A failed
    // send is only traced: the command still counts as handled, so true is returned.
    if (code != StationProtocol::kDone && !request.SendCodeReply(code))
        qCDebug(lcTrace, "Error:  send() failed.");
    return true;
}
