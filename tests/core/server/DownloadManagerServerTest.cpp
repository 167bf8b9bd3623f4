#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "LocalHTTPServer.h"
#include "core/base/Date.h"
#include "core/net/DownloadManager.h"

using namespace zkc;
using zkc::testsupport::LocalHTTPServer;

namespace {

// Wants its list of addresses until each has completed.
class ListClient : public DownloadClient {
public:
    explicit ListClient(std::vector<String> urls)
    {
        for (auto &url : urls) {
            wanted.emplace_back(url);
        }
    }

    std::vector<Download> getDownloads() override
    {
        std::vector<Download> due;
        for (auto &download : wanted) {
            if (!done.count(download.identifier) && !asked.count(download.identifier)) {
                due.push_back(download);
                asked.insert(download.identifier);
            }
        }
        return due;
    }
    void downloadsPaused() override { ++paused; }
    void handleCompletedDownload(const Download &download, std::shared_ptr<Data> body) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        done.insert(download.identifier);
        bodies[download.url.stdString()] = std::string(reinterpret_cast<const char *>(body->bytes()), body->length());
        condition.notify_all();
    }
    void downloadFailed(const Download &download) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        failedURLs.push_back(download.url.stdString());
        condition.notify_all();
    }

    bool waitFor(const std::function<bool()> &done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(30), done);
    }

    std::vector<Download> wanted;
    std::set<uint64_t> done;
    std::set<uint64_t> asked;
    std::atomic<int> paused{0};
    std::mutex mutex;
    std::condition_variable condition;
    std::map<std::string, std::string> bodies;
    std::vector<std::string> failedURLs;
};

struct FakeConnectivity {
    FakeConnectivity()
    {
        std::shared_ptr<BaseError<>> error;
        observable = BaseObservable<>::create(error);
    }
    DownloadConnectivity hook()
    {
        return {[this] { return value.load(); }, observable};
    }
    void set(int newValue)
    {
        value = newValue;
        observable->notifyObservers();
    }
    std::atomic<int> value{2};
    std::shared_ptr<BaseObservable<>> observable;
};

} // namespace

TEST(DownloadManagerServerTest, BodiesOfSuccessfulAnswersAreDeliveredAndErrorPagesFail)
{
    LocalHTTPServer server;
    ASSERT_TRUE(server.running());
    FakeConnectivity connectivity;
    auto manager = DownloadManager::create(connectivity.hook());
    ASSERT_TRUE(manager);
    const std::string good = server.url() + "/large/5000";
    const std::string missing = server.url() + "/status/404";
    const std::string broken = server.url() + "/status/500";
    auto client = std::make_shared<ListClient>(std::vector<String>{String(good), String(missing), String(broken)});
    manager->addClient(client);
    ASSERT_TRUE(client->waitFor([&] { return client->bodies.size() == 1 && client->failedURLs.size() == 2; }));
    EXPECT_EQ(client->bodies[good].size(), 5000u);
    EXPECT_FALSE(client->bodies.count(missing));
    // Failed addresses wait before their next try.
    std::lock_guard<std::mutex> lock(client->mutex);
    EXPECT_EQ(client->failures.size(), 2u);
    EXPECT_GT(client->secondsUntilRetry(client->wanted[1], currentUnixTime()), 0);
    EXPECT_EQ(client->failures.count(String(good)), 0u);
}

TEST(DownloadManagerServerTest, CellularModeAndConnectivityGateTheDownloads)
{
    LocalHTTPServer server;
    ASSERT_TRUE(server.running());
    FakeConnectivity connectivity;
    connectivity.value = 1;
    auto manager = DownloadManager::create(connectivity.hook());
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->connectionStatusObservable()->get(), DownloadManager::kCellularDataDisabled);
    std::vector<std::shared_ptr<Issue>> issues;
    manager->appendIssues(issues);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0]->title, "Cellular Data Disabled");
    EXPECT_EQ(issues[0]->message, "Downloads are paused because cellular data is disabled");

    auto client = std::make_shared<ListClient>(std::vector<String>{String(server.url() + "/echo")});
    manager->addClient(client);
    EXPECT_GE(client->paused.load(), 1);
    EXPECT_EQ(manager->activeDownloadCount(), 0u);

    manager->setCellularDataMode(2);
    EXPECT_EQ(manager->connectionStatusObservable()->get(), DownloadManager::kNotConnected);
    issues.clear();
    manager->appendIssues(issues);
    EXPECT_TRUE(issues.empty());

    // Back-off is forgotten on every change.
    client->failures[String("x")] = DownloadClient::FailureRecord{currentUnixTime(), 2};
    manager->setCellularDataMode(1);
    EXPECT_EQ(manager->connectionStatusObservable()->get(), DownloadManager::kConnected);
    ASSERT_TRUE(client->waitFor([&] { return client->bodies.size() == 1; }));
    EXPECT_TRUE(client->failures.empty());

    connectivity.set(0);
    EXPECT_EQ(manager->connectionStatusObservable()->get(), DownloadManager::kNotConnected);
    connectivity.set(2);
    EXPECT_EQ(manager->connectionStatusObservable()->get(), DownloadManager::kConnected);
}

TEST(DownloadManagerServerTest, ResultsAfterStopAreIgnored)
{
    LocalHTTPServer server;
    ASSERT_TRUE(server.running());
    FakeConnectivity connectivity;
    auto manager = DownloadManager::create(connectivity.hook());
    auto client = std::make_shared<ListClient>(std::vector<String>{String(server.url() + "/delay/1")});
    manager->addClient(client);
    EXPECT_EQ(manager->activeDownloadCount(), 1u);
    bool stopped = false;
    manager->stopAndCall([&] { stopped = true; });
    EXPECT_TRUE(stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_EQ(manager->activeDownloadCount(), 1u);
    std::lock_guard<std::mutex> lock(client->mutex);
    EXPECT_TRUE(client->bodies.empty());
    EXPECT_TRUE(client->failedURLs.empty());
}

TEST(DownloadManagerServerTest, AnEmptyAddressFailsAtOnce)
{
    FakeConnectivity connectivity;
    auto manager = DownloadManager::create(connectivity.hook());
    auto client = std::make_shared<ListClient>(std::vector<String>{String("")});
    manager->addClient(client);
    std::lock_guard<std::mutex> lock(client->mutex);
    EXPECT_EQ(client->failedURLs, (std::vector<std::string>{""}));
    EXPECT_EQ(manager->activeDownloadCount(), 0u);
}
