// Line reading of the developer driver's file services, which take each line
// of a disk file through the file-system proxy in one call up to its LF or
// CR, beside the same lines read with stdio's getc.

#include "engine/tex/driver/PlainFileServices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zkt;

namespace {

// A disk file of TeX-like lines in a private folder, removed at exit.
const std::string &sampleFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkt-bench-XXXXXX").string();
        std::string made = mkdtemp(pattern.data()) ? pattern : std::string(".");
        std::string text;
        while (text.size() < (1u << 22))
            text += "\\def\\macro#1{\\hbox{#1}} % a line of TeX input\n";
        FILE *f = std::fopen((made + "/sample.tex").c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sampleFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

size_t sampleSize()
{
    return std::filesystem::file_size(sampleFolder() + "/sample.tex");
}

void readLinesThroughServices(benchmark::State &state)
{
    PlainFileServices services(sampleFolder(), {}, sampleFolder());
    for (auto _ : state) {
        std::string opened;
        TexFile file = services.openInput("sample.tex", 1, opened);
        std::u32string line;
        size_t lines = 0;
        while (services.readLine(file, line))
            lines++;
        benchmark::DoNotOptimize(lines);
        services.close(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sampleSize()));
}

void readLinesWithGetc(benchmark::State &state)
{
    std::string path = sampleFolder() + "/sample.tex";
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        std::u32string line;
        size_t lines = 0;
        for (int c; (c = std::getc(f)) != EOF;) {
            if (c == '\n') {
                lines++;
                line.clear();
            } else {
                line.push_back(char32_t(c));
            }
        }
        benchmark::DoNotOptimize(lines);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sampleSize()));
}

} // namespace

BENCHMARK(readLinesThroughServices)->Unit(benchmark::kMillisecond);
BENCHMARK(readLinesWithGetc)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
