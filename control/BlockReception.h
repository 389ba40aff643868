#pragma once

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <optional>

// One registrations block from its SOH to its answer. The polling thread reads it, announces it
// and answers it; the host decides on any thread (AnswerRegs), but only until the block's bound:
// from then on, and once the terminal has begun another block, no decision is taken and none
// is sent. One lock guards it all.
class BlockReception
{
public:
    enum class Stage
    {
        // No block: the polling thread listens, the commands may use the line.
        Idle,
        // The SOH was seen; the polling thread reads the block.
        Reading,
        // Read whole; waits for the host's decision until its bound.
        Announced,
        // Decided or out of time: the polling thread sends the answer or drops it.
        Answering,
    };
    enum class Answer
    {
        // None came by the bound: the terminal gets NAK.
        Late,
        Ack,
        Nak,
    };
    struct Block
    {
        qint32 number = 0;
        QByteArray text;
        qint32 total = 0;
    };

    // Polling thread.
    void BeginReading();
    // The block is read whole; it is to be answered by `deadlineMs` (steady clock). Its number,
    // never 0, different from the one before.
    qint32 Announce(QByteArray text, qint32 total, qint64 deadlineMs);
    // The answer once decided or out of time (the block then takes no decision any more);
    // nullopt while it may still come. `closing`: the port goes, the answer is due now.
    std::optional<Answer> Due(qint64 nowMs, bool closing = false);
    // The terminal began another block: this one takes no decision and gets no answer.
    void Abandon();
    qint64 DeadlineMs() const;
    // Back to Idle; `acknowledged`: the block's text is the last one the terminal has an ACK for.
    void Finish(bool acknowledged);

    // Interface thread: the block `number` to announce, once, while it waits for its decision.
    std::optional<Block> TakeAnnouncement(qint32 number);
    // The block waiting to be announced (0: none).
    qint32 Unannounced() const;
    // Any thread: the decision for block `number`. False when that block no longer takes one
    // (answered, out of time, or another block began): the terminal gets nothing from it.
    bool Decide(qint32 number, bool taken, qint64 nowMs);
    // The block announced and waiting for its decision (0: none).
    qint32 Waiting() const;
    bool IsLastAcknowledged(const QByteArray& text) const;

    Stage CurrentStage() const;
    // Until the stage is Idle, for at most `ms`.
    void AwaitIdle(int ms);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    Stage m_stage = Stage::Idle;
    std::optional<Answer> m_answer;
    bool m_bAnnounced = false;
    qint64 m_nDeadlineMs = 0;
    Block m_block;
    QByteArray m_lastAcknowledged;
};
