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
    // ODBC connection text of the cluster's database "tallyx".
    QString ConnectionText() const;

private:
    bool RunAsOwner(const QString& program, const QStringList& arguments);

    QString m_dir;
    QString m_port;
    QString m_bin;
    bool m_started = false;
};
