#include "app/bundles/BundleManager.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "core/base/Resources.h"

#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qd {

namespace {

std::string upperCased(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lastComponent(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinedPath(const zkc::String &folder, const std::string &name)
{
    std::string text = folder.stdString();
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    return text + name;
}

} // namespace

zkc::String BundleManager::DownloadState::progressText() const
{
    return zkc::String(std::to_string(done) + " / " + std::to_string(total));
}

std::shared_ptr<zkc::FSBlobDB> BundleManager::makeBlobStore(const zkc::String &bundlesFolder)
{
    zkc::removeItemAtPath(zkc::String(joinedPath(bundlesFolder, "bundleblobs.db")));
    auto store = std::make_shared<zkc::FSBlobDB>();
    if (auto error = store->init(zkc::String(joinedPath(bundlesFolder, "Blobs")))) {
        zkc::error("BundleManager::mutableTexBlobDB(): Could not initialise blob db", error->description());
        return nullptr;
    }
    return store;
}

bool BundleManager::downloadedBundlesExist()
{
    zkc::String support = applicationSupportDirectory();
    if (support.isEmpty())
        return false;
    auto [contents, error] = zkc::contentsOfDirectoryAtPath(zkc::String(joinedPath(support, "Bundles")));
    for (const auto &path : contents)
        if (zkt::isBlobHashText(upperCased(lastComponent(path.stdString()))))
            return true;
    return false;
}

bool BundleManager::chosenBundlesWanted()
{
    auto choices = BundleListChoices::current();
    if (!choices)
        return false;
    for (const auto &bundle : choices->bundleList().bundles())
        if (bundle->isOptional && choices->isBundleChosen(bundle))
            return true;
    return false;
}

namespace {

// The process-wide manager, once shared() has made it.
std::atomic<std::shared_ptr<BundleManager> *> madeManager{nullptr};

} // namespace

std::shared_ptr<BundleManager> BundleManager::existing()
{
    auto *manager = madeManager.load();
    return manager ? *manager : nullptr;
}

std::shared_ptr<BundleManager> BundleManager::shared()
{
    static std::once_flag made;
    static std::shared_ptr<BundleManager> *manager = nullptr;
    struct Publish {
        ~Publish() { madeManager.store(manager); }
    };
    std::call_once(made, [] {
        Publish publish;
        manager = new std::shared_ptr<BundleManager>();
        zkc::String support = applicationSupportDirectory();
        if (support.isEmpty()) {
            zkc::error("BundleManager::shared: there is no support folder");
            return;
        }
        zkc::String folder = zkc::String(joinedPath(support, "Bundles"));
        zkc::ensureFolderExists(folder);
        std::shared_ptr<zkc::BlobDB> blobs = makeBlobStore(folder);
        std::shared_ptr<zkt::BlobbedPackfileIndex> shippedIndex;
        std::shared_ptr<zkc::BlobDB> shippedBlobs;
        zkc::String indexPath = zkc::pathForResourceFile(zkc::String("packinindex.db"));
        zkc::String blobPath = zkc::pathForResourceFile(zkc::String("packinblob.db"));
        if (indexPath.isEmpty() || blobPath.isEmpty()) {
            zkc::error("Could not find packin blob databases");
        } else {
            shippedIndex = std::make_shared<zkt::BlobbedPackfileIndex>();
            if (auto error = shippedIndex->init(zkc::Path::fromString(indexPath))) {
                zkc::error("Error creating the packin index db for bundle manager: ", error->description());
                shippedIndex.reset();
            }
            auto store = std::make_shared<zkc::SqliteBlobDB>();
            if (auto error = store->init(blobPath.stdString()))
                zkc::error("Error creating the packin blob db for bundle manager: ", error->description());
            else
                shippedBlobs = store;
        }
        auto pack = std::make_shared<zkt::BlobbedPackfile>();
        if (auto error = pack->init(blobs, shippedBlobs, shippedIndex, zkt::packfileResourcePath())) {
            zkc::error("BundleManager::shared: the pack file could not be made: ", error->description());
            return;
        }
        auto made = std::make_shared<BundleManager>();
        if (auto error = made->init(pack, BundleList::shared(), BundleListChoices::current(),
                                    zkc::DownloadManager::sharedManager(), folder,
                                    [] { return Settings::shared().bundleServerUrl(); })) {
            zkc::error("BundleManager::shared: ", error->description());
            return;
        }
        *manager = made;
    });
    return *manager;
}

std::shared_ptr<zkc::BaseError<>>
BundleManager::init(std::shared_ptr<zkt::BlobbedPackfile> packfile, const BundleList &bundleList,
                    std::shared_ptr<BundleListChoices> choices, std::shared_ptr<zkc::DownloadManager> downloadManager,
                    const zkc::String &bundlesFolder, std::function<zkc::String()> serverURL)
{
    if (!packfile)
        return zkc::makeError("BundleManager::init: no pack file");
    std::weak_ptr<BundleManager> weak = weak_from_this();
    if (weak.expired())
        return zkc::makeError("BundleManager::init: the manager is not owned by a shared pointer");
    _packfile = std::move(packfile);
    _bundleList = bundleList;
    _choices = std::move(choices);
    _downloadFailed = false;
    _downloadsPaused = false;
    _downloadManager = downloadManager;
    _bundlesFolder = bundlesFolder;
    _serverURL = std::move(serverURL);
    zkc::ensureFolderExists(_bundlesFolder);
    if (auto error = zkc::IssueSource::init())
        return error;
    _queue = zkc::Queue::createSerialQueue();
    std::shared_ptr<zkc::BaseError<>> error;
    _stateObservable = zkc::BaseObservable<>::create(error);
    if (error)
        return error;
    if (_choices)
        _choicesToken = _choices->addObserverBlock([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard<std::mutex> lock(self->_mutex);
            if (auto manager = self->_downloadManager.lock())
                manager->update();
            self->dispatchGarbageCollect();
        });
    _reloadBundleIndexes();
    if (downloadManager)
        downloadManager->addClient(shared_from_this());
    dispatchGarbageCollect();
    return nullptr;
}

std::set<std::string> BundleManager::_chosenBundleHashes()
{
    std::set<std::string> hashes;
    for (const auto &bundle : _bundleList.bundles())
        if (_choices ? _choices->isBundleChosen(bundle) : !bundle->isOptional)
            hashes.insert(bundle->hash.stdString());
    return hashes;
}

std::vector<zkc::String> BundleManager::_bundleIndexFiles()
{
    std::vector<zkc::String> files;
    auto [contents, error] = zkc::contentsOfDirectoryAtPath(_bundlesFolder);
    for (const auto &path : contents)
        if (zkt::isBlobHashText(upperCased(lastComponent(path.stdString()))))
            files.push_back(path);
    return files;
}

void BundleManager::_reloadBundleIndexes()
{
    std::vector<std::pair<std::shared_ptr<zkt::BlobbedPackfileIndex>, std::string>> list;
    _indexes.clear();
    for (const auto &path : _bundleIndexFiles()) {
        auto index = std::make_shared<zkt::BlobbedPackfileIndex>();
        if (index->init(zkc::Path::fromString(path))) {
            zkc::error("Bad index file found at path: ", path);
            continue;
        }
        std::string name = upperCased(lastComponent(path.stdString()));
        list.emplace_back(index, name);
        _indexes[name] = index;
    }
    _packfile->setBundleIndexes(list);
}

std::set<std::string> BundleManager::_hashesForDownload()
{
    std::set<std::string> toFetch = _chosenBundleHashes();
    for (const auto &name : _packfile->bundleIndexNames())
        toFetch.erase(name);
    if (auto base = _bundleList.bundleWithIdentifier(zkc::String("base")))
        toFetch.erase(base->hash.stdString());
    std::set<std::string> result;
    if (!toFetch.empty()) {
        _remainingBlobs = 0;
        _blobsTotal = 0;
        _remainingIndexFiles = toFetch.size();
        _indexFilesTotal = std::max<uint64_t>(_indexFilesTotal, toFetch.size());
        result = toFetch;
    } else if (auto missing = _packfile->missingHashes(); !missing.empty()) {
        _remainingBlobs = missing.size();
        _remainingIndexFiles = 0;
        _indexFilesTotal = 0;
        if (_blobsTotal == 0)
            _blobsTotal = missing.size();
        result = missing;
    } else {
        _remainingBlobs = _remainingIndexFiles = _indexFilesTotal = _blobsTotal = 0;
        // Everything wanted is here: what was refused or failed before is
        // no more (a bundle no longer chosen is not retried).
        _setRefusal("");
        if (_downloadFailed) {
            _downloadFailed = false;
            issuesChanged();
        }
    }
    _updateDownloadState();
    return result;
}

void BundleManager::_updateDownloadState()
{
    DownloadState state;
    if (_downloadsPaused)
        state = {1, 0, 1};
    else if (_remainingIndexFiles > 0)
        state = {1, _indexFilesTotal - _remainingIndexFiles, _indexFilesTotal};
    else if (_remainingBlobs > 0)
        state = {2, _blobsTotal - _remainingBlobs, _blobsTotal};
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (state == _downloadState)
            return;
        _downloadState = state;
    }
    _stateObservable->notifyObservers();
}

BundleManager::DownloadState BundleManager::downloadState() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _downloadState;
}

std::vector<zkc::Download> BundleManager::getDownloads()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_downloadsPaused) {
        _downloadsPaused = false;
        issuesChanged();
        _updateDownloadState();
    }
    auto hashes = _hashesForDownload();
    if (hashes.empty()) {
        dispatchGarbageCollect();
        return {};
    }
    zkc::String url = _serverURL ? _serverURL() : zkc::String();
    std::string joined;
    _requested.clear();
    for (const auto &hash : hashes) {
        if (_requested.size() == hashesPerRequest)
            break;
        _requested.insert(hash);
        joined += hash;
    }
    url.appendPathComponent(zkc::String("blob"));
    url.appendPathComponent(zkc::String(joined));
    return {zkc::Download(url)};
}

void BundleManager::downloadsPaused()
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto hashes = _hashesForDownload();
    if (!hashes.empty() && !_downloadsPaused) {
        _downloadsPaused = true;
        issuesChanged();
        _updateDownloadState();
    } else if (hashes.empty() && _downloadsPaused) {
        _downloadsPaused = false;
        issuesChanged();
        _updateDownloadState();
    }
}

void BundleManager::handleCompletedDownload(const zkc::Download &download, std::shared_ptr<zkc::Data> body)
{
    bool clean = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        clean = _handleBundleData(body ? body : std::make_shared<zkc::Data>());
        if (clean && _downloadFailed) {
            _downloadFailed = false;
            issuesChanged();
        }
    }
    // Damaged data counts as a failure of its address (outside the lock: the
    // record reports it through downloadFailed), so that a server that keeps
    // sending it waits out the retry delay instead of being asked at once.
    if (!clean)
        recordFailure(download, zkc::currentUnixTime());
}

void BundleManager::downloadFailed(const zkc::Download &)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_downloadFailed) {
        _downloadFailed = true;
        issuesChanged();
    }
}

void BundleManager::appendIssues(std::vector<std::shared_ptr<zkc::Issue>> &issues)
{
    if (_downloadsPaused)
        issues.push_back(zkc::Issue::create(0, "Downloads Paused", "Cannot download with this internet connection"));
    else if (_downloadFailed)
        issues.push_back(zkc::Issue::create(0, "Download Failed", "Unable to download, will retry"));
    std::lock_guard<std::mutex> lock(_refusalMutex);
    if (!_refusal.empty())
        issues.push_back(zkc::Issue::create(0, "Download Refused", _refusal.c_str()));
}

std::vector<std::shared_ptr<zkc::Issue>> BundleManager::issuesForBundle(const zkc::String &identifier)
{
    std::vector<std::shared_ptr<zkc::Issue>> issues;
    auto bundle = _bundleList.bundleWithIdentifier(identifier);
    if (!bundle || !(_choices ? _choices->isBundleChosen(bundle) : !bundle->isOptional))
        return issues;
    // Installed whole: its index is here and no blob is missing.
    if (_packfile) {
        if (_packfile->bundleIndexNames().count(bundle->hash.stdString()) && _packfile->missingHashes().empty())
            return issues;
    }
    appendIssues(issues);
    return issues;
}

std::vector<std::shared_ptr<zkc::Data>> BundleManager::splitIntoBlobs(zkc::Reader &reader, std::string *problem)
{
    std::vector<std::shared_ptr<zkc::Data>> blobs;
    auto stop = [&](const char *message) {
        zkc::error(message);
        if (problem)
            *problem = message;
    };
    if (problem)
        problem->clear();
    for (;;) {
        char header[10];
        if (!reader.readBytes(header, sizeof header))
            break;
        if (header[9] != '\n') {
            stop("BundleManager::splitIntoBlobs() read bad header");
            break;
        }
        uint64_t length = 0;
        bool digits = true;
        for (int i = 0; i < 9; i++) {
            if (header[i] < '0' || header[i] > '9') {
                digits = false;
                break;
            }
            length = length * 10 + uint64_t(header[i] - '0');
        }
        if (!digits) {
            stop("BundleManager::splitIntoBlobs() read bad header");
            break;
        }
        // A length no blob may have is refused before anything is allocated.
        if (length > maximumBlobBytes) {
            stop("BundleManager::splitIntoBlobs() record longer than any blob may be");
            break;
        }
        auto blob = std::make_shared<zkc::Data>(nullptr, size_t(length));
        if (length > 0 && !reader.readBytes(blob->mutableBytes(), size_t(length))) {
            stop("BundleManager::splitIntoBlobs() not as much data as was promised");
            break;
        }
        blobs.push_back(blob);
        char terminator = 0;
        if (!reader.readBytes(&terminator, 1) || terminator != '\n') {
            stop("BundleManager::splitIntoBlobs() expected terminating newline");
            break;
        }
    }
    return blobs;
}

std::string BundleManager::_bundlesNamedBy(const std::set<std::string> &hashes)
{
    std::set<std::string> names;
    for (const auto &bundle : _bundleList.bundles()) {
        bool named = hashes.count(bundle->hash.stdString()) > 0;
        auto index = _indexes.find(bundle->hash.stdString());
        if (!named && index != _indexes.end()) {
            auto required = index->second->allRequiredHashes();
            for (const auto &hash : hashes)
                if (required.count(hash)) {
                    named = true;
                    break;
                }
        }
        if (named)
            names.insert(bundle->identifier.stdString());
    }
    std::string text;
    for (const auto &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? std::string("(unknown)") : text;
}

void BundleManager::_setRefusal(const std::string &text)
{
    {
        std::lock_guard<std::mutex> lock(_refusalMutex);
        if (_refusal == text)
            return;
        _refusal = text;
    }
    issuesChanged();
}

bool BundleManager::_handleBundleData(const std::shared_ptr<zkc::Data> &data)
{
    zkc::DataReader reader;
    reader.init(data);
    std::string problem;
    auto blobs = splitIntoBlobs(reader, &problem);
    auto wanted = _chosenBundleHashes();
    std::vector<std::shared_ptr<zkc::Data>> contents;
    std::set<std::string> refused;
    for (const auto &blob : blobs) {
        std::string hash = zkc::blobHashForData(blob);
        // Only what was asked for is taken: a blob whose digest names no
        // requested hash is refused, whatever the server meant by it.
        if (!_requested.count(hash)) {
            refused.insert(hash);
            continue;
        }
        if (wanted.count(hash)) {
            // The index is checked under a name no index file has, and put in
            // place only when it opens as an index.
            std::string path = joinedPath(_bundlesFolder, hash);
            std::string checking = path + ".checking";
            if (zkc::writeDataAtomically(blob, zkc::String(checking))) {
                zkc::error("Failed to write atomically to path: ", checking);
            } else {
                auto index = std::make_shared<zkt::BlobbedPackfileIndex>();
                bool usable = !index->init(zkc::Path::fromString(zkc::String(checking)));
                index.reset();
                if (!usable) {
                    zkc::error("Bad index file found at path: ", checking);
                    zkc::removeItemAtPath(zkc::String(checking));
                    problem = "its index file is not a database of files";
                    refused.insert(hash);
                    continue;
                }
                if (std::rename(checking.c_str(), path.c_str()) == 0) {
                    _reloadBundleIndexes();
                    continue;
                }
                zkc::error("Failed to write atomically to path: ", path);
                zkc::removeItemAtPath(zkc::String(checking));
            }
        }
        contents.push_back(blob);
    }
    if (!contents.empty()) {
        std::set<zkc::String> inserted;
        _packfile->insertBlobs(contents, inserted);
    }
    if (!problem.empty() || !refused.empty()) {
        std::string reason = !problem.empty()
                                 ? problem
                                 : std::to_string(refused.size()) +
                                       " blob(s) that were not asked for (their SHA-1 matches no requested "
                                       "hash)";
        std::set<std::string> named = _requested;
        _setRefusal("The bundle server sent damaged data for " + _bundlesNamedBy(named) + ": " + reason +
                    "; what was valid is kept and the rest will be asked for again");
        return false;
    }
    return true;
}

void BundleManager::dispatchGarbageCollect()
{
    std::weak_ptr<BundleManager> weak = weak_from_this();
    _queue->async([weak] {
        if (auto self = weak.lock())
            self->garbageCollect();
    });
}

void BundleManager::garbageCollect()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _garbageCollect();
}

void BundleManager::_garbageCollect()
{
    auto wanted = _chosenBundleHashes();
    bool removed = false;
    for (const auto &path : _bundleIndexFiles())
        if (!wanted.count(upperCased(lastComponent(path.stdString())))) {
            zkc::removeItemAtPath(path);
            removed = true;
        }
    if (removed) {
        _reloadBundleIndexes();
        _stateObservable->notifyObservers();
    }
    // Blobs go only when every chosen bundle's index is installed; the pack
    // file itself keeps everything while a needed blob is missing.
    auto installed = _packfile->bundleIndexNames();
    bool allInstalled = true;
    auto base = _bundleList.bundleWithIdentifier(zkc::String("base"));
    for (const auto &hash : wanted)
        if (!installed.count(hash) && !(base && base->hash.stdString() == hash))
            allInstalled = false;
    if (allInstalled)
        _packfile->backgroundGarbageCollect();
}

} // namespace qd
