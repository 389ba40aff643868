// Throughput of the target writer and of the buffer transfer, each beside the raw rate of
// single-row parameterised inserts into an SQLite file with the same durability settings
// (WAL, synchronous=FULL).
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/DbConnection.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/core/bench/BenchSupport.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

QTemporaryDir* g_dir = nullptr;

// One file of each name for the whole run, a target made when first asked for: each benchmark
// runs many times, and a fresh file costs more per commit while its WAL grows, so a rate and its
// anchor both write to files past that.
QString FileFor(const char* name, bool target)
{
    static std::map<std::string, QString> files;
    const auto [it, added] = files.try_emplace(name);
    if (added) {
        it->second = g_dir->path() + QStringLiteral("/%1.db").arg(QLatin1String(name));
        if (target)
            SqliteTestTarget::CreateFile(it->second);
    }
    return it->second;
}

QString TargetFile(const char* name)
{
    return FileFor(name, true);
}

QString BufferText(const char* name)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + FileFor(name, false);
}

C_Registration Numbered(int n)
{
    return BenchRegistration(n, 1);
}

// The raw rate: one INSERT prepared once, its values bound, run once per row on a plain Qt SQL
// connection.
void RawInsert(benchmark::State& state)
{
    const QString file = TargetFile("raw");
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery insert(db);
        insert.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        insert.prepare(QStringLiteral("INSERT INTO regs (card, day, month, year, hour, minute, "
                                      "second, action, actionTran, termNo, comPort) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        int n = 0;
        for (auto _ : state) {
            const C_Registration reg = Numbered(++n);
            const QVariantList values{
                reg.m_strCard,       int(reg.m_nDay),    int(reg.m_nMonth),  reg.m_nFullYear,
                int(reg.m_nHour),    int(reg.m_nMinute), int(reg.m_nSecond), reg.EffectiveAction(),
                reg.m_strActionTran, int(reg.m_nTermNo), int(reg.m_nComPort)};
            for (int i = 0; i < values.size(); ++i)
                insert.bindValue(i, values[i]);
            if (!insert.exec())
                state.SkipWithError("insert failed");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawInsert)->UseRealTime()->MinTime(0.5);

// Registrations through Write into one online SQLite target.
void WriteIntoTarget(benchmark::State& state)
{
    const QString target = TargetFile("write-target");
    SqliteTestTarget writer;
    writer.m_pBuffer->m_strTable = QStringLiteral("[Regs_MDB]");
    writer.Open(SqliteTestTarget::ConnectionFor(target), false);
    writer.m_pBuffer->Open(BufferText("write-buffer"));
    C_ZelComm2Thread* worker = writer.StartWorker(QStringLiteral("Bench"));
    while (worker->AccessState(C_ZelComm2Thread::ReadOnly) != C_ZelComm2Thread::Online)
        QThread::msleep(5);
    WriteEach(state, writer, worker, Numbered);
}
BENCHMARK(WriteIntoTarget)->UseRealTime()->MinTime(0.5);

// Buffer rows moved by TransferBuffer of a Twin, per row, between a buffer and a target file of
// their own.
template <class Twin>
void TransferBetween(benchmark::State& state, const char* buffer, const char* target)
{
    const QString bufferText = BufferText(buffer);
    CDB_Buffer filler;
    filler.m_strTable = QStringLiteral("[Regs_MDB]");
    filler.Open(bufferText);
    TransferEach<Twin>(state, filler, bufferText,
                       SqliteTestTarget::ConnectionFor(TargetFile(target)), Numbered);
}

// Buffer rows moved to an SQLite target.
void TransferBuffer(benchmark::State& state)
{
    TransferBetween<SqliteTestTarget>(state, "transfer-buffer", "transfer-target");
}
BENCHMARK(TransferBuffer)->Arg(1000)->UseRealTime()->MinTime(0.5);

// A target that takes every row at once: what is left of a transfer is the buffer's share, the
// reads and the one transaction per row that deletes it and marks the next.
class TakingTarget : public SqliteTestTarget
{
public:
    bool WriteReg(C_Registration&, bool) override { return true; }
};

void BufferShareOfTransfer(benchmark::State& state)
{
    TransferBetween<TakingTarget>(state, "share-buffer", "share-target");
}
BENCHMARK(BufferShareOfTransfer)->Arg(1000)->UseRealTime()->MinTime(0.5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    InitializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatio("WriteIntoTarget", "RawInsert");
    reporter.PrintRatio("TransferBuffer/1000", "RawInsert");
    return 0;
}
