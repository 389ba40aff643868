#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The one way this program does work off the interface thread: a named QThread owned by the
// object whose work it does, so that Qt objects made on it have its affinity and the name shows
// in a debugger, a profiler and /proc. The owner starts it with a function; a stop sets a flag
// that the function reads (Stopping, Sleep) and calls the wake the function was started with,
// for a function that waits on something of its own (a queue's condition, a socket, a resolver);
// the owner's destructor stops and joins it. A worker whose work comes as Qt events (posted
// messages, queued calls) runs the thread's event loop (Exec) in its function, and a stop ends
// it. Results go back to the interface thread as queued calls (QMetaObject::invokeMethod).
class WorkerThread
{
public:
    explicit WorkerThread(const QString& name,
                          QThread::Priority priority = QThread::InheritPriority);
    // Stops and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on the thread, the stop flag cleared. False, and nothing started, while the
    // last run still runs or when the system gives no thread.
    bool Start(std::function<void()> body, std::function<void()> wake = {});
    // Sets the stop flag, calls the wake while the body runs and ends the event loop; any
    // thread, also the worker's.
    void RequestStop();
    // Waits for the run to end, at most `timeoutMs` (less than 0: for as long as it takes).
    // True once it has ended, or when none was started.
    bool Join(int timeoutMs = -1);
    // RequestStop, then Join.
    void Stop();

    bool IsRunning() const;
    // The thread, for objects that are to live on it (moveToThread before Start).
    QThread* Thread() const;

    // For the body.
    bool Stopping() const { return m_bStop.load(); }
    // The same, for calls that take a flag to watch (a transfer, a socket's connect).
    const std::atomic<bool>& StopFlag() const { return m_bStop; }
    // Waits `ms`; false when told to stop (at once or meanwhile).
    bool Sleep(int ms) const;
    // Runs the thread's event loop until the stop.
    void Exec();

private:
    class Runner;
    const std::unique_ptr<Runner> m_thread;
    const QThread::Priority m_priority;
    std::atomic<bool> m_bStop{false};
    // Guards m_wake and the sleep's wait for m_bStop.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_stopped;
    std::function<void()> m_wake;
};
