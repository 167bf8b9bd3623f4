// The start of a run from plain TeX's format inside one process: the format
// is dumped once by an INITEX run over TeX Live's plain.tex, then each
// iteration runs a document that ends at once, so that what is timed is
// loading the format, reloading its fonts and opening the first files.
// Per-process costs (loading the program, first use of fresh memory) are
// left to bench/engine/format-load-vs-etex.sh.

#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/PlainFileServices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace zkt;

namespace {

// The folder of a file that kpsewhich finds, or "" when TeX Live lacks it.
std::string folderOf(const char *file)
{
    std::string command = std::string("kpsewhich ") + file + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[4096];
    std::string path = std::fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

struct Setup {
    std::string folder;
    std::vector<std::string> searchFolders;
    bool ready = false;
};

void writeFile(const std::string &path, const std::string &text)
{
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// A private folder holding plain.dgst and the document; removed at exit.
const Setup &setup()
{
    static const Setup made = [] {
        Setup s;
        std::string pattern = (std::filesystem::temp_directory_path() / "zkt-format-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return s;
        s.folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(setup().folder, ignored);
        });
        for (const char *file : {"plain.tex", "hyphen.tex", "cmr10.tfm", "manfnt.tfm"}) {
            std::string folder = folderOf(file);
            if (folder.empty())
                return s;
            s.searchFolders.push_back(folder);
        }
        writeFile(s.folder + "/dumpit.tex", "\\input plain \\dump\n");
        writeFile(s.folder + "/empty.tex", "\\end\n");
        auto services = std::make_shared<PlainFileServices>(s.folder, s.searchFolders, s.folder);
        // The core is too large for a thread's stack.
        auto core = std::make_unique<ZKTexCore>(services);
        TexJobSettings job;
        job.inputFilePath = "dumpit.tex";
        job.jobName = "plain";
        core->runJob(job);
        s.ready = std::filesystem::exists(s.folder + "/plain.dgst");
        return s;
    }();
    return made;
}

TexJobSettings runFromFormat()
{
    TexJobSettings job;
    job.inputFilePath = "empty.tex";
    job.formatPath = setup().folder + "/plain.dgst";
    return job;
}

// A new core and new file services for every run.
void startFromFormatWithNewCore(benchmark::State &state)
{
    if (!setup().ready) {
        state.SkipWithError("plain.tex or its fonts are not installed, or the format was not written");
        return;
    }
    TexJobSettings job = runFromFormat();
    for (auto _ : state) {
        auto services = std::make_shared<PlainFileServices>(setup().folder, setup().searchFolders, setup().folder);
        auto core = std::make_unique<ZKTexCore>(services);
        TexRunOutcome outcome = core->runJob(job);
        if (outcome != TexRunOutcome::succeeded)
            state.SkipWithError("the run from the format failed");
        benchmark::DoNotOptimize(outcome);
    }
}

// One core runs job after job, as a driver that keeps its engine does.
void startFromFormatWithSameCore(benchmark::State &state)
{
    if (!setup().ready) {
        state.SkipWithError("plain.tex or its fonts are not installed, or the format was not written");
        return;
    }
    TexJobSettings job = runFromFormat();
    auto services = std::make_shared<PlainFileServices>(setup().folder, setup().searchFolders, setup().folder);
    auto core = std::make_unique<ZKTexCore>(services);
    for (auto _ : state) {
        TexRunOutcome outcome = core->runJob(job);
        if (outcome != TexRunOutcome::succeeded)
            state.SkipWithError("the run from the format failed");
        benchmark::DoNotOptimize(outcome);
    }
}

} // namespace

BENCHMARK(startFromFormatWithNewCore)->Unit(benchmark::kMillisecond);
BENCHMARK(startFromFormatWithSameCore)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
