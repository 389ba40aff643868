#include "core/station/C_RegsThreadPool.h"

#include "core/station/CTH_SendRegs.h"

#include <algorithm>
#include <utility>

std::atomic<std::uint16_t> g_nTcpPort{15027};

C_RegsThreadPool::C_RegsThreadPool() = default;

C_RegsThreadPool::~C_RegsThreadPool()
{
    std::vector<std::unique_ptr<CTH_SendRegs>> threads;
    {
        QMutexLocker lock(&m_lock);
        threads = std::move(m_retired);
        for (auto& [key, thread] : m_mapThreads)
            threads.push_back(std::move(thread));
        m_mapThreads.clear();
    }
    // Joined without the lock: a thread that fails meanwhile takes it to remove itself.
    threads.clear();
}

QString C_RegsThreadPool::Key(std::uint32_t address, std::uint16_t port)
{
    return QString::asprintf("%X:%X", address, unsigned(port));
}

C_RegsThreadPool::AddResult C_RegsThreadPool::Add(std::uint32_t address, std::uint16_t port,
                                                  int most)
{
    const QString key = Key(address, port);
    QMutexLocker lock(&m_lock);
    ReapLocked();
    // Ending threads count too: each still holds its thread.
    const std::size_t held = m_mapThreads.size() + m_retired.size();
    if (!m_mapThreads.count(key) && held >= std::size_t(qMax(most, 0)))
        return std::exchange(m_bRefused, true) ? AddResult::FullAgain : AddResult::Full;
    m_bRefused = false;
    RemoveLocked(key);
    auto thread = std::make_unique<CTH_SendRegs>(address, port, this);
    thread->Start();
    m_mapThreads.emplace(key, std::move(thread));
    return AddResult::Added;
}

void C_RegsThreadPool::Remove(std::uint32_t address, std::uint16_t port)
{
    QMutexLocker lock(&m_lock);
    RemoveLocked(Key(address, port));
    ReapLocked();
}

void C_RegsThreadPool::RemoveThread(const CTH_SendRegs* thread)
{
    QMutexLocker lock(&m_lock);
    const auto found =
        std::find_if(m_mapThreads.begin(), m_mapThreads.end(),
                     [&](const auto& entry) { return entry.second.get() == thread; });
    // Nothing is found when the thread was already replaced or removed. The key passed on lies
    // inside the entry that RemoveLocked erases, so it must not be used there after the erase.
    if (found != m_mapThreads.end())
        RemoveLocked(found->first);
}

int C_RegsThreadPool::Broadcast(const C_Registration& reg)
{
    QMutexLocker lock(&m_lock);
    ReapLocked();
    // Posting only queues, so the lock is not held while anything is sent.
    for (auto& [key, thread] : m_mapThreads)
        thread->PostRegistration(reg);
    return 0;
}

int C_RegsThreadPool::StopAll()
{
    QMutexLocker lock(&m_lock);
    for (auto& [key, thread] : m_mapThreads)
        thread->PostStop();
    return int(m_mapThreads.size());
}

bool C_RegsThreadPool::Contains(std::uint32_t address, std::uint16_t port) const
{
    QMutexLocker lock(&m_lock);
    return m_mapThreads.count(Key(address, port)) > 0;
}

int C_RegsThreadPool::Count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_mapThreads.size());
}

void C_RegsThreadPool::RemoveLocked(const QString& key)
{
    const auto found = m_mapThreads.find(key);
    if (found == m_mapThreads.end())
        return;
    // Ownership moves to the retired list before the erase. A failing thread gets here from its
    // own code, and destroying it now would make it wait for itself.
    found->second->PostQuit();
    m_retired.push_back(std::move(found->second));
    m_mapThreads.erase(found);
}

void C_RegsThreadPool::ReapLocked()
{
    // An ended thread is joined at once, so this never waits for a station.
    std::erase_if(m_retired,
                  [](const std::unique_ptr<CTH_SendRegs>& thread) { return thread->IsFinished(); });
}
