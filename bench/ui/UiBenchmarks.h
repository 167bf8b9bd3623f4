#pragma once

// What the interface's benchmarks share: a console reporter that also keeps
// each benchmark's fastest round of CPU time (by name, without its
// arguments), which a busy machine disturbs least, for the ratios a
// comparison prints at the end; and the program around them, on Qt's
// offscreen platform unless another is asked for.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <string>
#include <vector>

#include "ui/platform/Application.h"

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

// Runs the benchmarks the command line names inside the application, then
// `report` with the reporter's figures.
template <typename Report>
int runUiBenchmarks(int argc, char **argv, Report &&report)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    FastestRoundReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}
