#pragma once

// A signed-in account over a project cache whose index the test writes, for
// the tests of the cloud file system: the account's source, its adapter and
// the cloud file system made through it.

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "CacheTestSupport.h"
#include "SyncTestSupport.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "cloud/ConnectAccountServiceAdapter.h"
#include "cloud/ConnectEditSession.h"
#include "cloud/ConnectSyncController.h"

namespace connectfstest {

// The user "user_ann", signed in, over a project cache in a folder of the
// test's own; the cache talks to `address` (nothing answers by default).
class Account {
public:
    explicit Account(const std::vector<std::shared_ptr<qdw::Project>> &projects,
                     const std::string &address = cachetest::deadAddress(),
                     const std::string &assetAddress = cachetest::deadAddress())
    {
        synctest::dataFolder();
        root = folder.path + "/projects";
        std::filesystem::create_directories(root);
        if (!projects.empty()) {
            cachetest::writeText(root + "/index.json", cachetest::indexText(projects));
        }
        client = cachetest::signedInClient(address);
        cache = std::make_shared<qdw::ProjectCache>();
        cache->setAssetServerAddress(zkc::String(assetAddress));
        auto user = cachetest::testUser();
        user->pubId = "user_ann";
        error = cache->init(zkc::String(root), zkc::Serialiser::MayCreateMissingFile, user, 9, client);
        std::shared_ptr<zkc::BaseError<>> made;
        status = zkc::BaseObservable<>::create(made);
        source = std::make_shared<qdw::ConnectAccountSource>();
        auto state = signedIn;
        auto held = cache;
        source->isSignedIn = [state] { return state->load(); };
        source->userPubId = [state] { return state->load() ? zkc::String("user_ann") : zkc::String(); };
        source->projectCache = [state, held] { return state->load() ? held : nullptr; };
        source->statusObservable = status;
        adapter = std::make_shared<qdw::ConnectAccountServiceAdapter>(source);
    }

    void setOnline(bool online)
    {
        auto proxy = std::dynamic_pointer_cast<zkc::ConnectivityProxy>(client->connectivityProvider());
        proxy->setConnectivity(online ? zkc::kWiFi : zkc::kOffline);
    }
    void signOut()
    {
        signedIn->store(false);
        status->notifyObservers();
    }

    std::shared_ptr<qd::ConnectFileSystemSyncController> controller()
    {
        auto [made, folderPath, failure] = adapter->makeSyncController();
        return std::static_pointer_cast<qd::ConnectFileSystemSyncController>(made);
    }
    std::shared_ptr<qd::ConnectFileSystem> fileSystem()
    {
        auto fs = std::make_shared<qd::ConnectFileSystem>();
        auto failure = fs->init(adapter);
        return failure ? nullptr : fs;
    }
    std::string temporaryFiles() const { return root + "/temporary_files"; }

    cachetest::TemporaryFolder folder;
    std::string root;
    std::shared_ptr<std::atomic<bool>> signedIn = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<qdw::APIClient> client;
    std::shared_ptr<qdw::ProjectCache> cache;
    std::shared_ptr<zkc::BaseError<>> error;
    std::shared_ptr<zkc::BaseObservable<>> status;
    std::shared_ptr<qdw::ConnectAccountSource> source;
    std::shared_ptr<qdw::ConnectAccountServiceAdapter> adapter;
};

// A file of the given kind added to a project's root folder.
inline std::shared_ptr<qdw::File> addFile(const std::shared_ptr<qdw::Project> &project, const std::string &pubId,
                                          const std::string &name, qdw::EFileType type, int64_t id,
                                          const std::string &asset = "")
{
    auto file = qdw::testing::makeFile(pubId, name, id);
    file->fileType = type;
    file->asset = zkc::String(asset);
    file->accessKey = zkc::String("key" + std::to_string(id));
    project->rootFolder->files.push_back(file);
    return file;
}

// The outcome of one open, once its completion has run.
struct OpenOutcome {
    std::shared_ptr<qd::VirtualisedFileSystemEditSession> session;
    std::shared_ptr<zkc::BaseError<qd::EFileSystemOpenResult>> error;
};

inline OpenOutcome openAndWait(const std::shared_ptr<qd::ConnectFileSystemSyncController> &controller,
                               const std::string &path, bool withHandler = true)
{
    auto promise = std::make_shared<std::promise<OpenOutcome>>();
    auto future = promise->get_future();
    qd::VirtualisedFileSystemController::EventHandler handler;
    if (withHandler) {
        handler = [](qd::VirtualisedFileSystemEditSession::EventType) {};
    }
    controller->openFile(zkc::String(path), handler, [promise](auto session, auto error) {
        promise->set_value(OpenOutcome{session, error});
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return OpenOutcome{nullptr, qd::makeStoreError(qd::EFileSystemOpenResult::none, zkc::String("(timed out)"))};
    }
    return future.get();
}

template <typename E>
int codeOf(const std::shared_ptr<zkc::BaseError<E>> &error)
{
    return error ? static_cast<int>(error->code) : -1;
}

template <typename E>
std::string textOf(const std::shared_ptr<zkc::BaseError<E>> &error)
{
    return error ? error->message.stdString() : std::string("(no error)");
}

inline std::shared_ptr<zkc::Data> dataOf(const std::string &bytes)
{
    return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

inline std::string bytesOf(const std::shared_ptr<zkc::Data> &data)
{
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string("(none)");
}

} // namespace connectfstest
