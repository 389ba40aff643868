#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class C_Registration;
class CTH_SendRegs;

// The forwarding threads of the subscribed stations, one per station address and port. Used by
// the interface thread and by the forwarding threads (a thread whose station failed removes
// itself); a slow or dead station holds up only its own thread.
class C_RegsThreadPool
{
public:
    C_RegsThreadPool();
    // Ends every thread, dropping what it still had to send, and joins it.
    virtual ~C_RegsThreadPool();
    C_RegsThreadPool(const C_RegsThreadPool&) = delete;
    C_RegsThreadPool& operator=(const C_RegsThreadPool&) = delete;

    // Subscriptions kept at once unless Settings "Max Subscriptions" says otherwise.
    static constexpr int kDefaultMaxThreads = 32;
    enum class AddResult
    {
        Added,
        // Refused: `most` stations have a thread already.
        Full,
        // Refused, and so was the call before it: the refusal was told already.
        FullAgain
    };
    // Starts a thread for the station; one already there for the same key is replaced, also
    // when `most` threads run.
    AddResult Add(std::uint32_t address, std::uint16_t port, int most = kDefaultMaxThreads);
    // Ends the station's thread once it has sent what was posted to it; nothing when there is
    // none.
    void Remove(std::uint32_t address, std::uint16_t port);
    // A thread that failed takes itself out, and only itself: the station may have
    // subscribed again meanwhile under the same key.
    void RemoveThread(const CTH_SendRegs* thread);
    // Queues a copy of the registration to every thread; 0.
    int Broadcast(const C_Registration& reg);
    // Tells every thread to send its "QUIT"; the number of threads told.
    int StopAll();

    bool Contains(std::uint32_t address, std::uint16_t port) const;
    int Count() const;
    // "%X:%X" of the address and the port.
    static QString Key(std::uint32_t address, std::uint16_t port);

private:
    void RemoveLocked(const QString& key);
    // Joins the removed threads that have ended.
    void ReapLocked();

    // Guards m_mapThreads, m_retired and m_bRefused.
    mutable QMutex m_lock;
    std::map<QString, std::unique_ptr<CTH_SendRegs>> m_mapThreads;
    // Removed, still ending; joined once they have ended, or by the destructor.
    std::vector<std::unique_ptr<CTH_SendRegs>> m_retired;
    bool m_bRefused = false;
};

// A copy of the document's TCP port, which the forwarding threads send in their "QUIT".
extern std::atomic<std::uint16_t> g_nTcpPort;
