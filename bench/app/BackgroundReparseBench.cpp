// The reparse of an open document in a project: from the reparse timer's
// request to the results applied on the main thread (the parse runs on the
// process's parse queue meanwhile), after a one-character edit. The counter
// "main_ms" is the main thread's share: the snapshot and the apply step.
// The text comes from MARQEL_REPARSE_BENCH_FILE; bench/app/reparse-vs-chktex.sh
// passes 1 MB of the KOMA-Script documentation sources and compares with
// chktex.
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Data.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/text/Encoding.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include "../Smoke.h"

namespace {

class ReparseMemoryBackend : public qd::DocumentCommonBackend {
public:
    void forceDiskWrite() override {}
    void setDocumentCommon(std::weak_ptr<qd::DocumentCommon>) override {}
    zkc::String filePath() override { return zkc::String("/bench/koma.tex"); }
    void basePathMovedTo(const zkc::String &) override {}
    void saveUnsavedChangesCompletion(std::function<void()> c) override
    {
        if (c)
            c();
    }
    void closeDocumentCompletion(std::function<void(bool)> c) override
    {
        if (c)
            c(true);
    }
    void revertDocumentToDisk() override {}
    int64_t unixFileModificationDate() override { return 0; }
    void setUnixFileModificationDate(int64_t) override {}
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }
};

class Project : public qd::WorkspaceController {
public:
    std::shared_ptr<qd::EditorController> editorController() override { return nullptr; }
    std::shared_ptr<qd::ParserSubfileScope> tryCreateSubfileScope(const zkc::String &, const zkc::String &, bool,
                                                                  const std::shared_ptr<qd::DocumentModelLocation> &,
                                                                  qd::EQDDocumentIncludeFileType,
                                                                  const std::shared_ptr<qd::ParserSubfile> &) override
    {
        return nullptr;
    }
};

std::string benchText()
{
    const char *path = std::getenv("MARQEL_REPARSE_BENCH_FILE");
    if (!path) {
        return std::string("\\section{A}\n") + std::string(100000, 'x');
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void timerToAppliedReparse(benchmark::State &state)
{
    qd::Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    auto *loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
    std::string text = benchText();
    auto document = qd::DocumentCommon::create(std::make_shared<ReparseMemoryBackend>(), nullptr, false);
    document->readFromData(std::make_shared<zkc::Data>(text.data(), text.size()));
    auto model = document->documentModel();
    auto project = std::make_shared<Project>();
    document->addWorkspaceController(project);
    auto pump = [&](double &mainSeconds) {
        while (model->parsesInFlight() > 0) {
            auto start = std::chrono::steady_clock::now();
            size_t ran = loop->runDue();
            if (ran > 0) {
                mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } else {
                std::this_thread::yield();
            }
        }
    };
    double warm = 0;
    pump(warm);
    double mainSeconds = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("x"));
        auto start = std::chrono::steady_clock::now();
        model->fireFullReparseIfDue();
        mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pump(mainSeconds);
        ++rounds;
    }
    state.counters["main_ms"] = rounds ? mainSeconds * 1000 / (double)rounds : 0;
    state.counters["bytes"] = (double)text.size();
    document->removeWorkspaceController(project);
}

} // namespace

BENCHMARK(timerToAppliedReparse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(zkbench::minTime(2.0));

BENCHMARK_MAIN();
