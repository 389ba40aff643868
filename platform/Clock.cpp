/*
 * Gives the system time until Set fixes a moment, which then stands still or advances with an
 * elapsed timer; one mutex guards the state that all threads share.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QMutex>

namespace {
QMutex g_lock;
bool g_fixed = false;
bool g_running = false;
QDateTime g_base;
QElapsedTimer g_since;
} // namespace

QDateTime Clock::Now()
{
    QMutexLocker lock(&g_lock);
    if (!g_fixed)
        return QDateTime::currentDateTime();
    return g_running ? g_base.addMSecs(g_since.elapsed()) : g_base;
}

void Clock::Set(const QDateTime& now, bool running)
{
    QMutexLocker lock(&g_lock);
    g_fixed = true;
    g_running = running;
    g_base = now;
    g_since.start();
}

void Clock::Reset()
{
    QMutexLocker lock(&g_lock);
    g_fixed = false;
}
