#include "platform/CallWatch.h"

#include <QFile>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The socket a thread is blocked on, read from the system call it sits in; -1 when it is not
// waiting on a socket (running, or waiting on something else).
int BlockedSocket(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readLine(256).trimmed().split(' ');
    if (fields.size() < 2)
        return -1;
    bool ok = false;
    const long number = fields[0].toLong(&ok);
    if (!ok)
        return -1; // "running"
    const quintptr first = quintptr(fields[1].toULongLong(&ok, 16));
    if (!ok)
        return -1;
    int fd = -1;
    switch (number) {
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll:
        // The array is in this process; drivers wait on one socket at a time.
        fd = first ? reinterpret_cast<const pollfd*>(first)->fd : -1;
        break;
#ifdef SYS_read
    case SYS_read:
#endif
#ifdef SYS_write
    case SYS_write:
#endif
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_sendto:
    case SYS_sendmsg:
    case SYS_connect:
        fd = int(first);
        break;
    default:
        return -1;
    }
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    return fd;
}

// One thread for every watch of the process; started with the first one.
class Watchdog
{
public:
    static Watchdog& Instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    std::uint64_t Arm(int limitMs, std::atomic<bool>* cut)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::uint64_t id = ++m_serial;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
        m_watches.emplace(id, Watch{deadline, pid_t(gettid()), cut});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        // Woken only when it sleeps past this deadline: calls come far more often than limits.
        if (deadline < m_sleepUntil)
            m_wake.notify_one();
        return id;
    }

    void Disarm(std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_watches.erase(id);
    }

private:
    struct Watch
    {
        SteadyClock::time_point deadline;
        pid_t tid;
        std::atomic<bool>* cut;
    };

    // A call past its limit that is not on a socket yet is looked at again after this.
    static constexpr std::chrono::milliseconds kRetry{200};

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            auto next = SteadyClock::time_point::max();
            const auto now = SteadyClock::now();
            for (auto& [id, watch] : m_watches) {
                if (watch.deadline <= now && !watch.cut->load()) {
                    // Under the lock: the call cannot return and disarm meanwhile.
                    const int fd = BlockedSocket(watch.tid);
                    if (fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0)
                        watch.cut->store(true);
                    else
                        watch.deadline = now + kRetry;
                }
                if (!watch.cut->load())
                    next = std::min(next, watch.deadline);
            }
            m_sleepUntil = next;
            if (next == SteadyClock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
            m_sleepUntil = SteadyClock::time_point::min(); // awake: looks at every watch
        }
    }

    std::mutex m_lock; // guards m_watches, m_serial, m_stop
    std::condition_variable m_wake;
    std::map<std::uint64_t, Watch> m_watches;
    std::uint64_t m_serial = 0;
    // The deadline the thread sleeps towards; the oldest time while it runs.
    SteadyClock::time_point m_sleepUntil = SteadyClock::time_point::max();
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

CallWatch::CallWatch(int limitMs)
{
    if (limitMs > 0)
        m_id = Watchdog::Instance().Arm(limitMs, &m_cut);
}

CallWatch::~CallWatch()
{
    if (m_id)
        Watchdog::Instance().Disarm(m_id);
}
