// Times two operations of the local file system inside one process and
// prints the best time in seconds:
//   list FOLDER N   itemsInFolder of the folder (listed and sorted by name)
//   copy FOLDER DESTINATION N   copyItem of the folder to DESTINATION-<run>
#include "app/filesystem/LocalFileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s list FOLDER [N] | copy FOLDER DESTINATION [N]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    auto fs = std::make_shared<qd::LocalFileSystem>();
    fs->qd::FileSystem::init(qd::localFileSystemIdentifier, zkc::String("local"), zkc::String("/"));
    auto folder = fs->itemForPath(zkc::String(argv[2])).first;
    bool copying = mode == "copy";
    if (copying && argc < 4) {
        std::fprintf(stderr, "copy needs a destination\n");
        return 2;
    }
    int runs = std::atoi(argv[copying ? 4 : 3] ? argv[copying ? 4 : 3] : "5");
    if (runs < 1) {
        runs = 1;
    }
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (copying) {
            bool ok = false;
            std::string destination = std::string(argv[3]) + "-" + std::to_string(run);
            fs->copyItem(folder, fs, zkc::String(destination), [&](qd::FileSystem::Item, qd::FileSystem::Error error) {
                ok = !error;
                if (error) {
                    std::fprintf(stderr, "%s\n", error->message.cString());
                }
            });
            if (!ok) {
                return 1;
            }
        } else {
            auto [items, error] = fs->itemsInFolder(folder);
            if (error || items.empty()) {
                std::fprintf(stderr, "listing failed\n");
                return 1;
            }
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best) {
            best = elapsed.count();
        }
    }
    std::printf("%.4f\n", best);
    return 0;
}
