// The road of registrations as a site has it: the program started from its settings with its
// main window shown, N terminal simulators on pseudo-terminals sending stored registrations at
// 9600 baud all at once, one target (an SQLite desktop file) or five (the desktop file and four
// PostgreSQL targets through ODBC). Beside each figure its anchors from the same run: the rate
// the lines carry, and a raw single-row insert into an SQLite file (WAL, synchronous FULL).
//
//   tallyx_page_bench [--terminals=N] [--seconds=S] [--only=TERMINALS,RECORDS,TARGETS,shown]
//                     [--slow-ms=MS] [--frozen=S]
// --slow-ms makes the first reporting server take MS ms for every call (a trigger); --frozen
// puts it on a server of its own that is stopped (SIGSTOP) for S seconds from one second into
// the run. Then each target's stored rate and doubles are printed beside the lines' rate.
// Run it on a real X server to see what a user gets (xvfb-run with a window manager), or
// offscreen. The five-target rows need the test PostgreSQL server (scripts/pg-cluster).
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The terminal setting written in Configure spells 9600 out in its text, so the two have to change
// together.
constexpr int kBaud = 9600;

double Seconds(SteadyClock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU seconds of the calling thread.
double ThreadCpu()
{
    timespec ts{};
    // This clock counts the calling thread alone, so both readings of a difference have to be
    // taken on the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Registrations per second that one line carries: SOH, kind, STX, 20 characters per record,
// ETX, LRC, and the control's ACK, 10 bits each.
double LineRegsPerSecond(int records)
{
    // The 5 stands for SOH, kind, STX, ETX and LRC, the 1 for the ACK. One record makes 26 bytes
    // or 260 bits, about 36.9 registrations per second; 32 records make 646 bytes and about 47.6,
    // because they share the framing.
    const int bytes = 5 + 20 * records + 1;
    return records * double(kBaud) / (bytes * 10.0);
}

// Milliseconds per insert, as wall time and as CPU time. Both stay 0 when the file could not be
// set up, and main tests for 0 before dividing.
struct Anchor
{
    double msPerInsert = 0;
    double cpuMsPerInsert = 0;
};

// Single-row inserts, each its own transaction, into an SQLite file in WAL mode with
// synchronous FULL: what the cheapest target costs at the least.
Anchor RawInsert(const QString& folder)
{
    DbConnection db;
    const QString text = QStringLiteral("Provider=SQLite;Data Source=%1/raw.db").arg(folder);
    if (!db.Open(text, DbConnection::Create::Yes) ||
        !db.Exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !db.Exec(QStringLiteral("CREATE TABLE regs (card TEXT, at TEXT, action INTEGER)")))
        return {};
    constexpr int kRows = 300;
    const double cpu0 = ThreadCpu();
    const auto t0 = SteadyClock::now();
    // No transaction is opened around the loop, so SQLite commits after every statement, and that
    // commit is part of what is measured.
    for (int i = 0; i < kRows; ++i)
        db.Exec(QStringLiteral("INSERT INTO regs (card, at, action) VALUES (?, ?, ?)"),
                {QStringLiteral("%1").arg(i, 8, 10, QChar('0')),
                 QStringLiteral("2026-12-19 08:00:00"), i % 4});
    Anchor anchor;
    anchor.msPerInsert = Seconds(SteadyClock::now() - t0) * 1000.0 / kRows;
    anchor.cpuMsPerInsert = (ThreadCpu() - cpu0) * 1000.0 / kRows;
    return anchor;
}

// One row of the table. Terminals have to stay below 100, because a card holds the terminal in two
// digits. Records are a divisor and have to be at least 1, and targets may not exceed 5, the
// length of the key arrays in Configure.
struct Scenario
{
    int terminals;
    int records;
    int targets;
    bool shown;
};

// What is done to the first reporting server (target 1).
struct Fault
{
    int slowMs = 0;
    int frozenSeconds = 0;
};

// One target's share: rows stored, distinct cards among them, and when the last one came.
struct TargetFigures
{
    int rows = 0;
    int distinct = 0;
    double seconds = 0;
};

struct Result
{
    bool ran = false;
    int stored = 0;
    int expected = 0;
    double seconds = 0;
    double uiCpu = 0;
    double medianLatency = 0;
    // From the block's check character, the last byte its terminal sent.
    double medianFromEnd = 0;
    // From the block's check character to its ACK at the terminal: what each block of a line
    // adds to the line's own time.
    double medianAnswer = 0;
    double p99Answer = 0;
    int attempts = 0;
    int acked = 0;
    int unanswered = 0;
    std::vector<TargetFigures> targets;
};

double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(std::lround(double(values.size() - 1) * q))];
}

double Median(std::vector<double> values)
{
    return Quantile(std::move(values), 0.5);
}

// Card of registration `serial` of terminal `terminal`: two digits, then six.
QByteArray Card(int terminal, int serial)
{
    return QString::asprintf("%02d%06d", terminal, serial).toLatin1();
}

class Site
{
public:
    // `delivered` gets the figures before the program is asked to end (which waits for what the
    // writers still have).
    Site(const Scenario& scenario, double seconds, Fault fault,
         std::function<void(const Result&)> delivered)
        : m_scenario(scenario), m_seconds(seconds), m_fault(fault),
          m_delivered(std::move(delivered))
    {
    }

    Result Run()
    {
        Result result;
        const QString folder = TestEnvironment::NewFolder("site");
        Profile::SetPath(folder + "/Tallyx.conf");
        if (!Configure(folder))
            return result;

        MessageBoxRecorder boxes;
        C_MainFrame frame;
        {
            C_ZelComm2App app(frame);
            if (!app.InitInstance({"Tallyx"}))
                return result;
            C_ZelComm2Doc* doc = app.Document();
            if (m_scenario.shown) {
                if (QWindow* window = frame.windowHandle())
                    TestEnvironment::WaitFor([window] { return window->isExposed(); }, 5000);
            } else {
                frame.hide();
            }
            TestEnvironment::WaitFor([doc] { return Online(*doc); }, 30000);
            QObject::connect(&doc->List(), &QAbstractItemModel::rowsInserted,
                             [this, doc](const QModelIndex&, int first, int last) {
                                 for (int row = first; row <= last; ++row)
                                     Listed(doc->List().index(row, 0).data().toString());
                             });
            Deliver(result);
            m_delivered(result);
            const auto exit = SteadyClock::now();
            frame.OnAppExit();
            app.ExitInstance();
            std::printf("          the program ended %.1f s after it was asked to\n",
                        Seconds(SteadyClock::now() - exit));
        }
        Profile::SetPath(QString());
        return result;
    }

private:
    static bool Online(C_ZelComm2Doc& doc)
    {
        for (int i = 0; i < 5; ++i) {
            if (doc.Writer(i) &&
                (!doc.Worker(i) || doc.Worker(i)->AccessState(C_ZelComm2Thread::ReadOnly) !=
                                       C_ZelComm2Thread::Online))
                return false;
        }
        return true;
    }

    bool Configure(const QString& folder)
    {
        Profile::WriteInt("Terminals", "Num", m_scenario.terminals);
        for (int t = 0; t < m_scenario.terminals; ++t) {
            auto terminal = std::make_unique<TerminalSimulator>();
            if (!terminal->IsValid())
                return false;
            terminal->SetLineRate(kBaud);
            const int port = 3 + t;
            ControlTest::MapPort(port, *terminal);
            Profile::WriteString("Terminals", QString::number(t),
                                 QStringLiteral("1#%1#9600#0#1#0#1#0#T%2").arg(port).arg(t));
            terminal->SetLog([this, t](const std::string& line) {
                std::lock_guard lock(m_lock);
                if (line == "rx ACK") {
                    if (m_end[t].size() > m_ack[t].size())
                        m_ack[t].push_back(SteadyClock::now());
                    return;
                }
                // Logged right before the SOH of each attempt goes out.
                if (line.find("attempt 1") == std::string::npos)
                    return;
                if (line.rfind("block", 0) == 0)
                    m_soh[t].push_back(SteadyClock::now());
                // Logged once the block's last byte went out.
                else if (line.rfind("end of block", 0) == 0)
                    m_end[t].push_back(SteadyClock::now());
            });
            m_terminals.push_back(std::move(terminal));
        }
        const char* const use[] = {"Access MDB Use", "SQL Server Use", "SQL Server2 Use",
                                   "SQL Server3 Use", "USER Database Use"};
        const char* const text[] = {"Access MDB", "SQL Server", "SQL Server2", "SQL Server3",
                                    "USER Database"};
        for (int i = 0; i < m_scenario.targets; ++i) {
            const auto kind =
                i == 0 ? ReportingDatabase::Kind::Sqlite : ReportingDatabase::Kind::Postgres;
            QString server;
            if (i == 1 && m_fault.frozenSeconds > 0) {
                m_cluster = std::make_unique<ThrowawayCluster>();
                if (!m_cluster->Start())
                    return false;
                server = m_cluster->ConnectionText();
            }
            m_targets.push_back(std::make_unique<ReportingDatabase>(kind, server));
            if (!m_targets.back()->Create())
                return false;
            if (i == 1 && m_fault.slowMs > 0 &&
                (!m_targets.back()->Exec(
                     QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$ BEGIN PERFORM pg_sleep(%1); RETURN NEW; END $$")
                         .arg(m_fault.slowMs / 1000.0)) ||
                 !m_targets.back()->Exec(QStringLiteral("CREATE TRIGGER slow BEFORE INSERT ON "
                                                        "calls FOR EACH ROW EXECUTE FUNCTION "
                                                        "slow()"))))
                return false;
            Profile::WriteInt("Databases", use[i], 1);
            Profile::WriteString("Databases", text[i], m_targets.back()->ConnectionText());
        }
        Profile::WriteInt("Databases", "Access MDB ODBC", 0);
        Profile::WriteInt("Databases", "SQL Server ODBC", 0);
        Profile::WriteString("Databases", "USER Database Parse",
                             "INSERT INTO userregs (card, note) VALUES ('%ri', '%th:%tm')");
        Profile::WriteInt("Settings", "SpTallyxRegZT7_2", 1);
        Profile::WriteString("Settings", "RegFileFolder", folder);
        Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
        return true;
    }

    // Each terminal sends the blocks that fill `m_seconds` of its line, all terminals at once.
    void Deliver(Result& result)
    {
        const int records = m_scenario.records;
        const int blocks =
            std::max(2, int(std::lround(m_seconds * LineRegsPerSecond(records) / records)));
        result.expected = blocks * records * m_scenario.terminals;
        const double cpu0 = ThreadCpu();
        const auto start = SteadyClock::now();
        for (int t = 0; t < m_scenario.terminals; ++t) {
            for (int b = 0; b < blocks; ++b) {
                TerminalSimulator::Block block;
                for (int r = 0; r < records; ++r) {
                    const int serial = b * records + r;
                    block.records.append(TerminalSimulator::Record(19, 12, 2026, 8, serial % 60,
                                                                   '0', Card(t, serial), '1'));
                }
                m_terminals[size_t(t)]->SendBlock(block);
            }
        }
        bool frozen = false, thawed = m_fault.frozenSeconds == 0;
        const auto faults = [&] {
            const double at = Seconds(SteadyClock::now() - start);
            if (!frozen && !thawed && at >= 1.0)
                frozen = m_cluster->Signal(SIGSTOP);
            if (frozen && !thawed && at >= 1.0 + m_fault.frozenSeconds)
                thawed = m_cluster->Signal(SIGCONT);
        };
        // Whatever is not stored after three times the lines' time is counted as missing.
        TestEnvironment::RunEventLoop(
            [&] {
                faults();
                return int(m_listed.size()) >= result.expected;
            },
            int(m_seconds * 3000) + 5000);
        result.uiCpu = ThreadCpu() - cpu0;
        // Each target's rows, until all are there or three times the lines' time has passed.
        // With a fault each target's rows are counted; without, the listed rows count as stored.
        if (m_fault.slowMs > 0 || m_fault.frozenSeconds > 0) {
            const int limitMs = int(m_seconds * 3000) + 5000;
            result.targets.resize(m_targets.size());
            std::vector<bool> complete(m_targets.size(), false);
            // Counted once at least, however long the list took.
            for (bool first = true; first || Seconds(SteadyClock::now() - start) * 1000 < limitMs;
                 first = false) {
                bool all = true;
                for (std::size_t i = 0; i < m_targets.size(); ++i) {
                    if (complete[i] || (i == 1 && !thawed))
                        continue;
                    const TargetFigures f = Count(i);
                    if (f.rows != result.targets[i].rows) {
                        result.targets[i] = f;
                        result.targets[i].seconds = Seconds(SteadyClock::now() - start);
                    }
                    complete[i] = f.rows >= result.expected;
                    all = all && complete[i];
                }
                if (all && thawed)
                    break;
                TestEnvironment::RunEventLoop(
                    [&] {
                        faults();
                        return false;
                    },
                    250);
            }
            if (!thawed)
                m_cluster->Signal(SIGCONT);
        }
        const SteadyClock::time_point end = m_listed.empty() ? start : m_last;
        result.seconds = Seconds(end - start);
        result.stored = int(m_listed.size());
        std::vector<double> latencies;
        std::vector<double> fromEnd;
        {
            std::lock_guard lock(m_lock);
            for (const auto& [card, at] : m_listed) {
                const int t = card.left(2).toInt();
                const int block = card.mid(2).toInt() / records;
                const auto& soh = m_soh[t];
                if (block < int(soh.size()))
                    latencies.push_back(Seconds(at - soh[size_t(block)]));
                const auto& ends = m_end[t];
                if (block < int(ends.size()))
                    fromEnd.push_back(Seconds(at - ends[size_t(block)]));
            }
        }
        std::vector<double> answers;
        {
            std::lock_guard lock(m_lock);
            for (const auto& [t, acks] : m_ack)
                for (std::size_t b = 0; b < acks.size() && b < m_end[t].size(); ++b)
                    answers.push_back(Seconds(acks[b] - m_end[t][b]));
        }
        result.medianAnswer = Median(answers);
        result.p99Answer = Quantile(answers, 0.99);
        result.medianLatency = Median(latencies);
        result.medianFromEnd = Median(fromEnd);
        for (const auto& terminal : m_terminals) {
            for (const TerminalSimulator::Attempt& attempt : terminal->Attempts()) {
                ++result.attempts;
                if (attempt.outcome == TerminalSimulator::Outcome::Ack)
                    ++result.acked;
                else if (attempt.outcome == TerminalSimulator::Outcome::NoAnswer)
                    ++result.unanswered;
            }
        }
        result.ran = true;
    }

    // Rows and distinct cards in target `i`'s table.
    TargetFigures Count(std::size_t i)
    {
        ReportingDatabase& target = *m_targets[i];
        const QString select =
            i == 0   ? QStringLiteral("SELECT count(*), count(DISTINCT CardNo) FROM tblReg")
            : i == 4 ? QStringLiteral("SELECT count(*), count(DISTINCT card) FROM userregs")
                     : QStringLiteral("SELECT count(*), count(DISTINCT card) FROM calls");
        const QStringList rows = target.Rows(select);
        TargetFigures f;
        if (!rows.isEmpty()) {
            const QStringList values = rows[0].split('|');
            if (values.size() == 2) {
                f.rows = values[0].toInt();
                f.distinct = values[1].toInt();
            }
        }
        return f;
    }

    // A card listed twice keeps its first time and counts once, while m_last moves on with every
    // row.
    void Listed(const QString& card)
    {
        m_last = SteadyClock::now();
        m_listed.emplace(card, m_last);
    }

    Scenario m_scenario;
    double m_seconds;
    Fault m_fault;
    std::function<void(const Result&)> m_delivered;
    std::unique_ptr<ThrowawayCluster> m_cluster;
    std::vector<std::unique_ptr<TerminalSimulator>> m_terminals;
    std::vector<std::unique_ptr<ReportingDatabase>> m_targets;
    std::mutex m_lock;
    std::map<int, std::vector<SteadyClock::time_point>> m_soh;
    std::map<int, std::vector<SteadyClock::time_point>> m_end;
    std::map<int, std::vector<SteadyClock::time_point>> m_ack;
    std::map<QString, SteadyClock::time_point> m_listed;
    SteadyClock::time_point m_last{};
};

// Knows only the form --name=value, and the first match wins: --terminals=12 gives 12.
QByteArray Argument(int argc, char** argv, const char* name, const QByteArray& fallback)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith(prefix))
            return QByteArray(argv[i]).mid(prefix.size());
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    TestEnvironment::SetHome(home.path());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toLocal8Bit());
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each line as it comes: a run that hangs at its end still shows its figures.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication application(argc, argv);
    CPP_TermRT74::InstallPageBuilders();

    const int many = Argument(argc, argv, "terminals", "8").toInt();
    const double seconds = Argument(argc, argv, "seconds", "4").toDouble();
    // "TERMINALS,RECORDS,TARGETS,shown|hidden": that row alone (for a profile).
    const QList<QByteArray> only = Argument(argc, argv, "only", "").split(',');
    Fault fault;
    fault.slowMs = Argument(argc, argv, "slow-ms", "0").toInt();
    fault.frozenSeconds = Argument(argc, argv, "frozen", "0").toInt();
    if (fault.slowMs > 0)
        std::printf("the first reporting server takes %d ms for every call\n", fault.slowMs);
    if (fault.frozenSeconds > 0)
        std::printf("the first reporting server is stopped for %d s from 1 s into each run\n",
                    fault.frozenSeconds);
    const bool postgres = ReportingDatabase::Available(ReportingDatabase::Kind::Postgres);
    const Anchor anchor = RawInsert(TestEnvironment::NewFolder("anchor"));
    std::printf("platform %s; raw SQLite insert (WAL, FULL): %.3f ms, %.3f ms CPU\n",
                qPrintable(QGuiApplication::platformName()), anchor.msPerInsert,
                anchor.cpuMsPerInsert);
    if (!postgres)
        std::printf("no PostgreSQL test server: the five-target rows are left out\n");

    std::vector<Scenario> scenarios;
    if (only.size() == 4) {
        scenarios.push_back(
            {only[0].toInt(), only[1].toInt(), only[2].toInt(), only[3] == "shown"});
    } else if (fault.slowMs > 0 || fault.frozenSeconds > 0) {
        // A faulty reporting server needs the five targets.
        if (postgres)
            scenarios.push_back({many, 32, 5, true});
    } else {
        for (int records : {1, 32})
            scenarios.push_back({1, records, 1, false});
        for (int targets : {1, 5})
            for (int terminals : {1, many})
                for (int records : {1, 32})
                    if (targets == 1 || postgres)
                        scenarios.push_back({terminals, records, targets, true});
    }

    // Latencies up to the row listed: from the block's SOH, and from its last byte.
    std::printf("%-9s %-7s %-7s %-6s %9s %9s %7s %9s %9s %9s %8s %8s %8s %s\n", "terminals",
                "records", "targets", "window", "stored/s", "lines/s", "x lines", "x raw",
                "ui ms/reg", "x raw cpu", "median s", "from ETX", "ACK ms",
                "blocks acked/sent, unanswered attempts");
    for (const Scenario& s : scenarios) {
        const auto print = [&](const Result& r) {
            const double stored = r.seconds > 0 ? r.stored / r.seconds : 0;
            const double lines = s.terminals * LineRegsPerSecond(s.records);
            const double rawRate = anchor.msPerInsert > 0 ? 1000.0 / anchor.msPerInsert : 0;
            const double uiMs = r.stored > 0 ? r.uiCpu * 1000.0 / r.stored : 0;
            std::printf(
                "%-9d %-7d %-7d %-6s %9.1f %9.1f %7.2f %9.3f %9.3f %9.1f %8.3f %8.3f %8.1f %d/%d, "
                "%d%s\n",
                s.terminals, s.records, s.targets, s.shown ? "shown" : "hidden", stored, lines,
                stored / lines, rawRate > 0 ? stored / rawRate : 0, uiMs,
                anchor.cpuMsPerInsert > 0 ? uiMs / anchor.cpuMsPerInsert : 0, r.medianLatency,
                r.medianFromEnd, r.medianAnswer * 1000, r.acked, r.expected / s.records,
                r.unanswered, r.stored < r.expected ? " (not all stored)" : "");
            std::printf("          answer from ETX: p50 %.1f ms, p99 %.1f ms\n",
                        r.medianAnswer * 1000, r.p99Answer * 1000);
            const char* const names[] = {"desktop (SQLite)", "reporting 1 (faulty)", "reporting 2",
                                         "reporting 3", "user database"};
            for (std::size_t i = 0; i < r.targets.size(); ++i) {
                const TargetFigures& t = r.targets[i];
                const double rate = t.seconds > 0 ? t.rows / t.seconds : 0;
                std::printf("          %-22s %6d of %d rows in %6.1f s: %8.1f/s, x lines %5.2f, "
                            "doubles %d\n",
                            names[i], t.rows, r.expected, t.seconds, rate, rate / lines,
                            t.rows - t.distinct);
            }
            std::fflush(stdout);
        };
        const Result r = Site(s, seconds, fault, print).Run();
        if (!r.ran)
            std::printf("%-9d %-7d %-7d %-6s the site did not start\n", s.terminals, s.records,
                        s.targets, s.shown ? "shown" : "hidden");
        std::fflush(stdout);
    }
    return 0;
}
