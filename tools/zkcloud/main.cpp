// zkcloud: the signed-in user's project cache from the command line. It
// opens (or creates) the cache in a folder, queues changes to cloud
// projects, lists the projects as the user sees them and waits until the
// service has taken every queued change.
//
//   zkcloud --root FOLDER --service URL [--user PUB_ID] [--username NAME]
//           [--keyring IDENTIFIER] [COMMAND ...]
//
// The session key comes from the environment variable ZKCLOUD_SESSION_KEY
// (never from the command line, where other users could read it). With
// --keyring the credentials so given are kept in the keyring under the
// identifier, and a run without the variable signs in from there. Without
// a command the commands are read from standard input, one per line, with
// their arguments separated by tabs; each is answered by one line:
//   refresh                  asks the service for the index        -> ok
//   tree                     the projects as the user sees them     -> JSON
//   pending                  the number of changes not yet taken    -> N
//   wait SECONDS             until nothing is pending               -> idle | timeout
//   mkdir P PATH | touch P PATH | rm P PATH | rmdir P PATH
//   mv P FROM TO | mvdir P FROM TO                                  -> ok | error CODE MESSAGE
//   signout                  signs the cache out                    -> removed | kept
//   import FOLDER [ROOT]     a new project of the folder's items, its root
//                            file ROOT (default: the first .tex file)
//                                                                   -> ok PROJECT | error CODE MESSAGE
//   synced SECONDS           until every text of the projects is on the
//                            collaboration server   -> synced | timeout N (texts not there yet)
// --assets URL names the asset server (the application's own by default).
// The collaboration server is the one the server table names (the settings
// file, or MARQEL_QDC_SYNC_SERVER and MARQEL_CONNECT_PORT); --trust-only
// CERTIFICATE makes the web service's TLS and the collaboration link trust
// that one certificate and no other.
// An offline id of a project, folder or file never appears: the answers
// name items by their paths.
//
// The signed-in account, as the application keeps it in the user's data
// folder (its cloud folder, the keyring and the pseudo credentials file):
//
//   zkcloud account --service URL [--keyring IDENTIFIER] [--assets URL]
//           [--notify HOST:PORT] [--trust-only CERTIFICATE]
//           signin NAME | signin-email ADDRESS | signout | status
//
// --trust-only makes TLS trust that one certificate and no other (for a
// stand-in service with a certificate of its own).
// The password comes from the environment variable ZKCLOUD_PASSWORD. Each
// command prints one line: "ok", "error MESSAGE", or for status a JSON
// object (signed_in, username, email, pub_id, folder, pending).

#include <algorithm>
#include <chrono>
#include <functional>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "cloud/Credentials.h"
#include "cloud/Mutation.h"
#include "cloud/ProjectCache.h"
#include "cloud/SyncContentManager.h"
#include "collab/net/platform/SecureTransportConnector.h"
#include "collab/storage/DocumentStorage.h"
#include "collab/session/ClientSessionPool.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"
#include "core/net/Connectivity.h"
#include "core/net/platform/CurlTransport.h"

namespace {

std::vector<std::string> splitCommand(const std::string &line)
{
    std::vector<std::string> parts;
    char separator = line.find('\t') != std::string::npos ? '\t' : ' ';
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(separator, start);
        if (end == std::string::npos) {
            end = line.size();
        }
        if (end > start || separator == '\t') {
            parts.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

void collectPaths(const std::shared_ptr<qdw::Folder> &folder, const std::string &prefix, std::vector<std::string> &out)
{
    for (const auto &file : folder->files) {
        out.push_back(prefix + file->name.stdString());
    }
    for (const auto &child : folder->folders) {
        std::string path = prefix + child->name.stdString() + "/";
        out.push_back(path);
        collectPaths(child, path, out);
    }
}

std::string treeText(const std::vector<std::shared_ptr<qdw::Project>> &projects)
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    for (const auto &project : projects) {
        std::vector<std::string> paths;
        if (project->rootFolder) {
            collectPaths(project->rootFolder, "", paths);
        }
        std::sort(paths.begin(), paths.end());
        auto array = std::make_shared<zkc::JSONArray>();
        for (const auto &path : paths) {
            array->array.push_back(std::make_shared<zkc::JSONString>(zkc::String(path)));
        }
        dictionary->dictionary[project->pubId] = array;
    }
    auto [text, error] = zkc::serialiseJSONObjectToString(dictionary);
    std::string line = text.stdString();
    // One line: the writer's line breaks and indentation go.
    std::string compact;
    bool inString = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '"' && (i == 0 || line[i - 1] != '\\')) {
            inString = !inString;
        }
        if (!inString && (c == '\n' || c == ' ')) {
            continue;
        }
        compact.push_back(c);
    }
    return compact;
}

// A new project made of the top-level items of a folder, as the workspace
// import describes a project: hidden items are left out, the root file's
// PDF is its typeset output, other files are text or assets by extension.
// The texts of the cache's synchronised files that have not reached the
// collaboration server: those of files still waiting for their firm id,
// and those with commits the server has not taken.
size_t unsyncedTexts(const std::shared_ptr<qdw::ProjectCache> &cache)
{
    auto content = cache->syncContentManager();
    size_t count = 0;
    for (const auto &project : cache->projects()) {
        for (const auto &file : project->allFiles()) {
            if (file->fileType != qdw::EFileType::sync) {
                continue;
            }
            count += qdw::Mutation::isOfflineId(file->pubId) || (content && content->hasUnsentCommits(file->id));
        }
    }
    return count;
}

std::string waitUntilSynced(const std::shared_ptr<qdw::ProjectCache> &cache, double seconds)
{
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    while (true) {
        size_t left = cache->pendingMutationCount() > 0 ? 1 + unsyncedTexts(cache) : unsyncedTexts(cache);
        if (left == 0) {
            return "synced";
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return "timeout " + std::to_string(unsyncedTexts(cache));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string importFolder(const std::shared_ptr<qdw::ProjectCache> &cache, const std::vector<std::string> &command)
{
    if (command.size() < 2) {
        return "error 0 usage: import FOLDER [ROOT]";
    }
    zkc::String folder(std::filesystem::absolute(command[1]).lexically_normal().string());
    if (folder.hasSuffix("/") && folder.length() > 1) {
        folder = folder.substringToIndex(folder.length() - 1);
    }
    auto [entries, listError] = zkc::contentsOfDirectoryAtPath(folder);
    if (listError) {
        return "error 1 " + listError->message.stdString();
    }
    std::vector<zkc::String> names;
    for (const auto &entry : entries) {
        zkc::String name = entry.lastPathComponent();
        if (!name.hasPrefix(".")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const zkc::String &a, const zkc::String &b) { return a.stdString() < b.stdString(); });
    zkc::String rootName = command.size() > 2 ? zkc::String(command[2]) : zkc::String();
    for (const auto &name : names) {
        if (rootName.isEmpty() && name.pathExtension().lowercaseString() == "tex" &&
            !zkc::isDirectoryAtPath(folder.stringByAppendingPathComponent(name))) {
            rootName = name;
        }
    }
    qdw::Project::ImportRequest request;
    request.rootFileName = rootName;
    request.rootFileLocalPath = folder.stringByAppendingPathComponent(rootName);
    for (const auto &name : names) {
        if (name == rootName) {
            continue;
        }
        zkc::String path = folder.stringByAppendingPathComponent(name);
        auto kind =
            qdw::isAssetPath(path) ? qdw::Project::PathImport::assetFilePath : qdw::Project::PathImport::syncFilePath;
        if (name.pathExtension().lowercaseString() == "pdf" &&
            path.stringByDeletingPathExtension() == request.rootFileLocalPath.stringByDeletingPathExtension()) {
            kind = qdw::Project::PathImport::typesetOutputPath;
        }
        auto item = std::make_shared<qdw::Project::PathImport>();
        item->init(path, name, kind);
        request.pathImports.push_back(item);
    }
    std::string answer = "error 5 the import did not call back";
    request.completion = [&answer](zkc::String projectId, qdw::ProjectCache::ImportError error) {
        answer = error ? "error " + std::to_string(static_cast<int>(error->code)) + " " + error->message.stdString()
                       : "ok " + projectId.stdString();
    };
    cache->importProject(request);
    return answer;
}

template <typename E>
std::string outcome(const std::shared_ptr<zkc::BaseError<E>> &error)
{
    if (!error) {
        return "ok";
    }
    return "error " + std::to_string(static_cast<int>(error->code)) + " " + error->message.stdString();
}

std::string run(const std::shared_ptr<qdw::ProjectCache> &cache, const std::vector<std::string> &command)
{
    if (command.empty()) {
        return "error 0 no command";
    }
    const std::string &name = command[0];
    auto argument = [&](size_t i) { return zkc::String(i < command.size() ? command[i] : std::string()); };
    if (name == "refresh") {
        cache->refreshIndex();
        return "ok";
    }
    if (name == "tree") {
        return treeText(cache->projects());
    }
    if (name == "pending") {
        return std::to_string(cache->pendingMutationCount());
    }
    if (name == "wait") {
        double seconds = command.size() > 1 ? std::atof(command[1].c_str()) : 60;
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        // First a fresh index (its answer also sends the first change at
        // once), then an empty queue.
        auto refreshed = std::make_shared<std::promise<void>>();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto watch = cache->changeObservable->addObserverBlock(
            [refreshed, answered](qdw::ErrorPtr error, std::shared_ptr<qdw::Mutation> mutation) {
                if (!mutation && !error && !answered->exchange(true)) {
                    refreshed->set_value();
                }
            });
        cache->refreshIndex();
        if (refreshed->get_future().wait_until(deadline) != std::future_status::ready) {
            return "timeout";
        }
        auto done = std::make_shared<std::promise<void>>();
        auto called = std::make_shared<std::atomic<bool>>(false);
        cache->callWhenIdle([done, called] {
            if (!called->exchange(true)) {
                done->set_value();
            }
        });
        return done->get_future().wait_until(deadline) == std::future_status::ready ? "idle" : "timeout";
    }
    if (name == "mkdir") {
        return outcome(cache->createFolder(argument(1), argument(2)));
    }
    if (name == "touch") {
        return outcome(cache->createSyncFile(argument(1), argument(2)));
    }
    if (name == "rm") {
        return outcome(cache->deleteFile(argument(1), argument(2)));
    }
    if (name == "rmdir") {
        return outcome(cache->deleteFolder(argument(1), argument(2)));
    }
    if (name == "mv") {
        return outcome(cache->moveFile(argument(1), argument(2), argument(3)));
    }
    if (name == "mvdir") {
        return outcome(cache->moveFolder(argument(1), argument(2), argument(3)));
    }
    if (name == "import") {
        return importFolder(cache, command);
    }
    if (name == "synced") {
        return waitUntilSynced(cache, command.size() > 1 ? std::atof(command[1].c_str()) : 60);
    }
    if (name == "signout") {
        cache->deleteCache();
        return cache->keptUnsentChanges() ? "kept" : "removed";
    }
    return "error 0 unknown command " + name;
}

// ----- the account commands

std::string accountStatusText(const std::shared_ptr<qdw::AccountManager> &manager)
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["signed_in"] = std::make_shared<zkc::JSONBoolean>(manager->isSignedIn());
    auto user = manager->user();
    auto text = [](const zkc::String &value) { return std::make_shared<zkc::JSONString>(value); };
    dictionary->dictionary["username"] = text(user ? user->username : zkc::String());
    dictionary->dictionary["email"] = text(user ? user->email : zkc::String());
    dictionary->dictionary["pub_id"] = text(user ? user->pubId : zkc::String());
    dictionary->dictionary["folder"] = text(manager->currentUserDirectory().first);
    auto projects = manager->projectManager();
    auto cache = projects ? projects->projectCache() : nullptr;
    dictionary->dictionary["pending"] =
        std::make_shared<zkc::JSONNumber>(static_cast<int64_t>(cache ? cache->pendingMutationCount() : 0));
    auto [serialised, error] = zkc::serialiseJSONObjectToString(dictionary);
    std::string compact;
    for (char c : serialised.stdString()) {
        if (c != '\n') {
            compact.push_back(c);
        }
    }
    return compact;
}

std::string waitForCompletion(const std::function<qdw::ErrorPtr(const qdw::AccountManager::Completion &)> &start)
{
    auto done = std::make_shared<std::promise<qdw::ErrorPtr>>();
    auto called = std::make_shared<std::atomic<bool>>(false);
    auto error = start([done, called](qdw::ErrorPtr result) {
        if (!called->exchange(true)) {
            done->set_value(result);
        }
    });
    if (error && !called->load()) {
        return "error " + error->message.stdString();
    }
    auto future = done->get_future();
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        return "error no answer";
    }
    auto result = future.get();
    return result ? "error " + result->message.stdString() : std::string("ok");
}

int runAccountCommand(int argc, char **argv)
{
    std::string service;
    std::string keyring;
    std::string assets;
    std::string notify;
    std::string trusted;
    std::vector<std::string> command;
    for (int i = 2; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--service" && i + 1 < argc) {
            service = argv[++i];
        } else if (option == "--keyring" && i + 1 < argc) {
            keyring = argv[++i];
        } else if (option == "--assets" && i + 1 < argc) {
            assets = argv[++i];
        } else if (option == "--notify" && i + 1 < argc) {
            notify = argv[++i];
        } else if (option == "--trust-only" && i + 1 < argc) {
            trusted = argv[++i];
        } else {
            command.push_back(option);
        }
    }
    if (service.empty() || command.empty()) {
        std::cerr << "usage: zkcloud account --service URL [--keyring IDENTIFIER] [--assets URL] "
                     "[--notify HOST:PORT] signin NAME | signin-email ADDRESS | signout | status\n";
        return 2;
    }
    if (!trusted.empty()) {
        zkc::trustOnlyCertificateFileForTests(trusted);
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto provider = zkc::ConnectivityProxy::create(error);
    provider->setConnectivity(zkc::kWiFi);
    auto client = std::make_shared<qdw::APIClient>();
    if (auto clientError = client->init(provider, zkc::String(service))) {
        std::cerr << "zkcloud: " << clientError->message.stdString() << "\n";
        return 1;
    }
    qdw::AccountManager::Servers servers;
    servers.assetServerAddress = zkc::String(assets);
    if (!notify.empty()) {
        qdw::NotificationClient::Server server;
        size_t colon = notify.rfind(':');
        server.host = zkc::String(notify.substr(0, colon));
        server.port = colon == std::string::npos ? server.port : std::atoi(notify.c_str() + colon + 1);
        servers.notificationServer = server;
    }
    auto [manager, managerError] =
        qdw::AccountManager::create(client, keyring.empty() ? qdw::defaultKeychainIdentifier() : zkc::String(keyring),
                                    qd::connectSupportDirectory(), servers);
    if (!manager) {
        std::cout << "error " << managerError->message.stdString() << std::endl;
        return 1;
    }
    manager->waitForCredentialLoad(60);
    const std::string &name = command[0];
    std::string answer;
    if ((name == "signin" || name == "signin-email") && command.size() > 1) {
        const char *password = std::getenv("ZKCLOUD_PASSWORD");
        zkc::String handle(command[1]);
        bool byEmail = name == "signin-email";
        answer = waitForCompletion([&](const qdw::AccountManager::Completion &completion) {
            return manager->signin(byEmail ? zkc::String() : handle, byEmail ? handle : zkc::String(),
                                   zkc::String(password ? password : ""), completion);
        });
    } else if (name == "signout") {
        answer = waitForCompletion(
            [&](const qdw::AccountManager::Completion &completion) { return manager->signout(completion); });
    } else if (name == "status") {
        answer = accountStatusText(manager);
    } else {
        answer = "error unknown account command " + name;
    }
    std::cout << answer << std::endl;
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}

// The cache's queues, the web transfers and the keyring's threads may
// still be running: the program leaves without running static destructors
// under them (an exit through them could abort on a lock already gone),
// once what the cache and the collaboration storage still hold for the
// disk is written.
[[noreturn]] void leaveNow(const std::shared_ptr<qdw::ProjectCache> &cache, int status)
{
    cache->flushPendingWrite();
    qdc::DocumentStorage::waitForBackgroundWork();
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << "usage: zkcloud --root FOLDER --service URL [--user PUB_ID] [--username NAME]\n"
                         "               [--assets URL] [--keyring IDENTIFIER] [--trust-only CERTIFICATE]\n"
                         "               [COMMAND ...]\n"
                         "       zkcloud account --service URL [--keyring IDENTIFIER] [--assets URL]\n"
                         "               [--notify HOST:PORT] [--trust-only CERTIFICATE]\n"
                         "               signin NAME | signin-email ADDRESS | signout | status\n\n"
                         "The signed-in user's project cache, and the signed-in account.\n\n"
                         "  --root FOLDER             the cache's folder\n"
                         "  --service URL             the cloud service\n"
                         "  --user PUB_ID             the user's public id (default: U1)\n"
                         "  --username NAME           the user's name (default: tester)\n"
                         "  --assets URL              the asset server\n"
                         "  --keyring IDENTIFIER      keep or take the credentials in the keyring\n"
                         "  --notify HOST:PORT        the notification server of account commands\n"
                         "  --trust-only CERTIFICATE  trust this one certificate and no other (the web\n"
                         "                            service's and the collaboration server's links)\n"
                         "  --help                    print this help\n\n"
                         "The collaboration server is the one of the server table (the settings file, or\n"
                         "$MARQEL_QDC_SYNC_SERVER and $MARQEL_CONNECT_PORT).\n\n"
                         "The session key comes from $ZKCLOUD_SESSION_KEY, the password of signin\n"
                         "from $ZKCLOUD_PASSWORD. Without a COMMAND, commands are read from standard\n"
                         "input: refresh, tree, pending, wait SECONDS, mkdir, touch, rm, rmdir, mv,\n"
                         "mvdir, signout, import FOLDER [ROOT], synced SECONDS.\n";
            return 0;
        }
    }
    if (argc > 1 && std::string(argv[1]) == "account") {
        return runAccountCommand(argc, argv);
    }
    std::string root;
    std::string service;
    std::string userPubId = "U1";
    std::string username = "tester";
    std::string keyring;
    std::string assets;
    std::string trusted;
    std::vector<std::string> command;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (option == "--service" && i + 1 < argc) {
            service = argv[++i];
        } else if (option == "--user" && i + 1 < argc) {
            userPubId = argv[++i];
        } else if (option == "--username" && i + 1 < argc) {
            username = argv[++i];
        } else if (option == "--assets" && i + 1 < argc) {
            assets = argv[++i];
        } else if (option == "--keyring" && i + 1 < argc) {
            keyring = argv[++i];
        } else if (option == "--trust-only" && i + 1 < argc) {
            trusted = argv[++i];
        } else {
            command.push_back(option);
        }
    }
    if (root.empty() || service.empty()) {
        std::cerr << "usage: zkcloud --root FOLDER --service URL [--user PUB_ID] [--username NAME] "
                     "[--trust-only CERTIFICATE] [COMMAND ...]\n";
        return 2;
    }
    std::string pinned;
    if (!trusted.empty()) {
        zkc::trustOnlyCertificateFileForTests(trusted);
        auto pem = zkc::readDataFromPath(zkc::String(trusted));
        if (!pem) {
            std::cerr << "zkcloud: cannot read " << trusted << "\n";
            return 1;
        }
        pinned.assign(reinterpret_cast<const char *>(pem->bytes()), pem->length());
    }
    // The cache names its files by absolute paths.
    root = std::filesystem::absolute(root).lexically_normal().string();
    const char *key = std::getenv("ZKCLOUD_SESSION_KEY");
    std::shared_ptr<zkc::BaseError<>> error;
    auto provider = zkc::ConnectivityProxy::create(error);
    provider->setConnectivity(zkc::kWiFi);
    auto client = std::make_shared<qdw::APIClient>();
    if (auto clientError = client->init(provider, zkc::String(service))) {
        std::cerr << "zkcloud: " << clientError->message.stdString() << "\n";
        return 1;
    }
    std::shared_ptr<qdw::Authenticator> authenticator;
    if (!keyring.empty()) {
        // The pseudo file beside the cache, in the user's data folder.
        auto [made, keyringError] =
            qdw::Authenticator::create(zkc::String(keyring), zkc::String(root).stringByDeletingLastPathComponent());
        if (!made) {
            std::cerr << "zkcloud: " << keyringError->message.stdString() << "\n";
            return 1;
        }
        authenticator = made;
    }
    std::shared_ptr<qdw::Credentials> credentials;
    if (key && *key) {
        credentials =
            qdw::Credentials::create(zkc::String(username), "", zkc::String(userPubId), "", 1, zkc::String(key)).first;
        if (authenticator) {
            if (auto keepError = authenticator->registerCredentials(credentials, true)) {
                std::cerr << "zkcloud: " << keepError->message.stdString() << "\n";
                return 1;
            }
        }
    } else if (authenticator) {
        credentials = authenticator->credentials().first;
        if (credentials) {
            userPubId = credentials->pubId.stdString();
        }
    }
    if (credentials) {
        client->setCredentials(credentials);
    }
    auto user = std::make_shared<qdw::User>();
    user->pubId = zkc::String(userPubId);
    auto cache = std::make_shared<qdw::ProjectCache>();
    if (!assets.empty()) {
        cache->setAssetServerAddress(zkc::String(assets));
    }
    if (auto initError = cache->init(zkc::String(root), zkc::Serialiser::MayCreateMissingFile, user, 1, client)) {
        std::cerr << "zkcloud: " << initError->message.stdString() << "\n";
        return 1;
    }
    // (The cache has opened the collaboration storage the pool needs.)
    // The texts travel to the collaboration server the server table names,
    // over links that trust the given certificate alone.
    auto pool = qdc::ClientSessionPool::shared();
    pool->setDefaultConnectivityProvider(provider);
    if (!pinned.empty()) {
        auto links = std::make_shared<qdc::SecureTransportConnectorProvider>(zkc::String(pinned.c_str()));
        pool->setConnectorProviderFactory([links] { return links; });
    }
    // As the project manager does after opening the cache.
    cache->refreshIndex();
    if (!command.empty()) {
        std::string answer = run(cache, command);
        std::cout << answer << std::endl;
        leaveNow(cache, answer.rfind("error", 0) == 0 || answer == "timeout" ? 1 : 0);
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << run(cache, splitCommand(line)) << std::endl;
    }
    leaveNow(cache, 0);
}
