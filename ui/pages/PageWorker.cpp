/*
 * Runs one job at a time on its own thread; m_running refuses a second Start, and m_stop, once
 * set, is not cleared, so a stopped worker cannot be started again.
 */
#include "ui/pages/PageWorker.h"

#include <chrono>

PageWorker::~PageWorker()
{
    StopAndJoin();
}

bool PageWorker::Start(std::function<void(PageWorker&)> job)
{
    if (m_running || m_stop)
        return false;
    // The last job has ended; its thread is joined at once.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this, job = std::move(job)] {
        job(*this);
        m_running = false;
    });
    return true;
}

bool PageWorker::Sleep(int ms)
{
    std::unique_lock lock(m_lock);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void PageWorker::StopAndJoin()
{
    {
        // Under the lock, m_stop cannot change between Sleep's check and its wait, where the
        // wake-up would be lost.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}
