// Shortening a long line to a narrow width, as lists of files and completions
// do for every row they show; the budget is half a millisecond per line.
#include "app/resources/Font.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

zkc::String longLine()
{
    std::string text;
    const char *words[] = {"typeset", "bibliography", "AVAVA", "office", "\u00fcbersetzung", "chapter", "figure"};
    for (int i = 0; text.size() < 300; i++) {
        text += words[i % 7];
        text += ' ';
    }
    return zkc::String(text).substring(0, 300);
}

void truncateAtEnd(benchmark::State &state)
{
    auto font = qd::Font::systemFont(12);
    zkc::String line = longLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->truncatedString(line, true, 120));
    }
}

void truncateAtStart(benchmark::State &state)
{
    auto font = qd::Font::systemFont(12);
    zkc::String line = longLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->truncatedString(line, false, 120));
    }
}

void widthOfLine(benchmark::State &state)
{
    auto font = qd::Font::systemFont(12);
    zkc::String line = longLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->widthOfString(line));
    }
}

} // namespace

BENCHMARK(truncateAtEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(truncateAtStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(widthOfLine)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
