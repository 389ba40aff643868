/*
 * Runs a PostgreSQL server of its own for a test that has to stop, resume or signal one, by
 * calling the pg-cluster script on a directory under /tmp. Start comes first: it reads the port
 * from the script's output, and Stop, Resume and Signal return false until it has succeeded. The
 * destructor has the script remove the directory.
 */
#include "tests/core/ThrowawayCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>

namespace {

QString Script()
{
    return qEnvironmentVariable("TALLYX_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster");
}

// Waits up to two minutes. ok becomes true only after a normal exit with code 0, so a program that
// cannot be started counts as failed too.
QString Run(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    if (!*ok)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

ThrowawayCluster::ThrowawayCluster()
{
    static int serial = 0;
    m_dir = QStringLiteral("/tmp/tallyx-pg-own-%1-%2")
                .arg(QCoreApplication::applicationPid())
                .arg(++serial);
}

ThrowawayCluster::~ThrowawayCluster()
{
    bool ok = false;
    Run(Script(), {QStringLiteral("remove"), m_dir}, &ok);
}

bool ThrowawayCluster::Available()
{
    return !qEnvironmentVariable("TALLYX_SOURCE_DIR").isEmpty() && QFileInfo(Script()).isFile() &&
           !QDir(QStringLiteral("/usr/lib/postgresql"))
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                .isEmpty();
}

bool ThrowawayCluster::Start()
{
    bool ok = false;
    const QString out = Run(Script(), {QStringLiteral("start"), m_dir}, &ok);
    if (!ok)
        return false;
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("TALLYX_PG_PORT=(\\d+)")).match(out);
    m_port = port.hasMatch() ? port.captured(1) : QString();
    m_started = !m_port.isEmpty();
    return m_started;
}

bool ThrowawayCluster::Stop()
{
    bool ok = false;
    // The comma operator lets Run set ok before ok is read. m_started stays true, so Resume works
    // after a stop.
    return m_started && (Run(Script(), {QStringLiteral("stop"), m_dir}, &ok), ok);
}

// The script starts a stopped cluster again on its own port.
bool ThrowawayCluster::Resume()
{
    bool ok = false;
    return m_started && (Run(Script(), {QStringLiteral("start"), m_dir}, &ok), ok);
}

QString ThrowawayCluster::ConnectionText() const
{
    return QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=tallyx;"
                          "Uid=tallyx;")
        .arg(m_port);
}

bool ThrowawayCluster::Signal(int signal) const
{
    return m_started && SignalServer(m_dir, signal);
}

bool ThrowawayCluster::SignalServer(const QString& dir, int signal)
{
    QFile pidFile(dir + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    QList<qint64> pids{postmaster};
    // The children are collected before any signal is sent: once a killed postmaster is gone they
    // get another parent and could not be found by its id.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name may hold spaces, so splitting starts after its closing parenthesis:
        // "4712 (postgres) S 4711" gives S and 4711, the state and the parent's id.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
            pids << entry.toLongLong();
    }
    // An unreadable id gives 0, which kill would take as the caller's own process group.
    bool sent = postmaster > 0 && ::kill(pid_t(postmaster), signal) == 0;
    // A backend whose connection just closed may be gone since the scan.
    for (qint64 pid : pids.mid(1))
        sent = (::kill(pid_t(pid), signal) == 0 || errno == ESRCH) && sent;
    return sent;
}
