#include "core/station/TcpThread.h"

#include "core/intake/RegIntake.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"
#include "core/station/ConnectionQueue.h"
#include "core/station/IStationHost.h"
#include "core/station/ITermSheet.h"
#include "core/station/StationAccess.h"
#include "core/station/StationProtocol.h"
#include "core/station/UiCall.h"
#include "core/targets/RegJournal.h"
#include "core/terminals/C_TCPTerm.h"
#include "platform/HostLookup.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/Profile.h"
#include "platform/SystemFunctions.h"
#include "platform/TcpServerSocket.h"
#include "platform/Trace.h"
#include "platform/WorkerThread.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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

// The network terminals a push could come from: the first one configured with the peer's
// address, else those configured by host name, in page order.
struct PushSenders
{
    const C_Terminal* byAddress = nullptr;
    std::vector<std::pair<const C_Terminal*, QString>> byName;
};

// The index of the name, among those configured, that the peer's host name is; -1 for none. A
// reverse lookup gives whatever name the peer's network registered for it, so the name counts
// only when it resolves back to the peer. The lookups may block.
int MatchByName(const QStringList& configured, const QString& address,
                const TcpThreadLookup::NameFromAddress& nameFromAddress,
                const TcpThreadLookup::NameHasAddress& hasAddress, const std::stop_token& stop)
{
    const QString name = nameFromAddress(address, stop);
    if (name.isEmpty() || stop.stop_requested())
        return -1;
    for (qsizetype i = 0; i < configured.size(); ++i) {
        if (configured[i] == name && hasAddress(configured[i], address, stop))
            return int(i);
    }
    return -1;
}

// One name check, shared by its thread and the server that waits for it: its own copies of
// what it looks at, so that the thread may outlive the listener.
struct NameCheck
{
    QStringList configured;
    QString address;
    TcpThreadLookup::NameFromAddress nameFromAddress = TcpThreadLookup::s_nameFromAddress;
    TcpThreadLookup::NameHasAddress hasAddress = TcpThreadLookup::s_nameHasAddress;
    // Guards match.
    std::mutex lock;
    std::condition_variable done;
    std::optional<int> match;

    void Run(const std::stop_token& stop)
    {
        const int found = MatchByName(configured, address, nameFromAddress, hasAddress, stop);
        const std::lock_guard guard(lock);
        match = found;
        done.notify_all();
    }
    bool Done()
    {
        const std::lock_guard guard(lock);
        return match.has_value();
    }
};

// The name checks a shut-down went without, told to stop: the system's resolver cannot be
// stopped, and each ends by its own time-out. Kept until the process ends (never destroyed, so
// the exit does not wait for them); each one kept joins those that have ended.
void KeepUnfinished(std::shared_ptr<NameCheck> check, std::unique_ptr<WorkerThread> thread)
{
    using Kept = std::pair<std::shared_ptr<NameCheck>, std::unique_ptr<WorkerThread>>;
    static std::mutex lock;
    static std::vector<Kept>* const kept = new std::vector<Kept>;
    thread->RequestStop();
    const std::lock_guard guard(lock);
    std::erase_if(*kept, [](Kept& other) { return other.first->Done(); });
    kept->emplace_back(std::move(check), std::move(thread));
}

// MatchByName on a thread of its own, so that the wait for it ends when the shut-down begins:
// a resolver that does not answer would hold up the clean-up, which waits for the listener.
// Nothing once the shut-down has begun; the lookup is then told to stop and left to end by
// itself, touching nothing of the listener's.
std::optional<const C_Terminal*> MatchByNameUnlessShutDown(const PushSenders& senders,
                                                           const QString& address,
                                                           const TcpServerSocket& server)
{
    if (senders.byName.empty())
        return nullptr;
    const auto check = std::make_shared<NameCheck>();
    for (const auto& [terminal, configured] : senders.byName)
        check->configured << configured;
    check->address = address;
    const auto stop = std::make_shared<std::stop_source>();
    auto lookup = std::make_unique<WorkerThread>(QStringLiteral("Host lookup"));
    if (!lookup->Start([check, token = stop->get_token()] { check->Run(token); },
                       [stop] { stop->request_stop(); }))
        check->Run(std::stop_token());
    std::unique_lock lock(check->lock);
    while (!check->match) {
        if (server.IsShutdown()) {
            lock.unlock();
            KeepUnfinished(check, std::move(lookup));
            return std::nullopt;
        }
        check->done.wait_for(lock, std::chrono::milliseconds(kLookupStepMs));
    }
    const int match = *check->match;
    lock.unlock();
    // Ended: its thread is joined at once.
    return match < 0 ? nullptr : senders.byName[std::size_t(match)].first;
}

// Printable ASCII up to the first NUL, then only NULs (a short push): what a terminal's record
// holds and the registrations file keeps on one line.
bool IsRecordText(const QByteArray& record)
{
    const qsizetype length = qstrnlen(record.constData(), record.size());
    for (qsizetype i = 0; i < record.size(); ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        if (i < length ? byte < 0x20 || byte > 0x7E : byte != 0)
            return false;
    }
    return true;
}

// Connections served at once: a connection that trickles or waits for the interface thread
// holds only its own server, and pushes that arrive together are made durable together. A
// connection gets a server once its first bytes came; until then the listener keeps it.
constexpr int kServers = 64;
// Connections accepted in one turn before the listener looks at what the others sent: fewer
// than a lane's silent places, so that a connection accepted in a turn is looked at before the
// ones after it can push it out.
constexpr int kAcceptsPerTurn = 16;
// How long the listener waits at most before it looks again whether it is being shut down.
constexpr int kWaitStepMs = 100;
// How long it pauses after the accept failed for a cause that passes (no descriptor left).
constexpr int kAcceptPauseMs = 50;
// Connections the kernel keeps waiting while every server is busy; with fewer it drops
// connection attempts, which then wait seconds for their retries.
constexpr int kBacklog = 128;
// Pushed registrations stored per turn of the interface thread, as one block: a turn stays
// short, and a stream costs one transaction per target and block.
constexpr std::size_t kStoresPerTurn = 256;
// Acknowledged pushes that may wait for the interface thread; beyond them a push waits for its
// answer, and the terminals keep their records meanwhile.
constexpr std::size_t kMaxUnstored = 10000;
// How often a push waiting for room looks again.
constexpr int kRoomStepMs = 10;

// A push from a known network terminal on its way to its "ACK".
struct PendingPush
{
    C_TcpRequest* request = nullptr;
    // The 19 record bytes up to the first NUL, as the line of the registrations file has them.
    QByteArray line;
    C_Registration reg;
    const C_Terminal* sender = nullptr;
    bool done = false;
    // Durable: the push is to be answered "ACK", unless it came longer ago than this.
    bool held = false;
    QDeadlineTimer answerBy{RegIntake::kPushAnswerMs};
    // Its hold in the intake, which learns whether the "ACK" went out.
    std::shared_ptr<RegIntake::PushHold> hold;
    std::size_t slot = 0;
    // Its server waits here, under the listener's commit lock, so that a batch wakes only its
    // own servers and the one that holds the next.
    std::condition_variable wake;
};

// Acknowledged pushes that the interface thread has yet to store. It takes them a block at a
// time; what it never took when the listener ends goes to the clean-up.
class StoreQueue
{
public:
    using Item = IStationHost::PushedRegistration;

    // True when the caller is to post a drain: none is waiting yet.
    bool Add(std::vector<Item> items)
    {
        const std::lock_guard lock(m_lock);
        for (Item& item : items)
            m_items.push_back(std::move(item));
        return !std::exchange(m_bPosted, true);
    }
    // Up to `most` items, oldest first; none clears the posted mark, so that the next Add posts
    // again.
    std::vector<Item> Take(std::size_t most)
    {
        const std::lock_guard lock(m_lock);
        if (m_items.empty())
            m_bPosted = false;
        const std::size_t count = std::min(most, m_items.size());
        std::vector<Item> items(std::make_move_iterator(m_items.begin()),
                                std::make_move_iterator(m_items.begin() + std::ptrdiff_t(count)));
        m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(count));
        return items;
    }
    std::size_t Size()
    {
        const std::lock_guard lock(m_lock);
        return m_items.size();
    }
    std::deque<Item> TakeAll()
    {
        const std::lock_guard lock(m_lock);
        return std::exchange(m_items, {});
    }

private:
    // Guards the members below.
    std::mutex m_lock;
    std::deque<Item> m_items;
    bool m_bPosted = false;
};

// Stores a turn's worth of pushed registrations on the interface thread, then gives the other
// events their turn.
void DrainStores(IStationHost* doc, const std::shared_ptr<StoreQueue>& queue)
{
    std::vector<StoreQueue::Item> block = queue->Take(kStoresPerTurn);
    if (block.empty())
        return;
    doc->StorePushedBlock(block);
    // Not posted at close: the listener's end hands what is left to the clean-up.
    doc->CallUi().Post([doc, queue] { DrainStores(doc, queue); });
}

class Listener
{
public:
    explicit Listener(IStationHost& doc) : m_doc(doc), m_server(doc.ListenSocket()) {}

    void Run();

private:
    using Lane = ConnectionQueue::Lane;
    // An accepted connection that has sent nothing yet.
    struct Silent
    {
        std::shared_ptr<C_TcpRequest> request;
        Lane lane = Lane::Stranger;
        QDeadlineTimer deadline;
    };

    // Listens on the port, retrying while it is taken; false when the listener is to end.
    bool ListenUntilShutDown(std::uint32_t address);
    // Accepts connections and hands each to the servers once its first bytes came, until the
    // shut-down.
    void Admit();
    // False when the socket is closed or shut down.
    bool AcceptWaiting(std::vector<Silent>& silent);
    void Drop(std::vector<Silent>& silent, Lane lane);
    // The lane of a peer by its address alone, and once its first bytes tell what it sends.
    Lane AddressLane(std::uint32_t address) const;
    Lane MessageLane(std::uint32_t address, const QByteArray& first) const;
    // One server: serves the connections it is given, until the shut-down.
    void ServeConnections();
    void Serve(const std::shared_ptr<C_TcpRequest>& request, const QByteArray& first,
               std::vector<char>& payload);
    void Request(const std::shared_ptr<C_TcpRequest>& request, const char* header,
                 std::vector<char>& payload);
    bool ReadPayload(C_TcpRequest& request, std::vector<char>& payload);
    void HandOff(const std::shared_ptr<C_TcpRequest>& request);
    void Push(C_TcpRequest& request, const char* buffer);
    // What a held batch leaves to do once answered: its lines for the file and its
    // registrations for the interface thread.
    struct Filing
    {
        QList<QByteArray> lines;
        std::vector<StoreQueue::Item> items;
    };
    // Waits until the push is durable, together with the pushes that came while the previous
    // ones were made so, and answers it; then files what the held batches leave, unless
    // another server files already, while the next batch is made durable.
    void Commit(PendingPush& push);
    // Holds the batch in the journal; nothing when it could not be held.
    std::optional<Filing> Hold(const std::vector<PendingPush*>& batch);
    // Files the waiting filings in their order, all at once, until none is left.
    void FileWaiting();
    // False when the lines could not be written.
    bool AppendLines(const QList<QByteArray>& lines);
    PushSenders FindSenders(const QString& address) const;
    // The listener's own replies: probe, push answers, rejected headers.
    static void SendOwn(C_TcpRequest& request, const QByteArray& reply);

    IStationHost& m_doc;
    TcpServerSocket& m_server;
    // Read at the start, so that a push is answered without the interface thread.
    std::vector<std::pair<const C_Terminal*, QString>> m_vecNetworkTerminals;
    std::vector<std::uint32_t> m_vecTerminalAddresses;
    bool m_bTerminalsByName = false;
    StationAccess m_access;
    ConnectionQueue m_queue{kServers};
    const std::shared_ptr<StoreQueue> m_stores = std::make_shared<StoreQueue>();

    // Guards the commit state below.
    std::mutex m_commitLock;
    std::vector<PendingPush*> m_vecWaiting;
    bool m_bCommitting = false;
    // What held batches leave, in the order they were held, so that they reach the file and
    // the interface thread in that order; one server at a time files them.
    std::vector<Filing> m_vecFilings;
    bool m_bFiling = false;
};

void Listener::Run()
{
    // The terminals stay as they are while the listener runs: the start-up made them before it
    // started this thread, and the clean-up deletes them after it has ended.
    for (const C_Terminal* terminal : m_doc.PageTerminals()) {
        if (terminal->m_nType != C_Terminal::kTcp)
            continue;
        const QString& configured = static_cast<const C_TCPTerm*>(terminal)->m_strAddress;
        if (configured.isEmpty())
            continue;
        m_vecNetworkTerminals.emplace_back(terminal, configured);
        if (const std::optional<std::uint32_t> parsed = StationAccess::ParseAddress(configured))
            m_vecTerminalAddresses.push_back(*parsed);
        else
            m_bTerminalsByName = true;
    }
    m_access = StationAccess::FromSettings();
    if (!m_access.Ignored().isEmpty() && m_doc.Log())
        m_doc.Log()->LogStatus(QStringLiteral("Allowed Stations: not an address: ") +
                               m_access.Ignored().join(' '));

    std::uint32_t address = 0;
    const QString bind = Profile::GetString(QStringLiteral("Settings"), "TCP Address").trimmed();
    if (!bind.isEmpty()) {
        const std::optional<std::uint32_t> parsed = StationAccess::ParseAddress(bind);
        if (!parsed) {
            qCDebug(lcTrace) << "ERROR: TCP Address is not an address:" << bind;
            if (m_doc.Log())
                m_doc.Log()->LogStatus(QStringLiteral("TCP Address: not an address: ") + bind);
            return;
        }
        address = *parsed;
    }

    if (!ListenUntilShutDown(address))
        return;

    std::vector<std::unique_ptr<WorkerThread>> servers;
    for (int i = 0; i < kServers; ++i) {
        auto server = std::make_unique<WorkerThread>(QStringLiteral("TCP server"));
        // Fewer servers serve as well, only slower.
        if (!server->Start([this] { ServeConnections(); }))
            break;
        servers.push_back(std::move(server));
    }
    Admit();
    m_queue.Close();
    for (const std::unique_ptr<WorkerThread>& server : servers)
        server->Join();
    m_server.Close();

    // Acknowledged but not stored: the clean-up stores them once this thread has ended.
    for (StoreQueue::Item& item : m_stores->TakeAll()) {
        qCDebug(lcTrace) << "Pushed registration kept for the close:" << item.reg.m_strCard;
        m_doc.KeepPushedForClose(item.reg, item.journalId);
    }
}

bool Listener::ListenUntilShutDown(std::uint32_t address)
{
    // A taken port is said once, in the log and a box; the listener tries again until it is
    // free, so that the site gets its server back without a restart.
    bool told = false;
    for (;;) {
        const TcpServerSocket::ListenResult result =
            m_server.Listen(m_doc.TcpPort(), kBacklog, address);
        if (result.failed == TcpServerSocket::Step::None)
            break;
        if (m_server.IsShutdown())
            return false;
        const char* step = "socket";
        switch (result.failed) {
        case TcpServerSocket::Step::None:
        case TcpServerSocket::Step::Socket:
            qCDebug(lcTrace, "ERROR: Call to socket() failed with: %d\n", result.error);
            break;
        case TcpServerSocket::Step::Bind:
            qCDebug(lcTrace, "ERROR: Call to bind() failed with: %d", result.error);
            step = "bind";
            break;
        case TcpServerSocket::Step::Listen:
            qCDebug(lcTrace, "ERROR: Call to listen() failed with: %d", result.error);
            step = "listen";
            break;
        }
        const int retryMs = TcpThreadTimes::s_listenRetryMs;
        if (!std::exchange(told, true)) {
            const QString text =
                QString::asprintf("TCP Port %d: no station server, %s() failed with %d (%s); "
                                  "trying again every %d s",
                                  int(m_doc.TcpPort()), step, result.error,
                                  std::strerror(result.error), qMax(1, retryMs / 1000));
            if (m_doc.Log())
                m_doc.Log()->LogStatus(text);
            MessageBox::Request box;
            box.text = text;
            box.icon = MessageBox::Icon::Error;
            MessageBox::Post(box);
        }
        const QDeadlineTimer retry(retryMs);
        while (!retry.hasExpired()) {
            if (m_server.IsShutdown())
                return false;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(qMin<qint64>(kWaitStepMs, retry.remainingTime())));
        }
    }
    if (told && m_doc.Log())
        m_doc.Log()->LogStatus(QString::asprintf("TCP Port %d: listening", int(m_doc.TcpPort())));
    return true;
}

Listener::Lane Listener::AddressLane(std::uint32_t address) const
{
    if (std::find(m_vecTerminalAddresses.begin(), m_vecTerminalAddresses.end(), address) !=
        m_vecTerminalAddresses.end())
        return Lane::Terminal;
    return m_access.IsAllowed(address) ? Lane::Station : Lane::Stranger;
}

Listener::Lane Listener::MessageLane(std::uint32_t address, const QByteArray& first) const
{
    const bool request = qstrnlen(first.constData(), first.size()) == uint(kHeaderLength);
    if (!request && AddressLane(address) == Lane::Terminal)
        return Lane::Terminal;
    if (m_access.IsAllowed(address))
        return Lane::Station;
    // It may be a terminal configured by its host name.
    return !request && m_bTerminalsByName ? Lane::Station : Lane::Stranger;
}

void Listener::Admit()
{
    std::vector<Silent> silent;
    std::vector<const TcpConnection*> connections;
    std::vector<bool> readable;
    for (;;) {
        connections.clear();
        qint64 waitMs = kWaitStepMs;
        for (const Silent& connection : silent) {
            connections.push_back(&connection.request->m_socket);
            waitMs = qMin(waitMs, connection.deadline.remainingTime());
        }
        bool acceptable = false;
        if (!m_server.WaitReady(connections, int(waitMs), acceptable, readable))
            return;
        // What the silent ones sent goes to the servers; those that never sent are dropped.
        std::vector<Silent> still;
        for (std::size_t i = 0; i < silent.size(); ++i) {
            Silent& connection = silent[i];
            if (!readable[i]) {
                if (!connection.deadline.hasExpired())
                    still.push_back(std::move(connection));
                continue;
            }
            C_TcpRequest& request = *connection.request;
            char buffer[kHeaderLength + 1] = {};
            const int got = request.m_socket.Receive(buffer, kHeaderLength, 0);
            qCDebug(lcTrace, "#### buff_fix = %s\n", buffer);
            if (got < 0) {
                qCDebug(lcTrace, "ERROR: Call to recv() 1 failed with:%d",
                        request.m_socket.LastError());
                continue;
            }
            if (got == 0)
                continue;
            const QByteArray first(buffer, got);
            request.m_socket.SetLinger(30);
            m_queue.Put(
                {connection.request, first, MessageLane(request.m_addrPeer.address, first)});
        }
        silent = std::move(still);
        if (acceptable && !AcceptWaiting(silent))
            return;
    }
}

bool Listener::AcceptWaiting(std::vector<Silent>& silent)
{
    const C_TcpRequest::Timeouts timeouts = C_TcpRequest::GetTimeouts();
    // Nothing sent is dropped sooner than a message that stalls.
    const int firstMs = qMin(timeouts.firstMs, timeouts.receiveMs);
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        auto request = std::make_shared<C_TcpRequest>();
        const int error = m_server.Accept(request->m_socket);
        if (error == EAGAIN || error == EINTR || error == ECONNABORTED)
            return true;
        if (error == EINVAL || error == EBADF || m_server.IsShutdown())
            return false;
        if (error != 0) {
            // No descriptor left, no memory: the stranger that waits longest makes room.
            qCDebug(lcTrace, "ERROR: Call to accept() failed with:%d", error);
            Drop(silent, Lane::Stranger);
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
            return true;
        }
        request->m_addrPeer = {request->m_socket.PeerAddress(), request->m_socket.PeerPort()};
        const Lane lane = AddressLane(request->m_addrPeer.address);
        const auto sameLane = [lane](const Silent& other) { return other.lane == lane; };
        if (std::size_t(std::count_if(silent.begin(), silent.end(), sameLane)) >=
            ConnectionQueue::Places(lane))
            Drop(silent, lane);
        silent.push_back({std::move(request), lane, QDeadlineTimer(firstMs)});
    }
    return true;
}

void Listener::Drop(std::vector<Silent>& silent, Lane lane)
{
    // The oldest first: it had the longest time to speak.
    const auto oldest = std::find_if(silent.begin(), silent.end(),
                                     [lane](const Silent& other) { return other.lane == lane; });
    if (oldest != silent.end())
        silent.erase(oldest);
}

void Listener::ServeConnections()
{
    // The payload buffer of this server, made at its first payload.
    std::vector<char> payload;
    while (std::optional<ConnectionQueue::Item> item = m_queue.Take()) {
        const Lane lane = item->lane;
        Serve(item->request, item->first, payload);
        // The request ends here, unless a hand-off abandoned at close still holds it.
        item.reset();
        m_queue.Done(lane);
    }
}

void Listener::Serve(const std::shared_ptr<C_TcpRequest>& request, const QByteArray& first,
                     std::vector<char>& payload)
{
    // What the text up to its first NUL holds decides the kind of message.
    const std::size_t length = qstrnlen(first.constData(), first.size());
    char buffer[kHeaderLength + 1] = {};
    std::memcpy(buffer, first.constData(),
                std::size_t(qMin<qsizetype>(first.size(), kHeaderLength)));
    if (length == std::size_t(kHeaderLength))
        Request(request, buffer, payload);
    else if (length == 1)
        SendOwn(*request, "OK");
    else
        Push(*request, buffer);
}

void Listener::Request(const std::shared_ptr<C_TcpRequest>& request, const char* header,
                       std::vector<char>& payload)
{
    const int result = ParseRequestHeader(QByteArray(header, kHeaderLength), *request);
    if (result < 0) {
        SendOwn(*request, ErrorReply(request->m_strTag, request->m_nTermNo, -result));
        return;
    }
    // A station that is not allowed runs nothing; it is told, as for a terminal it cannot
    // reach, and the log keeps who it was.
    if (!m_access.IsAllowed(request->m_addrPeer.address)) {
        // Once a minute per peer and command: a stranger's stream must not fill the disk.
        if (m_doc.Log())
            m_doc.Log()->m_log.LogStatusLimited(
                request->PeerAddressText() + ' ' + request->m_strCommand,
                QStringLiteral("Station request refused from ") + request->PeerAddressText() +
                    ": " + request->m_strCommand);
        SendOwn(*request, ErrorReply(request->m_strTag, request->m_nTermNo, kNoTerminal));
        return;
    }
    request->m_strRequest = QString::fromLatin1(header, kHeaderLength);
    if (result == 0) {
        // The payload and its terminating NUL must fit the buffer.
        if (request->m_nLength >= kPayloadBuffer) {
            SendOwn(*request, ErrorReply(request->m_strTag, request->m_nTermNo, kPayloadLength));
            return;
        }
        if (!ReadPayload(*request, payload))
            return;
    }
    HandOff(request);
}

bool Listener::ReadPayload(C_TcpRequest& request, std::vector<char>& payload)
{
    if (payload.empty())
        payload.resize(kPayloadBuffer);
    const int length = request.m_nLength;
    const C_TcpRequest::Timeouts timeouts = C_TcpRequest::GetTimeouts();
    std::memset(payload.data(), 0, std::size_t(length) + 1);
    // A payload that trickles holds its server no longer than its size warrants.
    const QDeadlineTimer deadline(C_TcpRequest::PayloadMs(timeouts, length));
    int received = 0;
    int last = 0;
    while (received < length) {
        const int wait = int(qMin<qint64>(timeouts.receiveMs, deadline.remainingTime()));
        last = request.m_socket.Receive(payload.data() + received, length - received, wait);
        qCDebug(lcTrace, "#### ret = %d, buff = %s\n", last, payload.data());
        if (last <= 0)
            break;
        received += last;
    }
    if (received == length && payload[std::size_t(length) - 1] == '.') {
        request.m_strPayload = QString::fromLatin1(payload.data(), length);
        request.m_strRequest += request.m_strPayload;
        return true;
    }
    if (!request.Send(IncompleteReply(request.m_strTag, request.m_nTermNo, last, received)))
        qCDebug(lcTrace, "ERROR: TcpThread send() 1 failed.");
    return false;
}

void Listener::HandOff(const std::shared_ptr<C_TcpRequest>& request)
{
    IStationHost* doc = &m_doc;
    // What the sheet leaves to this thread: the terminal's line is waited for here.
    auto rest = std::make_shared<std::function<void()>>();
    const bool handled = m_doc.CallUi().Run([doc, request, rest] {
        if (doc->TermSheet())
            *rest = doc->TermSheet()->OnTermRequest(*request);
        else if (!request->SendErrorReply(kNoTerminal))
            qCDebug(lcTrace, "Error:  send() failed.");
    });
    if (!handled)
        qCDebug(lcTrace) << "Station request dropped at close:" << request->m_strRequest.left(80);
    else if (*rest)
        (*rest)();
}

PushSenders Listener::FindSenders(const QString& address) const
{
    PushSenders senders;
    for (const auto& [terminal, configured] : m_vecNetworkTerminals) {
        if (configured == address) {
            senders.byAddress = terminal;
            return senders;
        }
        if (!IsValidIP(configured))
            senders.byName.emplace_back(terminal, configured);
    }
    return senders;
}

void Listener::Push(C_TcpRequest& request, const char* buffer)
{
    // Bytes a shorter message did not fill are NUL; the record still counts 19 characters.
    const QByteArray record(buffer + 3, C_Registration::kRawLength);
    const QString address = request.PeerAddressText();

    const PushSenders senders = FindSenders(address);
    const C_Terminal* sender = senders.byAddress;
    if (!sender) {
        const std::optional<const C_Terminal*> named =
            MatchByNameUnlessShutDown(senders, address, m_server);
        // Closing: no answer, so the terminal sends the record again later.
        if (!named)
            return;
        sender = *named;
    }
    if (!sender) {
        if (m_doc.Log())
            m_doc.Log()->m_log.RegBad();
        SendOwn(request, "NAK");
        return;
    }

    // A record the terminal's own could not be would not read back from the file.
    if (!IsRecordText(record)) {
        if (m_doc.Log()) {
            m_doc.Log()->m_log.LogStatusLimited(
                address + QStringLiteral(" push"),
                QStringLiteral("Pushed record refused from ") + address + ": " +
                    QString::fromLatin1(
                        record.left(int(qstrnlen(record.constData(), record.size())))));
            m_doc.Log()->m_log.RegBad();
        }
        SendOwn(request, "NAK");
        return;
    }

    PendingPush push;
    push.request = &request;
    push.line = record.left(int(qstrnlen(record.constData(), record.size())));
    push.reg.ParseRaw(QString::fromLatin1(record), true);
    push.sender = sender;
    Commit(push);
}

void Listener::Commit(PendingPush& push)
{
    bool file = false;
    {
        std::unique_lock lock(m_commitLock);
        m_vecWaiting.push_back(&push);
        while (!push.done) {
            if (m_bCommitting) {
                push.wake.wait(lock);
                continue;
            }
            // This server holds what waits, its own push among it, while the others wait.
            m_bCommitting = true;
            const std::vector<PendingPush*> batch = std::exchange(m_vecWaiting, {});
            lock.unlock();
            std::optional<Filing> filing = Hold(batch);
            lock.lock();
            if (filing) {
                m_vecFilings.push_back(std::move(*filing));
                file = !std::exchange(m_bFiling, true);
            }
            // Under the lock: a server that sees its push done may end it at once.
            for (PendingPush* done : batch) {
                done->done = true;
                done->wake.notify_one();
            }
            m_bCommitting = false;
            if (!m_vecWaiting.empty())
                m_vecWaiting.front()->wake.notify_one();
        }
    }
    // Each server answers its own, so that the next batch need not wait for the answers. An
    // answer past the push's bound is not sent: its terminal has sent it again, or will.
    const bool sent = push.held && !push.answerBy.hasExpired() && push.request->Send("ACK");
    if (push.hold)
        push.hold->Answered(push.slot, sent);
    if (file)
        FileWaiting();
}

std::optional<Listener::Filing> Listener::Hold(const std::vector<PendingPush*>& batch)
{
    while (m_stores->Size() >= kMaxUnstored && !m_server.IsShutdown())
        std::this_thread::sleep_for(std::chrono::milliseconds(kRoomStepMs));
    // Closing: no answer, so the terminals send the records again later.
    if (m_server.IsShutdown())
        return std::nullopt;
    // Durable before the answer, all in one transaction.
    Filing filing;
    if (!m_doc.Journal()) {
        for (PendingPush* push : batch) {
            push->held = true;
            filing.lines << push->line;
            filing.items.push_back({push->reg, push->sender, 0});
        }
        return filing;
    }
    std::vector<RegIntake::Push> pushes;
    for (const PendingPush* push : batch)
        pushes.push_back({push->request->PeerAddressText(), push->line, push->reg});
    const std::shared_ptr<RegIntake::PushHold> hold = m_doc.Intake().OfferPushes(std::move(pushes));
    // Answered in time or not at all (Commit); what is held late is still filed and stored.
    while (!hold->WaitFor(kRoomStepMs * 10) && !m_server.IsShutdown()) {
    }
    using Fate = RegIntake::PushHold::Fate;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        PendingPush& push = *batch[i];
        push.hold = hold;
        push.slot = i;
        const Fate fate = hold->FateOf(i);
        // Not held (or closing): no answer, the terminal keeps the record and sends it again.
        push.held = fate == Fate::Held || fate == Fate::Repeat;
        if (fate != Fate::Held)
            continue;
        filing.lines << push.line;
        filing.items.push_back({push.reg, push.sender, hold->IdOf(i)});
    }
    return filing;
}

void Listener::FileWaiting()
{
    for (;;) {
        std::vector<Filing> filings;
        {
            const std::lock_guard lock(m_commitLock);
            if (m_vecFilings.empty()) {
                m_bFiling = false;
                return;
            }
            filings = std::exchange(m_vecFilings, {});
        }
        QList<QByteArray> lines;
        std::vector<StoreQueue::Item> items;
        for (Filing& filing : filings) {
            lines += filing.lines;
            std::move(filing.items.begin(), filing.items.end(), std::back_inserter(items));
        }
        if (!AppendLines(lines))
            qCDebug(lcTrace) << "Pushed records not filed:" << lines;

        // Stored on the interface thread without waiting for it.
        if (m_stores->Add(std::move(items))) {
            IStationHost* doc = &m_doc;
            m_doc.CallUi().Post([doc, stores = m_stores] { DrainStores(doc, stores); });
        }
    }
}

bool Listener::AppendLines(const QList<QByteArray>& lines)
{
    // The serial terminal control appends to the same file under the same mutex. Once the
    // shut-down has begun the wait is bounded, since the clean-up waits for this thread.
    NamedMutex& mutex = m_doc.RegMutex();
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
    const bool filed = m_doc.Log() && m_doc.Log()->AppendOcxLines(lines);
    mutex.unlock();
    return filed;
}

void Listener::SendOwn(C_TcpRequest& request, const QByteArray& reply)
{
    if (!request.Send(reply))
        qCDebug(lcTrace, "ERROR: TcpThread send() 2 failed.");
}

} // namespace

// The system's resolver cannot be stopped; a lookup under way ends by its own time-out.
TcpThreadLookup::NameFromAddress TcpThreadLookup::s_nameFromAddress =
    [](const QString& address, const std::stop_token&) { return HostNameFromIP(address); };
TcpThreadLookup::NameHasAddress TcpThreadLookup::s_nameHasAddress =
    [](const QString& name, const QString& address, const std::stop_token&) {
        return HostNameHasAddress(name, address);
    };
std::atomic<int> TcpThreadTimes::s_listenRetryMs{5000};

void TcpThread(IStationHost* doc)
{
    Listener(*doc).Run();
}
