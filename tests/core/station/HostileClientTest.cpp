#include "core/station/TcpThread.h"

#include "core/station/C_RegsThreadPool.h"
#include "tests/core/ListenerFixture.h"
#include "tests/core/TraceRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

// The listener under a hostile local client and a careless site, with the time-outs the
// program has by default: strangers come from 127.0.0.3, which is neither an allowed station nor
// a terminal; the network terminal "Gate" pushes from 127.0.0.1.
namespace {

const QByteArray kPush = "PSH0106312052A1B2C3D41";
const char* const kStranger = "127.0.0.3";

sockaddr_in Address(const char* text, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// A connection from `from` (blocking: done once the kernel took it, accepted or not); -1 when
// it could not be made.
int Connect(const char* from, quint16 port, bool wait = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    const sockaddr_in local = Address(from, 0);
    const sockaddr_in remote = Address("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the message and reads until the program closes the connection or `ms` passed.
QByteArray RawExchange(quint16 port, const char* from, const QByteArray& message, int ms = 5000)
{
    const int fd = Connect(from, port);
    if (fd < 0)
        return {};
    const timeval wait{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray reply;
    if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size()) {
        char buffer[512];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, got);
    }
    ::close(fd);
    return reply;
}

// `count` exchanges on `threads` threads while this thread runs the events; the replies in the
// order of the messages.
std::vector<QByteArray> ManyExchanges(quint16 port, const char* from, int count, int threads,
                                      const std::function<QByteArray(int)>& message)
{
    std::vector<QByteArray> replies(static_cast<std::size_t>(count));
    std::atomic<int> next = 0;
    std::atomic<int> running = threads;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                replies[std::size_t(i)] = RawExchange(port, from, message(i));
            --running;
        });
    TestEnvironment::WaitFor([&] { return running == 0; }, 300000);
    for (std::thread& worker : workers)
        worker.join();
    return replies;
}

// Connections that hold the listener: silent ones, or ones that send a header and then trickle
// its payload a byte at a time, each in time for the receive time-out.
class Crowd
{
public:
    Crowd(quint16 port, const char* from, int count, const QByteArray& header = {})
    {
        // The program's side of the connections lives in the same process.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        for (int i = 0; i < count; ++i) {
            const int fd = Connect(from, port, !header.isEmpty());
            if (fd < 0)
                continue;
            m_fds.push_back(fd);
            if (!header.isEmpty())
                ::send(fd, header.constData(), size_t(header.size()), MSG_NOSIGNAL);
        }
        if (!header.isEmpty())
            m_trickle = std::thread([this] {
                while (!m_stop) {
                    for (const int fd : m_fds)
                        ::send(fd, "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    for (int i = 0; i < 10 && !m_stop; ++i)
                        QThread::msleep(50);
                }
            });
    }
    ~Crowd()
    {
        m_stop = true;
        if (m_trickle.joinable())
            m_trickle.join();
        for (const int fd : m_fds)
            ::close(fd);
    }

private:
    std::vector<int> m_fds;
    std::atomic<bool> m_stop = false;
    std::thread m_trickle;
};

int ThreadCount()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return 0;
}

class HostileClientTest : public ListenerTest
{
protected:
    void SetUp() override
    {
        ListenerTest::SetUp();
        C_TcpRequest::SetTimeouts({10000, 60000, 10000, 3000});
    }
    static QByteArray Logged()
    {
        return LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath()));
    }
    static qint64 LogSize() { return QFileInfo(CF_LogMain::DefaultPath()).size(); }
    // Pushes from the terminal one after the other for `ms`: how many were answered "ACK".
    int PushesWithin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        int acknowledged = 0;
        while (timer.elapsed() < ms) {
            auto push = StationPeer::Start(m_port, {kPush}, false, int(ms - timer.elapsed()), 3);
            if (StationPeer::Finish(push, ms).bytes == "ACK")
                ++acknowledged;
        }
        return acknowledged;
    }
};

TEST_F(HostileClientTest, TheTerminalKeepsPushingWhileStrangersAndSlowPayloadsHoldTheListener)
{
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    const struct
    {
        const char* name;
        const char* from;
        int count;
        QByteArray header;
    } cases[] = {
        {"1000 idle strangers", kStranger, 1000, {}},
        {"70 idle strangers", kStranger, 70, {}},
        {"70 idle local connections", "127.0.0.1", 70, {}},
        {"70 slow payloads from the local host", "127.0.0.1", 70, "VaTr 1 0199999 Tqyx 3 sEPT "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Crowd crowd(m_port, c.from, c.count, c.header);
        QThread::msleep(300);
        std::vector<std::future<StationPeer::Reply>> pushes;
        for (int i = 0; i < 8; ++i)
            pushes.push_back(StationPeer::Start(m_port, {kPush}, false, 10000, 3));
        for (auto& push : pushes) {
            const StationPeer::Reply reply = StationPeer::Finish(push, 15000);
            EXPECT_EQ(reply.bytes, "ACK");
            EXPECT_LT(reply.elapsedMs, 5000);
        }
        const int pushed = PushesWithin(2000);
        std::cout << c.name << ": " << pushed << " pushes in 2 s\n";
        EXPECT_GE(pushed, 10);
    }
}

TEST_F(HostileClientTest, APayloadThatTricklesHasTheTimeItsSizeWarrants)
{
    // 8000 bytes may take a receive time-out and a second; each byte comes in time for the
    // receive, the whole would take minutes.
    C_TcpRequest::SetTimeouts({1000, 60000, 2000, 1000});
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    const int fd = Connect("127.0.0.1", m_port);
    ASSERT_GE(fd, 0);
    QElapsedTimer timer;
    timer.start();
    const QByteArray header = "VaTr 1 0008000 Tqyx 3 sEPT ";
    ::send(fd, header.constData(), size_t(header.size()), MSG_NOSIGNAL);
    QByteArray reply;
    while (timer.elapsed() < 15000) {
        ::send(fd, "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        QThread::msleep(100);
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            reply.append(buffer, got);
        else if (got == 0 || errno != EAGAIN)
            break;
    }
    const qint64 elapsed = timer.elapsed();
    ::close(fd);
    EXPECT_TRUE(reply.startsWith("VaTr 1 0000000 Tqyx 3 1000., ret = -1, svegaret ="))
        << reply.constData();
    EXPECT_LT(elapsed, 6000);
    EXPECT_TRUE(sheet.requests.isEmpty());
    m_doc.SetTermSheet(nullptr);
}

TEST_F(HostileClientTest, TenThousandRefusedRequestsLeaveOneLogLine)
{
    const qint64 before = LogSize();
    const std::vector<QByteArray> replies = ManyExchanges(
        m_port, kStranger, 10000, 8, [](int) { return QByteArray("VaTr 1 0000000 Tqyx 3 STAT."); });
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "VaTr 1 0000000 Tqyx 3 1100."), 10000);
    EXPECT_EQ(Logged().count("Station request refused from 127.0.0.3: STAT"), 1);
    std::cout << "log growth after 10000 refused requests: " << LogSize() - before << " bytes\n";
    EXPECT_LT(LogSize() - before, 1024);
}

TEST_F(HostileClientTest, BytesFromTheNetworkNeverMakeLinesOfTheirOwn)
{
    // Records a terminal could not have sent: refused, nothing filed.
    const QByteArray records[] = {
        "0106312052A1B2\r\nC41",
        "0106312052A1B2\nC3D41",
        "0106312052A1\x1b[2JD41",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split so that 1 is no hex digit
        "0106312052A1B2C3\x7f"
        "1",
        QByteArray("0106312052\0A1B2C3D41", 19),
    };
    for (const QByteArray& record : records) {
        SCOPED_TRACE(record.toPercentEncoding().constData());
        EXPECT_EQ(Exchange("PSH" + record), "NAK");
    }
    // A command with a line end of its own, from a stranger.
    EXPECT_EQ(RawExchange(m_port, kStranger, "VaTr 1 0000000 Tqyx 3 \r\nss."),
              "VaTr 1 0000000 Tqyx 3 1100.");
    TestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_EQ(OcxLines(), "");
    EXPECT_EQ(Counts(), std::pair(0, int(std::size(records))));
    const QByteArray logged = Logged();
    EXPECT_EQ(logged.count("Pushed record refused from 127.0.0.1: 0106312052A1B2\\x0D\\x0AC41"), 1)
        << logged.constData();
    EXPECT_TRUE(logged.contains("Station request refused from 127.0.0.3: \\x0D\\x0Ass"));
    // Every line is one of the log's own kinds.
    for (const QByteArray& line : logged.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(QByteArray("st|ss|rg|ox|b1|t1|t2|").contains(line.left(2) + '|'))
                << line.constData();
        }
    }
    // A record a terminal could send still goes through.
    EXPECT_EQ(Exchange(kPush), "ACK");
}

TEST_F(HostileClientTest, SubscriptionsStopAtTheirLimitWithOneLogLine)
{
    Profile::WriteInt("Settings", "Max Subscriptions", 10);
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    const int threadsBefore = ThreadCount();
    const std::vector<QByteArray> replies = ManyExchanges(m_port, "127.0.0.1", 2000, 8, [](int i) {
        return "VaTr 1 0000022 Tqyx 0 rSTR 127.000.000.001," +
               QByteArray::number(20000 + i).rightJustified(5, '0') + '.';
    });
    EXPECT_EQ(m_doc.RegsPool().Count(), 10);
    EXPECT_EQ(std::count(replies.begin(), replies.end(),
                         "VaTr 1 0000014 Tqyx 0 0000 rSTR Nije zavrseno."),
              10);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "VaTr 1 0000000 Tqyx 0 0004 rSTR."), 1990);
    std::cout << "threads after 2000 rSTR: +" << ThreadCount() - threadsBefore << '\n';
    EXPECT_LT(ThreadCount() - threadsBefore, 100);
    EXPECT_EQ(Logged().count("Subscription refused from 127.0.0.1"), 1);
    // A station that holds a subscription may renew it.
    EXPECT_EQ(Exchange("VaTr 1 0000022 Tqyx 0 rSTR 127.000.000.001,20000."),
              "VaTr 1 0000014 Tqyx 0 0000 rSTR Nije zavrseno.");
    m_doc.SetTermSheet(nullptr);
}

TEST_F(HostileClientTest, ATakenPortIsToldOnceAndTakenWhenItIsFree)
{
    m_doc.Cleanup();
    TcpThreadTimes::s_listenRetryMs = 200;
    const auto restore = qScopeGuard([] { TcpThreadTimes::s_listenRetryMs = 5000; });
    MessageBoxRecorder boxes;
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The test's own port reservation shares the address; a listener on it takes the port.
    const int on = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = Address("0.0.0.0", m_port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_TRUE(m_doc.OnNewDocument());
    TestEnvironment::WaitFor([] { return false; }, 1500);
    EXPECT_FALSE(m_doc.ListenSocket().IsOpen());
    ::close(holder);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }));
    EXPECT_EQ(Exchange("?"), "OK");
    const QString told = QString("TCP Port %1: no station server, bind() failed").arg(m_port);
    EXPECT_EQ(Logged().count(told.toLatin1()), 1);
    EXPECT_EQ(Logged().count(QString("TCP Port %1: listening").arg(m_port).toLatin1()), 1);
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(told)) << boxes.Texts()[0].toStdString();
}

TEST_F(HostileClientTest, TheListenerEndsWithoutAnAcceptErrorPerServer)
{
    EXPECT_EQ(Exchange("?"), "OK");
    TraceRecorder trace;
    m_doc.Cleanup();
    EXPECT_EQ(trace.Lines().filter("accept() failed").size(), 0) << trace.Lines().size();
}

} // namespace
