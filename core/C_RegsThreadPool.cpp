#include "core/C_RegsThreadPool.h"

// Stations cannot subscribe yet, so there is never a thread to feed or stop.

C_RegsThreadPool::~C_RegsThreadPool() = default;

void C_RegsThreadPool::Broadcast(const C_Registration&) {}

int C_RegsThreadPool::StopAll()
{
    return 0;
}
