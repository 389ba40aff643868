#include "platform/WorkerThread.h"

#include <QDeadlineTimer>

#include <chrono>
#include <utility>

class WorkerThread::Runner : public QThread
{
public:
    std::function<void()> m_body;
    void Exec() { exec(); }
    // After a wait that saw the run end: what the body did is seen here (QThread's own hand-over
    // is in code that ThreadSanitizer does not see).
    void Joined() const { (void)m_runs.load(std::memory_order_acquire); }

protected:
    void run() override
    {
        m_body();
        m_runs.fetch_add(1, std::memory_order_release);
    }

private:
    std::atomic<unsigned> m_runs{0};
};

WorkerThread::WorkerThread(const QString& name, QThread::Priority priority)
    : m_thread(std::make_unique<Runner>()), m_priority(priority)
{
    // Linux keeps the first 15 bytes.
    m_thread->setObjectName(name);
}

WorkerThread::~WorkerThread()
{
    Stop();
}

bool WorkerThread::Start(std::function<void()> body, std::function<void()> wake)
{
    if (m_thread->isRunning())
        return false;
    // The last run has ended; its thread is joined at once.
    Join();
    {
        const std::lock_guard lock(m_lock);
        m_bStop = false;
        m_wake = std::move(wake);
    }
    m_thread->m_body = std::move(body);
    m_thread->start(m_priority);
    // Neither when the system gave no thread.
    return m_thread->isRunning() || m_thread->isFinished();
}

void WorkerThread::RequestStop()
{
    std::function<void()> wake;
    {
        const std::lock_guard lock(m_lock);
        m_bStop = true;
        wake = m_wake;
    }
    m_stopped.notify_all();
    // Only while the body may wait: after the run, what the wake uses may be gone already (an
    // owner's members declared after this, at its destruction).
    if (wake && m_thread->isRunning())
        wake();
    m_thread->quit();
}

bool WorkerThread::Join(int timeoutMs)
{
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    if (!m_thread->wait(deadline))
        return false;
    m_thread->Joined();
    return true;
}

void WorkerThread::Stop()
{
    RequestStop();
    Join();
}

bool WorkerThread::IsRunning() const
{
    return m_thread->isRunning();
}

QThread* WorkerThread::Thread() const
{
    return m_thread.get();
}

bool WorkerThread::Sleep(int ms) const
{
    std::unique_lock lock(m_lock);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
}

void WorkerThread::Exec()
{
    // A stop before the loop began ends it at once: QThread keeps an early quit for exec.
    if (!Stopping())
        m_thread->Exec();
}
