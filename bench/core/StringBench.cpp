// zkc::String against std::u32string and std::string on a 5 MB LaTeX-like
// text: construction from bytes, iteration, random indexing, appending and
// comparison.
#include "core/text/String.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Mostly ASCII source text with the occasional accented letter and symbol,
// as a real LaTeX document has.
const std::string &latexText()
{
    static const std::string text = [] {
        const char *pieces[] = {
            "\\section{Introduction}\n",
            "Let $f\\colon X \\to Y$ be a continuous map between compact spaces. ",
            "We write \\emph{Hausdorff} for the usual separation axiom~\\cite{kelley55}. ",
            "\\begin{equation}\n  \\int_0^1 x^2\\,dx = \\frac{1}{3}\n\\end{equation}\n",
            "Die Größe der Menge ist endlich, wie Schröder gezeigt hat. ",
            "L'élève a démontré le théorème à l'aide d'un lemme. ",
            "% TODO: check the constant in Lemma~\\ref{lem:bound}\n",
            "\\begin{itemize}\n  \\item first\n  \\item second — with a dash\n\\end{itemize}\n",
            "The value is $\\alpha \\leq \\beta$ (see \\S 3.2) and costs 20 €. ",
            "\n\n",
        };
        std::mt19937 random(2024);
        std::string out;
        out.reserve(5 * 1024 * 1024 + 256);
        while (out.size() < 5 * 1024 * 1024)
            out += pieces[random() % (sizeof pieces / sizeof *pieces)];
        return out;
    }();
    return text;
}

std::u32string toU32(const std::string &utf8)
{
    zkc::String s(utf8);
    s.convertStorage(2);
    return std::u32string(s.mutableCodepoints(), s.length());
}

const std::u32string &latexU32()
{
    static const std::u32string text = toU32(latexText());
    return text;
}

std::vector<size_t> randomIndices(size_t length)
{
    std::mt19937_64 random(99);
    std::vector<size_t> indices(4096);
    for (size_t &i : indices)
        i = random() % length;
    return indices;
}

// ----- construct from UTF-8 bytes

void BM_Construct_String(benchmark::State &state)
{
    const std::string &text = latexText();
    for (auto _ : state) {
        zkc::String s(text);
        benchmark::DoNotOptimize(s.storage.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Construct_U32String(benchmark::State &state)
{
    // Decoding UTF-8 into codepoints is what a u32string needs to hold the text.
    const std::string &text = latexText();
    for (auto _ : state) {
        std::u32string s;
        s.reserve(text.size());
        const unsigned char *p = (const unsigned char *)text.data(), *end = p + text.size();
        while (p < end) {
            char32_t c;
            size_t n;
            zkc::decodeUTF8Codepoint(p, end - p, c, n);
            s.push_back(c);
            p += n;
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Construct_StdString(benchmark::State &state)
{
    const std::string &text = latexText();
    for (auto _ : state) {
        std::string s(text);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// ----- iterate over every codepoint (bytes for std::string)

void BM_Iterate_String(benchmark::State &state)
{
    zkc::String s(latexText());
    if (state.range(0) == 1)
        s.convertStorage(2);
    for (auto _ : state) {
        uint64_t sum = 0;
        s.iterateOverCodepoints(zkc::Range(0, s.length()), [&](unsigned long long, char32_t c) {
            sum += c;
            return true;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(state.range(0) == 1 ? "utf32 storage" : "utf8 storage");
}

void BM_IterateStorage_String(benchmark::State &state)
{
    // The storage iterator, as the library's own loops walk text.
    zkc::String s(latexText());
    if (state.range(0) == 1)
        s.convertStorage(2);
    const zkc::StringStorage *storage = s.storage.get();
    for (auto _ : state) {
        uint64_t sum = 0;
        auto end = storage->end();
        for (auto it = storage->begin(); it != end; storage->iterateOverCodepoints(it, 1))
            sum += it.codepoint;
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(state.range(0) == 1 ? "utf32 storage" : "utf8 storage");
}

void BM_Iterate_U32String(benchmark::State &state)
{
    const std::u32string &s = latexU32();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (char32_t c : s)
            sum += c;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Iterate_StdString(benchmark::State &state)
{
    const std::string &s = latexText();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (char c : s)
            sum += (unsigned char)c;
        benchmark::DoNotOptimize(sum);
    }
}

// ----- random index

void BM_RandomIndex_String(benchmark::State &state)
{
    zkc::String s(latexText());
    if (state.range(0) == 1)
        s.convertStorage(2);
    std::vector<size_t> indices = randomIndices(s.length());
    s.codepointAtIndex(s.length() - 1); // first long jump builds the UTF-8 checkpoints
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i : indices)
            sum += s.codepointAtIndex(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * indices.size());
    state.SetLabel(state.range(0) == 1 ? "utf32 storage" : "utf8 storage");
}

void BM_RandomIndex_U32String(benchmark::State &state)
{
    const std::u32string &s = latexU32();
    std::vector<size_t> indices = randomIndices(s.size());
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i : indices)
            sum += s[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * indices.size());
}

void BM_RandomIndex_StdString(benchmark::State &state)
{
    const std::string &s = latexText();
    std::vector<size_t> indices = randomIndices(s.size());
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i : indices)
            sum += (unsigned char)s[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * indices.size());
}

// ----- append the whole text one codepoint at a time

void BM_Append_String(benchmark::State &state)
{
    const std::u32string &source = latexU32();
    for (auto _ : state) {
        zkc::String s;
        for (char32_t c : source)
            s.appendCodepoint(c);
        benchmark::DoNotOptimize(s.storage.get());
    }
}

void BM_Append_U32String(benchmark::State &state)
{
    const std::u32string &source = latexU32();
    for (auto _ : state) {
        std::u32string s;
        for (char32_t c : source)
            s.push_back(c);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_Append_StdString(benchmark::State &state)
{
    const std::string &source = latexText();
    for (auto _ : state) {
        std::string s;
        for (char c : source)
            s.push_back(c);
        benchmark::DoNotOptimize(s.data());
    }
}

// ----- compare two equal texts held separately (the worst case: no early exit)

void BM_Compare_String(benchmark::State &state)
{
    zkc::String a(latexText()), b(latexText());
    if (state.range(0) == 1) {
        a.convertStorage(2);
        b.convertStorage(2);
    }
    for (auto _ : state) {
        bool equal = a == b;
        bool less = a < b;
        benchmark::DoNotOptimize(equal);
        benchmark::DoNotOptimize(less);
    }
    state.SetLabel(state.range(0) == 1 ? "utf32 storage" : "utf8 storage");
}

void BM_Compare_U32String(benchmark::State &state)
{
    std::u32string a = latexU32(), b = latexU32();
    for (auto _ : state) {
        bool equal = a == b;
        bool less = a < b;
        benchmark::DoNotOptimize(equal);
        benchmark::DoNotOptimize(less);
    }
}

void BM_Compare_StdString(benchmark::State &state)
{
    std::string a = latexText(), b = latexText();
    for (auto _ : state) {
        bool equal = a == b;
        bool less = a < b;
        benchmark::DoNotOptimize(equal);
        benchmark::DoNotOptimize(less);
    }
}

} // namespace

BENCHMARK(BM_Construct_String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Construct_U32String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Construct_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate_String)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IterateStorage_String)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate_U32String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomIndex_String)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomIndex_U32String)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomIndex_StdString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_U32String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_StdString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_String)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_U32String)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare_StdString)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
