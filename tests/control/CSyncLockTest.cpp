/*
 * Checks who may take and release a CSyncLock, and what its calls return when the rule is broken.
 * Ownership belongs to a thread, so the tests act as a rival through OnOtherThread or a waiting
 * thread while the test's own thread holds the lock.
 */
#include "control/CSyncLock.h"
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs `call` on another thread and returns what it returned.
template <typename Call>
auto OnOtherThread(Call call)
{
    // The join comes before the read, so the result needs no lock of its own. The call's return
    // type must have a default value and allow assignment.
    decltype(call()) result{};
    std::thread([&] { result = call(); }).join();
    return result;
}

TEST(CSyncLock, OnlyTheHolderReleasesIt)
{
    CSyncLock lock(true);
    ASSERT_EQ(lock.Lock(), CSyncLock::kTaken);
    EXPECT_EQ(lock.GetCount(), 1);
    // A release by another thread fails and leaves the lock held.
    EXPECT_EQ(OnOtherThread([&] { return lock.Unlock(); }), 0);
    EXPECT_EQ(OnOtherThread([&] { return lock.TryLock(50); }), CSyncLock::kTimeout);
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_NE(lock.Unlock(), 0);
    EXPECT_EQ(lock.GetCount(), 0);
    // Released twice: the second one fails.
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.LastError(), CSyncLock::kNotOwner);
    // Takes and releases on the same thread, since no other could release it.
    EXPECT_EQ(OnOtherThread([&] {
                  const quint32 got = lock.TryLock(50);
                  lock.Unlock();
                  return got;
              }),
              CSyncLock::kTaken);
}

TEST(CSyncLock, TakingItAgainOnTheHoldingThreadFailsAtOnce)
{
    CSyncLock lock(true);
    ASSERT_EQ(lock.Lock(), CSyncLock::kTaken);
    EXPECT_EQ(lock.Lock(), CSyncLock::kFailed);
    EXPECT_EQ(lock.LastError(), CSyncLock::kWouldDeadlock);
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_NE(lock.Unlock(), 0);
}

TEST(CSyncLock, WaitersGetItWhenTheHolderLetsGo)
{
    CSyncLock lock(true);
    ASSERT_EQ(lock.Lock(), CSyncLock::kTaken);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        got = lock.Lock() == CSyncLock::kTaken;
        lock.Unlock();
    });
    // Gives the waiter time to reach Lock; `got` still being false then shows that it is blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(CSyncLock, NamedFormIsTheProcessWideMutex)
{
    CSyncLock lock(QStringLiteral("REG-19E38CD0-F7BE-452c-B619-1DB813210002"));
    // Shows that the constructor opened a mutex that was already there.
    EXPECT_EQ(lock.LastError(), CSyncLock::kAlreadyExists);
    ASSERT_EQ(lock.Lock(), CSyncLock::kTaken);
    NamedMutex other(QStringLiteral("REG-19E38CD0-F7BE-452c-B619-1DB813210002"));
    // The rival runs on another thread, and gives the mutex back if it gets it.
    EXPECT_FALSE(OnOtherThread([&] {
        const bool got = other.tryLock(50);
        if (got)
            other.unlock();
        return got;
    }));
    lock.Unlock();
    EXPECT_TRUE(OnOtherThread([&] {
        const bool got = other.tryLock(50);
        if (got)
            other.unlock();
        return got;
    }));
}

} // namespace
