#pragma once

#include "core/registrations/C_Registration.h"
#include "core/targets/CDB_Buffer.h"
#include "platform/DbConnection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console report, and afterwards each rate as a ratio to its anchor measured in the same
// run (items per second).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                m_rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& name, const std::string& anchor) const
    {
        // Names carry their arguments and options after a '/'.
        const auto find = [this](const std::string& prefix) {
            for (const auto& [key, value] : m_rates)
                if (key.rfind(prefix + "/", 0) == 0 || key == prefix)
                    return value;
            return 0.0;
        };
        const double r = find(name), b = find(anchor);
        if (r > 0 && b > 0)
            std::printf("%s / %s = %.2f\n", name.c_str(), anchor.c_str(), r / b);
    }

private:
    std::map<std::string, double> m_rates;
};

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
