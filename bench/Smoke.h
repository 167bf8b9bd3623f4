#pragma once

// A smoke run of a benchmark program (ZK_BENCH_SMOKE=1, bench/smoke.sh)
// runs each benchmark once, to see that it works: the iteration counts and
// least times its benchmarks fix for timed runs give way to the least.

#include <cstdlib>
#include <cstring>

namespace zkbench {

inline bool smokeRun()
{
    const char *value = std::getenv("ZK_BENCH_SMOKE");
    return value && std::strcmp(value, "1") == 0;
}

inline int iterations(int timed)
{
    return smokeRun() ? 1 : timed;
}

inline double minTime(double timed)
{
    return smokeRun() ? 1e-6 : timed;
}

} // namespace zkbench
