// zkc::Data growth against std::vector<uint8_t>: byte-wise and small-chunk
// appends to large buffers, the line reader's and file readers' pattern, and
// inflating a highly compressible stream, whose output far exceeds the first
// guess of one and a half times the input.
#include "core/base/Data.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

void BM_DataAppendByte(benchmark::State &state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        zkc::Data data;
        for (size_t i = 0; i < count; ++i)
            data.appendByte(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(data.bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DataAppendByte)->Arg(1 << 20)->Arg(16 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State &state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> data;
        for (size_t i = 0; i < count; ++i)
            data.push_back(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_VectorPushBack)->Arg(1 << 20)->Arg(16 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_DataAppendChunks(benchmark::State &state)
{
    const size_t count = 16 << 20;
    uint8_t chunk[37] = {};
    for (auto _ : state) {
        zkc::Data data;
        for (size_t i = 0; i < count; i += sizeof chunk)
            data.appendBytes(chunk, sizeof chunk);
        benchmark::DoNotOptimize(data.bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DataAppendChunks)->Unit(benchmark::kMillisecond);

void BM_DataInflateCompressible(benchmark::State &state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    zkc::Data plain(nullptr, size);
    for (size_t i = 0; i < size; ++i)
        plain.mutableBytes()[i] = static_cast<uint8_t>((i / 4096) & 0x7);
    std::shared_ptr<zkc::Data> packed = plain.deflatedData();
    for (auto _ : state) {
        std::shared_ptr<zkc::Data> unpacked = packed->inflatedData();
        if (!unpacked || unpacked->length() != size)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(unpacked);
    }
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(packed->length());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DataInflateCompressible)->Arg(16 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
