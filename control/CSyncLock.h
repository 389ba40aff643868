#pragma once

#include "platform/NamedMutex.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The control's lock: a named mutex shared with every other user of the name in the process, an
// unnamed mutex, or a critical section. Only the thread that holds it can release it; a release
// by any other thread fails and changes nothing. Taking it again on the thread that holds it
// fails at once instead of waiting for ever.
class CSyncLock
{
public:
    // Results of Lock, as the wait results of a mutex.
    static constexpr quint32 kTaken = 0;
    static constexpr quint32 kTimeout = 0x102;
    static constexpr quint32 kFailed = 0xFFFFFFFF;
    // m_dwLastError values.
    static constexpr quint32 kNoError = 0;
    static constexpr quint32 kAlreadyExists = 183;
    static constexpr quint32 kNotOwner = 288;
    static constexpr quint32 kWouldDeadlock = 1131;

    // Mutex form when `name` is not empty, critical-section form when it is.
    explicit CSyncLock(const QString& name);
    // The given form, unnamed.
    explicit CSyncLock(bool mutex);
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;

    void Create(const QString& name);
    // kTaken, or kFailed when the calling thread holds it already. Waits without time-out.
    quint32 Lock();
    // kTaken, kTimeout when not had within `ms`, or kFailed as for Lock.
    quint32 TryLock(int ms);
    // Non-zero when released; 0 when the calling thread did not hold it.
    int Unlock();
    short GetCount() const { return m_nCount; }
    quint32 LastError() const { return m_dwLastError; }
    bool IsHeldByCaller() const { return m_owner.load() == std::this_thread::get_id(); }
    // Another thread waits in Lock or TryLock: a holder that takes it again at once in a loop
    // steps aside first, or the waiter may never get it.
    bool HasWaiters() const { return m_nWaiting.load() > 0; }

private:
    quint32 Take(int ms);

    bool m_bMutex = true;
    std::atomic<short> m_nCount{0};
    std::atomic<quint32> m_dwLastError{0};
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int> m_nWaiting{0};
    // The named form's mutex, shared with other holders of the name.
    std::unique_ptr<NamedMutex> m_named;
    // The unnamed forms: held is true while a thread holds it.
    std::mutex m_state;
    std::condition_variable m_released;
    bool m_held = false;
};
