#pragma once

// A project cache's folders in a data folder of the test's own, a sync
// content manager over them, and the main loop on which open documents'
// sessions run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "app/core/ApplicationSupport.h"
#include "cloud/SyncContentManager.h"
#include "collab/server/CollabServerSupport.h"
#include "collab/storage/DocumentStorage.h"
#include "core/net/Connectivity.h"

namespace synctest {

// One data folder for the whole test program: the variable is set once,
// before any thread reads it.
inline std::string dataFolder()
{
    static const std::string folder = [] {
        std::string made = collabserver::temporaryFolder("qdw-data");
        ::setenv("XDG_DATA_HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}

inline std::string message(const std::shared_ptr<zkc::BaseError<>> &error)
{
    return error ? error->message.stdString() : std::string("(no error)");
}

template <typename E>
inline std::string message(const std::shared_ptr<zkc::BaseError<E>> &error)
{
    return error ? error->message.stdString() : std::string("(no error)");
}

// The commits stored in a storage folder: one for each single commit file,
// and the length of each batch the server's commits of one answer are kept
// in ("batch-<first revision>-<length>.json"), read once the storage queue
// has run what was queued so far.
inline size_t commitFiles(const std::string &folder)
{
    qdc::DocumentStorage::waitForBackgroundWork();
    size_t count = 0;
    std::error_code code;
    for (const auto &entry : std::filesystem::directory_iterator(folder, code)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("commit-", 0) == 0) {
            ++count;
        } else if (name.rfind("batch-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
            const std::string stem = name.substr(0, name.size() - 5);
            count += static_cast<size_t>(std::stoul(stem.substr(stem.rfind('-') + 1)));
        }
    }
    return count;
}

class CacheFolders {
public:
    CacheFolders()
    {
        dataFolder();
        const std::string support = qd::applicationSupportDirectory().stdString();
        std::filesystem::create_directories(support);
        cache = collabserver::temporaryFolder("qdw-cache");
        // The cache lies inside the user's data folder, as the real one does.
        const std::string name = std::filesystem::path(cache).filename().string();
        std::filesystem::remove_all(cache);
        cache = support + "/" + name;
        std::filesystem::create_directories(cache + "/temporary_files");
        sync = cache + "/sync";
    }
    // A pooled session may still be writing or dropping an acknowledged
    // commit as the test ends: the folder is removed once the storage's
    // queued work has run, again if a file came or went under the walk.
    ~CacheFolders()
    {
        qdc::DocumentStorage::waitForBackgroundWork();
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code failed;
            std::filesystem::remove_all(cache, failed);
            if (!failed)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::string cache;
    std::string sync;
};

inline std::shared_ptr<zkc::ConnectivityProxy> connectivity(int value)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto proxy = zkc::ConnectivityProxy::create(error);
    proxy->setConnectivity(value);
    return proxy;
}

// Answers file-list notifications as the project cache sends them.
inline std::shared_ptr<qdw::File> textFile(int64_t id, const char *key, int64_t originalId = 0, const char *asset = "")
{
    auto file = std::make_shared<qdw::File>();
    file->id = id;
    file->accessKey = zkc::String(key);
    file->originalId = originalId;
    file->asset = zkc::String(asset);
    return file;
}

} // namespace synctest
