/*
 * Recognises records that a terminal sends again and passes only new ones to the journal.
 * OfferBlock and OfferPushes look for an open entry in the shared Table, open one for what is new
 * and start the hold; the journal's callback then completes the entry, which also settles the
 * copies that waited on it. An entry is closed once the terminal has its ACK. The Table's lock
 * guards the entries, and a PushHold has its own lock for the fates of its pushes.
 */
#include "core/intake/RegIntake.h"

#include <QStringList>

#include <algorithm>
#include <chrono>

namespace {

// A steady clock, so that setting the system time neither ages nor revives an open copy.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty start matches nothing; otherwise it would count as the beginning of every block.
bool BeginsWith(const QList<QByteArray>& records, const QList<QByteArray>& start)
{
    if (start.isEmpty() || start.size() > records.size())
        return false;
    return std::equal(start.begin(), start.end(), records.begin());
}

QString Named(const QList<QByteArray>& records)
{
    QStringList names;
    for (const QByteArray& record : records)
        names << QString::fromLatin1(record);
    return names.join(' ');
}

} // namespace

// A copy held or being held whose terminal has had no ACK for it.
struct RegIntake::Entry
{
    QString source;
    QList<QByteArray> records;
    qint64 atMs = 0;
    bool held = false;
    // Run once the hold is done, with its outcome.
    std::vector<std::function<void(bool held)>> waiters;
};

// Shared with the callbacks, which may outlive the RegIntake. The note is called with the lock
// held in places, so it must not call back into the intake.
struct RegIntake::Table
{
    std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries;
    Note note;

    // Lock held: the longest open copy from `source` that `records` begin with.
    std::shared_ptr<Entry> Match(const QString& source, const QList<QByteArray>& records)
    {
        const qint64 now = SteadyMs();
        std::erase_if(entries, [&](const auto& e) {
            // Age counts from Open. An entry still being held, or with waiters, stays at any age.
            const bool old = e->held && e->waiters.empty() && now - e->atMs > kRepeatWindowMs;
            if (old)
                Dropped(*e);
            return old;
        });
        std::shared_ptr<Entry> best;
        // The longest match leaves the fewest records to store: with {A} and {A, B} open, the
        // block A B C takes {A, B}. Of equal ones the oldest wins.
        for (const auto& entry : entries) {
            if (entry->source == source && BeginsWith(records, entry->records) &&
                (!best || entry->records.size() > best->records.size()))
                best = entry;
        }
        return best;
    }
    // Lock held.
    std::shared_ptr<Entry> Open(const QString& source, const QList<QByteArray>& records)
    {
        auto entry = std::make_shared<Entry>();
        entry->source = source;
        entry->records = records;
        entry->atMs = SteadyMs();
        const auto same = [&](const auto& e) { return e->source == source; };
        // With 64 open, the 65th pushes out the first in the list. If that one is still being
        // held, its callback keeps the entry alive and its waiters are still answered.
        if (std::count_if(entries.begin(), entries.end(), same) >= kOpenPerSource) {
            const auto oldest = std::find_if(entries.begin(), entries.end(), same);
            if ((*oldest)->held)
                Dropped(**oldest);
            entries.erase(oldest);
        }
        entries.push_back(entry);
        return entry;
    }
    // A held copy no longer matched: should its terminal still send it, it is stored again, and
    // the log has said so beforehand.
    void Dropped(const Entry& entry) const
    {
        if (note)
            note(QStringLiteral("Held without an ACK and not sent again by %1: a later copy is a "
                                "double: %2")
                     .arg(entry.source, Named(entry.records)));
    }
    // The waiters are taken under the lock, together with setting the outcome, so none is added
    // too late to be called. They run after it is released, because they may call Close, which
    // takes it again.
    void Complete(const std::shared_ptr<Entry>& entry, bool held)
    {
        std::vector<std::function<void(bool)>> waiters;
        {
            const std::lock_guard guard(lock);
            entry->held = held;
            waiters = std::exchange(entry->waiters, {});
            // Not durable: the terminal keeps the records, and the next copy is held anew.
            if (!held)
                Forget(entry);
        }
        for (auto& waiter : waiters)
            waiter(held);
    }
    // Lock held.
    void Forget(const std::shared_ptr<Entry>& entry) { std::erase(entries, entry); }
    // Does nothing when the entry has gone already, by age or by the limit per source.
    void Close(const std::shared_ptr<Entry>& entry)
    {
        const std::lock_guard guard(lock);
        Forget(entry);
    }
};

RegIntake::RegIntake(std::function<RegJournal*()> journal, Note note)
    : m_table(std::make_shared<Table>()), m_journal(std::move(journal))
{
    m_table->note = std::move(note);
}

RegIntake::~RegIntake() = default;

std::optional<RegIntake::Handed> RegIntake::OfferBlock(const QString& source,
                                                       const QList<QByteArray>& records,
                                                       std::vector<C_Registration> regs,
                                                       Answer answer)
{
    RegJournal* journal = m_journal();
    if (!journal) {
        answer(false);
        return std::nullopt;
    }
    const std::shared_ptr<Table> table = m_table;
    // Held from Match through Open, so that two copies arriving at once cannot both count as new.
    std::unique_lock guard(table->lock);
    const std::shared_ptr<Entry> earlier = table->Match(source, records);
    if (earlier && !earlier->held) {
        // The earlier copy is still being held: this one is answered by its outcome. With more
        // records than it, the terminal gets NAK and sends all of them again.
        const bool longer = records.size() > earlier->records.size();
        earlier->waiters.push_back(
            [table, earlier, answer = std::move(answer), longer, source](bool held) {
                // A longer block gets NAK even after a good hold. The earlier entry then stays
                // open, and when the block comes again only its further records are stored.
                const bool taken = held && !longer;
                if (answer(taken) && taken) {
                    table->Close(earlier);
                    if (table->note)
                        table->note(QStringLiteral("Repeated block from %1 acknowledged, held "
                                                   "already: %2")
                                        .arg(source, Named(earlier->records)));
                }
            });
        return std::nullopt;
    }
    // The number of leading registrations to leave out. With three records held and a block of
    // five, the last two are stored, while the new entry lists all five, so that a repeat of the
    // whole block matches it.
    std::size_t known = 0;
    if (earlier) {
        known = std::size_t(earlier->records.size());
        if (table->note)
            table->note(QStringLiteral("Repeated block from %1, held already, not stored again: %2")
                            .arg(source, Named(earlier->records)));
        if (known >= regs.size()) {
            // Released before the answer, since Close takes the lock itself.
            guard.unlock();
            if (answer(true))
                table->Close(earlier);
            return std::nullopt;
        }
    }
    // Opened before the hold starts, so that a repeat arriving meanwhile finds it and waits.
    const std::shared_ptr<Entry> entry = table->Open(source, records);
    guard.unlock();
    std::vector<C_Registration> rest(regs.begin() + std::ptrdiff_t(known), regs.end());
    std::shared_ptr<const RegJournal::Ticket> hold = journal->HoldLater(
        rest, true, [table, entry, earlier, answer = std::move(answer)](bool held) {
            table->Complete(entry, held);
            // An ACK that came too late leaves the entry open for the terminal's repeat; a failed
            // hold was already forgotten by Complete.
            if (answer(held) && held) {
                table->Close(entry);
                // This ACK covers the shorter copy too; left open, it would swallow new
                // registrations with the same bytes.
                if (earlier)
                    table->Close(earlier);
            }
        });
    return Handed{std::move(rest), std::move(hold)};
}

// Treats each push as a block of one record. Fates, entries and rows are parallel to `pushes`, so
// index i means the same push throughout.
std::shared_ptr<RegIntake::PushHold> RegIntake::OfferPushes(std::vector<Push> pushes)
{
    RegJournal* journal = m_journal();
    const std::shared_ptr<Table> table = m_table;
    auto hold = std::make_shared<PushHold>();
    hold->m_table = table;
    hold->m_fates.assign(pushes.size(), PushHold::Fate::Waiting);
    hold->m_entries.resize(pushes.size());
    hold->m_rows.assign(pushes.size(), 0);
    std::vector<C_Registration> regs;
    std::vector<std::size_t> fresh;
    QStringList repeats;
    {
        // One lock for the whole batch: of two equal pushes in it, the second finds the entry just
        // opened for the first and waits for its outcome.
        const std::lock_guard guard(table->lock);
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            const QList<QByteArray> records{pushes[i].line};
            std::shared_ptr<Entry> earlier = table->Match(pushes[i].source, records);
            if (earlier && earlier->records.size() != 1)
                earlier = nullptr;
            if (earlier) {
                hold->m_entries[i] = earlier;
                repeats << pushes[i].source + ' ' + QString::fromLatin1(pushes[i].line);
                // The fate is written without m_lock: a waiter added in this loop cannot run yet,
                // because Complete needs the table's lock to collect it.
                if (earlier->held)
                    hold->m_fates[i] = PushHold::Fate::Repeat;
                else
                    earlier->waiters.push_back([hold, i](bool held) {
                        hold->Settle(i, held ? PushHold::Fate::Repeat : PushHold::Fate::NotHeld);
                    });
                continue;
            }
            hold->m_entries[i] = table->Open(pushes[i].source, records);
            // The place among the new registrations, not among the pushes: if the second of three
            // is a repeat, the third has row 1.
            hold->m_rows[i] = regs.size();
            regs.push_back(pushes[i].reg);
            fresh.push_back(i);
        }
    }
    if (!repeats.isEmpty() && table->note)
        table->note(QStringLiteral("Repeated push acknowledged, held already: ") +
                    repeats.join(QStringLiteral(", ")));
    if (fresh.empty())
        return hold;
    if (!journal) {
        // Completing the entries also settles any equal pushes that wait on them.
        for (const std::size_t i : fresh) {
            table->Complete(hold->m_entries[i], false);
            hold->Settle(i, PushHold::Fate::NotHeld);
        }
        return hold;
    }
    std::shared_ptr<const RegJournal::Ticket> ticket =
        journal->HoldLater(std::move(regs), false, [table, hold, fresh](bool held) {
            for (const std::size_t i : fresh) {
                table->Complete(hold->m_entries[i], held);
                hold->Settle(i, held ? PushHold::Fate::Held : PushHold::Fate::NotHeld);
            }
        });
    // The callback may already be settling fates on another thread. The caller gets the hold only
    // after this, so IdOf finds the ticket set.
    const std::lock_guard guard(hold->m_lock);
    hold->m_ticket = std::move(ticket);
    return hold;
}

// False means that the time ran out; the fates can still arrive later. An empty batch is true at
// once.
bool RegIntake::PushHold::WaitFor(int ms) const
{
    std::unique_lock guard(m_lock);
    return m_settled.wait_for(guard, std::chrono::milliseconds(ms), [this] {
        return std::none_of(m_fates.begin(), m_fates.end(),
                            [](Fate fate) { return fate == Fate::Waiting; });
    });
}

RegIntake::PushHold::Fate RegIntake::PushHold::FateOf(std::size_t i) const
{
    const std::lock_guard guard(m_lock);
    return m_fates.at(i);
}

// Gives 0 for any fate but Held. The ticket is copied out so that its Wait runs without m_lock,
// which Settle needs.
qint64 RegIntake::PushHold::IdOf(std::size_t i) const
{
    std::shared_ptr<const RegJournal::Ticket> ticket;
    {
        const std::lock_guard guard(m_lock);
        if (m_fates.at(i) != Fate::Held)
            return 0;
        ticket = m_ticket;
    }
    // Settled Held: the ticket has its rows.
    const std::optional<std::vector<qint64>> ids = ticket ? ticket->Wait() : std::nullopt;
    return ids && m_rows[i] < ids->size() ? (*ids)[m_rows[i]] : 0;
}

void RegIntake::PushHold::Answered(std::size_t i, bool sent)
{
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard guard(m_lock);
        const Fate fate = m_fates.at(i);
        // Without a sent ACK the entry stays open, so that the terminal's next copy is recognised
        // as a repeat.
        if (!sent || (fate != Fate::Held && fate != Fate::Repeat))
            return;
        entry = m_entries[i];
    }
    // The pointer is weak because the hold can itself sit in a waiter inside the table; a strong
    // one would make a ring. With the table gone there is nothing to close.
    if (const std::shared_ptr<Table> table = m_table.lock())
        table->Close(entry);
}

void RegIntake::PushHold::Settle(std::size_t i, Fate fate)
{
    {
        const std::lock_guard guard(m_lock);
        m_fates.at(i) = fate;
    }
    // Notified after the lock is released, so that a woken WaitFor can take it at once.
    m_settled.notify_all();
}
