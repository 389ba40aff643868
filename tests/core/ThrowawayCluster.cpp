#include "tests/core/ThrowawayCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

namespace {

QString Script()
{
    return qEnvironmentVariable("TALLYX_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster");
}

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
    Run(Script(), {QStringLiteral("stop"), m_dir}, &ok);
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
    const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == QLatin1String("TALLYX_PG_PORT"))
            m_port = m.captured(2).trimmed();
        else if (m.captured(1) == QLatin1String("TALLYX_PG_BIN"))
            m_bin = m.captured(2).trimmed();
    }
    m_started = !m_port.isEmpty() && !m_bin.isEmpty();
    return m_started;
}

bool ThrowawayCluster::RunAsOwner(const QString& program, const QStringList& arguments)
{
    bool ok = false;
    if (::geteuid() == 0)
        Run(QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                        program} +
                arguments,
            &ok);
    else
        Run(program, arguments, &ok);
    return ok;
}

bool ThrowawayCluster::Stop()
{
    return m_started &&
           RunAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
                       QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool ThrowawayCluster::Resume()
{
    return m_started &&
           RunAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
                       m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                       QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c "
                                      "unix_socket_directories=%2 -c fsync=off")
                           .arg(m_port, m_dir),
                       QStringLiteral("start")});
}

QString ThrowawayCluster::ConnectionText() const
{
    return QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=tallyx;"
                          "Uid=tallyx;")
        .arg(m_port);
}
