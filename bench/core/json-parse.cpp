// Parses one JSON file into the library's tree, N times inside one process,
// and prints the best time in seconds. The file is read into memory once,
// before the timing; what is timed is turning its bytes into the text and
// the text into the tree, and releasing the tree.
//   bench_core_json-parse FILE [N]
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/text/String.h"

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
    auto bytes = zkc::readDataFromPath(zkc::String(argv[1]));
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        {
            zkc::String text(reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
            auto tree = zkc::parseJSONObjectFromString(text);
            if (!tree) {
                std::fprintf(stderr, "parse failed\n");
                return 1;
            }
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best)
            best = elapsed.count();
    }
    std::printf("%.4f\n", best);
    return 0;
}
