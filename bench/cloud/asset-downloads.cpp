// Downloads assets through the asset store, or hashes a file as the store
// does (printing the digest and the seconds it took), for
// bench/cloud/assets-vs-python.sh.
//
//   asset-downloads download SERVER_URL CACHE_FOLDER HASH...
//   asset-downloads hash FILE

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cstdio>
#include <future>
#include <string>

#include "cloud/AssetManager.h"
#include "core/base/File.h"

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "hash") {
        // Reading and hashing only, timed here (best of three, the crypto
        // library's one-time start left out): the program's own start-up is
        // not the store's work.
        double best = 1e9;
        zkc::String hash;
        std::shared_ptr<zkc::BaseError<>> error;
        for (int round = 0; round < 3; ++round) {
            auto started = std::chrono::steady_clock::now();
            auto data = zkc::readDataFromPath(argv[2]);
            std::tie(hash, error) = qdw::AssetManager::hashForData(data);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        std::printf("%s\n%.4f\n", hash.cString(), best);
        return error ? 1 : 0;
    }
    if (argc < 4 || std::string(argv[1]) != "download") {
        std::fprintf(stderr, "usage: asset-downloads download URL FOLDER HASH... | hash FILE\n");
        return 2;
    }
    auto manager = std::make_shared<qdw::AssetManager>();
    if (auto error = manager->init(argv[2], argv[3])) {
        std::fprintf(stderr, "%s\n", error->message.cString());
        return 1;
    }
    int failures = 0;
    for (int i = 4; i < argc; ++i) {
        std::promise<bool> done;
        manager->downloadFileForHashIfNecessary(argv[i], [&](qdw::AssetManager::DownloadError error) {
            if (error) {
                std::fprintf(stderr, "%s\n", error->message.cString());
            }
            done.set_value(!error);
        });
        failures += done.get_future().get() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
