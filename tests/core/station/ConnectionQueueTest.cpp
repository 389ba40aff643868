#include "core/station/ConnectionQueue.h"

#include "core/station/C_TcpRequest.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using Lane = ConnectionQueue::Lane;

ConnectionQueue::Item Item(Lane lane, const char* first = "x")
{
    return {std::make_shared<C_TcpRequest>(), first, lane};
}

TEST(ConnectionQueueTest, TerminalsGoFirstAndEachLaneKeepsToItsShareOfTheServers)
{
    constexpr int kServers = 64;
    ConnectionQueue queue(kServers);
    for (int i = 0; i < 100; ++i) {
        queue.Put(Item(Lane::Stranger));
        queue.Put(Item(Lane::Station));
    }
    queue.Put(Item(Lane::Terminal));
    std::vector<Lane> taken;
    for (int i = 0;
         i < 1 + kServers - ConnectionQueue::kTerminalReserve + ConnectionQueue::kStrangerServers;
         ++i)
        taken.push_back(queue.Take()->lane);
    EXPECT_EQ(taken.front(), Lane::Terminal);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), Lane::Station),
              kServers - ConnectionQueue::kTerminalReserve);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), Lane::Stranger),
              ConnectionQueue::kStrangerServers);

    // Every station and stranger share is taken: a terminal still gets a server, the others
    // wait until one of their lane is done.
    queue.Put(Item(Lane::Terminal));
    EXPECT_EQ(queue.Take()->lane, Lane::Terminal);
    auto next = std::async(std::launch::async, [&] { return queue.Take()->lane; });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    queue.Done(Lane::Stranger);
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(next.get(), Lane::Stranger);
}

TEST(ConnectionQueueTest, AFullLaneDropsItsOldestAndCloseEndsEveryTake)
{
    ConnectionQueue queue(8);
    for (std::size_t i = 0; i <= ConnectionQueue::Places(Lane::Stranger); ++i)
        queue.Put(Item(Lane::Stranger, i == 0 ? "oldest" : "newer"));
    EXPECT_EQ(queue.Take()->first, "newer");
    auto waiting = std::async(std::launch::async, [&] {
        while (queue.Take()) {
        }
        return true;
    });
    queue.Close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(queue.Take());
}

} // namespace
