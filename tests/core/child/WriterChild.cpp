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
#include "tests/core/SqliteTestTarget.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

C_Registration Numbered(int n)
{
    C_Registration reg;
    reg.m_strCard = QStringLiteral("C%1").arg(n, 6, 10, QChar('0'));
    reg.m_nDay = 1 + n % 28;
    reg.m_nMonth = 1 + n % 12;
    reg.m_nYear = 26;
    reg.m_nFullYear = 2026;
    reg.m_nHour = n % 24;
    reg.m_nMinute = n % 60;
    reg.m_nSecond = (n * 7) % 60;
    reg.m_nAction = std::int8_t(n % 4);
    reg.m_nTermNo = 1;
    reg.m_nComPort = 2;
    return reg;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[1];
    SqliteTestTarget writer;
    writer.m_pBuffer->m_strTable = QStringLiteral("[Regs_MDB]");
    writer.Open(SqliteTestTarget::ConnectionFor(args[3]), false);
    if (!writer.m_pBuffer->Open(QStringLiteral("Provider=SQLite;Data Source=") + args[2]))
        return 3;

    if (mode == QLatin1String("buffer") && args.size() >= 5) {
        const int count = args[4].toInt();
        for (int n = 1; n <= count; ++n) {
            C_Registration reg = Numbered(n);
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
