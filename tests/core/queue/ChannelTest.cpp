#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/queue/Channel.h"
#include "core/queue/CounterSemaphore.h"
#include "QueueTestSupport.h"

using namespace zkc;

TEST(ChannelTest, ValuesArriveInSendingOrderAcrossThreads)
{
    auto channel = std::make_shared<Channel<int>>();
    constexpr int count = 2000;
    std::thread sender([channel] {
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(channel->send(i));
        }
    });
    for (int i = 0; i < count; ++i) {
        int value = -1;
        ASSERT_TRUE(channel->receive(value));
        ASSERT_EQ(value, i);
    }
    sender.join();
}

TEST(ChannelTest, CloseReleasesWaitingReceivers)
{
    auto channel = std::make_shared<Channel<std::shared_ptr<int>>>();
    auto waiting = std::make_shared<testsupport::Latch>();
    std::vector<std::thread> receivers;
    std::vector<int> results(3, -1);
    for (int i = 0; i < 3; ++i) {
        receivers.emplace_back([&, i] {
            std::shared_ptr<int> value;
            waiting->signal();
            results[i] = channel->receive(value) ? 1 : 0;
        });
    }
    ASSERT_TRUE(waiting->waitFor(3));
    // Whether a receiver is already blocked or not yet, close must release it.
    channel->close();
    for (auto &receiver : receivers) {
        receiver.join();
    }
    EXPECT_EQ(results, std::vector<int>({0, 0, 0}));
}

TEST(ChannelTest, ClosedChannelDrainsThenRefuses)
{
    Channel<std::string> channel;
    EXPECT_TRUE(channel.send("one"));
    EXPECT_TRUE(channel.send("two"));
    channel.close();
    EXPECT_FALSE(channel.send("three"));
    std::string value;
    ASSERT_TRUE(channel.receive(value));
    EXPECT_EQ(value, "one");
    ASSERT_TRUE(channel.receive(value));
    EXPECT_EQ(value, "two");
    EXPECT_FALSE(channel.receive(value));
    EXPECT_FALSE(channel.receive(value)); // still does not block
}

TEST(CounterSemaphoreTest, EarlySignalsAreCountedAndZeroNeverBlocks)
{
    CounterSemaphore semaphore;
    semaphore.wait(0);
    semaphore.signal();
    semaphore.signal();
    semaphore.signal();
    semaphore.wait(3); // returns without another signal
    semaphore.wait(0);
}

TEST(CounterSemaphoreTest, WaitsForSignalsFromManyThreads)
{
    auto semaphore = std::make_shared<CounterSemaphore>();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([semaphore] {
            for (int j = 0; j < 50; ++j) {
                semaphore->signal();
            }
        });
    }
    semaphore->wait(400);
    for (auto &thread : threads) {
        thread.join();
    }
    // Every signal was consumed: one more signal satisfies exactly one more wait.
    semaphore->signal();
    semaphore->wait(1);
}
