/*
 * Two tests of an object that runs a list of jobs, one after another, on a thread of its own. The
 * first waits for all of them and checks order and thread; the second destroys the opener during a
 * job and checks that the later ones are left out.
 */
#include "core/targets/TargetOpener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(TargetOpenerTest, RunsTheOpeningsInOrderOffTheCallingThread)
{
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<TargetOpener::Job> jobs;
    for (int i = 0; i < 3; ++i)
        jobs.push_back([&, i] {
            const std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    TargetOpener opener(std::move(jobs));
    // All jobs are over after this, so the vectors can be read without the lock.
    opener.Wait();
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
    for (const std::thread::id& id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

// Going while an opening waits for a server: that one ends, the ones behind it never begin.
TEST(TargetOpenerTest, GoingLeavesOutTheOpeningsNotYetBegun)
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> later{0};
    std::thread releaser;
    {
        TargetOpener opener({[&] {
                                 started = true;
                                 while (!release)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             },
                             [&] { ++later; }, [&] { ++later; }});
        // The first job must be running before the opener goes, or it could be left out too.
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The release needs another thread, because the closing brace blocks in the destructor
        // until the job ends. The 50 ms let the destructor begin first.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
    }
    releaser.join();
    EXPECT_TRUE(release);
    EXPECT_EQ(later, 0);
}

} // namespace
