#pragma once

// A console reporter that also keeps each benchmark's fastest round of CPU
// time (by name, without its arguments), which a busy machine disturbs
// least, for the ratios a comparison prints at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FastestRoundReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const std::string key = name.substr(0, name.find('/'));
            const double time = run.GetAdjustedCPUTime();
            if (!fastest.count(key) || time < fastest[key]) {
                fastest[key] = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The first benchmark's fastest round over the second's; 0 when either
    // did not run.
    double ratio(const std::string &first, const std::string &second) const
    {
        const auto a = fastest.find(first), b = fastest.find(second);
        return a == fastest.end() || b == fastest.end() || b->second <= 0 ? 0 : a->second / b->second;
    }

    std::map<std::string, double> fastest;
};
