// Downloads assets through the asset store, or hashes a file as the store
// does, for bench/cloud/assets-vs-python.sh.
//
//   asset-downloads download SERVER_URL CACHE_FOLDER HASH...
//   asset-downloads hash FILE

#include <cstdio>
#include <future>
#include <string>

#include "cloud/AssetManager.h"
#include "core/base/File.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "hash") {
        auto data = zkc::readDataFromPath(argv[2]);
        auto [hash, error] = qdw::AssetManager::hashForData(data);
        std::printf("%s\n", hash.cString());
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
