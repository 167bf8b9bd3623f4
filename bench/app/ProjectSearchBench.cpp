// The project search over many documents, and the tag search's matching.
//
// "searchRun" runs one search of a project made of the files listed in the
// environment variable ZK_SEARCH_FILES (one path a line; project-search-vs-grep.sh
// lists the .sty files of TeX Live's tex/latex), for the text in
// ZK_SEARCH_TEXT, as a regular expression when ZK_SEARCH_REGEX is 1. The run
// is the controller's own, called on this thread; the main queue is drained
// between runs. "tagMatching" matches queries against 20,000 tags.
#include "MemoryDocumentBackend.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/search/GlobalSearchController.h"
#include "app/search/TagSearch.h"
#include "core/base/Data.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include "../Smoke.h"

namespace {

class Project : public qd::GlobalSearchControllerDelegate, public qd::IGlobalSearchDisplay {
public:
    std::vector<std::shared_ptr<qd::DocumentCommon>> documents;
    int64_t results = 0;

    std::vector<std::shared_ptr<qd::DocumentCommon>> documentsToSearch() override { return documents; }
    void globalSearchDidFinish() override {}
    void implementReplace(const std::shared_ptr<qd::GlobalSearchResult> &, const zkc::String &,
                          std::function<void(bool)> completion) override
    {
        completion(false);
    }
    void updateSearchResults(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome) override
    {
        results = outcome->resultCount();
    }
    void clearSearchResults() override {}
    void searchCompleted() override {}
};

std::shared_ptr<Project> loadProject()
{
    auto project = std::make_shared<Project>();
    const char *list = std::getenv("ZK_SEARCH_FILES");
    std::ifstream paths(list ? list : "");
    std::string path;
    while (std::getline(paths, path)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        // Plain-text documents: the bench times the search, not the parser.
        auto document =
            qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::String(path + ".txt")), nullptr, false);
        auto data = std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        if (!document->readFromData(data)) {
            project->documents.push_back(document);
        }
    }
    return project;
}

void drainMainQueue()
{
    if (auto *loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared())) {
        while (loop->runDue() > 0) {}
    }
}

void searchRun(benchmark::State &state)
{
    static auto project = loadProject();
    drainMainQueue();
    const char *text = std::getenv("ZK_SEARCH_TEXT");
    const char *regex = std::getenv("ZK_SEARCH_REGEX");
    qd::GlobalSearchInput input{zkc::String(text ? text : "zqxj"), regex && std::string(regex) == "1"};
    auto controller = std::make_shared<qd::GlobalSearchController>(project, project);
    for (auto _ : state) {
        controller->startSearchOperationForInput(controller->searchGeneration(), input,
                                                 qd::GlobalSearchConfiguration{false, 500});
        drainMainQueue();
    }
    state.counters["documents"] = (double)project->documents.size();
    state.counters["results"] = (double)project->results;
}
BENCHMARK(searchRun)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(5));

void tagMatching(benchmark::State &state)
{
    auto model = qd::DocumentModel::make(zkc::String("x\n"), qd::EQDDocumentModelKind::PlainText);
    std::mt19937 random(7);
    const char *words[] = {
        "sec",   "intro", "eq",      "fig",     "tab",   "method",  "result",   "r\xc3\xa9sum\xc3\xa9",
        "proof", "lemma", "theorem", "chapter", "knuth", "lamport", "appendix", "data"};
    std::vector<std::shared_ptr<qd::TagSearchResult>> tags;
    for (int i = 0; i < 20000; ++i) {
        std::string name = std::string(words[random() % 16]) + ":" + words[random() % 16] + "-" + std::to_string(i);
        tags.push_back(qd::TagSearchResult::make(qd::DocumentModelLocation::create(model, 0, 0), zkc::String(name),
                                                 (qd::ETagSearchResultType)(i % 6)));
    }
    auto database = qd::TagSearchDatabase::make(tags, model);
    const char *queries[] = {"secres", "\xc3\xa9q", "lemma12", "zz", "knuthlamp", "1234"};
    size_t hits = 0, q = 0;
    for (auto _ : state) {
        hits += database->matchingTags(zkc::String(queries[q++ % 6])).size();
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(tagMatching)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
