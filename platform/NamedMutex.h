#pragma once

#include <QString>

#include <memory>

class QRecursiveMutex;

// A process-wide recursive mutex per name. The control runs inside the program, so one process
// is all the sharing it needs. Copies share the mutex.
class NamedMutex
{
public:
    explicit NamedMutex(const QString& name);

    void lock();
    // False when the mutex was not had within `ms` milliseconds.
    bool tryLock(int ms);
    void unlock();

    QString Name() const { return m_name; }

private:
    QString m_name;
    std::shared_ptr<QRecursiveMutex> m_mutex;
};
