#pragma once

// Wakes a thread that waits in poll(): any thread may raise it, the waiter polls Descriptor() and
// clears it. Raised twice before a clear, it wakes once.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Raise();
    void Clear();
    // Readable while raised; -1 when none could be made (the waiter then wakes by its time-out).
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};
