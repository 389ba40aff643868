#pragma once

#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <sys/socket.h>

// Stations on loopback for the tests, each on a thread of its own, so that the test's thread can
// run the event loop that the listener's calls onto the interface thread need.
namespace StationPeer {

// A port nobody listens on at the moment.
inline quint16 FreePort()
{
    return TestEnvironment::FreeTcpPort();
}

struct Reply
{
    QByteArray bytes;
    // The program closed the connection (rather than the client giving up).
    bool closed = false;
    qint64 elapsedMs = 0;
};

// Connects to the program (from the address `from` when it is given), sends the parts (closing
// its sending side after them when asked), and reads until the program closes the connection,
// `ms` passed or `enough` bytes came (0: no such limit).
inline std::future<Reply> Start(quint16 port, const QList<QByteArray>& parts,
                                bool closeSending = false, int ms = 5000, int enough = 0,
                                const QHostAddress& from = {})
{
    return std::async(std::launch::async, [=] {
        Reply reply;
        QElapsedTimer timer;
        timer.start();
        QTcpSocket socket;
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(ms))
            return reply;
        for (const QByteArray& part : parts) {
            socket.write(part);
            socket.waitForBytesWritten(ms);
            if (parts.size() > 1)
                QThread::msleep(50);
        }
        if (closeSending)
            ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        while (timer.elapsed() < ms) {
            if (!socket.waitForReadyRead(int(ms - timer.elapsed()))) {
                reply.closed = socket.state() != QAbstractSocket::ConnectedState;
                break;
            }
            reply.bytes += socket.readAll();
            if (enough > 0 && reply.bytes.size() >= enough)
                break;
        }
        reply.bytes += socket.readAll();
        reply.elapsedMs = timer.elapsed();
        return reply;
    });
}

// Waits for the exchange while running the event loop.
inline Reply Finish(std::future<Reply>& pending, int ms = 10000)
{
    TestEnvironment::WaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ms);
    return pending.get();
}

// One message on a connection of its own, each step waiting at most `ms`: what came back
// before the program closed it (a reply of at least three bytes ends the wait).
inline QByteArray ExchangeWithin(quint16 port, const QByteArray& message, int ms)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(ms))
        return {};
    socket.write(message);
    socket.waitForBytesWritten(ms);
    QByteArray reply;
    while (reply.size() < 3 && socket.waitForReadyRead(ms))
        reply += socket.readAll();
    return reply;
}

inline QByteArray Exchange(quint16 port, const QByteArray& message)
{
    auto pending = Start(port, {message});
    return Finish(pending).bytes;
}

// A subscribed station: accepts one connection after the other on loopback and keeps what each
// brought until it was closed.
class Server
{
public:
    Server()
    {
        std::promise<quint16> port;
        std::future<quint16> bound = port.get_future();
        m_thread.reset(QThread::create([this, &port] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port.set_value(server.serverPort());
            while (!m_stop) {
                if (!server.hasPendingConnections() && !server.waitForNewConnection(20))
                    continue;
                std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
                QByteArray message;
                while (socket->state() == QAbstractSocket::ConnectedState &&
                       socket->waitForReadyRead(2000))
                    message += socket->readAll();
                message += socket->readAll();
                QMutexLocker lock(&m_lock);
                m_messages << message;
            }
        }));
        m_thread->start();
        m_port = bound.get();
    }
    ~Server()
    {
        m_stop = true;
        m_thread->wait();
    }

    quint16 Port() const { return m_port; }
    QList<QByteArray> Messages() const
    {
        QMutexLocker lock(&m_lock);
        return m_messages;
    }
    bool WaitForMessages(int count, int ms = 5000) const
    {
        return TestEnvironment::WaitFor([&] { return Messages().size() >= count; }, ms);
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
    mutable QMutex m_lock;
    QList<QByteArray> m_messages;
};

} // namespace StationPeer
