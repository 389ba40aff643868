// How long a network terminal waits for its "ACK" from the real program, one push at a time,
// beside the anchor of a raw loopback TCP round trip of the same shape (connect, 22 bytes, 3
// bytes back, close), and the journal's Hold alone (one synchronous SQLite transaction on the
// same disk), which the ACK waits for. Throughput with many pushers: tallyx_push_bench.
//
// usage: tallyx_ack_bench [pushes]   (the program folder is found as the tests find it)
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/RegJournal.h"
#include "tests/app/ProgramHome.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
    double perSecond = 0;
};

Figures Measure(int count, const std::function<bool(int)>& once)
{
    std::vector<double> us;
    us.reserve(std::size_t(count));
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        if (!once(i)) {
            std::fprintf(stderr, "iteration %d failed\n", i);
            return {};
        }
        us.push_back(double(one.nsecsElapsed()) / 1000.0);
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)],
            double(count) / seconds};
}

// One exchange as a terminal makes it: a connection per message.
QByteArray Exchange(quint16 port, const QByteArray& message)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(message);
    QByteArray reply;
    while (reply.size() < 3 && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

// The anchor: a server that answers each connection "ACK" once it has 22 bytes.
class RawServer
{
public:
    RawServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 16) != 0)
            std::perror("bind");
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0)
                    return;
                char buffer[32];
                int got = 0;
                while (got < 22) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    got += int(n);
                }
                ::send(client, "ACK", 3, MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~RawServer()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    quint16 Port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

QByteArray Push(int n)
{
    const QByteArray card = QByteArray::number(0xB0000000 + n, 16).toUpper();
    return "REG" + TerminalSimulator::Record(23, 4, 2013, 8, n % 60, '1', card, '1');
}

void Print(const char* what, const Figures& f, const Figures& anchor)
{
    std::printf("%-34s median %9.1f us  p99 %9.1f us  %8.0f /s  x%.1f of the raw round trip\n",
                what, f.medianUs, f.p99Us, f.perSecond,
                anchor.medianUs > 0 ? f.medianUs / anchor.medianUs : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    // On the build's disk, not a memory file system: the journal's cost is its sync.
    QTemporaryDir home(QDir::currentPath() + "/push-bench-XXXXXX");
    const QString dataHome = home.path() + "/data/Vantrel/Tallyx/";
    QDir().mkpath(dataHome);
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    RawServer raw;
    const Figures anchor =
        Measure(count, [&](int i) { return Exchange(raw.Port(), Push(i)) == "ACK"; });

    Figures hold;
    {
        const QString connection = "Provider=SQLite;Data Source=" + home.path() + "/hold.db";
        CDB_Buffer buffer;
        RegJournal journal;
        if (!buffer.Open(connection) || !journal.Open(connection)) {
            std::fprintf(stderr, "no journal: %s\n", qPrintable(journal.Problem()));
            return 1;
        }
        C_Registration reg;
        reg.ParseRaw(QString::fromLatin1(Push(1).mid(3)), true);
        // What the ACK waits for; the release runs behind it on the journal's thread.
        hold = Measure(count, [&](int) {
            const auto ids = journal.Hold({reg});
            if (ids)
                journal.Release(*ids);
            return bool(ids);
        });
    }

    // The program with one network terminal at 127.0.0.1 and no target: what a push costs the
    // listener, the journal, the registrations file and the log.
    const quint16 port = TestEnvironment::FreeTcpPort();
    {
        QSettings settings(home.path() + "/config/Vantrel/Tallyx.conf", QSettings::IniFormat);
        settings.setValue("Settings/TCP Port", port);
        settings.setValue("Settings/RegFileFolder", home.path());
        settings.setValue("Terminals/Num", 1);
        settings.setValue("Terminals/0", "4#127.0.0.1#Hall");
    }
    QProcess tallyx;
    QProcessEnvironment env = ProgramEnvironment(home.path());
    env.insert("TALLYX_UNATTENDED", "1");
    tallyx.setProcessEnvironment(env);
    tallyx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tallyx.start(TestEnvironment::BinDir() + "/Tallyx", {});
    if (!tallyx.waitForStarted(10000) ||
        !TestEnvironment::WaitFor([&] { return Exchange(port, "?") == "OK"; }, 30000)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const Figures push = Measure(count, [&](int i) { return Exchange(port, Push(i)) == "ACK"; });
    ::kill(pid_t(tallyx.processId()), SIGTERM);
    tallyx.waitForFinished(30000);

    std::printf("%d exchanges each, on %s\n", count, qPrintable(home.path()));
    Print("raw loopback round trip (anchor)", anchor, anchor);
    Print("journal Hold (Release queued)", hold, anchor);
    Print("push to ACK, one terminal", push, anchor);
    return 0;
}
