// The bibliography, Markdown and plain-text parsers run after every edit of
// such files: a full parse with its results, over the files named by
// MARQEL_BIB_BENCH_FILE and MARQEL_MARKDOWN_BENCH_FILE
// (bench/app/text-parsers-vs-peers.sh makes them and compares with bibtex and
// wc -w over the same files).
#include "app/document/DocumentModel.h"
#include "app/parser/BibtexParser.h"
#include "app/parser/MarkdownParser.h"
#include "app/parser/ParseResults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include "../Smoke.h"

namespace {

zkc::String fileText(const char *variable)
{
    const char *path = std::getenv(variable);
    std::string bytes;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    zkc::String made(bytes);
    made.convertStorage(2);
    return made;
}

template <class ParserType>
void fullParse(benchmark::State &state, const char *variable, qd::EQDDocumentModelKind kind)
{
    static std::map<std::string, std::pair<zkc::String, int64_t>> cache;
    auto &entry = cache[variable];
    if (entry.second == 0) {
        entry.first = fileText(variable);
        entry.second = (int64_t)entry.first.stdString().size();
    }
    if (entry.first.isEmpty()) {
        state.SkipWithError("no input file");
        return;
    }
    auto model = qd::DocumentModel::make(entry.first, kind);
    for (auto _ : state) {
        auto parser = std::make_shared<ParserType>();
        parser->parse(model);
        auto results = std::make_shared<qd::ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        benchmark::DoNotOptimize(results->wordCount());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * entry.second);
}

void bibliographyFullParse(benchmark::State &state)
{
    fullParse<qd::BibtexParser>(state, "MARQEL_BIB_BENCH_FILE", qd::EQDDocumentModelKind::Bibtex);
}
void markdownFullParse(benchmark::State &state)
{
    fullParse<qd::MarkdownParser>(state, "MARQEL_MARKDOWN_BENCH_FILE", qd::EQDDocumentModelKind::Markdown);
}
void plainTextFullParse(benchmark::State &state)
{
    fullParse<qd::PlainTextParser>(state, "MARQEL_MARKDOWN_BENCH_FILE", qd::EQDDocumentModelKind::PlainText);
}

BENCHMARK(bibliographyFullParse)->Unit(benchmark::kMillisecond);

// Where a full parse of the database spends its time: taking the text, the
// scan with the results, and letting both go (milliseconds per parse).
void bibliographyPhases(benchmark::State &state)
{
    zkc::String text = fileText("MARQEL_BIB_BENCH_FILE");
    if (text.isEmpty()) {
        state.SkipWithError("no input file");
        return;
    }
    auto model = qd::DocumentModel::make(text, qd::EQDDocumentModelKind::Bibtex);
    double tree = 0, results = 0, release = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto parser = std::make_shared<qd::BibtexParser>();
        parser->parse(model);
        auto t1 = std::chrono::steady_clock::now();
        auto made = std::make_shared<qd::ParseResults>();
        made->init();
        parser->updateScopeTraits(made);
        auto t2 = std::chrono::steady_clock::now();
        parser.reset();
        made.reset();
        auto t3 = std::chrono::steady_clock::now();
        tree += std::chrono::duration<double>(t1 - t0).count();
        results += std::chrono::duration<double>(t2 - t1).count();
        release += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["tree"] = tree * 1000 / state.iterations();
    state.counters["results"] = results * 1000 / state.iterations();
    state.counters["release"] = release * 1000 / state.iterations();
}
BENCHMARK(bibliographyPhases)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(5));
BENCHMARK(markdownFullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTextFullParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
