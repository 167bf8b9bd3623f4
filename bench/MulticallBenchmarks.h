#pragma once

// For the Google Benchmark sources of a program of several benchmarks
// (bench/Multicall.cmake): each file's registrations are held apart when the
// program starts, and only those of the benchmark that runs are registered,
// so that it runs its own benchmarks as its own program did.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace zkbench {

inline std::map<int, std::vector<::benchmark::internal::Benchmark *>> &heldBenchmarks()
{
    static std::map<int, std::vector<::benchmark::internal::Benchmark *>> held;
    return held;
}

inline void registerHeld(int file)
{
    for (::benchmark::internal::Benchmark *benchmark : heldBenchmarks()[file])
        ::benchmark::internal::RegisterBenchmarkInternal(benchmark);
}

} // namespace zkbench

namespace benchmark::internal {

// What a file's BENCHMARK macros call in place of RegisterBenchmarkInternal.
inline Benchmark *ZkbenchHold(int file, Benchmark *benchmark)
{
    zkbench::heldBenchmarks()[file].push_back(benchmark);
    return benchmark;
}

} // namespace benchmark::internal
