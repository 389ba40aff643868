/*
 * Passes registrations from Add through one locked queue to the writer, with two threads taking
 * rows from it. Run takes blocks and calls WriteBlock outside the lock; Spill watches how long
 * that call lasts and, past FallBehind(), inserts the rows waiting behind it in the buffer table
 * itself. On both ways the journal ids are reported first, then the rows are stored, then Tell
 * reports the outcome. The two callbacks can therefore run on either thread, even at the same
 * time.
 */
#include "core/targets/WriterFeed.h"

#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"

#include <atomic>

namespace {

// One value for all feeds; atomic because the feeds' threads read it while SetFallBehind may
// change it.
std::atomic<long long> s_fallBehindMs{2000};

} // namespace

std::chrono::milliseconds WriterFeed::FallBehind()
{
    return std::chrono::milliseconds(s_fallBehindMs.load());
}

void WriterFeed::SetFallBehind(std::chrono::milliseconds wait)
{
    s_fallBehindMs = wait.count();
}

WriterFeed::WriterFeed(CDB_Virtual& writer, UnderWay underWay, Outcome outcome)
    : m_writer(writer), m_underWay(std::move(underWay)), m_outcome(std::move(outcome))
{
    if (m_writer.m_pBuffer) {
        m_strBufferTable = m_writer.m_pBuffer->m_strTable;
        m_strBufferConnection = m_writer.m_pBuffer->m_strConnection;
    }
    // Taking the lock before the notify keeps a stop from slipping in between a thread's test of
    // its condition and its sleep, where the wake-up would be lost.
    const auto wake = [this] {
        const std::lock_guard lock(m_lock);
        m_changed.notify_all();
    };
    m_thread.Start([this] { Run(); }, wake);
    m_spill.Start([this] { Spill(); }, wake);
}

WriterFeed::~WriterFeed()
{
    // Both are asked to stop before either is joined, so that they wind down side by side.
    m_thread.RequestStop();
    m_spill.RequestStop();
    // A call to a hung server ends at its time-out.
    m_thread.Join();
    m_spill.Join();
}

void WriterFeed::Add(std::vector<Item> items)
{
    if (items.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(m_lock);
        for (Item& item : items)
            m_queue.push_back({std::move(item), now});
    }
    m_changed.notify_all();
}

std::size_t WriterFeed::Backlog() const
{
    const std::lock_guard lock(m_lock);
    // Rows taken off the queue still count until their outcome has been told.
    return m_queue.size() + m_nBusy + m_nSpilling;
}

bool WriterFeed::WaitIdle(int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_queue.empty() && m_nBusy == 0 && m_nSpilling == 0;
    });
}

std::vector<WriterFeed::Item> WriterFeed::Take(bool all)
{
    // With 600 rows queued, successive blocks get 256, 256 and 88 rows; with `all`, one block gets
    // the 600.
    const std::size_t rows = all ? m_queue.size() : std::min(m_queue.size(), kBlockRows);
    std::vector<Item> block;
    block.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        block.push_back(std::move(m_queue.front().item));
        m_queue.pop_front();
    }
    return block;
}

void WriterFeed::Tell(std::vector<Item>& block, const std::vector<bool>& written)
{
    std::vector<Item> taken, refused;
    // A row without an entry in `written` counts as refused: three rows with {true, false} give
    // one taken and two refused.
    for (std::size_t i = 0; i < block.size(); ++i)
        (i < written.size() && written[i] ? taken : refused).push_back(std::move(block[i]));
    if (m_outcome)
        m_outcome(taken, refused);
}

void WriterFeed::Spill()
{
    CDB_Buffer buffer;
    buffer.m_strTable = m_strBufferTable;
    buffer.m_strConnection = m_strBufferConnection;
    const auto stuck = [this] {
        // Only the rows behind the hanging block can be moved; that block stays with the writer's
        // thread. Call under m_lock.
        return m_nBusy > 0 && !m_queue.empty() &&
               std::chrono::steady_clock::now() - m_busySince > FallBehind();
    };
    for (;;) {
        std::vector<Item> block;
        {
            std::unique_lock lock(m_lock);
            // No notify comes when time merely passes, hence the polling: at 2000 ms the test runs
            // at least every 500 ms or so.
            m_changed.wait_for(lock, FallBehind() / 4,
                               [&] { return m_spill.Stopping() || stuck(); });
            if (m_spill.Stopping())
                break;
            if (!stuck() || m_strBufferTable.isEmpty())
                continue;
            block = Take(true);
            // Set under the same lock as Take, so WaitIdle cannot see the feed idle while these
            // rows are in hand.
            m_nSpilling = block.size();
        }
        qCDebug(lcTrace) << "Target writer stuck in a call:" << block.size()
                         << "rows go to its buffer";
        if (m_writer.m_pThread)
            m_writer.m_pThread->AccessState(C_ZelComm2Thread::Offline);
        std::vector<qint64> ids;
        std::vector<C_Registration*> regs;
        for (Item& item : block) {
            if (item.journalId != 0)
                ids.push_back(item.journalId);
            regs.push_back(&item.reg);
        }
        if (m_underWay && !ids.empty())
            m_underWay(ids);
        if (buffer.WriteRegs(regs)) {
            // As the writer's own buffer insert: the worker wakes only while offline.
            if (m_writer.m_pThread)
                m_writer.m_pThread->AccessState(C_ZelComm2Thread::Offline);
            Tell(block, std::vector<bool>(block.size(), true));
        } else {
            // The writer's thread takes them when it comes back, as it would have.
            const std::lock_guard lock(m_lock);
            const auto now = std::chrono::steady_clock::now();
            // Going backwards with push_front keeps the order: A, B, C are pushed as C, B, A and
            // stand again as A, B, C before newer rows. The time set makes them count as behind
            // already, so the writer's thread does not let them wait anew.
            for (auto it = block.rbegin(); it != block.rend(); ++it)
                m_queue.push_front({std::move(*it), now - FallBehind()});
        }
        {
            const std::lock_guard lock(m_lock);
            m_nSpilling = 0;
        }
        m_changed.notify_all();
    }
    // The connection goes on the thread that opened it.
    buffer.m_pConnection.reset();
}

void WriterFeed::Run()
{
    for (;;) {
        std::vector<Item> block;
        bool behind = false;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_thread.Stopping() || !m_queue.empty(); });
            if (m_thread.Stopping())
                break;
            // The front row's age decides for the whole queue, so a block taken when behind can
            // hold more than kBlockRows.
            behind = std::chrono::steady_clock::now() - m_queue.front().since > FallBehind();
            // Behind: the whole queue goes to the buffer at once.
            block = Take(behind);
            m_nBusy = block.size();
            m_busySince = std::chrono::steady_clock::now();
        }
        if (behind && m_writer.m_pThread &&
            m_writer.m_pThread->AccessState(C_ZelComm2Thread::ReadOnly) ==
                C_ZelComm2Thread::Online) {
            qCDebug(lcTrace) << "Target writer behind by" << block.size()
                             << "rows: they go to its buffer";
            m_writer.m_pThread->AccessState(C_ZelComm2Thread::Offline);
        }
        std::vector<qint64> ids;
        for (const Item& item : block)
            if (item.journalId != 0)
                ids.push_back(item.journalId);
        if (m_underWay && !ids.empty())
            m_underWay(ids);
        // These point into `block`, which must not grow or be moved from until WriteBlock has
        // returned.
        std::vector<C_Registration*> regs;
        regs.reserve(block.size());
        for (Item& item : block)
            regs.push_back(&item.reg);
        Tell(block, m_writer.WriteBlock(regs));
        {
            const std::lock_guard lock(m_lock);
            // Cleared only after Tell, so a WaitIdle that returns true means the outcomes have
            // been told as well.
            m_nBusy = 0;
        }
        m_changed.notify_all();
    }
}
