#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Bounds one blocking database call from the client's side. A server that stops answering (a
// hung host, a stopped process, a pulled cable) keeps a driver waiting on its socket for good:
// the ODBC drivers' query time-outs are enforced by the server, and its kernel goes on
// acknowledging what the client sends. When the limit passes, the socket that the calling thread
// is waiting on is shut down, so the driver's call fails at once with a lost connection. Only
// that socket: a descriptor number that its owner closed meanwhile, and another connection took,
// is left alone and the call looked at again.
class CallWatch
{
public:
    // Arms the watch for the calling thread; a limit of 0 or less watches nothing.
    explicit CallWatch(int limitMs);
    // Disarms it.
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // The limit passed and the call's connection was cut.
    bool Cut() const { return m_cut.load(); }

    // For tests: runs on the watch's thread between finding the descriptor that a call past its
    // limit blocks on and cutting it, where its owner may close it and the number be reused.
    static void SetBeforeCut(std::function<void(int fd)> hook);

private:
    std::uint64_t m_id = 0;
    std::atomic<bool> m_cut{false};
};
