// Diffs two UTF-8 files with the collaboration differ, code point by code
// point, N times (default 5), and prints the best time in seconds (decoding
// both files and diffing them) with the numbers of deleted and inserted code
// points:
//   differ-files LEFT RIGHT [N]
#include "collab/diff/Differ.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: differ-files LEFT RIGHT [N]\n");
        return 2;
    }
    auto left = zkc::readDataFromPath(zkc::String(argv[1]));
    auto right = zkc::readDataFromPath(zkc::String(argv[2]));
    if (!left || !right) {
        std::fprintf(stderr, "cannot read the files\n");
        return 1;
    }
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    double best = 1e30;
    unsigned long long deleted = 0, inserted = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        zkc::String leftText(*left), rightText(*right);
        auto result = qdc::Differ::diff(leftText, rightText);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        deleted = inserted = 0;
        for (const auto &run : result) {
            if (run.kind == qdc::Differ::EOperation::Delete)
                deleted += run.text.length();
            else if (run.kind == qdc::Differ::EOperation::Insert)
                inserted += run.text.length();
        }
    }
    std::printf("%.6f %llu %llu\n", best, deleted, inserted);
    return 0;
}
