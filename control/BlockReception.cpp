/*
 * Carries one block at a time from the polling thread to whoever decides on it, and the decision
 * back. BeginReading, Announce, Due or Abandon, then Finish move the stage forward; Decide only
 * records an answer, which Due later collects. Each method takes the same mutex, so stage, answer
 * and block change together.
 */
#include "control/BlockReception.h"

#include <chrono>
#include <limits>

void BlockReception::BeginReading()
{
    const std::lock_guard lock(m_lock);
    m_stage = Stage::Reading;
    m_answer.reset();
}

qint32 BlockReception::Announce(QByteArray text, qint32 total, qint64 deadlineMs)
{
    const std::lock_guard lock(m_lock);
    // After 2147483647 comes 1, not overflow, so 0 stays free to mean "none" in Unannounced and
    // Waiting.
    m_block.number = m_block.number == std::numeric_limits<qint32>::max() ? 1 : m_block.number + 1;
    m_block.text = std::move(text);
    m_block.total = total;
    m_nDeadlineMs = deadlineMs;
    m_bAnnounced = false;
    m_answer.reset();
    m_stage = Stage::Announced;
    return m_block.number;
}

std::optional<BlockReception::Answer> BlockReception::Due(qint64 nowMs, bool closing)
{
    const std::lock_guard lock(m_lock);
    if (m_stage != Stage::Announced)
        return m_answer;
    // A recorded decision outlives the bound: with deadline 1000, an Ack decided at 999 is still
    // returned at 1005.
    if (!m_answer && (closing || nowMs >= m_nDeadlineMs))
        m_answer = Answer::Late;
    if (m_answer)
        m_stage = Stage::Answering;
    return m_answer;
}

void BlockReception::Abandon()
{
    const std::lock_guard lock(m_lock);
    m_stage = Stage::Answering;
    m_answer.reset();
}

qint64 BlockReception::DeadlineMs() const
{
    const std::lock_guard lock(m_lock);
    return m_nDeadlineMs;
}

void BlockReception::Finish(bool acknowledged)
{
    {
        const std::lock_guard lock(m_lock);
        // Must precede the clear below, which empties the text.
        if (acknowledged)
            m_lastAcknowledged = m_block.text;
        m_stage = Stage::Idle;
        m_answer.reset();
        m_block.text.clear();
    }
    m_idle.notify_all();
}

std::optional<BlockReception::Block> BlockReception::TakeAnnouncement(qint32 number)
{
    const std::lock_guard lock(m_lock);
    if (m_stage != Stage::Announced || m_block.number != number || m_bAnnounced || m_answer)
        return std::nullopt;
    m_bAnnounced = true;
    return m_block;
}

qint32 BlockReception::Unannounced() const
{
    const std::lock_guard lock(m_lock);
    return m_stage == Stage::Announced && !m_bAnnounced && !m_answer ? m_block.number : 0;
}

bool BlockReception::Decide(qint32 number, bool taken, qint64 nowMs)
{
    const std::lock_guard lock(m_lock);
    // The bound itself is too late, matching Due: at 1000 for deadline 1000 Decide refuses and Due
    // gives Late.
    if (m_stage != Stage::Announced || m_block.number != number || m_answer ||
        nowMs >= m_nDeadlineMs)
        return false;
    m_answer = taken ? Answer::Ack : Answer::Nak;
    return true;
}

qint32 BlockReception::Waiting() const
{
    const std::lock_guard lock(m_lock);
    return m_stage == Stage::Announced && !m_answer ? m_block.number : 0;
}

bool BlockReception::IsLastAcknowledged(const QByteArray& text) const
{
    const std::lock_guard lock(m_lock);
    // Empty text never counts as a repeat, even before the first acknowledgement.
    return !text.isEmpty() && text == m_lastAcknowledged;
}

BlockReception::Stage BlockReception::CurrentStage() const
{
    const std::lock_guard lock(m_lock);
    return m_stage;
}

void BlockReception::AwaitIdle(int ms)
{
    std::unique_lock lock(m_lock);
    // Returns nothing on time-out, so callers check the stage again.
    m_idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stage == Stage::Idle; });
}
