// Digests one file as the typeset jobs do, N times, and prints the best time
// in seconds and the digest.
//   bench_app_typeset-digest FILE [N]
#include "app/typeset/TypesetDigests.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [N]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    double best = 1e30;
    zkc::String digest;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        digest = qd::fileDigest(zkc::String(argv[1]));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best) {
            best = elapsed.count();
        }
    }
    std::printf("%.4f %s\n", best, digest.stdString().c_str());
    return 0;
}
