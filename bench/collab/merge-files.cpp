// Merges three UTF-8 files (the text both versions grew from, ours and
// theirs) as a merge answered with both sides' changes is settled: the
// three-way merge, then the commits that turn theirs into the merged text.
// Runs N times (default 5) and prints the best time in seconds, the merged
// text's length in code points and the number of commits:
//   merge-files BASE OURS THEIRS [N] [OUT]
// OUT, when given, receives the merged text.
#include "collab/diff/ThreeWayMerge.h"
#include "collab/sync/DocumentSyncController.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: merge-files BASE OURS THEIRS [N] [OUT]\n");
        return 2;
    }
    auto base = zkc::readDataFromPath(zkc::String(argv[1]));
    auto ours = zkc::readDataFromPath(zkc::String(argv[2]));
    auto theirs = zkc::readDataFromPath(zkc::String(argv[3]));
    if (!base || !ours || !theirs) {
        std::fprintf(stderr, "cannot read the files\n");
        return 1;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    double best = 1e30;
    zkc::String merged;
    size_t commits = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        zkc::String baseText(*base), oursText(*ours), theirsText(*theirs);
        merged = qdc::ThreeWayMerge::merge(baseText, oursText, theirsText);
        commits = qdc::DocumentSyncController::commitsTurning(theirsText, merged).size();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (argc > 5) {
        const std::string bytes = merged.stdString();
        std::FILE *out = std::fopen(argv[5], "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[5]);
            return 1;
        }
        std::fclose(out);
    }
    std::printf("%.6f %llu %zu\n", best, static_cast<unsigned long long>(merged.length()), commits);
    return 0;
}
