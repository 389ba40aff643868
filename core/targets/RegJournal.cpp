#include "core/targets/RegJournal.h"

#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "platform/Trace.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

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
                          "actionTran TEXT NOT NULL, termNo INTEGER, ComPortNum INTEGER)")
        .arg(Table());
}

QString InsertStatement()
{
    return QStringLiteral("INSERT INTO %1 (validate, iButton, cardNumber, dateDay, dateMonth, "
                          "dateYear, fullYear, timeHour, timeMin, timeSec, action, action2, "
                          "useAction2, tranGiven, actionTran, termNo, ComPortNum) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .arg(Table());
}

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
    return entry;
}

} // namespace

RegJournal::RegJournal()
{
    m_thread.reset(QThread::create([this] { Loop(); }));
    m_thread->start();
}

RegJournal::~RegJournal()
{
    {
        const std::lock_guard lock(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    m_thread->wait();
}

void RegJournal::Loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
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
    m_changed.notify_all();
}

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
        m_strFile = ConnectionText::SqliteFile(connection);
        const QFileInfo info(m_strFile);
        QString problem;
        if (m_strFile.isEmpty())
            problem = QStringLiteral("The buffer database must be an SQLite file.");
        else if (info.isDir())
            problem = QStringLiteral("%1 is a folder, not a database file.").arg(m_strFile);
        else if (!info.exists())
            problem = QStringLiteral("%1 does not exist.").arg(m_strFile);
        if (problem.isEmpty()) {
            auto db = std::make_unique<DbConnection>();
            if (db->Open(connection) && db->Exec(CreateStatement()))
                m_pConnection = std::move(db);
            else
                problem = QStringLiteral("%1 cannot be used: %2")
                              .arg(m_strFile, db->LastError().description);
        }
        SetProblem(problem);
        opened = problem.isEmpty();
    });
    return opened;
}

std::optional<std::vector<qint64>> RegJournal::Hold(const std::vector<C_Registration>& regs,
                                                    bool validate)
{
    std::optional<std::vector<qint64>> ids;
    Run([&] {
        DbConnection* db = m_pConnection.get();
        if (!db)
            return;
        if (!db->Begin()) {
            SetProblem(QStringLiteral("%1 cannot be written: %2")
                           .arg(m_strFile, db->LastError().description));
            return;
        }
        std::vector<qint64> held;
        held.reserve(regs.size());
        QSqlQuery last;
        for (const C_Registration& reg : regs) {
            if (!db->Exec(InsertStatement(), Values(reg, validate)) ||
                !db->Select(QStringLiteral("SELECT last_insert_rowid()"), {}, last) ||
                !last.next()) {
                SetProblem(QStringLiteral("%1 cannot be written: %2")
                               .arg(m_strFile, db->LastError().description));
                last = QSqlQuery();
                db->Rollback();
                return;
            }
            held.push_back(last.value(0).toLongLong());
        }
        last = QSqlQuery();
        if (!db->Commit()) {
            SetProblem(QStringLiteral("%1 cannot be written: %2")
                           .arg(m_strFile, db->LastError().description));
            db->Rollback();
            return;
        }
        ids = std::move(held);
    });
    return ids;
}

void RegJournal::Release(qint64 id)
{
    Release(std::vector<qint64>{id});
}

void RegJournal::Release(const std::vector<qint64>& ids)
{
    // Nobody waits for it: the calls after it on the journal's thread see it done.
    Post([this, ids] {
        DbConnection* db = m_pConnection.get();
        if (!db)
            return;
        // A release lost with the power only writes the registration again at the next start,
        // announced: it need not wait for the disk, and a Hold behind it waits less.
        db->Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (!db->Begin())
            return;
        for (const qint64 id : ids) {
            if (id != 0 &&
                !db->Exec(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(Table()), {id}))
                qCDebug(lcTrace) << "Journal row not released:" << id
                                 << db->LastError().description;
        }
        if (!db->Commit())
            db->Rollback();
        db->Exec(QStringLiteral("PRAGMA synchronous=FULL"));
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
                                              "actionTran, termNo, ComPortNum FROM %1 ORDER BY id")
                                   .arg(Table()),
                               {}, rows))
            return;
        while (rows.next())
            entries.push_back(ReadEntry(rows));
    });
    return entries;
}
