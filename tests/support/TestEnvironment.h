#pragma once

#include "platform/MessageBox.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>

namespace TestEnvironment {

// The process's private home folder (settings, data home and runtime folder live below it).
QString Home();
void SetHome(const QString& path);
// Makes `path` the process's home: its settings, data home and private runtime folder below it,
// and the offscreen platform unless another is asked for (which only counts before the
// application is built).
void UsePrivateHome(const QString& path);
// A new empty folder below the home folder.
QString NewFolder(const QString& name);
// Folder of the built programs and the control library.
QString BinDir();
// ODBC connection text of the test PostgreSQL server's database "tallyx", or empty when the
// tests run without one (scripts/test always starts one).
QString PostgresConnectionText();
// The same for a server on `port` (a cluster a test started itself).
QString PostgresConnectionText(int port);
// A TCP port nobody listens on, below the range the system hands out to outgoing connections,
// so that no connection of a parallel test can take it before the test listens on it. It stays
// reserved for this process: any socket that shares the address (SO_REUSEADDR, as the program's
// listener and Qt's servers do) may bind it and listen.
quint16 FreeTcpPort();
// The seed of a test's random choices: TALLYX_TEST_SEED when set, else a new one; printed and
// recorded with the test, so that a failure can be replayed.
std::uint32_t RandomSeed();
// Runs the event loop until `done` is true or `ms` passed; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int ms = 5000);
// The same, sleeping until an event comes as the program's own loop does, so that no event waits
// for a pause of the caller; `done` is looked at every 10 ms at the latest. For benchmarks.
bool RunEventLoop(const std::function<bool()>& done, int ms);
// Runs `body` in a new process of the test program and expects it to pass there: for what the
// program does once per process, whatever ran before in this one.
void RunInFreshProcess(const std::function<void()>& body);

} // namespace TestEnvironment

// Sets the local time zone (TZ) while it lives, for tests of the nights the clocks change.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_saved;
    bool m_wasSet;
};

// Records every message box while it lives and answers each with `answer` (0: its default).
class MessageBoxRecorder
{
public:
    explicit MessageBoxRecorder(int answer = 0);
    ~MessageBoxRecorder();

    QList<MessageBox::Request> Boxes() const;
    QStringList Texts() const;

private:
    mutable QMutex m_lock;
    QList<MessageBox::Request> m_boxes;
    int m_answer;
};
