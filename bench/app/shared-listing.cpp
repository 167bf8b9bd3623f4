// Times the listing of a linked folder through the shared file system inside
// one process and prints the best time in seconds:
//   shared-listing FOLDER CACHE-FILE [N]
// The folder is linked in a shared-location cache kept in CACHE-FILE; each
// run lists it with contentsOfDirectory (access taken and given back, every
// step of the way held to the location).
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER CACHE-FILE [N]\n", argv[0]);
        return 2;
    }
    auto [cache, error] = qd::LocalSharedFileSystemCache::create(zkc::String(argv[2]));
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.cString());
        return 1;
    }
    auto [virtualPath, registerError] = cache->registerURL(zkc::String(argv[1]));
    if (registerError) {
        std::fprintf(stderr, "%s\n", registerError->message.cString());
        return 1;
    }
    auto fs = std::make_shared<qd::LocalSharedFileSystem>();
    if (auto initError = fs->init(qd::sharedFileSystemIdentifier, zkc::String("shared"), zkc::String(),
                                  zkc::String("/"), {zkc::String("/")}, nullptr)) {
        std::fprintf(stderr, "%s\n", initError->message.cString());
        return 1;
    }
    fs->setCache(cache);
    auto folder = fs->itemForPath(virtualPath).first;
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    if (runs < 1) {
        runs = 1;
    }
    double best = 1e30;
    size_t listed = 0;
    // As a folder view does, the last listing is held while the next one is
    // made: freeing every item before each run would hand the whole heap
    // back to the system (glibc trims its top) and time page faults instead.
    std::vector<qd::FileSystem::Item> shown;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto [items, listError] = fs->contentsOfDirectory(folder);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (listError || items.empty()) {
            std::fprintf(stderr, "listing failed\n");
            return 1;
        }
        listed = items.size();
        shown = std::move(items);
        if (elapsed.count() < best) {
            best = elapsed.count();
        }
    }
    std::printf("%.5f %zu\n", best, listed);
    return 0;
}
