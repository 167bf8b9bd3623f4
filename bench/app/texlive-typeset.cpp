// Typesets FOLDER/main.tex from scratch with the installed TeX distribution
// through the planner (pdflatex or xelatex, BibTeX, makeindex; intermediate
// files beside the sources), as a typeset job does, and prints the wall time
// in seconds and the number of tool runs.
//   bench_app_texlive-typeset FOLDER [pdflatex|xelatex]
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetJobSources.h"
#include "app/workspace/TypesetParams.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class Workspace : public qd::ITypesetWorkspace {
public:
    bool lacksRootItem() const override { return false; }
    zkc::String temporaryTypesetPath() override { return zkc::String("/tmp"); }
    std::map<zkc::String, zkc::String> fileHashes() const override { return {}; }
};

class Document : public qd::ITypesetDocument {
public:
    explicit Document(std::string path) : _path(std::move(path)) {}
    zkc::String path() const override { return zkc::String(_path); }
    zkc::String typesettablePath(const std::shared_ptr<qd::ITypesetWorkspace> &, qd::TypesetBehaviour) const override
    {
        return zkc::String(_path);
    }
    zkc::String typesettableSource() const override { return zkc::String(); }
    zkc::String textWithoutObjectReplacementCharacters() const override { return zkc::String(); }

private:
    std::string _path;
};

class FileSet : public qd::ITypesetFileSet {
public:
    std::string root;
    std::vector<std::shared_ptr<qd::ITypesetDocument>> documents() const override
    {
        return {std::make_shared<Document>(root + "/main.tex"), std::make_shared<Document>(root + "/refs.bib")};
    }
    std::shared_ptr<qd::ITypesetWorkspace> workspace() const override { return std::make_shared<Workspace>(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [pdflatex|xelatex]\n", argv[0]);
        return 2;
    }
    bool xelatex = argc > 2 && std::string(argv[2]) == "xelatex";
    auto files = std::make_shared<FileSet>();
    files->root = argv[1];
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->setFormat(1);
    params->setTypesetEngine(xelatex ? 4 : 2);
    params->setBibliographyEngine(2);
    params->setIndexingEngine(2);
    params->setHiddenDirectory(false);
    params->setBibliographyRuns({qd::BibliographyRun::defaultRun()});
    params->setIndexerRuns({qd::IndexerRun::indexRun(zkc::String())});
    auto config = qd::TypesetConfig::create(params, false, true).first;
    // Found before the clock starts, as the application does at launch.
    qd::TexliveDistributionManager::shared();
    auto start = std::chrono::steady_clock::now();
    auto job = qd::LocalTypesetJob::create(files, config);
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
    std::printf("%.4f %zu\n", elapsed.count(), job->operations().size());
    return 0;
}
