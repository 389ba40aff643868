#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

class DbConnection;

// One writer's thread for block transactions. It owns the target connection they run on, so that
// the connection is only ever used on the thread that opened it.
class BlockThread
{
public:
    BlockThread();
    // Drops the connection on the thread, then ends it.
    ~BlockThread();
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    // Runs `job` on the thread; one job at a time.
    void Post(std::function<void()> job);
    // Returns once the posted job has run.
    void Wait();

    // The thread's target connection: touched only by its jobs.
    std::unique_ptr<DbConnection> m_pConnection;

private:
    void Run();

    QMutex m_lock;
    QWaitCondition m_changed;
    std::function<void()> m_job;
    bool m_bBusy = false;
    bool m_bQuit = false;
    std::unique_ptr<QThread> m_pThread;
};
