#pragma once

// The main of the interface's benchmarks that weigh a kit view against its Qt
// peer in one run: runs every benchmark on Qt's offscreen platform (unless
// another is asked for) and prints the kit's fastest CPU time per round
// divided by the peer's, the time a busy machine disturbs least, and the
// ratio of the medians of the repetitions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/platform/Application.h"

namespace uibench {

// Keeps each benchmark's fastest time per round and all its rounds' times.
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
            all[key].push_back(time);
            if (!fastest.count(key) || time < fastest[key]) {
                fastest[key] = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;
    std::map<std::string, std::vector<double>> all;

    double median(const std::string &key) const
    {
        auto found = all.find(key);
        if (found == all.end() || found->second.empty()) {
            return 0;
        }
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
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
    if (reporter.median(peer) > 0 && reporter.all[kit].size() > 1) {
        std::printf("%s (median CPU time of the repetitions): %.2f\n", what,
                    reporter.median(kit) / reporter.median(peer));
    }
    if (more) {
        more();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace uibench
