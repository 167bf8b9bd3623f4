// The LaTeX parser runs after every edit of a document, so a full parse with
// its results must stay well below a frame's budget for ordinary files and
// linear in the text for hostile ones. The corpus is the file named by
// MARQEL_PARSER_BENCH_FILE (bench/app/parser-vs-chktex.sh passes the KOMA-Script
// sources); the pathological cases are made here.
#include "app/document/DocumentModel.h"
#include "app/parser/LatexParser.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/parser/ParserToken.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

zkc::String corpus()
{
    static const zkc::String text = [] {
        const char *path = std::getenv("MARQEL_PARSER_BENCH_FILE");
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
    }();
    return text;
}

std::string repeated(const std::string &piece, int count, const std::string &tail = "")
{
    std::string text;
    text.reserve(piece.size() * count + tail.size());
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text + tail;
}

void fullParse(benchmark::State &state, const zkc::String &text, bool flat)
{
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_PARSER_BENCH_FILE)");
        return;
    }
    auto model = qd::DocumentModel::make(text);
    for (auto _ : state) {
        auto parser = std::make_shared<qd::LatexParser>();
        parser->initWithDocumentModel(model, false);
        parser->setFlatBraces(flat);
        auto results = std::make_shared<qd::ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        benchmark::DoNotOptimize(results->wordCount());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.stdString().size());
}

// The bytes in use in the allocator.
size_t bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Its counter: the bytes the tree and results of one parse hold once the
// parse is done (its tokens given back), by line of the text.
void corpusFullParse(benchmark::State &state)
{
    const zkc::String text = corpus();
    if (!text.isEmpty()) {
        auto model = qd::DocumentModel::make(text);
        const size_t before = bytesInUse();
        auto parser = std::make_shared<qd::LatexParser>();
        parser->initWithDocumentModel(model, false);
        parser->setFlatBraces(true);
        auto results = std::make_shared<qd::ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        const size_t after = bytesInUse();
        const std::string bytes = text.stdString();
        const size_t lines = (size_t)std::count(bytes.begin(), bytes.end(), '\n') + 1;
        state.counters["treeBytesPerLine"] = after > before ? (double)(after - before) / (double)lines : 0.0;
    }
    fullParse(state, text, true);
}

void corpusTokens(benchmark::State &state)
{
    zkc::String text = corpus();
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_PARSER_BENCH_FILE)");
        return;
    }
    for (auto _ : state) {
        qd::ParserStringTokeniser tokeniser;
        tokeniser.initWithText(text, 0, (uint32_t)text.length(), 0, false);
        qd::ParserTokenBuffer buffer;
        buffer.readAllTokens(tokeniser);
        benchmark::DoNotOptimize(buffer.count());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.stdString().size());
}

void nestedUnclosedEnvironments(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("\\begin{x}", 2000, " text")), false);
}
void openBraces(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("{", 100000)), false);
}
void unclosedMath(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("\\( a ", 20000)), false);
}
void unclosedInlineVerbatim(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("\\Configure{ a ", 20000)), false);
}
void unclosedGroupsInBody(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("\\begin{a}{x \\begin{b}[y ", 5000)), false);
}
void longLine(benchmark::State &state)
{
    fullParse(state, zkc::String(repeated("word \\cmd{arg} $x$ ", 55000)), false);
}

// The resident peak since `resetPeakResident` (which sets it to what is
// resident now), in bytes; 0 where /proc does not tell.
void resetPeakResident()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
size_t peakResident()
{
    size_t kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1) {
                break;
            }
        }
        std::fclose(f);
    }
    return kb * 1024;
}

// The window's hostile text: 1.5 million short lines making one paragraph
// (100 MB), as opened and, with `edited`, after a character was typed into
// it (the parse then reads a snapshot of the model, as the background parse
// does). Its counters: the bytes of its tokens, the bytes the parse holds
// once it has read them (in the allocator: the tokens and any copy of the
// text), and the resident peak of the parse above the text itself (which
// memory freed by the run before may hide).
void hundredMegabytes(benchmark::State &state, bool edited)
{
    std::string bytes;
    bytes.reserve(108'000'000);
    char line[80];
    for (int n = 0; n < 1'500'000; ++n) {
        std::snprintf(line, sizeof line, "%07d text text text text text text text text text text text text ab\n", n);
        bytes += line;
    }
    const zkc::String text(bytes);
    std::string().swap(bytes);
    auto model = qd::DocumentModel::make(text);
    if (edited) {
        model->replaceCharactersInRange(zkc::Range((long long)text.length() / 2, 0), zkc::String("X"));
    }
    size_t tokenBytes = 0;
    size_t held = 0;
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto parsed = edited ? model->makeParseSnapshot() : model;
        resetPeakResident();
        const size_t base = peakResident();
        state.ResumeTiming();
        const size_t inUse = bytesInUse();
        auto parser = std::make_shared<qd::LatexParser>();
        parser->initWithDocumentModel(parsed, false);
        tokenBytes = parser->tokenBuffer().tokenBytesHeld();
        held = std::max(held, bytesInUse() - inUse);
        parser->setFlatBraces(true);
        auto results = std::make_shared<qd::ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        benchmark::DoNotOptimize(results->wordCount());
        state.PauseTiming();
        peak = std::max(peak, peakResident() > base ? peakResident() - base : 0);
        parser.reset();
        results.reset();
        parsed.reset();
        state.ResumeTiming();
    }
    state.counters["tokenMB"] = (double)tokenBytes / 1e6;
    state.counters["peakAboveTextMB"] = (double)peak / 1e6;
    state.counters["heldMB"] = (double)held / 1e6;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.length());
}

BENCHMARK(corpusFullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(corpusTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedUnclosedEnvironments)->Unit(benchmark::kMillisecond);
BENCHMARK(openBraces)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedMath)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedInlineVerbatim)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedGroupsInBody)->Unit(benchmark::kMillisecond);
BENCHMARK(longLine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hundredMegabytes, opened, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(hundredMegabytes, edited, true)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
