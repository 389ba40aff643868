#include "tests/support/TestEnvironment.h"

#include <ctime>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString g_home;
}

QString TestEnvironment::Home()
{
    return g_home;
}

void TestEnvironment::SetHome(const QString& path)
{
    g_home = path;
}

void TestEnvironment::UsePrivateHome(const QString& path)
{
    SetHome(path);
    qputenv("XDG_CONFIG_HOME", (path + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (path + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (path + "/runtime").toLocal8Bit());
    QDir().mkpath(path + "/runtime");
    // The XDG rules want the runtime folder open to its owner alone (mode 0700), and Qt checks
    // this.
    QFile::setPermissions(path + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString TestEnvironment::NewFolder(const QString& name)
{
    static int serial = 0;
    QString path = QStringLiteral("%1/%2-%3").arg(g_home, name).arg(++serial);
    QDir().mkpath(path);
    return path;
}

QString TestEnvironment::BinDir()
{
    const QString dir = qEnvironmentVariable("TALLYX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : dir;
}

QString TestEnvironment::PostgresConnectionText()
{
    // An unset or non-numeric variable reads as 0, which leads to the empty text.
    const int port = qEnvironmentVariableIntValue("TALLYX_PG_PORT");
    return port > 0 ? PostgresConnectionText(port) : QString();
}

QString TestEnvironment::PostgresConnectionText(int port)
{
    return QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=tallyx;"
                          "Uid=tallyx;")
        .arg(port);
}

quint16 TestEnvironment::FreeTcpPort()
{
    static std::atomic<int> next{20000 + int(QCoreApplication::applicationPid() * 37 % 12000)};
    // The ports handed out stay bound here until the process ends, not listening and open to
    // sockets that share the address (as every server does here): no probe of a parallel test
    // gets the port before the server under test binds it, nor while that server is stopped.
    static QMutex lock;
    static std::vector<int>* const held = new std::vector<int>;
    for (int tries = 0; tries < 12000; ++tries) {
        const int port = 20000 + (next++ - 20000) % 12000;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        // Without sharing the address, the bind fails while anyone holds or serves the port.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const QMutexLocker locker(&lock);
        held->push_back(fd);
        return quint16(port);
    }
    return 0;
}

std::uint32_t TestEnvironment::RandomSeed()
{
    bool given = false;
    const std::uint32_t seed = qEnvironmentVariable("TALLYX_TEST_SEED").toUInt(&given);
    const std::uint32_t used = given ? seed : std::random_device{}();
    std::cout << "random seed " << used << " (TALLYX_TEST_SEED=" << used << " replays it)"
              << std::endl;
    ::testing::Test::RecordProperty("random_seed", std::to_string(used));
    return used;
}

bool TestEnvironment::WaitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is looked at before the deadline, so one that already holds succeeds even with
    // 0 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool TestEnvironment::RunEventLoop(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    // Wakes the wait below now and then; an event loop of its own would end at once once the
    // program under test has asked the application to quit.
    QTimer check;
    check.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Asked once more, so that a condition met by the last events counts although the time is up.
    return done();
}

void TestEnvironment::RunInFreshProcess(const std::function<void()>& body)
{
    // The child runs the test program again up to this test, not a copy of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child are not seen here, so they travel as exit code 1. _Exit
    // ends the child without running static destructors.
    EXPECT_EXIT(
        {
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : m_answer(answer)
{
    MessageBox::SetHandler([this](const MessageBox::Request& r) {
        QMutexLocker lock(&m_lock);
        m_boxes.append(r);
        return m_answer ? m_answer : r.DefaultResult();
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // The handler holds a pointer to this object and must not outlive it.
    MessageBox::SetHandler({});
}

QList<MessageBox::Request> MessageBoxRecorder::Boxes() const
{
    QMutexLocker lock(&m_lock);
    return m_boxes;
}

QStringList MessageBoxRecorder::Texts() const
{
    QStringList texts;
    for (const MessageBox::Request& r : Boxes())
        texts << r.text;
    return texts;
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
    : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An empty TZ differs from an unset one, so the flag decides which of the two comes back.
    if (m_wasSet)
        qputenv("TZ", m_saved);
    else
        qunsetenv("TZ");
    tzset();
}
