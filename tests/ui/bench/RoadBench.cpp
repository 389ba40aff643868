// The road of a registration with real parts, timed: the terminal simulator on a
// pseudo-terminal, the control, the terminal page, the document's intake and an SQLite desktop
// target. Beside each figure the time the same bytes take on a serial line at 9600 baud
// (10 bits per byte), which is what a real terminal is held to.
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/terminals/C_SerialTerm.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/pages/CPP_TermRT74.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using SteadyClock = std::chrono::steady_clock;

// One block on the line: SOH, kind, STX, 20 characters per record, ETX, LRC; the control's ACK.
double LineMs9600(int records)
{
    const int bytes = 5 + 20 * records + 1;
    return bytes * 10.0 * 1000.0 / 9600.0;
}

// The program's side, built once: document with its desktop target, one page on COM3.
struct Road
{
    Road()
    {
        desktop = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Sqlite);
        desktop->Create();
        ControlTest::MapPort(3, terminal);
        Profile::WriteInt("Databases", "Access MDB Use", 1);
        Profile::WriteInt("Databases", "Access MDB ODBC", 0);
        Profile::WriteString("Databases", "Access MDB", desktop->ConnectionText());
        app.m_strRegFileFolder = TestEnvironment::NewFolder("regs");
        doc.m_pLog = std::make_unique<CF_LogMain>();
        doc.m_pLog->m_log.Open(CF_LogMain::DefaultPath());
        doc.OpenDatabases();
        doc.m_nListMaxRegs = 100;
        record = std::make_unique<C_SerialTerm>(3, 9600, 0, 1, 0, 1, 0, "Bench");
        page = std::make_unique<CPP_TermRT74>(&doc, record.get(), "Normal RT74/73");
        page->Init(0);
        // A row is listed after every target has committed the registration.
        QObject::connect(&doc.m_list, &QAbstractItemModel::rowsInserted, [this] {
            lastRow = SteadyClock::now();
            ++inserted;
        });
        terminal.SetLog([this](const std::string& line) {
            // Logged right before the SOH goes out.
            if (line.rfind("block", 0) == 0)
                soh = SteadyClock::now();
        });
        // The writer goes straight to the target once its worker has opened it.
        TestEnvironment::WaitFor(
            [this] {
                C_ZelComm2Thread* worker = doc.m_pDBThread[0];
                return worker &&
                       worker->AccessState(C_ZelComm2Thread::ReadOnly) == C_ZelComm2Thread::Online;
            },
            10000);
    }
    ~Road()
    {
        page.reset();
        doc.Cleanup();
    }

    // Sends a block of `count` records and waits until each is listed, that is, committed to
    // the target.
    bool Deliver(int count)
    {
        const QList<QByteArray> records = ControlTest::Records(count, serial);
        serial = (serial + count) % 1000;
        const int expected = inserted + count;
        TerminalSimulator::Block block;
        block.records = records;
        terminal.SendBlock(block);
        return TestEnvironment::WaitFor([&] { return inserted >= expected; }, 20000);
    }

    TerminalSimulator terminal;
    std::unique_ptr<ReportingDatabase> desktop;
    FakeAppUi ui;
    C_ZelComm2App app{ui};
    C_ZelComm2Doc doc{ui};
    std::unique_ptr<C_SerialTerm> record;
    std::unique_ptr<CPP_TermRT74> page;
    std::atomic<SteadyClock::time_point> soh{};
    SteadyClock::time_point lastRow{};
    int serial = 0;
    int inserted = 0;
};

Road* g_road = nullptr;

void Throughput(benchmark::State& state)
{
    const int perBlock = int(state.range(0));
    std::int64_t delivered = 0;
    for (auto _ : state) {
        if (!g_road->Deliver(perBlock)) {
            state.SkipWithError("a block did not arrive");
            return;
        }
        delivered += perBlock;
    }
    state.SetItemsProcessed(delivered);
    state.counters["line_regs_per_s_9600"] = perBlock * 1000.0 / LineMs9600(perBlock);
}
BENCHMARK(Throughput)->Arg(1)->Arg(10)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the terminal's SOH to the committed target row of one registration.
void Latency(benchmark::State& state)
{
    for (auto _ : state) {
        if (!g_road->Deliver(1)) {
            state.SkipWithError("the registration did not arrive");
            return;
        }
        const auto ms =
            std::chrono::duration<double, std::milli>(g_road->lastRow - g_road->soh.load()).count();
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["line_ms_9600"] = LineMs9600(1);
}
BENCHMARK(Latency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    TestEnvironment::SetHome(home.path());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toLocal8Bit());
    QDir().mkpath(home.path() + "/runtime");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    CPP_TermRT74::InstallPageBuilders();
    {
        Road road;
        g_road = &road;
        benchmark::RunSpecifiedBenchmarks();
        g_road = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
