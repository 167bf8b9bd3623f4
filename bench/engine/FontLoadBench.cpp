// Loading cmr10: reading and checking the TFM file, and making the typeset
// font at several sizes (every metric and kern scaled once), as \font does.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/fonts/FontFileSource.h"
#include "engine/fonts/TFMTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"

namespace {

const char *const cmr10Path = "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm/cmr10.tfm";

std::string cmr10Bytes()
{
    std::ifstream in(cmr10Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OneFile : public zkt::FontFileSource {
public:
    explicit OneFile(std::string bytes) : _bytes(std::move(bytes)) {}
    std::shared_ptr<zkc::Data> dataForFontFile(const std::string &name) override
    {
        if (name != "cmr10.tfm")
            return nullptr;
        return std::make_shared<zkc::Data>(_bytes.data(), _bytes.size());
    }

private:
    std::string _bytes;
};

void ReadCmr10File(benchmark::State &state)
{
    std::string bytes = cmr10Bytes();
    if (bytes.empty()) {
        state.SkipWithError("cmr10.tfm is not installed");
        return;
    }
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    for (auto _ : state) {
        zkc::DataReader reader;
        reader.init(data);
        zkt::TFMFile file;
        benchmark::DoNotOptimize(file.initWithReader(reader));
    }
}
BENCHMARK(ReadCmr10File);

// The file is cached by the manager: this is the cost of each further size.
void MakeCmr10AtSize(benchmark::State &state)
{
    std::string bytes = cmr10Bytes();
    if (bytes.empty()) {
        state.SkipWithError("cmr10.tfm is not installed");
        return;
    }
    zkt::TFMManager manager(std::make_shared<OneFile>(bytes));
    zkt::TypesetFontIdentifier identifier("cmr10", state.range(0));
    for (auto _ : state) {
        auto font = std::make_shared<zkt::TFMTypesetFont>();
        benchmark::DoNotOptimize(font->init(identifier, manager));
    }
}
// design size, scaled 1200, scaled 2074, at 5pt, at 17.28pt
BENCHMARK(MakeCmr10AtSize)->Arg(-1000)->Arg(-1200)->Arg(-2074)->Arg(5 * 65536)->Arg(1132462);

// A first \font of cmr10 in a fresh engine: find, read, check, scale.
void LoadCmr10Cold(benchmark::State &state)
{
    std::string bytes = cmr10Bytes();
    if (bytes.empty()) {
        state.SkipWithError("cmr10.tfm is not installed");
        return;
    }
    auto files = std::make_shared<OneFile>(bytes);
    for (auto _ : state) {
        auto manager = std::make_shared<zkt::TypesetFontManager>();
        manager->safeInit(files, false);
        benchmark::DoNotOptimize(manager->appendFontWithIdentifier(zkt::TypesetFontIdentifier("cmr10", -1000)));
    }
}
BENCHMARK(LoadCmr10Cold);

// What the character loop asks for every character: the width.
void WidthLookup(benchmark::State &state)
{
    std::string bytes = cmr10Bytes();
    if (bytes.empty()) {
        state.SkipWithError("cmr10.tfm is not installed");
        return;
    }
    zkt::TFMManager manager(std::make_shared<OneFile>(bytes));
    auto font = std::make_shared<zkt::TFMTypesetFont>();
    font->init(zkt::TypesetFontIdentifier("cmr10", -1000), manager);
    zkt::TypesetFont *f = font.get();
    uint32_t c = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += f->metricsForCharacter(c & 127)->width;
        c++;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(WidthLookup);

} // namespace

BENCHMARK_MAIN();
