#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Runs work on the interface thread (the thread that built this object) for a worker thread
// that waits for it: a blocking queued call that the interface thread can abandon, so that it
// never joins a worker that waits for it.
class UiCall
{
public:
    UiCall() = default;
    UiCall(const UiCall&) = delete;
    UiCall& operator=(const UiCall&) = delete;

    // Runs `work` on the interface thread and waits until it has run. False, without waiting
    // any longer, once Abandon was called: work that had not started by then never runs, and
    // work that had started goes on alone, so it holds copies of what it uses. Called on the
    // interface thread itself, runs the work at once.
    bool Run(std::function<void()> work);
    // Queues `work` for the interface thread and returns at once. Work that has not started when
    // Abandon is called never runs: the caller keeps what it needs to make up for that. False,
    // queuing nothing, once Abandon was called.
    bool Post(std::function<void()> work);
    // Ends every waiting Run and refuses new ones until Reopen. Any thread.
    void Abandon();
    void Reopen();

private:
    struct Call
    {
        bool started = false;
        bool done = false;
    };

    // Guards the members below and every Call.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bAbandoned = false;
    // Raised by each Abandon: a call posted before it never runs.
    std::uint64_t m_nGeneration = 0;
    // Receives the posted calls; goes first, taking the calls not yet run with it.
    QObject m_context;
};
