#include "cloud/ConnectImportService.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/filesystem/FileSystemItem.h"

namespace qdw {

ConnectImportAdapter::Account ConnectImportAdapter::account()
{
    Account current = accountProvider ? accountProvider() : Account();
    if (current.cache && current.cache->signedOut()) {
        current.cache.reset();
    }
    return current;
}

bool ConnectImportAdapter::isSignedIn()
{
    return static_cast<bool>(account().cache);
}

std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
ConnectImportAdapter::projectIdForItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    auto current = account();
    if (!current.cache) {
        return {zkc::String(), zkc::makeError("Nobody is signed in.")};
    }
    if (!item) {
        return {zkc::String(), zkc::makeError("No file system item.")};
    }
    if (item->fileSystem != current.userPubId) {
        return {zkc::String(),
                zkc::makeError(zkc::String("The item ") + item->path + " does not belong to the cloud file system.")};
    }
    auto components = item->path.pathComponents();
    if (components.empty()) {
        return {zkc::String(), zkc::makeError("Path is blank.")};
    }
    if (!current.cache->projectWithId(components.front())) {
        return {zkc::String(),
                zkc::makeError(zkc::String("No project matching the root path directory of ") + item->path)};
    }
    return {components.front(), nullptr};
}

bool ConnectImportAdapter::isAssetPath(const zkc::String &path)
{
    return qdw::isAssetPath(path);
}

Project::ImportRequest ConnectImportAdapter::cacheRequest(const qd::ConnectImportRequest &request)
{
    Project::ImportRequest converted;
    converted.title = request.title;
    converted.description = request.description;
    converted.rootFileLocalPath = request.rootFileLocalPath;
    converted.rootFileName = request.rootFileName;
    for (const auto &item : request.pathImports) {
        auto made = std::make_shared<Project::PathImport>();
        made->init(item.path, item.relativePath, static_cast<Project::PathImport::EKind>(item.kind));
        converted.pathImports.push_back(made);
    }
    auto completion = request.completion;
    converted.completion = [completion](zkc::String projectId, ProjectCache::ImportError error) {
        if (!completion) {
            return;
        }
        completion(projectId,
                   error ? zkc::makeError(error->message + " (code " + zkc::String(static_cast<int>(error->code)) + ")")
                         : nullptr);
    };
    return converted;
}

void ConnectImportAdapter::importProject(const qd::ConnectImportRequest &request)
{
    auto cache = account().cache;
    if (!cache) {
        if (request.completion) {
            request.completion(zkc::String(), zkc::makeError("Failed to import the project: nobody is signed in."));
        }
        return;
    }
    cache->importProject(cacheRequest(request));
}

void ConnectImportAdapter::callWhenIdle(std::function<void()> function)
{
    auto cache = account().cache;
    if (!cache) {
        function();
        return;
    }
    // Once, whichever comes first: the empty queue or the sign-out.
    auto called = std::make_shared<std::atomic<bool>>(false);
    auto once = [called, function] {
        if (!called->exchange(true)) {
            function();
        }
    };
    cache->callWhenIdle(once);
    if (called->load()) {
        return;
    }
    std::weak_ptr<ProjectCache> weak = cache;
    double interval = signOutCheck > 0 ? signOutCheck : 0.5;
    std::thread([weak, called, once, interval] {
        while (!called->load()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
            auto held = weak.lock();
            if (!held || held->signedOut()) {
                once();
                return;
            }
        }
    }).detach();
}

bool ConnectImportAdapter::hasProject(const zkc::String &projectId)
{
    auto cache = account().cache;
    return cache && !projectId.isEmpty() && cache->projectWithId(projectId) != nullptr;
}

void registerConnectImportAdapter(ConnectImportAdapter::AccountProvider provider)
{
    qd::registerConnectImportService(std::make_shared<ConnectImportAdapter>(std::move(provider)));
}

} // namespace qdw
