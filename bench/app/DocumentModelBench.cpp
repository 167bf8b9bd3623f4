// The editor's typing path: every keystroke splices the document model's
// highlight states and re-lexes what the edit disturbed before the editor
// draws the screen; opening a document lexes all of it; a Markdown document is
// translated to LaTeX for each typeset. Inputs come from the files named by
// MARQEL_LEXER_BENCH_FILE (LaTeX) and MARQEL_MARKDOWN_BENCH_FILE (Markdown);
// bench/app/document-vs-peers.sh passes the KOMA-Script sources and TeX
// Live's README.md files and compares with source-highlight and cmark.
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/MarkdownLatex.h"
#include "core/base/Data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>
#include "../Smoke.h"

namespace {

// The CPU time of this thread: what a keystroke costs when the machine is
// busy with other work.
double threadMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

std::string readNamed(const char *variable)
{
    const char *path = std::getenv(variable);
    if (!path) {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

const zkc::String &latexDocumentText()
{
    static const zkc::String text(readNamed("MARQEL_LEXER_BENCH_FILE"));
    return text;
}

const zkc::String &markdownText()
{
    static const zkc::String text(readNamed("MARQEL_MARKDOWN_BENCH_FILE"));
    return text;
}

std::shared_ptr<qd::DocumentModel> latexModel(const zkc::String &text)
{
    auto model = qd::documentModelForExtension(zkc::String("tex"));
    model->safeInit();
    model->setText(text);
    return model;
}

void fullLex(benchmark::State &state)
{
    const zkc::String &text = latexDocumentText();
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_LEXER_BENCH_FILE)");
        return;
    }
    auto model = latexModel(text);
    for (auto _ : state) {
        state.PauseTiming();
        model->setText(text);
        state.ResumeTiming();
        model->rehighlight();
        benchmark::DoNotOptimize(model->highlightStateAtIndex(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.length()));
}

// One keystroke: a character typed in the middle of the document, then the
// classes of the 4,000 characters on screen around it, as the editor asks
// for them. Median and 99th percentile over 2,000 keystrokes.
void keystroke(benchmark::State &state)
{
    const zkc::String &text = latexDocumentText();
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_LEXER_BENCH_FILE)");
        return;
    }
    auto model = latexModel(text);
    model->rehighlight();
    const char typed[] = "a\\$%{} x";
    std::vector<double> times;
    std::vector<double> cpuTimes;
    unsigned long long where = model->length() / 2;
    for (auto _ : state) {
        times.clear();
        cpuTimes.clear();
        for (int k = 0; k < 2000; ++k) {
            double cpuStart = threadMicroseconds();
            auto start = std::chrono::steady_clock::now();
            model->replaceCharactersInRange(zkc::Range((long long)where, 0),
                                            zkc::String(std::string(1, typed[k % (sizeof typed - 1)])));
            unsigned long long first = where > 2000 ? where - 2000 : 0;
            unsigned long long last = std::min<unsigned long long>(model->length(), first + 4000);
            unsigned sum = 0;
            for (unsigned long long i = first; i < last; ++i) {
                sum += model->syntaxClassAtIndex(i);
            }
            benchmark::DoNotOptimize(sum);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            cpuTimes.push_back(threadMicroseconds() - cpuStart);
            ++where;
        }
        // Back to the text it started from, outside the measured keystrokes.
        state.PauseTiming();
        model->replaceCharactersInRange(zkc::Range((long long)(where - 2000), 2000), zkc::String());
        where -= 2000;
        model->rehighlight();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["max_us"] = times.back();
    std::sort(cpuTimes.begin(), cpuTimes.end());
    state.counters["cpu_median_us"] = cpuTimes[cpuTimes.size() / 2];
    state.counters["cpu_p99_us"] = cpuTimes[cpuTimes.size() * 99 / 100];
}

// "\begin{verbatim}" typed at the top: the last character turns the rest of
// the document into verbatim text. The slowest keystroke is reported.
void verbatimAtTop(benchmark::State &state)
{
    const zkc::String &text = latexDocumentText();
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_LEXER_BENCH_FILE)");
        return;
    }
    auto model = latexModel(text);
    const std::string typed = "\\begin{verbatim}";
    double slowest = 0;
    double slowestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model->setText(text);
        model->rehighlight();
        state.ResumeTiming();
        for (size_t i = 0; i < typed.size(); ++i) {
            double cpuStart = threadMicroseconds();
            auto start = std::chrono::steady_clock::now();
            model->replaceCharactersInRange(zkc::Range((long long)i, 0), zkc::String(typed.substr(i, 1)));
            model->syntaxClassAtIndex(0);
            slowestCpu = std::max(slowestCpu, (threadMicroseconds() - cpuStart) / 1000);
            slowest = std::max(
                slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["cpu_slowest_ms"] = slowestCpu;
}

void markdownToLatex(benchmark::State &state, const zkc::String &text)
{
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_MARKDOWN_BENCH_FILE)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qd::latexFromMarkdown(text).length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.utf8Data()->length()));
}

std::string repeated(const std::string &piece, int count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// What each live run and save asks of an edited model on the main thread:
// its text made again after a keystroke, and the bytes of it the engine
// reads. Beside it, the same made as UTF-32 first and then encoded (how the
// text was made before it was held a byte a character when ASCII). Over a
// line of 50 MB of words, and over the named LaTeX file when there is one.
void textForTypeset(benchmark::State &state, bool utf32First)
{
    static const zkc::String line(repeated("word ", 10 * 1000 * 1000));
    const zkc::String &text = state.range(0) == 0 ? line : latexDocumentText();
    if (text.isEmpty()) {
        state.SkipWithError("no input (set MARQEL_LEXER_BENCH_FILE)");
        return;
    }
    auto model = latexModel(text);
    const unsigned long long where = model->length() / 2;
    // (The code points in one run, as the model's own are once its gap is
    // at the end.)
    const std::u32string codepoints = utf32First ? text.codepoints() : std::u32string();
    for (auto _ : state) {
        state.PauseTiming();
        model->replaceCharactersInRange(zkc::Range((long long)where, 0), zkc::String("x"));
        model->replaceCharactersInRange(zkc::Range((long long)where, 1), zkc::String());
        state.ResumeTiming();
        if (utf32First) {
            zkc::String wide;
            wide.loadDataToUTF32Storage(codepoints.data(), codepoints.size());
            benchmark::DoNotOptimize(wide.stdString().size());
        } else {
            benchmark::DoNotOptimize(model->text().stdString().size());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.length()));
}

void markdownDocument(benchmark::State &state)
{
    markdownToLatex(state, markdownText());
}
void markdownOpenBrackets(benchmark::State &state)
{
    markdownToLatex(state, zkc::String(repeated("[", 20000)));
}
void markdownEmphasis(benchmark::State &state)
{
    markdownToLatex(state, zkc::String(repeated("*a", 50000)));
}
void markdownBackticks(benchmark::State &state)
{
    markdownToLatex(state, zkc::String(repeated("`", 3000)));
}

} // namespace

BENCHMARK(fullLex)->Unit(benchmark::kMillisecond);
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(3));
BENCHMARK(verbatimAtTop)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(5));
BENCHMARK_CAPTURE(textForTypeset, held, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textForTypeset, utf32First, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownOpenBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownEmphasis)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownBackticks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
