/*
 * Lets one instance hold a lock file, and lets a later start ask it over a local socket to come
 * forward. FindRunningInstance tries the lock; when another process has it,
 * ActivateRunningInstance sends the line "activate" and waits for "ok". The holder answers such
 * requests after RegisterRunningInstance has opened the socket. Lock and socket share one path,
 * apart from the .lock ending, so both sides must use the same application name.
 */
#include "platform/CInstanceChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {
const QByteArray kActivate = "activate\n";
const QByteArray kDone = "ok\n";
} // namespace

CInstanceChecker::CInstanceChecker(const QString& applicationName, QObject* parent)
    : QObject(parent), m_applicationName(applicationName)
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A line may arrive in pieces; nothing is answered until its newline is there.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kActivate) {
                    emit activationRequested();
                    socket->write(kDone);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

CInstanceChecker::~CInstanceChecker()
{
    m_server.close();
}

QString CInstanceChecker::MappingName() const
{
    return QStringLiteral("CInstanceChecker_MMF_") + m_applicationName;
}

QString CInstanceChecker::RuntimeFolder() const
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without a usable runtime folder, the user id in the name keeps users apart in the shared
    // temporary folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath() + QStringLiteral("/tallyx-runtime-%1").arg(getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString CInstanceChecker::ServerPath() const
{
    return RuntimeFolder() + '/' + MappingName();
}

bool CInstanceChecker::FindRunningInstance()
{
    // Once this process holds the lock, the answer stands and the lock is not tried again.
    if (m_locked)
        return false;
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(ServerPath() + QStringLiteral(".lock"));
        // A lock left by a process that died is taken over, however young.
        m_lock->setStaleLockTime(0);
    }
    m_locked = m_lock->tryLock(0);
    return !m_locked;
}

bool CInstanceChecker::ActivateRunningInstance(int waitMs)
{
    // The first instance opens its channel only once its window is up; keep asking until then.
    QDeadlineTimer deadline(waitMs);
    // Even with a waitMs of 0 the loop runs once, and the waits get at least 1 ms.
    do {
        QLocalSocket socket;
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            while (!socket.canReadLine() &&
                   socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime()))) {
            }
            if (socket.canReadLine() && socket.readLine() == kDone)
                return true;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

bool CInstanceChecker::RegisterRunningInstance()
{
    if (!m_locked && FindRunningInstance())
        return false;
    if (m_server.isListening())
        return true;
    // Holding the lock means that no other instance listens here, so a socket file left by a crash
    // can be removed; listen would fail on it.
    QLocalServer::removeServer(ServerPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(ServerPath());
}
