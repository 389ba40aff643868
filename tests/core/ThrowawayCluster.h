#pragma once

#include <QString>
#include <QStringList>

// A PostgreSQL cluster of one test's own (scripts/pg-cluster), so that the test may stop and
// start its server while other tests use the shared one. Removed with the object.
class ThrowawayCluster
{
public:
    ThrowawayCluster();
    ~ThrowawayCluster();
    ThrowawayCluster(const ThrowawayCluster&) = delete;
    ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

    // Whether the script and the server programs are there.
    static bool Available();

    bool Start();
    // Stops the server (fast: open connections are ended) and starts it again on the same port.
    bool Stop();
    bool Resume();
    // Sends `signal` to the server's processes: SIGSTOP makes a hung host, SIGCONT ends it.
    bool Signal(int signal) const;
    // The same for the cluster in `dir` (a pg-cluster folder).
    static bool SignalServer(const QString& dir, int signal);
    // ODBC connection text of the cluster's database "tallyx".
    QString ConnectionText() const;

private:
    QString m_dir;
    QString m_port;
    bool m_started = false;
};
