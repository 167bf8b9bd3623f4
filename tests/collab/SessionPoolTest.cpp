#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "collab/net/Connector.h"
#include "collab/queue/CommitQueue.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "core/net/Connectivity.h"
#include "core/queue/Channel.h"
#include "core/queue/Queue.h"

using namespace qdc;
using Code = ClientSessionPool::NewSessionRequest::EErrorCode;

namespace {

// No server: every connection attempt fails.
class NoConnection : public ConnectorProvider {
public:
    std::shared_ptr<Connector> getConnector(const zkc::String &, int) override { return nullptr; }
};

struct PoolFixture {
    PoolFixture()
    {
        char pattern[] = "/tmp/qdc-pool-XXXXXX";
        root = ::mkdtemp(pattern);
        store = std::make_shared<DocumentStore>();
        EXPECT_EQ(store->init(zkc::String(root.c_str()), 1), nullptr);
        std::shared_ptr<zkc::BaseError<>> error;
        pool = ClientSessionPool::create(store, error);
        EXPECT_EQ(error, nullptr);
        pool->setConnectorProviderFactory([] { return std::make_shared<NoConnection>(); });
        offline = zkc::ConnectivityProxy::create(error);
        offline->setConnectivity(zkc::kOffline);
    }
    ~PoolFixture()
    {
        // Writes the storage queue holds land before the folder goes.
        DocumentStorage::waitForBackgroundWork();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    struct Answer {
        std::unique_ptr<ClientSession> session;
        std::shared_ptr<zkc::BaseError<Code>> error;
        std::thread::id thread;
    };

    std::shared_ptr<ClientSessionPool::NewSessionRequest> request(int64_t id, bool failIfExists,
                                                                  std::shared_ptr<zkc::Channel<Answer *>> answers)
    {
        auto made = std::make_shared<ClientSessionPool::NewSessionRequest>();
        made->credentials = std::make_shared<ClientSessionCredentials>(1, 7, id, zkc::String("k"));
        if (id > 0)
            made->storageContainer = store->openContainer(id, zkc::String("k")).first;
        made->queue = zkc::Queue::createSerialQueue();
        made->connectivityProvider = offline;
        made->failIfSessionExists = failIfExists;
        made->callback = [answers](std::unique_ptr<ClientSession> session, std::shared_ptr<zkc::BaseError<Code>> e) {
            answers->send(new Answer{std::move(session), e, std::this_thread::get_id()});
        };
        return made;
    }

    std::unique_ptr<Answer> next(const std::shared_ptr<zkc::Channel<Answer *>> &answers)
    {
        Answer *answer = nullptr;
        answers->receive(answer);
        return std::unique_ptr<Answer>(answer);
    }

    std::string root;
    std::shared_ptr<DocumentStore> store;
    std::shared_ptr<ClientSessionPool> pool;
    std::shared_ptr<zkc::ConnectivityProxy> offline;
};

} // namespace

TEST(SessionPoolTest, RefusalsComeWithTheirCodeOnAnotherThread)
{
    PoolFixture f;
    auto answers = std::make_shared<zkc::Channel<PoolFixture::Answer *>>();
    f.pool->createNewSession(f.request(0, false, answers));
    auto bad = f.next(answers);
    ASSERT_TRUE(bad->error);
    EXPECT_EQ(bad->error->code, Code::InvalidRequest);
    EXPECT_EQ(bad->error->message.stdString(), "Client session requested for bad document id 0");
    EXPECT_NE(bad->thread, std::this_thread::get_id());

    f.pool->createNewSession(f.request(3, false, answers));
    auto first = f.next(answers);
    ASSERT_TRUE(first->session);
    EXPECT_NE(first->thread, std::this_thread::get_id());
    f.pool->createNewSession(f.request(3, true, answers));
    auto exists = f.next(answers);
    ASSERT_TRUE(exists->error);
    EXPECT_EQ(exists->error->code, Code::SessionExists);
    EXPECT_EQ(exists->error->message.stdString(), "Client session already exists for document 3");
    EXPECT_TRUE(f.pool->isActive(3));

    // A session this pool did not make is refused and destroyed all the same.
    auto stranger = std::make_unique<ClientSession>();
    EXPECT_EQ(f.pool->surrenderSession(std::move(stranger))->message.stdString(),
              "No previously created session exists for this session.");
    EXPECT_EQ(f.pool->surrenderSession(std::move(first->session)), nullptr);
    EXPECT_FALSE(f.pool->isActive(3));
}

TEST(SessionPoolTest, WaitingRequestsAreServedInArrivalOrderOnePerSurrender)
{
    PoolFixture f;
    auto answers = std::make_shared<zkc::Channel<PoolFixture::Answer *>>();
    std::vector<std::shared_ptr<zkc::Channel<PoolFixture::Answer *>>> waiting;
    f.pool->createNewSession(f.request(4, false, answers));
    auto live = f.next(answers);
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_shared<zkc::Channel<PoolFixture::Answer *>>());
        f.pool->createNewSession(f.request(4, false, waiting.back()));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(live->session);
        EXPECT_EQ(f.pool->surrenderSession(std::move(live->session)), nullptr);
        live = f.next(waiting[static_cast<size_t>(i)]);
        EXPECT_TRUE(f.pool->isActive(4)) << i;
    }
    EXPECT_EQ(f.pool->surrenderSession(std::move(live->session)), nullptr);
    EXPECT_FALSE(f.pool->isActive(4));
}

TEST(SessionPoolTest, ManyThreadsOnFewDocumentsNeverShareASession)
{
    PoolFixture f;
    constexpr int kThreads = 16;
    constexpr int kRounds = 5;
    std::mutex mutex;
    std::map<int64_t, int> live;
    std::atomic<int> overlaps{0};
    std::atomic<int> callbacks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int64_t id = 1 + t % 4;
            for (int round = 0; round < kRounds; ++round) {
                auto answers = std::make_shared<zkc::Channel<PoolFixture::Answer *>>();
                auto request = f.request(id, false, answers);
                f.pool->createNewSession(request);
                auto answer = f.next(answers);
                callbacks.fetch_add(1);
                ASSERT_TRUE(answer->session);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (++live[id] > 1)
                        overlaps.fetch_add(1);
                }
                answer->session->implementation()->sessionQueue->async([] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    --live[id];
                }
                EXPECT_EQ(f.pool->surrenderSession(std::move(answer->session)), nullptr);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(callbacks.load(), kThreads * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
    for (int64_t id = 1; id <= 4; ++id)
        EXPECT_FALSE(f.pool->isActive(id));
}
