// Restoring a signed-in account at start, as the application does: the
// pseudo credentials read, "account.json" and the project cache's
// "index.json" loaded with their queues, the project manager and the
// notification client made; the keyring is not read (that comes later, in
// the background). For bench/cloud/restore-vs-python.sh.
//   account-restore SOURCE_FOLDER RUNS
// SOURCE_FOLDER holds "account.json" and "index.json" of the user "user_bench".
// Prints the best time of the runs in seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "core/net/Connectivity.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: account-restore SOURCE_FOLDER RUNS\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path source(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    const zkc::String identifier("org.marqel.bench.webapp.app");
    const fs::path cacheFolder = fs::path(qd::connectSupportDirectory().stdString()) / "bench";
    double best = 1e9;
    for (int run = 0; run < runs; run++) {
        fs::remove_all(cacheFolder);
        fs::create_directories(cacheFolder / "user_bench" / "projects");
        fs::copy_file(source / "account.json", cacheFolder / "user_bench" / "account.json");
        fs::copy_file(source / "index.json", cacheFolder / "user_bench" / "projects" / "index.json");
        FILE *pseudo = std::fopen((cacheFolder / ("." + identifier.stdString() + ".credentials.json")).c_str(), "w");
        std::fputs(R"({"username": "bench", "email": "bench@example.org", "pub_id": "user_bench"})", pseudo);
        std::fclose(pseudo);

        std::shared_ptr<zkc::BaseError<>> error;
        auto proxy = zkc::ConnectivityProxy::create(error);
        auto client = std::make_shared<qdw::APIClient>();
        client->init(proxy, zkc::String("http://127.0.0.1:9"));
        qdw::AccountManager::Servers servers;
        servers.assetServerAddress = zkc::String("http://127.0.0.1:9");
        qdw::NotificationClient::Server notify;
        notify.host = "127.0.0.1";
        notify.port = 9;
        servers.notificationServer = notify;
        servers.deferCredentialLoad = true;

        auto start = std::chrono::steady_clock::now();
        auto [manager, managerError] =
            qdw::AccountManager::create(client, identifier, zkc::String(cacheFolder.string()), servers);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!manager || !manager->projectManager()) {
            std::fprintf(stderr, "restore failed: %s\n", managerError ? managerError->message.cString() : "?");
            return 1;
        }
        size_t projects = manager->projectManager()->projects().size();
        if (run == 0) {
            std::fprintf(stderr, "%zu projects restored\n", projects);
        }
        best = std::min(best, seconds);
    }
    fs::remove_all(cacheFolder);
    std::printf("%.4f\n", best);
    return 0;
}
