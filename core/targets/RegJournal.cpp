#include "core/targets/RegJournal.h"

#include "core/targets/CDB_Buffer.h"
#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>

namespace {

QString Table()
{
    return QLatin1String(RegJournal::kTable);
}

// AUTOINCREMENT: an id is never given twice, so a late Release cannot remove a newer row.
QString CreateStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "validate INTEGER NOT NULL, iButton TEXT NOT NULL, cardNumber INTEGER, "
                          "dateDay INTEGER, dateMonth INTEGER, dateYear INTEGER, fullYear INTEGER, "
                          "timeHour INTEGER, timeMin INTEGER, timeSec INTEGER, action INTEGER, "
                          "action2 INTEGER, useAction2 INTEGER, tranGiven INTEGER, "
                          "actionTran TEXT NOT NULL, termNo INTEGER, ComPortNum INTEGER, "
                          "confirmed INTEGER NOT NULL DEFAULT 0, "
                          "underWay INTEGER NOT NULL DEFAULT 0)")
        .arg(Table());
}

// A journal made before the writers confirmed each row on their own gets the two columns: its
// rows go to every writer again, as they did then.
bool AddWriterColumns(DbConnection& db)
{
    QSqlQuery rows;
    if (!db.Select(QStringLiteral("PRAGMA table_info(%1)").arg(Table()), {}, rows))
        return false;
    QStringList columns;
    while (rows.next())
        columns << rows.value(1).toString();
    for (const char* column : {"confirmed", "underWay"})
        if (!columns.contains(QLatin1String(column)) &&
            !db.Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0")
                         .arg(Table(), QLatin1String(column))))
            return false;
    return true;
}

// Parameters bind by position, so the 17 columns here must keep the order of Values. Pending's
// SELECT and ReadEntry share another such order, the same columns with id in front; a new column
// has to go into all four and into the table.
QString InsertStatement()
{
    return QStringLiteral("INSERT INTO %1 (validate, iButton, cardNumber, dateDay, dateMonth, "
                          "dateYear, fullYear, timeHour, timeMin, timeSec, action, action2, "
                          "useAction2, tranGiven, actionTran, termNo, ComPortNum) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .arg(Table());
}

// Qt binds a null QString as SQL NULL, which the NOT NULL columns iButton and actionTran refuse;
// an empty text passes.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariantList Values(const C_Registration& reg, bool validate)
{
    return {int(validate),          Text(reg.m_strCard),   qulonglong(reg.m_nCardNumber),
            int(reg.m_nDay),        int(reg.m_nMonth),     int(reg.m_nYear),
            int(reg.m_nFullYear),   int(reg.m_nHour),      int(reg.m_nMinute),
            int(reg.m_nSecond),     int(reg.m_nAction),    int(reg.m_nAction2),
            int(reg.m_bUseAction2), int(reg.m_bTranGiven), Text(reg.m_strActionTran),
            int(reg.m_nTermNo),     int(reg.m_nComPort)};
}

RegJournal::Entry ReadEntry(const QSqlQuery& rows)
{
    RegJournal::Entry entry;
    C_Registration& reg = entry.reg;
    int i = 0;
    entry.id = rows.value(i++).toLongLong();
    entry.validate = rows.value(i++).toInt() != 0;
    reg.m_strCard = rows.value(i++).toString();
    reg.m_nCardNumber = rows.value(i++).toULongLong();
    reg.m_nDay = std::uint8_t(rows.value(i++).toInt());
    reg.m_nMonth = std::uint8_t(rows.value(i++).toInt());
    reg.m_nYear = std::uint8_t(rows.value(i++).toInt());
    reg.m_nFullYear = rows.value(i++).toInt();
    reg.m_nHour = std::uint8_t(rows.value(i++).toInt());
    reg.m_nMinute = std::uint8_t(rows.value(i++).toInt());
    reg.m_nSecond = std::uint8_t(rows.value(i++).toInt());
    reg.m_nAction = std::int8_t(rows.value(i++).toInt());
    reg.m_nAction2 = std::int16_t(rows.value(i++).toInt());
    reg.m_bUseAction2 = rows.value(i++).toInt() != 0;
    reg.m_bTranGiven = rows.value(i++).toInt() != 0;
    reg.m_strActionTran = rows.value(i++).toString();
    reg.m_nTermNo = std::int16_t(rows.value(i++).toInt());
    reg.m_nComPort = std::uint8_t(rows.value(i++).toInt());
    entry.confirmed = rows.value(i++).toInt();
    entry.underWay = rows.value(i++).toInt();
    return entry;
}

// Runs `writes` in one transaction that does not wait for the disk, then puts the wait back for
// the holds after it: for releases and marks, whose loss at a power cut (never at a kill) only
// brings a registration back, announced, at the next start.
template <class Writes>
void WriteWithoutDiskWait(DbConnection& db, const Writes& writes)
{
    db.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (db.Begin()) {
        writes();
        if (!db.Commit())
            db.Rollback();
    }
    db.Exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

} // namespace

RegJournal::RegJournal()
{
    m_thread.Start([this] { Loop(); },
                   [this] {
                       const std::lock_guard lock(m_lock);
                       m_changed.notify_all();
                   });
}

RegJournal::~RegJournal()
{
    m_thread.Stop();
}

void RegJournal::Loop()
{
    for (;;) {
        std::function<void()> job;
        HoldRequests holds;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] {
                return m_thread.Stopping() || !m_jobs.empty() || !m_holds.empty();
            });
            if (!m_holds.empty()) {
                holds.swap(m_holds);
            } else if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else {
                break;
            }
        }
        if (!holds.empty())
            CommitHolds(holds);
        else
            job();
    }
    // The connection goes on the thread that opened it.
    m_pConnection.reset();
}

void RegJournal::Post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    // The loop and the callers waiting in Run share this condition, so waking just one thread
    // could wake the wrong one and leave the job lying.
    m_changed.notify_all();
}

// The job may capture the caller's locals by reference, because this returns only after it has
// run. It must not be called on the journal's thread, which would then wait for itself.
void RegJournal::Run(const std::function<void()>& job)
{
    bool done = false;
    Post([&] {
        job();
        const std::lock_guard lock(m_lock);
        done = true;
        m_changed.notify_all();
    });
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return done; });
}

void RegJournal::SetProblem(const QString& problem)
{
    const std::lock_guard lock(m_lock);
    m_strProblem = problem;
}

QString RegJournal::Problem() const
{
    const std::lock_guard lock(m_lock);
    return m_strProblem;
}

bool RegJournal::Open(const QString& connection)
{
    bool opened = false;
    Run([&] {
        m_pConnection.reset();
        m_strConnection = connection;
        m_strFile = ConnectionText::SqliteFile(connection);
        const QFileInfo info(m_strFile);
        QString problem;
        bool damaged = false;
        if (m_strFile.isEmpty()) {
            problem = QStringLiteral("The buffer database must be an SQLite file.");
        } else if (info.isDir()) {
            problem = QStringLiteral("%1 is a folder, not a database file.").arg(m_strFile);
            damaged = true;
        } else if (!info.exists()) {
            problem = QStringLiteral("%1 does not exist.").arg(m_strFile);
        }
        if (problem.isEmpty()) {
            auto db = std::make_unique<DbConnection>();
            if (db->Open(connection) && db->Exec(CreateStatement()) && AddWriterColumns(*db)) {
                m_pConnection = std::move(db);
            } else {
                const DbError error = db->LastError();
                problem = QStringLiteral("%1 cannot be used: %2").arg(m_strFile, error.description);
                // SQLite's codes for a file that holds no database, or a broken one.
                const QString code = error.codeMeaning.section(' ', 0, 0);
                damaged = code == QLatin1String("26") || code == QLatin1String("11");
            }
        }
        SetProblem(problem);
        {
            const std::lock_guard lock(m_lock);
            m_bDamaged = damaged;
        }
        opened = problem.isEmpty();
        m_bHoldsFailing = !opened;
    });
    return opened;
}

bool RegJournal::Damaged() const
{
    const std::lock_guard lock(m_lock);
    return m_bDamaged;
}

void RegJournal::SetNotice(Notice notice)
{
    Run([&] { m_notice = std::move(notice); });
}

void RegJournal::NoteHolds(const QString& problem)
{
    const bool failing = !problem.isEmpty();
    if (failing == m_bHoldsFailing)
        return;
    m_bHoldsFailing = failing;
    if (m_notice)
        m_notice(problem);
}

void RegJournal::Reopen()
{
    if (m_pConnection || m_strConnection.isEmpty() || m_strFile.isEmpty())
        return;
    const auto now = std::chrono::steady_clock::now();
    // Not for every hold: a file that stays unusable would cost each of them the attempt.
    if (m_lastReopen != std::chrono::steady_clock::time_point{} &&
        now - m_lastReopen < std::chrono::seconds(2))
        return;
    m_lastReopen = now;
    const QFileInfo info(m_strFile);
    if (info.isDir())
        return;
    // Removed while running: a new one, with the buffer's tables, as at the first start.
    if (!info.exists()) {
        CDB_Buffer buffer;
        buffer.Open(m_strConnection);
    }
    auto db = std::make_unique<DbConnection>();
    if (db->Open(m_strConnection) && db->Exec(CreateStatement()) && AddWriterColumns(*db)) {
        m_pConnection = std::move(db);
        SetProblem({});
        qCDebug(lcTrace) << "Journal opened again:" << m_strFile;
    }
}

// Returns a copy of the outcome, so several threads can wait on one ticket, before or after it is
// set.
std::optional<std::vector<qint64>> RegJournal::Ticket::Wait() const
{
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] { return m_bDone; });
    return m_ids;
}

bool RegJournal::Ticket::Done() const
{
    const std::lock_guard lock(m_lock);
    return m_bDone;
}

void RegJournal::Ticket::Set(std::optional<std::vector<qint64>> ids)
{
    {
        const std::lock_guard lock(m_lock);
        m_ids = std::move(ids);
        m_bDone = true;
    }
    // The request still owns a reference to the ticket here, so it outlives this call even if a
    // woken waiter drops its own.
    m_done.notify_all();
}

std::optional<std::vector<qint64>> RegJournal::Hold(const std::vector<C_Registration>& regs,
                                                    bool validate)
{
    return HoldLater(regs, validate)->Wait();
}

std::shared_ptr<const RegJournal::Ticket> RegJournal::HoldLater(std::vector<C_Registration> regs,
                                                                bool validate,
                                                                std::function<void(bool held)> held)
{
    auto request = std::make_unique<HoldRequest>();
    request->regs = std::move(regs);
    request->validate = validate;
    request->held = std::move(held);
    request->ticket = std::make_shared<Ticket>();
    // Copied before the request is queued: from then on the journal's thread may finish and
    // destroy the request at any moment.
    std::shared_ptr<const Ticket> ticket = request->ticket;
    {
        const std::lock_guard lock(m_lock);
        m_holds.push_back(std::move(request));
    }
    m_changed.notify_all();
    return ticket;
}

// The row id is asked for after each insert; that is reliable because no other thread inserts
// through this connection. An empty request succeeds with no ids.
bool RegJournal::InsertRows(HoldRequest& request, std::vector<qint64>& ids)
{
    DbConnection* db = m_pConnection.get();
    ids.clear();
    ids.reserve(request.regs.size());
    QSqlQuery last;
    for (const C_Registration& reg : request.regs) {
        if (!db->Exec(InsertStatement(), Values(reg, request.validate)) ||
            !db->Select(QStringLiteral("SELECT last_insert_rowid()"), {}, last) || !last.next())
            return false;
        ids.push_back(last.value(0).toLongLong());
    }
    return true;
}

void RegJournal::CommitHolds(HoldRequests& requests)
{
    Reopen();
    std::vector<std::vector<qint64>> ids(requests.size());
    bool committed = false;
    if (DbConnection* db = m_pConnection.get()) {
        committed = db->Begin();
        for (std::size_t i = 0; committed && i < requests.size(); ++i)
            committed = InsertRows(*requests[i], ids[i]);
        committed = committed && db->Commit();
        if (!committed) {
            const QString problem = QStringLiteral("%1 cannot be written: %2")
                                        .arg(m_strFile, db->LastError().description);
            SetProblem(problem);
            db->Rollback();
            // Told once the single tries below have failed too.
            if (requests.size() == 1)
                NoteHolds(problem);
            // One request that cannot be written does not cost the others theirs.
            if (requests.size() > 1) {
                for (auto& request : requests) {
                    HoldRequests one;
                    one.push_back(std::move(request));
                    CommitHolds(one);
                }
                return;
            }
        }
    }
    if (committed) {
        SetProblem({});
        NoteHolds({});
    } else if (!m_pConnection) {
        NoteHolds(Problem());
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        HoldRequest& request = *requests[i];
        // Whoever waits for the ticket finds the outcome already told (a repeat of a block that
        // was not held is then held anew, not parked behind the failed copy).
        if (request.held)
            request.held(committed);
        request.ticket->Set(committed ? std::optional(std::move(ids[i])) : std::nullopt);
    }
}

void RegJournal::Release(qint64 id)
{
    Release(std::vector<qint64>{id});
}

void RegJournal::Release(const std::vector<qint64>& ids)
{
    // Nobody waits for it: the calls after it on the journal's thread see it done. A release
    // lost with the power only writes the registration again at the next start, announced: it
    // need not wait for the disk, and a Hold behind it waits less.
    Post([this, ids] {
        DbConnection* db = m_pConnection.get();
        if (!db)
            return;
        WriteWithoutDiskWait(*db, [&] {
            for (const qint64 id : ids) {
                if (id != 0 &&
                    !db->Exec(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(Table()), {id}))
                    qCDebug(lcTrace)
                        << "Journal row not released:" << id << db->LastError().description;
            }
        });
    });
}

void RegJournal::MarkUnderWay(const std::vector<qint64>& ids, int target)
{
    Run([&] {
        DbConnection* db = m_pConnection.get();
        if (!db)
            return;
        // A kill loses nothing the system took; only a power cut could lose the mark.
        WriteWithoutDiskWait(*db, [&] {
            const QString mark =
                QStringLiteral("UPDATE %1 SET underWay = underWay | ? WHERE id = ?").arg(Table());
            for (const qint64 id : ids)
                db->Exec(mark, {1 << target, id});
        });
    });
}

void RegJournal::Confirm(const std::vector<qint64>& ids, int target, int used)
{
    if (ids.empty())
        return;
    Post([this, ids, target, used] {
        DbConnection* db = m_pConnection.get();
        if (!db)
            return;
        WriteWithoutDiskWait(*db, [&] {
            const QString confirm =
                QStringLiteral("UPDATE %1 SET confirmed = confirmed | ? WHERE id = ?").arg(Table());
            const QString release =
                QStringLiteral("DELETE FROM %1 WHERE id = ? AND (confirmed & ?) = ?").arg(Table());
            for (const qint64 id : ids) {
                if (id == 0)
                    continue;
                if (!db->Exec(confirm, {1 << target, id}) || !db->Exec(release, {id, used, used}))
                    qCDebug(lcTrace)
                        << "Journal row not confirmed:" << id << db->LastError().description;
            }
        });
    });
}

std::vector<RegJournal::Entry> RegJournal::Pending()
{
    std::vector<Entry> entries;
    Run([&] {
        DbConnection* db = m_pConnection.get();
        QSqlQuery rows;
        if (!db || !db->Select(QStringLiteral("SELECT id, validate, iButton, cardNumber, dateDay, "
                                              "dateMonth, dateYear, fullYear, timeHour, timeMin, "
                                              "timeSec, action, action2, useAction2, tranGiven, "
                                              "actionTran, termNo, ComPortNum, confirmed, underWay "
                                              "FROM %1 ORDER BY id")
                                   .arg(Table()),
                               {}, rows))
            return;
        while (rows.next())
            entries.push_back(ReadEntry(rows));
    });
    return entries;
}
