#pragma once

#include "app/bundles/BundleList.h"
#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/blob/BlobDB.h"
#include "core/net/DownloadManager.h"
#include "core/observe/Deferred.h"
#include "core/observe/Issue.h"
#include "core/observe/Observable.h"
#include "core/queue/Queue.h"
#include "engine/files/BlobbedPackfile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qd {

// Keeps the chosen bundles of TeX inputs on disk and in the pack file: one
// index file per bundle in the bundles folder, named by the bundle's hash,
// and the blobs the indexes name in the folder "Blobs" beside them. As a
// client of the download manager it asks the bundle server first for the
// index files of chosen bundles that are not installed, then for the blobs
// the installed indexes lack, up to 100 hashes a request
// (<server>/blob/<hash><hash>...). The server answers with a stream of
// records: nine ASCII digits of length, a line feed, the bytes, a line feed.
// Every blob taken in is checked against what was asked for: its SHA-1 must
// be one of the hashes wanted, and no record may be longer than
// maximumBlobBytes; data that fails is refused, stored nowhere, and named in
// an issue with the bundles it was for.
class BundleManager : public zkc::DownloadClient,
                      public zkc::IssueSource,
                      public std::enable_shared_from_this<BundleManager> {
public:
    static constexpr uint64_t maximumBlobBytes = 256u << 20;
    static constexpr size_t hashesPerRequest = 100;

    struct DownloadState {
        // 0 up to date, 1 fetching bundle index files, 2 downloading blobs.
        int status = 0;
        uint64_t done = 0;
        uint64_t total = 0;
        bool operator==(const DownloadState &o) const
        {
            return status == o.status && done == o.done && total == o.total;
        }
        bool operator!=(const DownloadState &o) const { return !(*this == o); }
        zkc::String progressText() const;
        double progressFraction() const { return total ? double(done) / double(total) : 0.0; }
    };

    // The process-wide manager, made once: the pack of the shipped index and
    // blob store ("packinindex.db", "packinblob.db" among the resources) with
    // the bundles of the folder "Bundles" of the support folder, the shared
    // bundle list, the settings' choices, the shared download manager, and
    // the settings' "bundle_server_url" read at every request. Null when it
    // could not be made.
    static std::shared_ptr<BundleManager> shared();
    // Whether the folder "Bundles" of the support folder holds the index of
    // a downloaded bundle: the engine then reads its files through the
    // process-wide manager. (Without one the manager is not made for the
    // engine's sake, and asks no server for anything.)
    static bool downloadedBundlesExist();
    // Whether the settings' choices name an optional bundle: the manager is
    // then needed to fetch what is not installed yet.
    static bool chosenBundlesWanted();
    // The process-wide manager when it has been made; null before.
    static std::shared_ptr<BundleManager> existing();

    // The writable store of downloaded blobs: the folder "Blobs" of the
    // bundles folder (an older database "bundleblobs.db" there is removed).
    static std::shared_ptr<zkc::FSBlobDB> makeBlobStore(const zkc::String &bundlesFolder);

    // The manager must already be owned by a shared pointer. serverURL is
    // read at every request; downloadManager may be null (nothing is asked
    // for until one is given).
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<zkt::BlobbedPackfile> packfile, const BundleList &bundleList,
                                           std::shared_ptr<BundleListChoices> choices,
                                           std::shared_ptr<zkc::DownloadManager> downloadManager,
                                           const zkc::String &bundlesFolder, std::function<zkc::String()> serverURL);

    // The blobs of a bundle stream, in order, up to the first damaged record.
    // problem (when given) gets what stopped the reading, empty at a clean end.
    static std::vector<std::shared_ptr<zkc::Data>> splitIntoBlobs(zkc::Reader &reader, std::string *problem = nullptr);

    std::vector<zkc::Download> getDownloads() override;
    void downloadsPaused() override;
    void handleCompletedDownload(const zkc::Download &download, std::shared_ptr<zkc::Data> body) override;
    void downloadFailed(const zkc::Download &download) override;
    void appendIssues(std::vector<std::shared_ptr<zkc::Issue>> &issues) override;
    // The issues that keep a chosen bundle from being installed: the current
    // issues while the bundle of that identifier is chosen and not installed
    // whole; none otherwise.
    std::vector<std::shared_ptr<zkc::Issue>> issuesForBundle(const zkc::String &identifier);

    std::shared_ptr<zkt::BlobbedPackfile> packfile() const { return _packfile; }
    const BundleList &bundleList() const { return _bundleList; }
    DownloadState downloadState() const;
    std::shared_ptr<zkc::BaseObservable<>> stateObservable() const { return _stateObservable; }
    const zkc::String &bundlesFolder() const { return _bundlesFolder; }

    // Removes the index files of bundles no longer chosen, on the manager's
    // queue, then lets the pack file remove blobs no index needs.
    void dispatchGarbageCollect();
    // The same, at once (for tests and the queue).
    void garbageCollect();

private:
    std::set<std::string> _chosenBundleHashes();
    std::vector<zkc::String> _bundleIndexFiles();
    void _reloadBundleIndexes();
    std::set<std::string> _hashesForDownload();
    void _updateDownloadState();
    // False when the data was damaged or held blobs not asked for.
    bool _handleBundleData(const std::shared_ptr<zkc::Data> &data);
    void _garbageCollect();
    std::string _bundlesNamedBy(const std::set<std::string> &hashes);
    void _setRefusal(const std::string &text);

    std::shared_ptr<zkt::BlobbedPackfile> _packfile;
    BundleList _bundleList;
    std::shared_ptr<BundleListChoices> _choices;
    std::shared_ptr<zkc::Deferred> _choicesToken;
    DownloadState _downloadState;
    mutable std::mutex _stateMutex;
    std::atomic<bool> _downloadFailed{false};
    std::atomic<bool> _downloadsPaused{false};
    std::shared_ptr<zkc::BaseObservable<>> _stateObservable;
    std::weak_ptr<zkc::DownloadManager> _downloadManager;
    uint64_t _remainingIndexFiles = 0, _remainingBlobs = 0, _indexFilesTotal = 0, _blobsTotal = 0;
    std::shared_ptr<zkc::Queue> _queue;
    std::mutex _mutex;
    zkc::String _bundlesFolder;
    std::function<zkc::String()> _serverURL;
    // The loaded bundle indexes by name, and the hashes of the last request.
    std::map<std::string, std::shared_ptr<zkt::BlobbedPackfileIndex>> _indexes;
    std::set<std::string> _requested;
    // What was refused last, for the issue; empty when nothing is.
    mutable std::mutex _refusalMutex;
    std::string _refusal;
};

} // namespace qd
