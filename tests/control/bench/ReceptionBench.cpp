// Registration reception over pseudo-terminals: what one 32-record block costs the control, and
// how many blocks it takes per second beside what 9600-baud lines can carry, from one terminal
// and from several sending 1-record blocks at once.
#include "control/CRT74CommCtrl.h"
#include "platform/Profile.h"
#include "platform/RegisteredMessage.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Processor time of the calling thread alone: time spent waiting and work done in other threads
// are left out. Two readings can be subtracted only if the same thread took both.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The records differ in minute and card number, with i filling both: the last one has minute 31
// and card a1b2c31f.
QList<QByteArray> Records32()
{
    QList<QByteArray> records;
    for (int i = 0; i < 32; ++i)
        records.append(TerminalSimulator::Record(23, 4, 2013, 8, i, '0',
                                                 QByteArray::number(0xA1B2C300 + i, 16), '1'));
    return records;
}

// Notes the thread's CPU time just before the watched object handles the given message, since an
// event filter runs ahead of the object's own handler. The start is written through a reference,
// so the caller's variable must outlive the filter.
class HandlerClock : public QObject
{
public:
    HandlerClock(QEvent::Type message, double& start) : m_message(message), m_start(start) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_message)
            m_start = ThreadCpuSeconds();
        // false passes the event on; true would swallow the message and no block would be handled.
        return false;
    }

private:
    QEvent::Type m_message;
    double& m_start;
};

// SOH, kind, STX, 32 records with their CR, ETX and the check character.
constexpr int kBlockBytes = 3 + 32 * 20 + 2;
// 9600 baud at ten bit times per byte. A block of 645 bytes then fills the line for about 0.67 s,
// or roughly 1.5 blocks per second.
constexpr double kLineBytesPerSecond = 960.0;

// Sends one block per iteration and waits in the event loop until RxRegs reports it, so blocks
// never overlap. The library may call this function several times with growing iteration counts,
// and each call sets up its own terminal, control and totals.
void BM_Receive32RecordBlock(benchmark::State& state)
{
    TerminalSimulator terminal;
    Profile::WriteString("Serial Ports", "COM5", terminal.SlavePath());
    CRT74CommCtrl control;
    control.SetAsciiFileName(QDir::tempPath() + "/rt74bench-OCX_reg.txt");
    QFile::remove(control.GetAsciiFileName());
    // The handler's own CPU time: from the registered message to RxRegs, which it fires once the
    // arrays are filled (the answer and the append follow).
    const QEvent::Type message = RegisteredMessage(CRT74CommCtrl::kRegMessage);
    double handlerStart = 0;
    double handlerCpu = 0;
    HandlerClock clock(message, handlerStart);
    control.installEventFilter(&clock);
    QEventLoop loop;
    // Connected without a context object, the lambda runs directly inside the emitting handler, so
    // both CPU readings come from the same thread.
    QObject::connect(&control, &CRT74CommCtrl::RxRegs, [&](short) {
        handlerCpu += ThreadCpuSeconds() - handlerStart;
        loop.quit();
    });
    if (!control.InitTerminal(4, true)) {
        state.SkipWithError("the control did not open the simulated port");
        return;
    }
    TerminalSimulator::Block block;
    block.records = Records32();
    for (auto _ : state) {
        terminal.SendBlock(block);
        // Without a timer, exec would block for good if the block brought no RxRegs.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    control.DestroyTerminal();
    QFile::remove(control.GetAsciiFileName());
    const double blocks = double(state.iterations());
    state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["line_blocks_per_s"] = kLineBytesPerSecond / kBlockBytes;
    // The total is in seconds, and 1e6 turns the mean per block into microseconds.
    state.counters["handler_cpu_us_per_block"] = handlerCpu / blocks * 1e6;
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
// Rates use wall time, as the measured thread spends much of it waiting. The CPU column covers the
// whole process and so includes work outside the handler.
BENCHMARK(BM_Receive32RecordBlock)->UseRealTime()->MeasureProcessCPUTime()->MinTime(5.0);

// SOH, kind, STX, one record and its CR, ETX and the check character.
constexpr int kOneRecordBlockBytes = 3 + 20 + 2;

// N terminals, each sending 1-record blocks back to back, as fast as the control answers them.
void BM_OneRecordBlocksFromNTerminals(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int kBlocksPerLine = 20;
    std::vector<std::unique_ptr<TerminalSimulator>> terminals;
    // Declared after the terminals and therefore destroyed before them, so no control outlives the
    // terminal at the other end of its port.
    std::vector<std::unique_ptr<CRT74CommCtrl>> controls;
    int received = 0;
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        terminals.push_back(std::make_unique<TerminalSimulator>());
        const int comPort = 11 + i;
        Profile::WriteString("Serial Ports", QString("COM%1").arg(comPort),
                             terminals.back()->SlavePath());
        controls.push_back(std::make_unique<CRT74CommCtrl>());
        CRT74CommCtrl& control = *controls.back();
        control.SetAsciiFileName(QDir::tempPath() + "/rt74bench-many-OCX_reg.txt");
        // All controls add to one counter, and the last block of all ends the loop: with 8
        // terminals that is the 160th.
        QObject::connect(&control, &CRT74CommCtrl::RxRegs, [&](short) {
            if (++received == count * kBlocksPerLine)
                loop.quit();
        });
        if (!control.InitTerminal(short(comPort - 1), true)) {
            state.SkipWithError("the control did not open the simulated port");
            return;
        }
    }
    TerminalSimulator::Block block;
    block.records = Records32().mid(0, 1);
    double seconds = 0;
    for (auto _ : state) {
        // Reset for each iteration, or the second one would start at the target and the counter
        // could never equal it again.
        received = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto& terminal : terminals) {
            for (int b = 0; b < kBlocksPerLine; ++b)
                terminal->SendBlock(block);
        }
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // Timed by hand from before the first SendBlock; the rates below divide by this sum, not
        // by the library's own time.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (received != count * kBlocksPerLine)
            state.SkipWithError("blocks were lost or not answered in time");
    }
    for (auto& control : controls)
        control->DestroyTerminal();
    QFile::remove(QDir::tempPath() + "/rt74bench-many-OCX_reg.txt");
    const double blocks = double(state.iterations()) * count * kBlocksPerLine;
    // A block of 25 bytes allows 38.4 per second on one line and 307.2 on eight. A ratio above 1
    // means the control keeps up with all lines at full load.
    const double lines = count * kLineBytesPerSecond / kOneRecordBlockBytes;
    state.counters["blocks_per_s"] = blocks / seconds;
    state.counters["lines_blocks_per_s"] = lines;
    state.counters["ratio_to_lines"] = blocks / seconds / lines;
}
BENCHMARK(BM_OneRecordBlocksFromNTerminals)->Arg(1)->Arg(8)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The settings and data folders are redirected before anything reads them, so the COM entries
    // written by the benchmarks do not reach the user's profile. Declared first, the folder is
    // removed last, after the application object is gone.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    // Lets the widgets work without a display, unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
