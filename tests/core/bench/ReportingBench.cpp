// Registrations per second into the PostgreSQL stand-in of the reporting database: through the
// target writer's Write (online, so one procedure call each), beside the same procedure call made
// directly on a plain Qt ODBC connection, prepared once.
//
// Needs a server: eval "$(scripts/pg-cluster start DIR)" before running, scripts/pg-cluster stop
// DIR after.
#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/DbConnection.h"
#include "tests/core/bench/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString g_server;
QString g_target;
QTemporaryDir* g_dir = nullptr;

C_Registration Numbered(int n)
{
    return BenchRegistration(n, 5);
}

// A schema of its own with the procedure and the table it writes to.
bool CreateTarget()
{
    const QString schema = QStringLiteral("bench%1").arg(QCoreApplication::applicationPid());
    DbConnection db;
    if (!db.Open(g_server) ||
        !db.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema)) ||
        !db.Exec(QStringLiteral("CREATE SCHEMA %1").arg(schema)))
        return false;
    g_target = g_server + QStringLiteral("ConnSettings={SET search_path TO %1};").arg(schema);
    db.Close();
    return db.Open(g_target) &&
           db.Exec(QStringLiteral("CREATE TABLE calls (card text, date text, datetime text, "
                                  "actiontext text, termno text, action integer)")) &&
           db.Exec(QStringLiteral(
               "CREATE FUNCTION spTallyxReg(card text, date text, datetime text, actiontext "
               "text, termno text, action integer) RETURNS void LANGUAGE sql AS $$ INSERT INTO "
               "calls VALUES (card, date, datetime, actiontext, termno, action) $$"));
}

void DropTarget()
{
    DbConnection db;
    if (db.Open(g_server))
        db.Exec(QStringLiteral("DROP SCHEMA IF EXISTS bench%1 CASCADE")
                    .arg(QCoreApplication::applicationPid()));
}

// The raw rate: the call prepared once on a plain QODBC connection, its six values bound; with
// a pause, the client busy for that many microseconds after each call.
void RawCalls(benchmark::State& state, int pauseUs)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("raw"));
        db.setDatabaseName(g_target);
        if (!db.open()) {
            state.SkipWithError("cannot connect");
            return;
        }
        QSqlQuery call(db);
        call.prepare(QStringLiteral("{call spTallyxReg(?, ?, ?, ?, ?, ?)}"));
        int n = 0;
        for (auto _ : state) {
            const C_Registration reg = Numbered(++n);
            call.bindValue(0, reg.m_strCard);
            call.bindValue(1, QString::asprintf("%d/%d/%d", int(reg.m_nMonth), int(reg.m_nDay),
                                                reg.m_nFullYear));
            call.bindValue(2, QString::asprintf("%d/%d/%d %d:%d", int(reg.m_nMonth),
                                                int(reg.m_nDay), reg.m_nFullYear, int(reg.m_nHour),
                                                int(reg.m_nMinute)));
            call.bindValue(3, QStringLiteral("999"));
            call.bindValue(4, QString::asprintf("%02d", int(reg.m_nTermNo)));
            call.bindValue(5, int(reg.m_nAction));
            if (!call.exec())
                state.SkipWithError("call failed");
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < pauseUs * 1000LL) {
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    state.SetItemsProcessed(state.iterations());
}

void RawProcedureCall(benchmark::State& state)
{
    RawCalls(state, 0);
}
BENCHMARK(RawProcedureCall)->UseRealTime()->MinTime(0.5);

// The same calls with the client busy between them for about the buffer's share of a
// transfer's row. Where this rate falls below the raw one, the server answers a call that comes
// after a pause later (on a loaded machine it does): a cost the transfer pays and the calls made
// back to back do not.
void RawProcedureCallWithPause(benchmark::State& state)
{
    RawCalls(state, int(state.range(0)));
}
BENCHMARK(RawProcedureCallWithPause)->Arg(60)->UseRealTime()->MinTime(0.5);

// Registrations through Write into the online reporting target.
void WriteIntoReportingTarget(benchmark::State& state)
{
    CDB_SQLServer writer(g_target);
    writer.m_pBuffer->m_strTable = QStringLiteral("[Regs_SQL]");
    writer.Open(g_target, false);
    writer.m_pBuffer->Open(QStringLiteral("Provider=SQLite;Data Source=") + g_dir->path() +
                           QStringLiteral("/Buffer2012.db"));
    C_ZelComm2Thread* worker = writer.StartWorker(QString());
    for (int i = 0;
         i < 2000 && worker->AccessState(C_ZelComm2Thread::ReadOnly) != C_ZelComm2Thread::Online;
         ++i)
        QThread::msleep(5);
    WriteEach(state, writer, worker, Numbered);
}
BENCHMARK(WriteIntoReportingTarget)->UseRealTime()->MinTime(0.5);

// Buffer rows moved to the reporting target by TransferBuffer, per row: one call, one delete.
void TransferIntoReportingTarget(benchmark::State& state)
{
    const QString bufferText = QStringLiteral("Provider=SQLite;Data Source=") + g_dir->path() +
                               QStringLiteral("/Transfer2012.db");
    CDB_Buffer filler;
    filler.m_strTable = QStringLiteral("[Regs_SQL]");
    filler.Open(bufferText);
    TransferEach<CDB_SQLServer>(state, filler, bufferText, g_target, Numbered);
}
BENCHMARK(TransferIntoReportingTarget)->Arg(500)->UseRealTime()->MinTime(0.5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString port = qEnvironmentVariable("TALLYX_PG_PORT");
    if (port.isEmpty()) {
        std::fprintf(stderr, "TALLYX_PG_PORT is not set: start a server with scripts/pg-cluster\n");
        return 2;
    }
    g_server = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                              "Database=tallyx;Uid=tallyx;")
                   .arg(port);
    QTemporaryDir dir;
    g_dir = &dir;
    if (!CreateTarget()) {
        std::fprintf(stderr, "cannot create the procedure on the server\n");
        return 1;
    }
    InitializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatio("WriteIntoReportingTarget", "RawProcedureCall");
    reporter.PrintRatio("TransferIntoReportingTarget/500", "RawProcedureCall");
    reporter.PrintRatio("RawProcedureCallWithPause/60", "RawProcedureCall");
    reporter.PrintRatio("TransferIntoReportingTarget/500", "RawProcedureCallWithPause/60");
    DropTarget();
    return 0;
}
