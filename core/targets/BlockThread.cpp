/*
 * Runs jobs one at a time on a thread of its own. Post puts a job in the single slot and sets the
 * busy mark, Run takes it out and clears the mark once the job has returned. Posters, waiters and
 * the thread share one mutex and one condition.
 */
#include "core/targets/BlockThread.h"

#include "platform/DbConnection.h"

BlockThread::BlockThread()
{
    m_pThread.reset(QThread::create([this] { Run(); }));
    m_pThread->setObjectName(QStringLiteral("Block writer"));
    m_pThread->start();
}

BlockThread::~BlockThread()
{
    // Run looks at the quit flag only when no job is busy, so this last job still runs.
    Post([this] { m_pConnection.reset(); });
    {
        QMutexLocker lock(&m_lock);
        m_bQuit = true;
        m_changed.wakeAll();
    }
    m_pThread->wait();
}

void BlockThread::Post(std::function<void()> job)
{
    QMutexLocker lock(&m_lock);
    while (m_bBusy)
        m_changed.wait(&m_lock);
    m_job = std::move(job);
    m_bBusy = true;
    m_changed.wakeAll();
}

void BlockThread::Wait()
{
    QMutexLocker lock(&m_lock);
    while (m_bBusy)
        m_changed.wait(&m_lock);
}

void BlockThread::Run()
{
    QMutexLocker lock(&m_lock);
    for (;;) {
        while (!m_bBusy && !m_bQuit)
            m_changed.wait(&m_lock);
        if (m_bBusy) {
            const std::function<void()> job = std::move(m_job);
            // Released while the job runs, so that Post and Wait can sleep on the condition
            // meanwhile.
            lock.unlock();
            job();
            lock.relock();
            m_bBusy = false;
            m_changed.wakeAll();
            continue;
        }
        return;
    }
}
