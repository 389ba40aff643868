#pragma once

#include "core/registrations/C_Registration.h"
#include "core/targets/BufferTransfer.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "platform/DbConnection.h"
#include "tests/core/SampleRegistrations.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console report, and afterwards each rate as a ratio to its anchor measured in the same
// run (items per second). With repetitions a rate is the median of its repetitions, so that a
// burst of load on a shared machine moves a ratio less.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.str()] = it->second.value;
            else if (run.run_type == Run::RT_Iteration)
                m_rates[run.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& name, const std::string& anchor) const
    {
        const double r = Rate(name), b = Rate(anchor);
        if (r > 0 && b > 0)
            std::printf("%s / %s = %.2f\n", name.c_str(), anchor.c_str(), r / b);
    }

private:
    // Names carry their arguments and options after a '/'.
    static double Find(const std::map<std::string, double>& rates, const std::string& prefix)
    {
        for (const auto& [key, value] : rates)
            if (key.rfind(prefix + "/", 0) == 0 || key == prefix)
                return value;
        return 0.0;
    }
    double Rate(const std::string& name) const
    {
        const double median = Find(m_medians, name);
        return median > 0 ? median : Find(m_rates, name);
    }

    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_medians;
};

// Initializes the library with each benchmark repeated and the repetitions of all of them run
// in a random order, so that a rate and its anchor meet the same load; flags given on the
// command line come after these and win.
inline void InitializeInterleaved(int& argc, char** argv, int repetitions = 11)
{
    static std::string repeat;
    repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {repeat.data(), interleave});
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    argc = count;
}

// Fills the buffer's table with registrations 1..rows in one transaction (outside the timing).
template <class Numbered>
void FillBuffer(CDB_Buffer& buffer, int rows, Numbered numbered)
{
    buffer.m_pConnection->Begin();
    for (int n = 1; n <= rows; ++n) {
        C_Registration reg = numbered(n);
        buffer.WriteReg(reg, false);
    }
    buffer.m_pConnection->Commit();
}

// Registration n of a run, the four actions in turn.
inline C_Registration BenchRegistration(int n, std::int16_t termNo)
{
    C_Registration reg = Numbered(n, n % 4);
    reg.m_nTermNo = termNo;
    return reg;
}

// Times Write of one registration after the other into an online target; the run is an error
// when the target went offline, as the rows were then buffered.
template <class Writer, class Registration>
void WriteEach(benchmark::State& state, Writer& writer, C_ZelComm2Thread* worker,
               Registration registration)
{
    int n = 0;
    for (auto _ : state) {
        C_Registration reg = registration(++n);
        if (!writer.Write(reg))
            state.SkipWithError("Write failed");
    }
    if (worker->AccessState(C_ZelComm2Thread::ReadOnly) != C_ZelComm2Thread::Online)
        state.SkipWithError("the target went offline: rows were buffered");
    state.SetItemsProcessed(state.iterations());
}

// Times a BufferTransfer pass over state.range(0) rows, put in the buffer by the filler outside
// the timing, through a twin writer on connections of its own to the buffer and the target.
template <class Twin, class Registration>
void TransferEach(benchmark::State& state, CDB_Buffer& filler, const QString& bufferText,
                  const QString& target, Registration registration)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FillBuffer(filler, rows, registration);
        Twin twin;
        twin.m_pBuffer->m_strTable = filler.m_strTable;
        twin.m_pBuffer->Open(bufferText);
        twin.Open(target, false);
        const std::atomic<bool> stop{false};
        BufferTransfer transfer(twin, stop, {});
        state.ResumeTiming();
        if (transfer.TransferBuffer(filler.m_strTable) != BufferTransfer::Result::Done)
            state.SkipWithError("transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
