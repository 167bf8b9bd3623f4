// Live typesetting against a full run, both inside one process with the
// LaTeX format and the pack the build makes: a LaTeX document of about a
// hundred pages, an edit on page 60 retypeset from the state saved at the
// line before it until that page is out, beside a full run of the document.
// Both write their pages as records. The summary line gives the edit-to-page
// time, the full run's and the target of 100 ms.
//   bench_engine_live-edit [google benchmark flags]

#include "engine/files/BlobbedPackfile.h"
#include "engine/output/RecordsContext.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/LiveTypesetContext.h"
#include "engine/tex/driver/ZKTex.h"
#include "tests/support/PackEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "../Smoke.h"

using namespace zkt;

namespace {

namespace fs = std::filesystem;

constexpr double kTargetMilliseconds = 100;

struct Engine {
    std::shared_ptr<ZKTex> tex;
    FILE *records = std::tmpfile();

    ~Engine()
    {
        if (records)
            std::fclose(records);
    }

    bool open()
    {
        auto format = test::readFileData(ZK_BINARY_DIR "/formats/latex.dgst");
        auto pack = openShippedPack(zkc::String(ZK_BINARY_DIR "/pack")).first;
        if (!format || !pack || !records)
            return false;
        test::PackEngineFiles files(pack);
        ZKTexConfig config;
        config.fileAccessSet = files.fileAccess;
        config.format = format;
        tex = ZKTex::make(config).first;
        return tex != nullptr;
    }

    struct Call {
        Engine *engine;
        std::shared_ptr<TexJob> job;
        std::shared_ptr<TexResult> result;
    };

    static void *onThread(void *argument)
    {
        auto *call = static_cast<Call *>(argument);
        call->job->outputContexts.push_back(RecordsContext::attachTo(call->engine->tex->core(), call->engine->records));
        call->result = call->engine->tex->execute(call->job);
        return nullptr;
    }

    // On a thread with the large stack the application gives its jobs.
    std::shared_ptr<TexResult> run(const std::shared_ptr<TexJob> &job)
    {
        Call call{this, job, nullptr};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 64u << 20);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, onThread, &call) == 0)
            pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        return call.result;
    }
};

struct Fixture {
    std::string folder, path;
    std::vector<std::string> lines;
    Engine engine;
    size_t editLine = 0;
    bool ready = false;

    Fixture()
    {
        folder = (fs::temp_directory_path() / ("zk-live-bench-" + std::to_string(::getpid()))).string();
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder + "/book.tex";
        lines = test::hundredPageDocument();
        test::writeLines(path, lines);
        if (!engine.open())
            return;
        // The line at 59.3 % of the document lies inside page 60.
        editLine = lines.size() * 593 / 1000;
        while (lines[editLine].empty())
            editLine++;
        auto full = engine.run(TexJob::make(zkc::String(path), 0, {}, nullptr));
        ready = full && full->failed == 0;
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture &fixture()
{
    static Fixture made;
    return made;
}

void BM_FullRun(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready) {
        state.SkipWithError("the build's LaTeX format and pack are needed");
        return;
    }
    for (auto _ : state) {
        auto result = f.engine.run(TexJob::make(zkc::String(f.path), 0, {}, nullptr));
        if (!result || result->failed)
            state.SkipWithError("the full run failed");
    }
}

void BM_EditToPage(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready) {
        state.SkipWithError("the build's LaTeX format and pack are needed");
        return;
    }
    auto context = std::make_shared<LiveTypesetContext>();
    context->init(0);
    context->setRootPath(zkc::String(f.path));
    LiveTypesetWorkspaceSnapshot snapshot;
    snapshot.path = zkc::String("book.tex");
    snapshot.visiblePages = zkc::Range(59, 1);
    snapshot.line = int64_t(f.editLine);
    int64_t revision = 1;
    snapshot.revision = OutputContext::PageRevision(revision, 0);
    // The states at the start and at the line before the edits.
    context->adoptResult(f.engine.run(context->makeLiveJob(snapshot)), false);
    const std::string original = f.lines[f.editLine];
    int64_t edits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.lines[f.editLine] =
            (edits++ % 2 ? "Inserted words change the line breaks here: " : "Fewer words: ") + original;
        test::writeLines(f.path, f.lines);
        state.ResumeTiming();
        context->noteEdit(int64_t(f.editLine), snapshot.path);
        snapshot.line = int64_t(f.editLine) + 1;
        snapshot.revision = OutputContext::PageRevision(++revision, 0);
        auto job = context->makeLiveJob(snapshot);
        if (!job || !job->savedState) {
            state.SkipWithError("the live job does not resume from a saved state");
            break;
        }
        auto result = f.engine.run(job);
        if (!result || result->failed || result->completed) {
            state.SkipWithError("the live job failed or did not stop after the page on screen");
            break;
        }
        context->adoptResult(result, false);
    }
    f.lines[f.editLine] = original;
    test::writeLines(f.path, f.lines);
}

// The jobs run on threads of their own: wall-clock time is what counts.
BENCHMARK(BM_FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(zkbench::minTime(2));
BENCHMARK(BM_EditToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(zkbench::minTime(2));

// Keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                std::string name = run.benchmark_name();
                milliseconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto full = reporter.milliseconds.find("BM_FullRun");
    auto live = reporter.milliseconds.find("BM_EditToPage");
    if (full != reporter.milliseconds.end() && live != reporter.milliseconds.end())
        std::printf("edit on page 60 to that page: %.1f ms (target %.0f ms: %s); full run of the 100-page document: "
                    "%.1f ms; ratio edit/full %.3f\n",
                    live->second, kTargetMilliseconds, live->second < kTargetMilliseconds ? "met" : "missed",
                    full->second, live->second / full->second);
    benchmark::Shutdown();
    return 0;
}
