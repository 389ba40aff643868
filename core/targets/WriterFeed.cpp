#include "core/targets/WriterFeed.h"

#include "core/targets/CDB_Virtual.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/Trace.h"

#include <atomic>

namespace {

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
    m_thread.reset(QThread::create([this] { Run(); }));
    m_thread->setObjectName(QStringLiteral("Target writer"));
    m_thread->start();
}

WriterFeed::~WriterFeed()
{
    {
        const std::lock_guard lock(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    // A call to a hung server ends at its time-out.
    m_thread->wait();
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
    return m_queue.size() + m_nBusy;
}

bool WriterFeed::WaitIdle(int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty() && m_nBusy == 0; });
}

void WriterFeed::Run()
{
    for (;;) {
        std::vector<Item> block;
        bool behind = false;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                break;
            behind = std::chrono::steady_clock::now() - m_queue.front().since > FallBehind();
            // Behind: the whole queue goes to the buffer at once.
            const std::size_t rows = behind ? m_queue.size() : std::min(m_queue.size(), kBlockRows);
            block.reserve(rows);
            for (std::size_t i = 0; i < rows; ++i) {
                block.push_back(std::move(m_queue.front().item));
                m_queue.pop_front();
            }
            m_nBusy = block.size();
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
        std::vector<C_Registration*> regs;
        regs.reserve(block.size());
        for (Item& item : block)
            regs.push_back(&item.reg);
        const std::vector<bool> written = m_writer.WriteBlock(regs);
        std::vector<Item> taken, refused;
        for (std::size_t i = 0; i < block.size(); ++i)
            (i < written.size() && written[i] ? taken : refused).push_back(std::move(block[i]));
        if (m_outcome)
            m_outcome(taken, refused);
        {
            const std::lock_guard lock(m_lock);
            m_nBusy = 0;
        }
        m_changed.notify_all();
    }
}
