/*
 * Keeps a static table from name to mutex that holds weak references, so a mutex dies with the
 * last object that uses it and a later use of the name makes a new one.
 */
#include "platform/NamedMutex.h"

#include "platform/TsanHandOff.h"

#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>

NamedMutex::NamedMutex(const QString& name) : m_name(name)
{
    static QMutex lock;
    static QHash<QString, std::weak_ptr<QRecursiveMutex>> mutexes;
    QMutexLocker locker(&lock);
    m_mutex = mutexes.value(name).lock();
    if (!m_mutex) {
        m_mutex = std::make_shared<QRecursiveMutex>();
        mutexes.insert(name, m_mutex);
    }
}

// QRecursiveMutex locks inside Qt's library, where TSan does not see it.
void NamedMutex::lock()
{
    m_mutex->lock();
    TsanHandOff::Acquire(m_mutex.get());
}

bool NamedMutex::tryLock(int ms)
{
    if (!m_mutex->tryLock(ms))
        return false;
    TsanHandOff::Acquire(m_mutex.get());
    return true;
}

void NamedMutex::unlock()
{
    // Comes before the unlock, while this thread still owns the mutex; afterwards another thread
    // could already have taken it.
    TsanHandOff::Release(m_mutex.get());
    m_mutex->unlock();
}
