#pragma once

#include "core/registrations/C_Registration.h"
#include "core/targets/RegJournal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The one place that decides, for serial blocks and pushed registrations alike, what is held in
// the journal, how the terminal is answered and what goes on to the targets.
//
// A repeat is stored once. A copy that the journal holds but whose terminal had no ACK for it (a
// NAK at the answer's bound, an answer that came too late to be sent, a push left unanswered)
// stays open for kRepeatWindowMs: its terminal still keeps those records and sends them again,
// first in its next block. A later copy from the same source (serial port or network terminal)
// that begins with the same records is acknowledged without storing them again. A copy whose ACK
// went out is never matched: that terminal has let go of its records, so the same bytes again are
// new registrations (records carry minutes, so two real badges of one card in one minute look
// alike).
//
// Usable from any thread.
class RegIntake
{
public:
    // How long an open copy waits for its repeat: a terminal sends again at once after a NAK,
    // after its own time-out (seconds), or at its next read-out; a copy older than this that comes
    // again is stored again and its journal rows are announced as possible doubles at the next
    // start.
    static constexpr qint64 kRepeatWindowMs = 10 * 60 * 1000;
    // Open copies kept per source; the oldest goes first.
    static constexpr int kOpenPerSource = 64;
    // A push is answered at most this long after it came; later it goes unanswered, and its
    // terminal sends it again.
    static constexpr int kPushAnswerMs = 2000;

    // `note`: one line for the program log, from any thread.
    using Note = std::function<void(const QString&)>;
    // `journal`: the journal of the moment (none: nothing is held).
    RegIntake(std::function<RegJournal*()> journal, Note note);
    ~RegIntake();
    RegIntake(const RegIntake&) = delete;
    RegIntake& operator=(const RegIntake&) = delete;

    // Gives the terminal its answer, ACK when `taken`; true when it got it (false: too late, the
    // terminal had NAK or nothing). Called once, on the journal's thread or inside OfferBlock.
    using Answer = std::function<bool(bool taken)>;
    // What goes on to the targets: the registrations and the hold that makes them durable.
    struct Handed
    {
        std::vector<C_Registration> regs;
        std::shared_ptr<const RegJournal::Ticket> hold;
    };
    // A good serial block from `source`: one key per record (its text as the terminal sent it)
    // and the registrations made from them, in the same order. Nothing to hand on when every
    // record is held already, or when there is no journal (the answer is NAK then).
    std::optional<Handed> OfferBlock(const QString& source, const QList<QByteArray>& records,
                                     std::vector<C_Registration> regs, Answer answer);

    struct Push
    {
        QString source;
        QByteArray line;
        C_Registration reg;
    };
    class PushHold;
    // Pushes that came together, held in one transaction.
    std::shared_ptr<PushHold> OfferPushes(std::vector<Push> pushes);

private:
    struct Entry;
    struct Table;
    std::shared_ptr<Table> m_table;
    const std::function<RegJournal*()> m_journal;
};

// The pushes of one OfferPushes on their way.
class RegIntake::PushHold
{
public:
    enum class Fate
    {
        Waiting,
        // Held now: answer "ACK", store it.
        Held,
        // A repeat of one held already: answer "ACK", store nothing.
        Repeat,
        // Not durable: no answer, the terminal keeps it.
        NotHeld,
    };
    // True when every push's fate is known, within `ms`.
    bool WaitFor(int ms) const;
    Fate FateOf(std::size_t i) const;
    // The journal row of a Held push.
    qint64 IdOf(std::size_t i) const;
    // The push's terminal got its "ACK" (`sent`), or not: only then is its copy closed.
    void Answered(std::size_t i, bool sent);

private:
    friend class RegIntake;
    void Settle(std::size_t i, Fate fate);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_settled;
    std::vector<Fate> m_fates;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<std::size_t> m_rows;
    std::shared_ptr<const RegJournal::Ticket> m_ticket;
    std::weak_ptr<Table> m_table;
};
