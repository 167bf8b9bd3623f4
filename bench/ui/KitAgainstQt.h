#pragma once

// The main of the interface's benchmarks that weigh a kit view against its Qt
// peer in one run: runs every benchmark on Qt's offscreen platform (unless
// another is asked for) and prints the kit's fastest CPU time per round
// divided by the peer's, the time a busy machine disturbs least.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "ui/platform/Application.h"

namespace uibench {

// Keeps each benchmark's fastest time per round.
class RatioReporter : public benchmark::ConsoleReporter {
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
    std::map<std::string, double> fastest;
};

// Runs the benchmarks and prints "<what>: <kit / peer>", then whatever
// `more` prints of its own figures.
inline int runKitAgainstQt(int argc, char **argv, const std::string &kit, const std::string &peer, const char *what,
                           const std::function<void()> &more = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.fastest.count(kit) && reporter.fastest.count(peer) && reporter.fastest[peer] > 0) {
        std::printf("%s (fastest CPU time per round): %.2f\n", what, reporter.fastest[kit] / reporter.fastest[peer]);
    }
    if (more) {
        more();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace uibench
