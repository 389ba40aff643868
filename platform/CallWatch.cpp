#include "platform/CallWatch.h"

#include "platform/WorkerThread.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The system call a thread sits in and the socket it waits on, as far as they can be read.
struct BlockedCall
{
    QByteArray call; // the whole line: number, arguments, stack and instruction pointers
    int fd = -1;     // -1 when it is not waiting on a socket (running, or on something else)
};

BlockedCall ReadBlockedCall(pid_t tid)
{
    BlockedCall blocked;
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return blocked;
    blocked.call = file.readLine(256).trimmed();
    const QList<QByteArray> fields = blocked.call.split(' ');
    if (fields.size() < 2)
        return blocked;
    bool ok = false;
    const long number = fields[0].toLong(&ok);
    if (!ok)
        return blocked; // "running"
    const quintptr first = quintptr(fields[1].toULongLong(&ok, 16));
    if (!ok)
        return blocked;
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
        return blocked;
    }
    struct stat st = {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
        blocked.fd = fd;
    return blocked;
}

bool SameFile(int a, int b)
{
    struct stat sa = {}, sb = {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Shuts down the socket that the thread is blocked on, and no other: its owner may close the
// descriptor, and another connection get the number, at any moment. A descriptor of our own
// holds what the number named; when the thread still sits in the same call on that number, and
// the number still names what we hold, what we hold is the socket it waits on. What we shut
// down is then that socket, whatever becomes of the number meanwhile.
// `cut` is set before the shutdown: the call wakes at once and may ask whether it was cut.
bool CutBlockedSocket(pid_t tid, const std::function<void(int)>& beforeCut, std::atomic<bool>& cut)
{
    const BlockedCall seen = ReadBlockedCall(tid);
    if (seen.fd < 0)
        return false;
    if (beforeCut)
        beforeCut(seen.fd);
    const int held = fcntl(seen.fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return false;
    const BlockedCall again = ReadBlockedCall(tid);
    const bool same = again.call == seen.call && again.fd == seen.fd && SameFile(held, seen.fd);
    if (same) {
        cut.store(true);
        if (::shutdown(held, SHUT_RDWR) != 0)
            cut.store(false);
    }
    ::close(held);
    return same && cut.load();
}

// One thread for every watch of the process; started with the first one.
class Watchdog
{
public:
    static Watchdog& Instance()
    {
        // Never destroyed: a thread still inside a watched call when the process ends disarms
        // its watch after the static objects are gone.
        static Watchdog* const watchdog = new Watchdog;
        return *watchdog;
    }

    std::uint64_t Arm(int limitMs, std::atomic<bool>* cut)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::uint64_t id = ++m_serial;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
        m_watches.emplace(id, Watch{deadline, pid_t(gettid()), cut});
        if (!m_started) {
            m_thread.Start([this] { Run(); });
            m_started = true;
        }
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

    void SetBeforeCut(std::function<void(int)> hook)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_beforeCut = std::move(hook);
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

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            auto next = SteadyClock::time_point::max();
            const auto now = SteadyClock::now();
            for (auto& [id, watch] : m_watches) {
                if (watch.deadline <= now && !watch.cut->load()) {
                    // Under the lock: the call cannot disarm meanwhile, though it may leave its
                    // system call and close its socket.
                    if (!CutBlockedSocket(watch.tid, m_beforeCut, *watch.cut))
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

    // Never stopped nor joined, as the watchdog is never destroyed: a worker may still sit in a
    // hung call, under its watch, when the process ends (an abandoned target worker).
    WorkerThread m_thread{QStringLiteral("Call watch")};
    std::function<void(int)> m_beforeCut;
    std::mutex m_lock; // guards m_watches, m_serial, m_started, m_beforeCut
    std::condition_variable m_wake;
    std::map<std::uint64_t, Watch> m_watches;
    std::uint64_t m_serial = 0;
    // The deadline the thread sleeps towards; the oldest time while it runs.
    SteadyClock::time_point m_sleepUntil = SteadyClock::time_point::max();
    bool m_started = false;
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

void CallWatch::SetBeforeCut(std::function<void(int fd)> hook)
{
    Watchdog::Instance().SetBeforeCut(std::move(hook));
}
