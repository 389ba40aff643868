/*
 * Takes a WorkerThread through start, stop, restart and join with real threads. The bodies capture
 * locals of the test by reference, so each run has to be over before those locals go. Waits are
 * either bounded or ended by the test itself, and the limits lie far below the 60 seconds a body
 * would wait, so a stop that is not delivered shows up as a failure.
 */
#include "platform/WorkerThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

QByteArray ThreadName(pid_t tid)
{
    // Linux keeps a thread's name here, cut to 15 characters and ended by a newline. The entry
    // goes away with the thread, which gives an empty result.
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

} // namespace

TEST(WorkerThreadTest, RunsItsBodyOnAThreadOfItsNameThatObjectsMadeOnItBelongTo)
{
    WorkerThread worker(QStringLiteral("test-worker"));
    std::atomic<pid_t> tid{0};
    QThread* affinity = nullptr;
    ASSERT_TRUE(worker.Start([&] {
        QObject made;
        affinity = made.thread();
        // Set last, so a nonzero tid tells the test that affinity is already written.
        tid = pid_t(syscall(SYS_gettid));
        // Keeps the thread alive while its name is read; Stop cuts the sleep short.
        worker.Sleep(60000);
    }));
    QElapsedTimer waited;
    waited.start();
    while (tid == 0 && waited.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_EQ(ThreadName(tid), "test-worker");
    worker.Stop();
    EXPECT_EQ(affinity, worker.Thread());
    EXPECT_FALSE(worker.IsRunning());
}

// A stop reaches the body however it waits: on the worker's own sleep, on a wait of its own
// through the wake, on the event loop even when it comes before the loop began.
TEST(WorkerThreadTest, AStopEndsEachKindOfWaitAtOnce)
{
    std::mutex lock;
    std::condition_variable changed;
    bool told = false;
    const struct
    {
        const char* name;
        std::function<void(WorkerThread&)> body;
        std::function<void()> wake;
    } cases[] = {
        {"sleep", [](WorkerThread& w) { EXPECT_FALSE(w.Sleep(60000)); }, {}},
        {"own wait",
         [&](WorkerThread&) {
             // wait_for returns the value of the predicate, so true means that the wake came and
             // not that the minute ran out.
             std::unique_lock guard(lock);
             EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return told; }));
         },
         [&] {
             // Set under the body's mutex, so the change cannot slip in between its check of told
             // and its wait.
             const std::lock_guard guard(lock);
             told = true;
             changed.notify_all();
         }},
        {"event loop", [](WorkerThread& w) { w.Exec(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 0 the stop may come before the body has begun to wait, with 50 it normally finds it
        // waiting.
        for (const int runMs : {0, 50}) {
            // Left true from the run before, it would let the body return without waiting.
            told = false;
            WorkerThread worker(QStringLiteral("test-stop"));
            ASSERT_TRUE(worker.Start([&] { c.body(worker); }, c.wake));
            QThread::msleep(runMs);
            QElapsedTimer stopped;
            stopped.start();
            worker.Stop();
            EXPECT_LT(stopped.elapsed(), 10000);
        }
    }
}

TEST(WorkerThreadTest, AnEventLoopWorkerTakesQueuedCallsAndStartsAgainAfterAStop)
{
    WorkerThread worker(QStringLiteral("test-loop"));
    QObject receiver;
    // Moved once, before the first start: the thread object exists already and stays the same over
    // both runs.
    receiver.moveToThread(worker.Thread());
    std::atomic<QThread*> ranOn{nullptr};
    for (int run = 0; run < 2; ++run) {
        ranOn = nullptr;
        ASSERT_TRUE(worker.Start([&] { worker.Exec(); }));
        EXPECT_FALSE(worker.Start([] {})) << "a second run while the first runs";
        // A queued call runs only when the receiver's thread handles events, so it proves that
        // Exec is looping.
        QMetaObject::invokeMethod(
            &receiver, [&] { ranOn = QThread::currentThread(); }, Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (!ranOn && waited.elapsed() < 10000)
            QThread::msleep(5);
        EXPECT_EQ(ranOn.load(), worker.Thread());
        worker.Stop();
    }
}

TEST(WorkerThreadTest, ABoundedJoinOfABodyThatIgnoresTheStopSaysItStillRuns)
{
    std::atomic<bool> release{false};
    WorkerThread worker(QStringLiteral("test-stuck"));
    ASSERT_TRUE(worker.Start([&] {
        while (!release)
            QThread::msleep(5);
    }));
    // The body never looks at the stop, so the bounded join has to give up and return false.
    worker.RequestStop();
    EXPECT_FALSE(worker.Join(100));
    EXPECT_TRUE(worker.IsRunning());
    // Must come before the join without a limit, which would otherwise never return.
    release = true;
    EXPECT_TRUE(worker.Join());
}
