// Typesets FOLDER/main.tex with the installed TeX distribution through the
// planner, as a typeset job does, and prints the wall time in seconds and the
// number of tool runs. The options choose the engine (pdflatex or xelatex),
// the bibliography tool (bibtex or biber) and the hidden folder of
// intermediate files; the index is made with makeindex where the document has
// one. With state=FILE the file hashes of the last typeset are read from FILE
// before the job and written back after it, as the workspace keeps them, so
// that a later call typesets only what changed since.
//   bench_app_texlive-typeset FOLDER [xelatex] [biber] [hidden] [state=FILE]
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetConfig.h"
#include "bench/app/TypesetBenchSources.h"
#include "app/workspace/TypesetParams.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

namespace {

// One "path<TAB>hash" line per file.
std::map<zkc::String, zkc::String> readState(const std::string &file)
{
    std::map<zkc::String, zkc::String> hashes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            hashes[zkc::String(line.substr(0, tab))] = zkc::String(line.substr(tab + 1));
    }
    return hashes;
}

bool writeState(const std::string &file, const std::map<zkc::String, qd::TypesetJob::FileHashEntry> &hashes)
{
    std::ofstream out(file, std::ios::trunc);
    for (const auto &[path, entry] : hashes)
        out << path.stdString() << '\t' << entry.hash.stdString() << '\n';
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [xelatex] [biber] [hidden] [state=FILE]\n", argv[0]);
        return 2;
    }
    bool xelatex = false, biber = false, hidden = false;
    std::string state;
    for (int at = 2; at < argc; ++at) {
        std::string option = argv[at];
        if (option == "xelatex")
            xelatex = true;
        else if (option == "biber")
            biber = true;
        else if (option == "hidden")
            hidden = true;
        else if (option.rfind("state=", 0) == 0)
            state = option.substr(6);
        else if (option != "pdflatex" && option != "bibtex") {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::string root = argv[1];
    auto files = bench::TypesetFileSet::of({root + "/main.tex", root + "/refs.bib"});
    if (!state.empty())
        files->space->hashes = readState(state);
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->setFormat(1);
    params->setTypesetEngine(xelatex ? 4 : 2);
    params->setBibliographyEngine(biber ? 3 : 2);
    params->setIndexingEngine(2);
    params->setHiddenDirectory(hidden);
    params->setBibliographyRuns({qd::BibliographyRun::defaultRun()});
    params->setIndexerRuns({qd::IndexerRun::indexRun(zkc::String())});
    auto config = qd::TypesetConfig::create(params, false, true).first;
    // Found before the clock starts, as the application does at launch.
    qd::TexliveDistributionManager::shared();
    auto start = std::chrono::steady_clock::now();
    auto job = qd::LocalTypesetJob::create(files, config);
    job->seedFileHashes(false);
    job->setTypesetter(std::make_shared<qd::TexliveTypesetter>());
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    job->startWithCompletionHandler([&](std::shared_ptr<qd::TypesetJob>) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return done; });
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (job->status() != qd::kCompleted)
        return 1;
    if (!state.empty() && !writeState(state, job->fileHashes()))
        return 1;
    std::printf("%.4f %zu\n", elapsed.count(), job->operations().size());
    return 0;
}
