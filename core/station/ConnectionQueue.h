#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class C_TcpRequest;

// Connections whose first bytes came, waiting for one of the listener's servers. Each lane has
// its share of the servers and of the waiting places, so that strangers and busy stations never
// hold every server a network terminal's push needs.
class ConnectionQueue
{
public:
    // In the order they are served.
    enum class Lane
    {
        Terminal, // a push or probe from a configured network terminal's address
        Station,  // anything else from an allowed station
        Stranger, // everything else
    };
    static constexpr int kLanes = 3;
    // Servers a station's requests leave to the terminals.
    static constexpr int kTerminalReserve = 16;
    // Servers strangers may hold at once.
    static constexpr int kStrangerServers = 4;

    struct Item
    {
        std::shared_ptr<C_TcpRequest> request;
        // What the first receive brought.
        QByteArray first;
        Lane lane = Lane::Stranger;
    };

    explicit ConnectionQueue(int servers);

    // Queues the item; a lane whose places are taken drops its oldest item, closing it.
    void Put(Item item);
    // The next item a server may take within its lane's share, oldest first, in lane order;
    // waits for one. Nothing once Close was called.
    std::optional<Item> Take();
    // A server is done with an item of the lane.
    void Done(Lane lane);
    // Ends every Take; what still waits is closed.
    void Close();

    // Places a lane has for waiting items (and the listener for silent connections).
    static std::size_t Places(Lane lane);

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Item> m_items[kLanes];
    int m_busy[kLanes] = {};
    int m_share[kLanes] = {};
    bool m_bClosed = false;
};
