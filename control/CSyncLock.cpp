#include "control/CSyncLock.h"

#include <QScopeGuard>

#include <chrono>

CSyncLock::CSyncLock(const QString& name) : m_bMutex(!name.isEmpty())
{
    Create(name);
}

CSyncLock::CSyncLock(bool mutex) : m_bMutex(mutex)
{
    Create(QString());
}

void CSyncLock::Create(const QString& name)
{
    m_nCount = 0;
    if (m_bMutex && !name.isEmpty()) {
        m_named = std::make_unique<NamedMutex>(name);
        m_dwLastError = kAlreadyExists;
        return;
    }
    m_named.reset();
    m_dwLastError = kNoError;
}

quint32 CSyncLock::Lock()
{
    return Take(-1);
}

quint32 CSyncLock::TryLock(int ms)
{
    return Take(ms);
}

quint32 CSyncLock::Take(int ms)
{
    if (IsHeldByCaller()) {
        m_dwLastError = kWouldDeadlock;
        return kFailed;
    }
    ++m_nWaiting;
    const auto waited = qScopeGuard([this] { --m_nWaiting; });
    if (m_named) {
        if (ms < 0)
            m_named->lock();
        else if (!m_named->tryLock(ms)) {
            m_dwLastError = kTimeout;
            return kTimeout;
        }
    } else {
        std::unique_lock state(m_state);
        if (ms < 0)
            m_released.wait(state, [this] { return !m_held; });
        else if (!m_released.wait_for(state, std::chrono::milliseconds(ms),
                                      [this] { return !m_held; })) {
            m_dwLastError = kTimeout;
            return kTimeout;
        }
        m_held = true;
    }
    m_owner = std::this_thread::get_id();
    m_nCount = m_bMutex ? short(m_nCount + 1) : short(1);
    m_dwLastError = kNoError;
    return kTaken;
}

int CSyncLock::Unlock()
{
    if (!IsHeldByCaller()) {
        m_dwLastError = kNotOwner;
        return 0;
    }
    // Count and owner are cleared while the lock is still held; afterwards, this could overwrite
    // what the next holder has stored.
    m_nCount = m_bMutex ? short(m_nCount - 1) : short(0);
    m_owner = std::thread::id();
    m_dwLastError = kNoError;
    if (m_named) {
        m_named->unlock();
    } else {
        {
            std::lock_guard state(m_state);
            m_held = false;
        }
        m_released.notify_all();
    }
    return 1;
}
