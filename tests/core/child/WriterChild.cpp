// A target writer in a process of its own, for the tests that kill it half-way.
//   tallyx_writer_child buffer BUFFER_FILE TARGET_FILE COUNT
//       writes COUNT registrations (cards C000001...) while the target is down; prints
//       "ok N" once Write has accepted registration N.
//   tallyx_writer_child transfer BUFFER_FILE TARGET_FILE
//       starts the worker, which moves the buffer to the target; runs until it is killed. The
//       worker's log lines go to the output.
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "tests/core/SampleRegistrations.h"
#include "tests/core/SqliteTestTarget.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString& mode = args[1];
    SqliteTestTarget writer;
    writer.m_pBuffer->m_strTable = QStringLiteral("[Regs_MDB]");
    writer.Open(SqliteTestTarget::ConnectionFor(args[3]), false);
    if (!writer.m_pBuffer->Open(QStringLiteral("Provider=SQLite;Data Source=") + args[2]))
        return 3;

    if (mode == QLatin1String("buffer") && args.size() >= 5) {
        const int count = args[4].toInt();
        for (int n = 1; n <= count; ++n) {
            C_Registration reg = Numbered(n, n % 4);
            if (!writer.Write(reg))
                return 4;
            std::printf("ok %d\n", n);
            std::fflush(stdout);
        }
        for (;;)
            QThread::sleep(1);
    }
    if (mode == QLatin1String("transfer")) {
        // Slow enough that a kill lands inside a transfer.
        SqliteTestTarget::SetBeforeWrite([](const C_Registration&) { QThread::msleep(2); });
        writer.SetLogHook([](const QString& line) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        });
        writer.StartWorker(QStringLiteral("Test"));
        return app.exec();
    }
    return 2;
}
