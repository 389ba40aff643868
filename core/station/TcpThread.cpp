#include "core/station/TcpThread.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/StationProtocol.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/ITermSheet.h"
#include "platform/HostLookup.h"
#include "platform/NamedMutex.h"
#include "platform/SystemFunctions.h"
#include "platform/TcpServerSocket.h"
#include "platform/Trace.h"

#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace StationProtocol;

// How long the wait for the registrations file's mutex sleeps before it looks again whether the
// listener is being shut down.
constexpr int kMutexStepMs = 100;
// How much longer it waits once the shut-down has begun: the terminal has its ACK, so the record
// must still reach the file; the other holders keep the mutex for one block's append.
constexpr int kMutexAtCloseMs = 5000;
// How often the wait for a name lookup looks whether the listener is being shut down.
constexpr int kLookupStepMs = 100;

// The network terminals a push could come from, read on the interface thread: the first one
// configured with the peer's address, else those configured by host name, in page order.
struct PushSenders
{
    const C_Terminal* byAddress = nullptr;
    std::vector<std::pair<const C_Terminal*, QString>> byName;
};

PushSenders FindNetworkTerminals(const C_ZelComm2Doc& doc, const QString& address)
{
    PushSenders senders;
    for (const C_Terminal* terminal : doc.m_vecPageTerminals) {
        if (terminal->m_nType != C_Terminal::kTcp)
            continue;
        const QString& configured = static_cast<const C_TCPTerm*>(terminal)->m_strAddress;
        if (configured.isEmpty())
            continue;
        if (configured == address) {
            senders.byAddress = terminal;
            return senders;
        }
        if (!IsValidIP(configured))
            senders.byName.emplace_back(terminal, configured);
    }
    return senders;
}

// The terminal configured by the peer's host name. A reverse lookup gives whatever name the
// peer's network registered for it, so the name counts only when it resolves back to the peer.
// The lookups may block.
const C_Terminal* MatchByName(const PushSenders& senders, const QString& address,
                              const std::function<QString(const QString&)>& nameFromAddress,
                              const std::function<bool(const QString&, const QString&)>& hasAddress)
{
    if (senders.byName.empty())
        return nullptr;
    const QString name = nameFromAddress(address);
    if (name.isEmpty())
        return nullptr;
    for (const auto& [terminal, configured] : senders.byName) {
        if (configured == name && hasAddress(configured, address))
            return terminal;
    }
    return nullptr;
}

// MatchByName on a thread of its own, since a resolver that does not answer would hold up the
// clean-up, which waits for the listener. Nothing once the shut-down has begun; the lookup then
// ends alone. The terminal pointers are only compared there.
std::optional<const C_Terminal*> MatchByNameUnlessShutDown(const PushSenders& senders,
                                                           const QString& address,
                                                           const TcpServerSocket& server)
{
    if (senders.byName.empty())
        return nullptr;
    struct Lookup
    {
        std::mutex lock;
        std::condition_variable done;
        std::optional<const C_Terminal*> match;
    };
    const auto lookup = std::make_shared<Lookup>();
    auto work = [lookup, senders, address, nameFromAddress = TcpThreadLookup::s_nameFromAddress,
                 hasAddress = TcpThreadLookup::s_nameHasAddress] {
        const C_Terminal* match = MatchByName(senders, address, nameFromAddress, hasAddress);
        const std::lock_guard lock(lookup->lock);
        lookup->match = match;
        lookup->done.notify_all();
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
    std::unique_lock lock(lookup->lock);
    while (!lookup->match) {
        if (server.IsShutdown())
            return std::nullopt;
        lookup->done.wait_for(lock, std::chrono::milliseconds(kLookupStepMs));
    }
    return lookup->match;
}

class Listener
{
public:
    explicit Listener(C_ZelComm2Doc& doc) : m_doc(doc), m_server(doc.m_sockListen) {}

    void Run();

private:
    void Serve(const std::shared_ptr<C_TcpRequest>& request);
    void Request(const std::shared_ptr<C_TcpRequest>& request, const char* header);
    bool ReadPayload(C_TcpRequest& request);
    void HandOff(const std::shared_ptr<C_TcpRequest>& request);
    void Push(C_TcpRequest& request, const char* buffer);
    // False when the line could not be written.
    bool AppendRecord(const QByteArray& record);
    // The listener's own replies: probe, push answers, rejected headers.
    static void SendOwn(C_TcpRequest& request, const QByteArray& reply);

    C_ZelComm2Doc& m_doc;
    TcpServerSocket& m_server;
    // One payload buffer for every request.
    std::vector<char> m_payload = std::vector<char>(kPayloadBuffer);
};

void Listener::Run()
{
    const TcpServerSocket::ListenResult result = m_server.Listen(m_doc.m_nTcpPort, 1);
    switch (result.failed) {
    case TcpServerSocket::Step::None:
        break;
    case TcpServerSocket::Step::Socket:
        qCDebug(lcTrace, "ERROR: Call to socket() failed with: %d\n", result.error);
        return;
    case TcpServerSocket::Step::Bind:
        qCDebug(lcTrace, "ERROR: Call to bind() failed with: %d", result.error);
        return;
    case TcpServerSocket::Step::Listen:
        qCDebug(lcTrace, "ERROR: Call to listen() failed with: %d", result.error);
        return;
    }

    for (;;) {
        auto request = std::make_shared<C_TcpRequest>();
        const int error = m_server.Accept(request->m_socket);
        if (error != 0) {
            qCDebug(lcTrace, "ERROR: Call to accept() failed with:%d", error);
            break;
        }
        request->m_addrPeer = {request->m_socket.PeerAddress(), request->m_socket.PeerPort()};
        request->m_socket.SetLinger(30);
        Serve(request);
        // The request ends here, unless a hand-off abandoned at close still holds it.
    }
    m_server.Close();
}

void Listener::Serve(const std::shared_ptr<C_TcpRequest>& request)
{
    char buffer[kHeaderLength + 1] = {};
    const int got =
        request->m_socket.Receive(buffer, kHeaderLength, C_TcpRequest::GetTimeouts().receiveMs);
    qCDebug(lcTrace, "#### buff_fix = %s\n", buffer);
    if (got < 0) {
        qCDebug(lcTrace, "ERROR: Call to recv() 1 failed with:%d", request->m_socket.LastError());
        return;
    }
    if (got == 0)
        return;
    // What the text up to its first NUL holds decides the kind of message.
    const std::size_t length = std::strlen(buffer);
    if (length == std::size_t(kHeaderLength))
        Request(request, buffer);
    else if (length == 1)
        SendOwn(*request, "OK");
    else
        Push(*request, buffer);
}

void Listener::Request(const std::shared_ptr<C_TcpRequest>& request, const char* header)
{
    const int result = ParseRequestHeader(QByteArray(header, kHeaderLength), *request);
    if (result < 0) {
        SendOwn(*request, ErrorReply(request->m_strTag, request->m_nTermNo, -result));
        return;
    }
    request->m_strRequest = QString::fromLatin1(header, kHeaderLength);
    if (result == 0) {
        // The payload and its terminating NUL must fit the buffer.
        if (request->m_nLength >= kPayloadBuffer) {
            SendOwn(*request, ErrorReply(request->m_strTag, request->m_nTermNo, kPayloadLength));
            return;
        }
        if (!ReadPayload(*request))
            return;
    }
    HandOff(request);
}

bool Listener::ReadPayload(C_TcpRequest& request)
{
    const int length = request.m_nLength;
    const C_TcpRequest::Timeouts timeouts = C_TcpRequest::GetTimeouts();
    std::memset(m_payload.data(), 0, std::size_t(length) + 1);
    const QDeadlineTimer deadline(timeouts.payloadMs);
    int received = 0;
    int last = 0;
    while (received < length) {
        const int wait = int(qMin<qint64>(timeouts.receiveMs, deadline.remainingTime()));
        last = request.m_socket.Receive(m_payload.data() + received, length - received, wait);
        qCDebug(lcTrace, "#### ret = %d, buff = %s\n", last, m_payload.data());
        if (last <= 0)
            break;
        received += last;
    }
    if (received == length && m_payload[std::size_t(length) - 1] == '.') {
        request.m_strPayload = QString::fromLatin1(m_payload.data(), length);
        request.m_strRequest += request.m_strPayload;
        return true;
    }
    if (!request.Send(IncompleteReply(request.m_strTag, request.m_nTermNo, last, received)))
        qCDebug(lcTrace, "ERROR: TcpThread send() 1 failed.");
    return false;
}

void Listener::HandOff(const std::shared_ptr<C_TcpRequest>& request)
{
    C_ZelComm2Doc* doc = &m_doc;
    const bool handled = m_doc.m_callUi.Run([doc, request] {
        if (doc->m_pTermSheet)
            doc->m_pTermSheet->OnTermRequest(*request);
        else if (!request->SendErrorReply(kNoTerminal))
            qCDebug(lcTrace, "Error:  send() failed.");
    });
    if (!handled)
        qCDebug(lcTrace) << "Station request dropped at close:" << request->m_strRequest.left(80);
}

void Listener::Push(C_TcpRequest& request, const char* buffer)
{
    // Bytes a shorter message did not fill are NUL; the record still counts 19 characters.
    const QByteArray record(buffer + 3, C_Registration::kRawLength);
    const QString address = request.PeerAddressText();

    C_ZelComm2Doc* doc = &m_doc;
    const auto senders = std::make_shared<PushSenders>();
    if (!m_doc.m_callUi.Run(
            [doc, address, senders] { *senders = FindNetworkTerminals(*doc, address); }))
        return;
    const C_Terminal* sender = senders->byAddress;
    if (!sender) {
        const std::optional<const C_Terminal*> named =
            MatchByNameUnlessShutDown(*senders, address, m_server);
        // Closing: no answer, so the terminal sends the record again later.
        if (!named)
            return;
        sender = *named;
    }
    if (!sender) {
        if (m_doc.m_pLog)
            m_doc.m_pLog->m_log.RegBad();
        SendOwn(request, "NAK");
        return;
    }

    SendOwn(request, "ACK");
    const bool filed = AppendRecord(record);

    C_Registration reg;
    reg.ParseRaw(QString::fromLatin1(record), true);
    // A call that had begun when the close abandoned it goes on alone; one that had not is the
    // clean-up's to store.
    const auto begun = std::make_shared<std::atomic<bool>>(false);
    if (!m_doc.m_callUi.Run([doc, reg, sender, begun] {
            *begun = true;
            doc->StorePushedRegistration(reg, sender);
        }) &&
        !*begun) {
        qCDebug(lcTrace) << "Pushed registration kept for the close,"
                         << (filed ? "filed:" : "not filed:") << record;
        m_doc.KeepPushedForClose(reg);
    }
}

bool Listener::AppendRecord(const QByteArray& record)
{
    // The serial terminal control appends to the same file under the same mutex. Once the
    // shut-down has begun the wait is bounded, since the clean-up waits for this thread.
    NamedMutex& mutex = *m_doc.m_hRegMutex;
    QDeadlineTimer atClose(QDeadlineTimer::Forever);
    while (!mutex.tryLock(kMutexStepMs)) {
        if (!m_server.IsShutdown())
            continue;
        if (atClose.isForever())
            atClose.setRemainingTime(kMutexAtCloseMs);
        else if (atClose.hasExpired())
            return false;
    }
    // The log lives until the clean-up has joined this thread.
    const bool filed =
        m_doc.m_pLog &&
        m_doc.m_pLog->AppendOcxLine(record.left(int(qstrnlen(record.constData(), record.size()))));
    mutex.unlock();
    return filed;
}

void Listener::SendOwn(C_TcpRequest& request, const QByteArray& reply)
{
    if (!request.Send(reply))
        qCDebug(lcTrace, "ERROR: TcpThread send() 2 failed.");
}

} // namespace

std::function<QString(const QString&)> TcpThreadLookup::s_nameFromAddress = HostNameFromIP;
std::function<bool(const QString&, const QString&)> TcpThreadLookup::s_nameHasAddress =
    HostNameHasAddress;

void TcpThread(C_ZelComm2Doc* doc)
{
    Listener(*doc).Run();
}
