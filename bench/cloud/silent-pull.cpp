// Pulls the texts of many documents that were never stored here through the
// sync content manager's silent pass, for bench/cloud/silent-pull-vs-python.sh.
// Prints the seconds the pass took.
//
//   silent-pull PORT CERTIFICATE_PEM STORAGE_FOLDER FIRST_ID COUNT

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud/SyncContentManager.h"
#include "collab/net/platform/SecureTransportConnector.h"
#include "collab/session/ClientSessionPool.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/net/Connectivity.h"

namespace {

// Reaches the server on 127.0.0.1, pinned to the given certificate.
class LocalProvider : public qdc::ConnectorProvider {
public:
    LocalProvider(int port, zkc::String pem) : port(port), pem(std::move(pem)) {}
    std::shared_ptr<qdc::Connector> getConnector(const zkc::String &, int) override
    {
        auto [socket, error] = establishConnection(zkc::String("127.0.0.1"), port, 5);
        if (error)
            return nullptr;
        return std::make_shared<qdc::SecureTransportConnector>(socket, qdc::kSSLClientSide, pem);
    }

private:
    int port;
    zkc::String pem;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: silent-pull PORT CERTIFICATE STORAGE FIRST_ID COUNT\n");
        return 2;
    }
    auto data = zkc::readDataFromPath(zkc::String(argv[2]));
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const zkc::String pem(data->bytes() ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length())
                                        : std::string());
    std::shared_ptr<zkc::BaseError<>> error;
    auto online = zkc::ConnectivityProxy::create(error);
    online->setConnectivity(zkc::kWiFi);
    auto manager = std::make_shared<qdw::SyncContentManager>();
    if (auto failure = manager->init(zkc::String(argv[3]), 7, online)) {
        std::fprintf(stderr, "%s\n", failure->message.stdString().c_str());
        return 1;
    }
    auto provider = std::make_shared<LocalProvider>(std::atoi(argv[1]), pem);
    qdc::ClientSessionPool::shared()->setConnectorProviderFactory([provider] { return provider; });
    qdw::SyncContentManager::FileList files;
    const long long first = std::atoll(argv[4]);
    const long long count = std::atoll(argv[5]);
    for (long long id = first; id < first + count; ++id) {
        auto file = std::make_shared<qdw::File>();
        file->id = id;
        file->accessKey = zkc::String("key");
        files.push_back(file);
    }
    auto list = std::make_shared<qdw::SyncContentManager::FileListObservable>();
    manager->registerForFileListChanges(list);
    const auto started = std::chrono::steady_clock::now();
    list->notifyObservers(files);
    if (!manager->waitForSilentPass(3600)) {
        std::fprintf(stderr, "the pass did not end\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.4f\n", seconds);
    return 0;
}
