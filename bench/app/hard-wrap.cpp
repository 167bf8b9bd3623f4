// Hard-wraps a file at a column several times and prints the CPU seconds of
// the fastest run (reading and decoding the file excluded).
//   bench_app_hard-wrap FILE [COLUMN] [RUNS]
#include "app/core/Utilities.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [COLUMN] [RUNS]\n", argv[0]);
        return 2;
    }
    auto data = zkc::readDataFromPath(zkc::String(argv[1]));
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    zkc::String text(*data);
    unsigned long column = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 80;
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    double best = -1;
    size_t length = 0;
    for (int run = 0; run < runs; ++run) {
        std::clock_t start = std::clock();
        zkc::String wrapped = qd::hardWrapText(text, column);
        double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        length = wrapped.length();
        if (best < 0 || seconds < best) {
            best = seconds;
        }
    }
    std::printf("%.6f %zu\n", best, length);
    return 0;
}
