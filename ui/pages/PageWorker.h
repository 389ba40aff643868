#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One short worker thread of a terminal page. Its owner starts it, may ask it to stop, and joins
// it before anything the job uses goes away. A job ends early when Sleep tells it to stop.
class PageWorker
{
public:
    PageWorker() = default;
    ~PageWorker();
    PageWorker(const PageWorker&) = delete;
    PageWorker& operator=(const PageWorker&) = delete;

    // Runs `job` on a new thread. False, and nothing started, while the last job still runs or
    // after Stop.
    bool Start(std::function<void(PageWorker&)> job);
    bool IsRunning() const { return m_running; }

    // For the job: waits `ms`; false when the worker is told to stop (at once or meanwhile).
    bool Sleep(int ms);
    bool Stopping() const { return m_stop; }

    // Tells the job to stop and waits for its thread.
    void StopAndJoin();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    // Guards the sleep's wake-up.
    std::mutex m_lock;
    std::condition_variable m_wake;
};
