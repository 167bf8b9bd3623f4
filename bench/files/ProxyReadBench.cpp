// Byte-at-a-time reading and writing through the file-system proxy, the way
// the engine reads its input and writes its log.

#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace zkt;

namespace {

std::shared_ptr<zkc::Data> sampleData(size_t length)
{
    std::string text;
    while (text.size() < length)
        text += "\\def\\macro#1{\\hbox{#1}} % a line of TeX input\n";
    text.resize(length);
    return std::make_shared<zkc::Data>(text.data(), text.size());
}

void fgetcFromMemory(benchmark::State &state)
{
    auto proxy = FileSystemProxy::create();
    proxy->init({});
    auto data = sampleData(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        ProxyFileHandle handle = proxy->openReadFile(data);
        long sum = 0;
        for (int c; (c = proxy->fgetc(handle)) != -1;)
            sum += c;
        benchmark::DoNotOptimize(sum);
        proxy->fclose(handle);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void fgetcFromScratchLayer(benchmark::State &state)
{
    auto layer = ReadWriteFileSystemProxy::create();
    auto proxy = FileSystemProxy::create();
    proxy->init({layer});
    auto data = sampleData(static_cast<size_t>(state.range(0)));
    layer->openFileForWriting("input.tex", true)->fwrite(data->bytes(), 1, data->length());
    for (auto _ : state) {
        ProxyFileHandle handle = proxy->fopen("input.tex", FileSystemProxy::readMode);
        long sum = 0;
        for (int c; (c = proxy->fgetc(handle)) != -1;)
            sum += c;
        benchmark::DoNotOptimize(sum);
        proxy->fclose(handle);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void byteWritesToScratchLayer(benchmark::State &state)
{
    auto layer = ReadWriteFileSystemProxy::create();
    auto proxy = FileSystemProxy::create();
    proxy->init({layer});
    for (auto _ : state) {
        ProxyFileHandle handle = proxy->fopen("main.log", FileSystemProxy::writeMode);
        for (int64_t i = 0; i < state.range(0); i++) {
            char c = static_cast<char>('a' + i % 26);
            proxy->fwrite(&c, 1, 1, handle);
        }
        proxy->fclose(handle);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(fgetcFromMemory)->Arg(1 << 20);
BENCHMARK(fgetcFromScratchLayer)->Arg(1 << 20);
BENCHMARK(byteWritesToScratchLayer)->Arg(1 << 16)->Arg(1 << 20);

BENCHMARK_MAIN();
