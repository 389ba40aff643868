/*
 * Work travels to m_context's thread through Qt's event queue, and a generation number under one
 * mutex decides whether a queued call may still start. Run sleeps until its call is done or
 * Abandon raises that number. Post shares the check but has no completion to report.
 */
#include "core/station/UiCall.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

bool UiCall::Run(std::function<void()> work)
{
    if (QThread::currentThread() == m_context.thread()) {
        work();
        return true;
    }
    // Shared, because the queued lambda can outlive this frame when Abandon ends the wait.
    const auto call = std::make_shared<Call>();
    std::unique_lock lock(m_lock);
    if (m_bAbandoned)
        return false;
    const std::uint64_t generation = m_nGeneration;
    lock.unlock();

    QMetaObject::invokeMethod(
        &m_context,
        [this, call, generation, work = std::move(work)]() mutable {
            {
                std::lock_guard running(m_lock);
                if (m_bAbandoned || m_nGeneration != generation)
                    return;
                call->started = true;
            }
            work();
            // What the work holds goes now, on this thread, not whenever the event is deleted.
            work = nullptr;
            {
                std::lock_guard finished(m_lock);
                call->done = true;
            }
            m_changed.notify_all();
        },
        Qt::QueuedConnection);

    lock.lock();
    // Compares numbers, not m_bAbandoned: a quick Reopen may clear the flag before this thread
    // wakes.
    m_changed.wait(lock, [&] { return call->done || m_nGeneration != generation; });
    return call->done;
}

bool UiCall::Post(std::function<void()> work)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        if (m_bAbandoned)
            return false;
        generation = m_nGeneration;
    }
    QMetaObject::invokeMethod(
        &m_context,
        [this, generation, work = std::move(work)] {
            {
                // Released before the work runs, so the work may itself call Post or Abandon
                // without deadlock.
                std::lock_guard running(m_lock);
                if (m_bAbandoned || m_nGeneration != generation)
                    return;
            }
            work();
        },
        Qt::QueuedConnection);
    return true;
}

void UiCall::Abandon()
{
    {
        std::lock_guard lock(m_lock);
        m_bAbandoned = true;
        ++m_nGeneration;
    }
    m_changed.notify_all();
}

void UiCall::Reopen()
{
    std::lock_guard lock(m_lock);
    // The number stays raised: a call queued at 0 before Abandon finds 1 and returns unrun.
    m_bAbandoned = false;
}
