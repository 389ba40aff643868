#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDB_Virtual;

// One target writer's own thread and queue: the intake hands it registrations and goes on; the
// thread stores them through the writer's WriteBlock, in blocks, and tells each outcome back. A
// slow or hung target so holds up only its own rows. Rows that waited too long go to the
// writer's buffer table (the worker moves them across later), so a target that cannot keep up
// does not gather an ever longer queue: taken by the writer's thread when it comes to them, or,
// while it hangs in a call, by a second thread with a buffer connection of its own.
class WriterFeed
{
public:
    // A registration to store; `journalId` is its row in the journal (0: none).
    struct Item
    {
        C_Registration reg;
        qint64 journalId = 0;
    };
    // On the feed's thread, before a block goes to the writer: the journal rows that are now on
    // their way (a crash from here on may leave them in the target). Returns once recorded.
    using UnderWay = std::function<void(const std::vector<qint64>& ids)>;
    // On the feed's thread, after the writer: the items it took (in its target or its buffer)
    // and those it refused even in its buffer.
    using Outcome =
        std::function<void(const std::vector<Item>& taken, const std::vector<Item>& refused)>;

    // Rows that waited this long before the writer could take them go to its buffer.
    static std::chrono::milliseconds FallBehind();
    static void SetFallBehind(std::chrono::milliseconds wait);
    // The most rows one WriteBlock gets.
    static constexpr std::size_t kBlockRows = 256;

    WriterFeed(CDB_Virtual& writer, UnderWay underWay, Outcome outcome);
    // Ends the thread after the block under way; what is still queued is left (the journal keeps
    // it for the next start).
    ~WriterFeed();
    WriterFeed(const WriterFeed&) = delete;
    WriterFeed& operator=(const WriterFeed&) = delete;

    // The writer it feeds.
    const CDB_Virtual& Writer() const { return m_writer; }
    void Add(std::vector<Item> items);
    // Rows queued or on their way.
    std::size_t Backlog() const;
    // Returns once the queue is empty and no block is on its way, or after `timeoutMs`.
    bool WaitIdle(int timeoutMs) const;

private:
    struct Queued
    {
        Item item;
        std::chrono::steady_clock::time_point since;
    };
    void Run();
    // The second thread: the queue to the buffer while the writer's thread is stuck.
    void Spill();
    // Takes the queue (all of it when `all`, else a block), under m_lock.
    std::vector<Item> Take(bool all);
    void Tell(std::vector<Item>& block, const std::vector<bool>& written);

    CDB_Virtual& m_writer;
    UnderWay m_underWay;
    Outcome m_outcome;
    // Guards m_queue and m_nBusy.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Queued> m_queue;
    std::size_t m_nBusy = 0;
    // Since when the writer's thread is on its block.
    std::chrono::steady_clock::time_point m_busySince;
    std::size_t m_nSpilling = 0;
    // The writer's buffer table and file, for the second thread's own connection.
    QString m_strBufferTable;
    QString m_strBufferConnection;
    WorkerThread m_thread{QStringLiteral("Target writer")};
    WorkerThread m_spill{QStringLiteral("Target writer spill")};
};
