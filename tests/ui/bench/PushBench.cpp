// Registration pushes through the listener with N pushers at once, the main window shown and an
// SQLite desktop target, beside the raw loopback TCP round trip of the same clients against a
// server that answers each connection at once (one at a time, backlog 128), measured in the same
// run. Each pusher opens a connection per push, sends it, reads the 3-byte answer and closes.
// Stored: every answered push listed and written, from the start of the run until the last one;
// a run long enough for the store queue to fill shows when storing falls behind answering.
// Usage: tallyx_push_bench [--slow-ms=MS] [--frozen=S] [seconds per run] [pushers ...]
//        (default: 10 s; 1, 8 and 32)
// --slow-ms adds a PostgreSQL reporting target that takes MS ms for every call (a trigger);
// --frozen adds one on a server of its own, stopped (SIGSTOP) for S seconds from one second into
// each run. Then each target's stored rate and doubles are printed.
#include "core/app/C_ZelComm2Doc.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/Profile.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/ThrowawayCluster.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/MainWindowStart.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Figures
{
    long answered = 0;
    long failed = 0;
    double seconds = 0;
    double maxMs = 0;
    double p99Ms = 0;
};

// One push: connect, send, read the answer, close. The answer, empty after a failure.
std::string PushOnce(std::uint16_t port, const std::string& message)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size())) {
        char buffer[16];
        while (answer.size() < 3) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, std::size_t(got));
        }
    }
    ::close(fd);
    return answer;
}

// `pushers` clients pushing for `seconds`; `idle` runs on this thread meanwhile.
template <class Idle>
Figures Run(std::uint16_t port, int pushers, double seconds, Idle idle)
{
    std::atomic<bool> stop = false;
    std::atomic<long> answered = 0;
    std::atomic<long> failed = 0;
    std::atomic<int> finished = 0;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(pushers));
    std::vector<std::thread> threads;
    // Each run's pushers have cards of their own, so that a target's doubles can be counted.
    static int s_pushers = 0;
    const int first = s_pushers;
    s_pushers += pushers;
    const auto start = SteadyClock::now();
    for (int p = 0; p < pushers; ++p) {
        threads.emplace_back([&, p] {
            for (int n = 0; !stop; ++n) {
                // Three bytes the listener skips, then a record: 1 June 2013 12:05, action 2,
                // a card per pusher and push, terminal 1.
                char record[20];
                std::snprintf(record, sizeof record, "0106312052%02X%06X1", (first + p) & 0xFF,
                              n & 0xFFFFFF);
                const auto sent = SteadyClock::now();
                if (PushOnce(port, std::string("PSH") + record) == "ACK")
                    ++answered;
                else
                    ++failed;
                latencies[std::size_t(p)].push_back(
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
            }
            ++finished;
        });
    }
    while (SteadyClock::now() - start < std::chrono::duration<double>(seconds))
        idle();
    stop = true;
    // The interface thread goes on with its events while the last pushes are answered, as in
    // the program.
    while (finished < pushers)
        idle();
    for (std::thread& t : threads)
        t.join();
    Figures figures;
    figures.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    figures.answered = answered;
    figures.failed = failed;
    std::vector<double> all;
    for (const std::vector<double>& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        figures.maxMs = all.back();
        figures.p99Ms = all[std::size_t(double(all.size() - 1) * 0.99)];
    }
    return figures;
}

// The anchor: accepts one connection at a time, reads the push and answers "ACK".
class RawServer
{
public:
    RawServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 128) != 0)
            std::perror("bind");
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_fd, nullptr, nullptr);
                if (fd < 0)
                    return;
                char buffer[28];
                if (::recv(fd, buffer, 27, 0) > 0)
                    ::send(fd, "ACK", 3, MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~RawServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

void Print(const char* what, const Figures& f, double anchorPerSecond)
{
    const double perSecond = double(f.answered) / f.seconds;
    std::printf("  %-28s %8.0f/s  ratio %.2f  answer p99 %6.1f ms  max %6.1f ms  failed %ld\n",
                what, perSecond, anchorPerSecond > 0 ? perSecond / anchorPerSecond : 0.0, f.p99Ms,
                f.maxMs, f.failed);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    TestEnvironment::UsePrivateHome(home.path());
    // Each line as it comes: a run that hangs at its end still shows its figures.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication application(argc, argv);
    CPP_TermRT74::InstallPageBuilders();

    int slowMs = 0, frozenSeconds = 0;
    std::vector<const char*> plain;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--slow-ms=", 10) == 0)
            slowMs = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--frozen=", 9) == 0)
            frozenSeconds = std::atoi(argv[i] + 9);
        else
            plain.push_back(argv[i]);
    }
    const double seconds = !plain.empty() ? std::max(0.5, std::atof(plain[0])) : 10.0;
    std::vector<int> crowds;
    for (std::size_t i = 1; i < plain.size(); ++i)
        crowds.push_back(std::max(1, std::atoi(plain[i])));
    if (crowds.empty())
        crowds = {1, 8, 32};

    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    desktop.Create();
    Profile::SetPath(home.path() + "/config/Tallyx.conf");
    Profile::WriteInt("Terminals", "Num", 1);
    Profile::WriteString("Terminals", "0", "4#127.0.0.1#Gate");
    const quint16 port = TestEnvironment::FreeTcpPort();
    Profile::WriteInt("Settings", "TCP Port", port);
    desktop.UseAs("Access MDB");
    // The faulty reporting target, when asked for.
    std::unique_ptr<ThrowawayCluster> cluster;
    std::unique_ptr<ReportingDatabase> reporting;
    if (slowMs > 0 || frozenSeconds > 0) {
        QString server;
        if (frozenSeconds > 0) {
            cluster = std::make_unique<ThrowawayCluster>();
            if (!cluster->Start())
                return 4;
            server = cluster->ConnectionText();
        } else if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres)) {
            std::printf("no PostgreSQL test server (scripts/pg-cluster)\n");
            return 4;
        }
        reporting = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Postgres, server);
        if (!reporting->Create())
            return 4;
        if (slowMs > 0 &&
            (!reporting->Exec(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE "
                                             "plpgsql AS $$ BEGIN PERFORM pg_sleep(%1); RETURN "
                                             "NEW; END $$")
                                  .arg(slowMs / 1000.0)) ||
             !reporting->Exec(QStringLiteral("CREATE TRIGGER slow BEFORE INSERT ON calls FOR EACH "
                                             "ROW EXECUTE FUNCTION slow()"))))
            return 4;
        Profile::WriteInt("Databases", "SQL Server Use", 1);
        Profile::WriteInt("Databases", "SQL Server ODBC", 0);
        Profile::WriteString("Databases", "SQL Server", reporting->ConnectionText());
    }
    // Rows and distinct cards of a target.
    const auto count = [](ReportingDatabase& target, const char* table, const char* card) {
        const QStringList rows = target.Rows(
            QStringLiteral("SELECT count(*), count(DISTINCT %1) FROM %2").arg(card, table));
        const QStringList values = rows.value(0).split('|');
        return std::pair<long, long>(values.value(0).toLong(), values.value(1).toLong());
    };

    C_MainFrame frame;
    C_ZelComm2Doc doc(frame);
    if (!ShowNewDocument(frame, doc))
        return 3;
    auto events = [] { TestEnvironment::RunEventLoop([] { return false; }, 10); };
    TestEnvironment::WaitFor(
        [&] {
            for (int t = 0; t < 2; ++t) {
                C_ZelComm2Thread* worker = doc.Worker(t);
                if ((t == 0 || reporting) &&
                    (!worker ||
                     worker->AccessState(C_ZelComm2Thread::ReadOnly) != C_ZelComm2Thread::Online))
                    return false;
            }
            return doc.ListenSocket().IsOpen();
        },
        10000);
    long listed = 0;
    QObject::connect(&doc.List(), &QAbstractItemModel::rowsInserted, [&] { ++listed; });

    std::printf("push benchmark: %.1f s per run, main window shown, one SQLite desktop target%s\n",
                seconds,
                slowMs > 0          ? ", a reporting target on a slow server"
                : frozenSeconds > 0 ? ", a reporting target on a server that stops"
                                    : "");
    for (const int pushers : crowds) {
        double anchor = 0;
        {
            RawServer raw;
            const Figures f = Run(raw.Port(), pushers, seconds, [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            anchor = double(f.answered) / f.seconds;
            std::printf("pushers %d\n", pushers);
            Print("raw loopback round trip", f, 0);
        }
        const long before = listed;
        const auto desktopBefore = count(desktop, "tblReg", "CardNo");
        const auto reportingBefore =
            reporting ? count(*reporting, "calls", "card") : std::pair<long, long>{};
        const auto start = SteadyClock::now();
        bool frozen = false, thawed = frozenSeconds == 0;
        const auto faults = [&] {
            const double at = std::chrono::duration<double>(SteadyClock::now() - start).count();
            if (!frozen && !thawed && at >= 1.0)
                frozen = cluster->Signal(SIGSTOP);
            if (frozen && !thawed && at >= 1.0 + frozenSeconds)
                thawed = cluster->Signal(SIGCONT);
        };
        const Figures f = Run(port, pushers, seconds, [&] {
            faults();
            events();
        });
        const long unstored = f.answered - (listed - before);
        Print("pushes answered", f, anchor);
        // Stored: the interface thread has listed and written every acknowledged push.
        TestEnvironment::WaitFor([&] { return listed - before >= f.answered; }, 120000);
        events();
        const double stored = double(listed - before) /
                              std::chrono::duration<double>(SteadyClock::now() - start).count();
        std::printf("  %-28s %8.0f/s  ratio %.2f  waiting when the answers ended %ld\n",
                    "pushes listed", stored, anchor > 0 ? stored / anchor : 0.0, unstored);
        // Each target's rows of this run, until all are there or three times the run has passed.
        struct Share
        {
            const char* name;
            ReportingDatabase* target;
            const char* table;
            const char* card;
            std::pair<long, long> before;
        };
        std::vector<Share> shares{
            {"desktop (SQLite)", &desktop, "tblReg", "CardNo", desktopBefore}};
        if (reporting)
            shares.push_back(
                {"reporting (faulty)", reporting.get(), "calls", "card", reportingBefore});
        for (const Share& share : shares) {
            std::pair<long, long> now{};
            double at = 0;
            // Counted once at least, however long the list took.
            for (bool first = true;
                 first || std::chrono::duration<double>(SteadyClock::now() - start).count() <
                              3 * seconds + 5;
                 first = false) {
                faults();
                const auto counted = count(*share.target, share.table, share.card);
                if (counted != now) {
                    now = counted;
                    at = std::chrono::duration<double>(SteadyClock::now() - start).count();
                }
                if (now.first - share.before.first >= f.answered && thawed)
                    break;
                TestEnvironment::RunEventLoop([] { return false; }, 250);
            }
            const long rows = now.first - share.before.first;
            const double rate = at > 0 ? rows / at : 0;
            std::printf("  stored in %-18s %8.0f/s  x answered %.2f  %ld of %ld  doubles %ld\n",
                        share.name, rate, f.seconds > 0 ? rate / (f.answered / f.seconds) : 0.0,
                        rows, f.answered, rows - (now.second - share.before.second));
        }
        if (!thawed)
            cluster->Signal(SIGCONT);
    }
    doc.Cleanup();
    Profile::SetPath(QString());
    return 0;
}
