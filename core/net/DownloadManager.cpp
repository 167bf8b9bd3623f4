#include "core/net/DownloadManager.h"
#include "core/net/Connectivity.h"

#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/net/HTTPClient.h"

namespace zkc {

namespace {

std::mutex &identifierMutex()
{
    static std::mutex &mutex = *new std::mutex();
    return mutex;
}

uint64_t lastIdentifier = 0;

std::mutex &sharedConnectivityMutex()
{
    static std::mutex &mutex = *new std::mutex();
    return mutex;
}

std::function<DownloadConnectivity()> &sharedConnectivityFactory()
{
    static std::function<DownloadConnectivity()> &factory = *new std::function<DownloadConnectivity()>();
    return factory;
}

// The system's connectivity; where no provider can be made, a link that is
// always there, so that downloads are at least tried.
DownloadConnectivity systemConnectivity()
{
    if (auto provider = sharedConnectivityProvider()) {
        return DownloadConnectivity::of(provider);
    }
    std::shared_ptr<BaseError<>> error;
    return {[] { return 2; }, BaseObservable<>::create(error)};
}

} // namespace

Download::Download(const String &url) : url(url)
{
    std::lock_guard<std::mutex> lock(identifierMutex());
    identifier = ++lastIdentifier;
}

void DownloadClient::recordFailure(const Download &download, int64_t now)
{
    auto found = failures.find(download.url);
    if (found == failures.end()) {
        failures[download.url] = FailureRecord{now, 0};
    } else {
        found->second.time = now;
        found->second.stage = found->second.stage == 0 ? 1 : 2;
    }
    downloadFailed(download);
}

int64_t DownloadClient::secondsUntilRetry(const Download &download, int64_t now) const
{
    auto found = failures.find(download.url);
    if (found == failures.end()) {
        return 0;
    }
    static const int64_t delays[] = {60, 300, 900};
    int stage = found->second.stage < 0 ? 0 : (found->second.stage > 2 ? 2 : found->second.stage);
    int64_t wait = found->second.time + delays[stage] - now;
    return wait < 0 ? 0 : wait;
}

void DownloadManager::setSharedConnectivity(std::function<DownloadConnectivity()> factory)
{
    std::lock_guard<std::mutex> lock(sharedConnectivityMutex());
    sharedConnectivityFactory() = std::move(factory);
}

std::shared_ptr<DownloadManager> DownloadManager::sharedManager()
{
    static std::once_flag once;
    static std::shared_ptr<DownloadManager> &manager = *new std::shared_ptr<DownloadManager>();
    std::call_once(once, [] {
        std::function<DownloadConnectivity()> factory;
        {
            std::lock_guard<std::mutex> lock(sharedConnectivityMutex());
            factory = sharedConnectivityFactory();
        }
        manager = create(factory ? factory() : systemConnectivity());
    });
    return manager;
}

std::shared_ptr<DownloadManager> DownloadManager::create(const DownloadConnectivity &connectivity)
{
    auto manager = std::make_shared<DownloadManager>();
    if (manager->init(connectivity)) {
        return nullptr;
    }
    return manager;
}

std::shared_ptr<BaseError<>> DownloadManager::init(const DownloadConnectivity &provider)
{
    connectivity = provider;
    running = true;
    if (auto error = IssueSource::init()) {
        return error;
    }
    std::shared_ptr<BaseError<>> error;
    status = ObservableValue<int>::create(kIdle, error);
    if (error) {
        return error;
    }
    connectionStatus = ObservableValue<int>::create(kNotConnected, error);
    if (error) {
        return error;
    }
    std::weak_ptr<DownloadManager> weak = shared_from_this();
    connectionStatusToken = connectionStatus->observable()->addObserverBlock([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->connectionStatus->get() == kCellularDataDisabled) {
            self->currentIssue =
                Issue::create(1, "Cellular Data Disabled", "Downloads are paused because cellular data is disabled");
        } else {
            self->currentIssue.reset();
        }
        self->issuesChanged();
    });
    queue = Queue::createSerialQueue();
    if (connectivity.statusObservable) {
        connectivityToken = connectivity.statusObservable->addObserverBlock([weak] {
            if (auto self = weak.lock()) {
                self->updateConnectionStatus();
            }
        });
    }
    updateConnectionStatus();
    return nullptr;
}

void DownloadManager::appendIssues(std::vector<std::shared_ptr<Issue>> &issues)
{
    if (currentIssue) {
        issues.push_back(currentIssue);
    }
}

void DownloadManager::updateConnectionStatus()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto &client : clients) {
            client->clearFailures();
        }
    }
    int value = connectivity.connectivity ? connectivity.connectivity() : 0;
    int result = kNotConnected;
    if (value == 2) {
        result = kConnected;
    } else if (value == 1) {
        result = cellularDataMode == 0 ? kCellularDataDisabled : (cellularDataMode == 1 ? kConnected : kNotConnected);
    }
    // The new status first: the pass that update() queues reads it, and on
    // another thread it may run before this function returns.
    connectionStatus->set(result);
    update();
}

void DownloadManager::setCellularDataMode(int mode)
{
    if (mode == cellularDataMode) {
        return;
    }
    cellularDataMode = mode;
    updateConnectionStatus();
}

void DownloadManager::addClient(const std::shared_ptr<DownloadClient> &client)
{
    std::lock_guard<std::mutex> lock(mutex);
    clients.push_back(client);
    if (running && activeDownloads.empty()) {
        _unconditionalUpdate();
    }
}

void DownloadManager::removeClient(const std::shared_ptr<DownloadClient> &client)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::erase(clients, client);
}

void DownloadManager::update()
{
    std::weak_ptr<DownloadManager> weak = weak_from_this();
    queue->async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->running && self->activeDownloads.empty()) {
            self->_unconditionalUpdate();
        }
    });
}

void DownloadManager::scheduleUpdate(uint64_t unixTime)
{
    std::lock_guard<std::mutex> lock(mutex);
    _scheduleUpdate(unixTime);
}

void DownloadManager::_scheduleUpdate(uint64_t unixTime)
{
    if (scheduledUpdateTimes.count(unixTime)) {
        return;
    }
    int64_t now = currentUnixTime();
    if (now < static_cast<int64_t>(unixTime)) {
        scheduledUpdateTimes.insert(unixTime);
        auto self = shared_from_this();
        queue->asyncAfter(
            [self, unixTime] {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->scheduledUpdateTimes.erase(unixTime);
                if (self->running && self->activeDownloads.empty()) {
                    self->_unconditionalUpdate();
                }
            },
            static_cast<double>(static_cast<int64_t>(unixTime) - now));
    } else if (running && activeDownloads.empty()) {
        _unconditionalUpdate();
    }
}

void DownloadManager::_unconditionalUpdate()
{
    if (connectionStatus->get() != kConnected) {
        for (auto &client : clients) {
            client->downloadsPaused();
        }
        updateStatus();
        return;
    }
    // Clients may change while a start fails at once and runs a pass of its
    // own: walk a copy.
    auto walking = clients;
    for (auto &client : walking) {
        auto downloads = client->getDownloads();
        int64_t now = currentUnixTime();
        bool started = false;
        for (const auto &download : downloads) {
            int64_t wait = client->secondsUntilRetry(download, now);
            if (wait == 0) {
                _startDownload(DownloadWrapper{download, client});
                started = true;
            } else {
                auto later = Queue::createSerialQueue();
                auto self = shared_from_this();
                later->asyncAfter([later, self] { self->update(); }, static_cast<double>(wait));
            }
        }
        if (started) {
            break;
        }
    }
    updateStatus();
}

void DownloadManager::_startDownload(const DownloadWrapper &wrapper)
{
    const uint64_t identifier = wrapper.download.identifier;
    activeDownloads.emplace(identifier, wrapper);
    std::shared_ptr<BaseError<>> clientError;
    auto client = HTTPClient::create(wrapper.download.url, clientError);
    if (!client) {
        _failure(identifier, wrapper, makeError("Failed to create http client", clientError));
        return;
    }
    auto request = client->createRequest("", HTTPRequest::kGET, 0, HTTPRequest::kFormBody);
    if (!request) {
        _failure(identifier, wrapper, makeError("Failed to create request"));
        return;
    }
    // A download is a file the user asked for (a bundle may be large): the
    // limit on service answers does not apply to it.
    request->setMaximumAnswerBytes(0);
    std::weak_ptr<DownloadManager> weak = shared_from_this();
    request->addResponseHandler([weak, client, identifier, wrapper](HTTPRequest::Response response) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        self->_handleResult(identifier, wrapper, response.error, response.data);
    });
    client->submitRequest(request);
}

void DownloadManager::_failure(uint64_t identifier, const DownloadWrapper &wrapper,
                               const std::shared_ptr<BaseError<>> &error)
{
    _handleResult(identifier, wrapper, makeHTTPError(0, error->message), nullptr);
}

void DownloadManager::_handleResult(uint64_t identifier, const DownloadWrapper &wrapper,
                                    const std::shared_ptr<HTTPError> &error, const std::shared_ptr<Data> &body)
{
    if (!running) {
        return;
    }
    // Only a body that came with a successful status is the file: an error
    // page, or the part of a body that arrived before a transfer broke off,
    // is a failure.
    bool succeeded = body && (!error || (error->statusCode >= 200 && error->statusCode < 300));
    if (succeeded) {
        _handleDownload(identifier, body);
        return;
    }
    wrapper.client->recordFailure(wrapper.download, currentUnixTime());
    zkc::error("Failed download: ", urlForLogging(wrapper.download.url));
    if (error) {
        zkc::error(", reason = '", error->description(), "'");
    }
    zkc::error("");
    _handleDownload(identifier, nullptr);
}

void DownloadManager::_handleDownload(uint64_t identifier, const std::shared_ptr<Data> &body)
{
    auto found = activeDownloads.find(identifier);
    if (found == activeDownloads.end()) {
        zkc::error("DownloadManager::_handleDownload: unknown download just finished");
        return;
    }
    DownloadWrapper wrapper = found->second;
    activeDownloads.erase(found);
    if (body) {
        wrapper.client->handleCompletedDownload(wrapper.download, body);
    }
    _unconditionalUpdate();
}

void DownloadManager::updateStatus()
{
    bool idle = activeDownloads.empty();
    auto observable = status;
    Queue::mainQueue()->async([observable, idle] { observable->set(idle ? kIdle : kDownloading); });
}

void DownloadManager::stopAndCall(const std::function<void()> &completion)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    if (completion) {
        completion();
    }
}

size_t DownloadManager::activeDownloadCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return activeDownloads.size();
}

} // namespace zkc
