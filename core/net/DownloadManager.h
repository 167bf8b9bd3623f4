#pragma once

// Fetches whole files over HTTP for registered download clients: asks them
// what they need, starts what is due, hands each body to its client in
// memory and waits longer and longer before retrying an address that failed.
// Downloads run only while the connection allows them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/net/HTTPRequest.h"
#include "core/observe/Deferred.h"
#include "core/observe/Issue.h"
#include "core/observe/Observable.h"
#include "core/queue/Queue.h"
#include "core/text/String.h"

namespace zkc {

struct Download {
    Download() = default;
    // Takes the next identifier of the process (the first is 1).
    explicit Download(const String &url);

    String url;
    uint64_t identifier = 0;
};

class DownloadClient {
public:
    struct FailureRecord {
        int64_t time = 0;
        int stage = 0;
    };

    virtual ~DownloadClient() = default;

    virtual std::vector<Download> getDownloads() = 0;
    virtual void downloadsPaused() = 0;
    virtual void handleCompletedDownload(const Download &download, std::shared_ptr<Data> body) = 0;
    virtual void downloadFailed(const Download &download) = 0;

    // Back-off by address: 60, 300, then 900 seconds after the latest failure.
    void recordFailure(const Download &download, int64_t now);
    int64_t secondsUntilRetry(const Download &download, int64_t now) const;
    void clearFailures() { failures.clear(); }

    std::map<String, FailureRecord> failures;
};

struct DownloadWrapper {
    Download download;
    std::shared_ptr<DownloadClient> client;
};

// What the manager needs of the network connectivity: the current value (0
// offline, 1 cellular, 2 Wi-Fi or wired) and an observable notified after
// every change of it.
struct DownloadConnectivity {
    std::function<int()> connectivity;
    std::shared_ptr<BaseObservable<>> statusObservable;

    // From any provider with connectivity() and statusObservable().
    template <typename Provider>
    static DownloadConnectivity of(const std::shared_ptr<Provider> &provider)
    {
        return {[provider] { return provider->connectivity(); }, provider->statusObservable()};
    }
};

class DownloadManager : public IssueSource, public std::enable_shared_from_this<DownloadManager> {
public:
    enum Status : int { kDownloading = 0, kIdle = 1 };
    enum ConnectionStatus : int { kConnected = 0, kCellularDataDisabled = 1, kNotConnected = 2 };

    // The process-wide manager, made on first use over the connectivity that
    // setSharedConnectivity gave (by default, the system's connectivity).
    static std::shared_ptr<DownloadManager> sharedManager();
    // Must be called before the first sharedManager to take effect.
    static void setSharedConnectivity(std::function<DownloadConnectivity()> factory);

    static std::shared_ptr<DownloadManager> create(const DownloadConnectivity &connectivity);
    std::shared_ptr<BaseError<>> init(const DownloadConnectivity &connectivity);

    void appendIssues(std::vector<std::shared_ptr<Issue>> &issues) override;

    void addClient(const std::shared_ptr<DownloadClient> &client);
    void removeClient(const std::shared_ptr<DownloadClient> &client);
    // Asks for a pass soon, on the manager's queue.
    void update();
    // Asks for a pass at a Unix time in seconds.
    void scheduleUpdate(uint64_t unixTime);
    void setCellularDataMode(int mode);

    std::shared_ptr<ObservableValue<int>> statusObservable() const { return status; }
    std::shared_ptr<ObservableValue<int>> connectionStatusObservable() const { return connectionStatus; }

    void stopAndCall(const std::function<void()> &completion);

    // For tests: the number of downloads started and not yet handled.
    size_t activeDownloadCount();

private:
    void updateConnectionStatus();
    void updateStatus();
    void _unconditionalUpdate();
    void _startDownload(const DownloadWrapper &wrapper);
    void _handleResult(uint64_t identifier, const DownloadWrapper &wrapper, const std::shared_ptr<HTTPError> &error,
                       const std::shared_ptr<Data> &body);
    void _handleDownload(uint64_t identifier, const std::shared_ptr<Data> &body);
    void _scheduleUpdate(uint64_t unixTime);
    void _failure(uint64_t identifier, const DownloadWrapper &wrapper, const std::shared_ptr<BaseError<>> &error);

    std::set<uint64_t> scheduledUpdateTimes;
    std::mutex mutex;
    std::vector<std::shared_ptr<DownloadClient>> clients;
    std::shared_ptr<ObservableValue<int>> status;
    std::shared_ptr<Deferred> connectivityToken;
    std::shared_ptr<Deferred> connectionStatusToken;
    int cellularDataMode = 0;
    DownloadConnectivity connectivity;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Issue> currentIssue;
    std::shared_ptr<ObservableValue<int>> connectionStatus;
    bool running = false;
    std::map<uint64_t, DownloadWrapper> activeDownloads;
};

} // namespace zkc
