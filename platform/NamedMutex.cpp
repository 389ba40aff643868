/*
 * Shares one recursive mutex among objects of the same name through a table of weak pointers.
 */
#include "platform/NamedMutex.h"

#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>

NamedMutex::NamedMutex(const QString& name) : m_name(name)
{
    static QMutex lock;
    static QHash<QString, std::weak_ptr<QRecursiveMutex>> mutexes;
    QMutexLocker locker(&lock);
    m_mutex = mutexes.value(name).lock();
    // A mutex whose last owner is gone has expired, and a new one replaces it.
    if (!m_mutex) {
        m_mutex = std::make_shared<QRecursiveMutex>();
        mutexes.insert(name, m_mutex);
    }
}

void NamedMutex::lock()
{
    m_mutex->lock();
}

bool NamedMutex::tryLock(int ms)
{
    return m_mutex->tryLock(ms);
}

void NamedMutex::unlock()
{
    m_mutex->unlock();
}
