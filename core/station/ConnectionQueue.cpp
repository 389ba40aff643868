#include "core/station/ConnectionQueue.h"

#include "core/station/C_TcpRequest.h"

#include <algorithm>
#include <utility>

namespace {

int Index(ConnectionQueue::Lane lane)
{
    return int(lane);
}

} // namespace

ConnectionQueue::ConnectionQueue(int servers)
{
    m_share[Index(Lane::Terminal)] = servers;
    m_share[Index(Lane::Station)] = std::max(1, servers - kTerminalReserve);
    m_share[Index(Lane::Stranger)] = std::min(std::max(1, servers / 2), kStrangerServers);
}

std::size_t ConnectionQueue::Places(Lane lane)
{
    // Together with the servers well below the 1024 descriptors a process gets by default, so
    // that the files and databases never go without.
    switch (lane) {
    case Lane::Terminal:
    case Lane::Station:
        return 128;
    case Lane::Stranger:
        break;
    }
    return 32;
}

void ConnectionQueue::Put(Item item)
{
    std::optional<Item> dropped;
    {
        const std::lock_guard lock(m_lock);
        if (m_bClosed)
            return;
        std::deque<Item>& items = m_items[Index(item.lane)];
        if (items.size() >= Places(item.lane)) {
            dropped = std::move(items.front());
            items.pop_front();
        }
        items.push_back(std::move(item));
    }
    m_ready.notify_all();
    // The dropped connection closes here, outside the lock.
}

std::optional<ConnectionQueue::Item> ConnectionQueue::Take()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_bClosed)
            return std::nullopt;
        for (int lane = 0; lane < kLanes; ++lane) {
            if (m_items[lane].empty() || m_busy[lane] >= m_share[lane])
                continue;
            Item item = std::move(m_items[lane].front());
            m_items[lane].pop_front();
            ++m_busy[lane];
            return item;
        }
        m_ready.wait(lock);
    }
}

void ConnectionQueue::Done(Lane lane)
{
    {
        const std::lock_guard lock(m_lock);
        --m_busy[Index(lane)];
    }
    m_ready.notify_all();
}

void ConnectionQueue::Close()
{
    std::deque<Item> waiting[kLanes];
    {
        const std::lock_guard lock(m_lock);
        m_bClosed = true;
        for (int lane = 0; lane < kLanes; ++lane)
            waiting[lane] = std::move(m_items[lane]);
    }
    m_ready.notify_all();
}
