#include "collab/storage/DocumentStorage.h"
#include "collab/storage/platform/DurableFiles.h"

#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace qdc {

using zkc::makeError;
using zkc::String;

namespace {

std::mutex sharedStoreMutex;
std::shared_ptr<DocumentStore> sharedStore;

String decimal(int64_t value)
{
    return String(static_cast<long long>(value));
}

// The application's data folder: $XDG_DATA_HOME (or ~/.local/share) joined
// with the application's name as this kind of run spells it.
String applicationDataFolder()
{
    String base;
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        base = String(data);
    else
        base = zkc::homeFolder().stringByAppendingPathComponent(String(".local/share"));
    const char *suffix = std::getenv("APP_DEBUG_NAMESPACE");
    return base.stringByAppendingPathComponent(
        zkc::logApplicationName(zkc::testEnvironment(), String(suffix ? suffix : "")));
}

} // namespace

std::shared_ptr<zkc::BaseError<>> DocumentStore::setupShared(const String &rootFolder, int layout)
{
    auto store = std::make_shared<DocumentStore>();
    if (auto error = store->init(rootFolder, layout)) {
        std::lock_guard<std::mutex> lock(sharedStoreMutex);
        sharedStore.reset();
        return error;
    }
    std::lock_guard<std::mutex> lock(sharedStoreMutex);
    sharedStore = store;
    return nullptr;
}

// The store is replaced when a user signs in again while background work of
// the earlier sign-in still asks for it.
std::shared_ptr<DocumentStore> DocumentStore::shared()
{
    std::lock_guard<std::mutex> lock(sharedStoreMutex);
    return sharedStore;
}

std::shared_ptr<zkc::BaseError<>> DocumentStore::init(const String &rootFolder, int layout)
{
    if (auto error = zkc::ensureFolderExists(rootFolder))
        return makeError(String("Could not create root storage directory: ") + error->message);
    // The documents' texts and unsent typing are the account's alone.
    platform::setPrivateMode(rootFolder, 0700);
    root = rootFolder;
    flavour = layout;
    return nullptr;
}

String DocumentStore::rootDirectory()
{
    if (root.isEmpty()) {
        const char *variable = std::getenv("MARQEL_CONNECT_STORAGE_ROOT");
        if (variable && variable[0])
            root = String(variable);
        else
            // Never the per-process temporary folder: it goes at exit, and
            // with it every commit not yet sent.
            root = applicationDataFolder().stringByAppendingPathComponent(String("ConnectStorage"));
    }
    return root;
}

std::pair<String, std::shared_ptr<zkc::BaseError<>>> DocumentStore::relativeDirectory(int64_t id) const
{
    if (id <= 0)
        return {String(), makeError("Cannot allocate storage directory for document with id <= 0.")};
    if (flavour == 1 || (flavour == 0 && id > 1000000000))
        return {decimal(id), nullptr};
    if (flavour != 0)
        return {String(), makeError(String("Storage flavour ") + String(flavour) + String(" not supported."))};
    const int64_t n = id - 1;
    String path;
    for (int64_t span : {1000000LL, 100000LL, 10000LL, 1000LL, 100LL}) {
        int64_t low = n - (n % span);
        path = path.stringByAppendingPathComponent(decimal(low + 1) + String("-") + decimal(low + span));
    }
    return {path.stringByAppendingPathComponent(decimal(id)), nullptr};
}

bool DocumentStore::directFolderName(int64_t id, std::string &name) const
{
    if (id <= 0 || !(flavour == 1 || (flavour == 0 && id > 1000000000)))
        return false;
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, id);
    name.assign(digits, written.ptr);
    return true;
}

std::pair<String, std::shared_ptr<zkc::BaseError<>>> DocumentStore::documentDirectory(int64_t id)
{
    auto [relative, error] = relativeDirectory(id);
    if (error)
        return {String(), error};
    return {rootDirectory().stringByAppendingPathComponent(relative), nullptr};
}

std::pair<std::shared_ptr<DocumentStorage::Metadata>, std::shared_ptr<zkc::BaseError<>>>
DocumentStore::makeMetadata(int64_t id, const String &accessKey)
{
    auto [folder, error] = documentDirectory(id);
    if (error)
        return {nullptr, error};
    auto metadata = std::make_shared<DocumentStorage::Metadata>();
    if (auto initError = metadata->init(id, accessKey, folder))
        return {nullptr, makeError(String("Failed to create metadata for the document: ") + initError->message)};
    return {metadata, nullptr};
}

std::pair<std::shared_ptr<DocumentStorageContainer>, std::shared_ptr<zkc::BaseError<>>>
DocumentStore::openContainer(int64_t id, const String &accessKey)
{
    auto [folder, error] = documentDirectory(id);
    if (error)
        return {nullptr, error};
    auto [metadata, metadataError] = makeMetadata(id, accessKey);
    if (metadataError)
        return {nullptr, metadataError};
    auto container = std::make_shared<DocumentStorageContainer>();
    if (auto initError = container->init(metadata))
        return {nullptr, makeError(String("Failed to create the container: ") + initError->message)};
    return {container, nullptr};
}

} // namespace qdc
