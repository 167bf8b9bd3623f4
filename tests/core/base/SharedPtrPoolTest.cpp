#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/base/SharedPtrPool.h"

namespace {

struct Counted {
    static std::atomic<int> alive;
    Counted() { alive++; }
    ~Counted() { alive--; }
    int value = 0;
};
std::atomic<int> Counted::alive{0};

TEST(SharedPtrPool, ReusesTheMostRecentlyReturnedObjectUpToItsCapacity)
{
    auto pool = std::make_shared<zkc::SharedPtrPool<Counted>>(2);
    Counted *first = nullptr;
    Counted *second = nullptr;
    {
        auto a = pool->get();
        auto b = pool->get();
        auto c = pool->get();
        first = a.get();
        second = b.get();
        a->value = 7;
        EXPECT_EQ(Counted::alive, 3);
        c.reset(); // kept
        b.reset(); // kept
        a.reset(); // the pool is full: destroyed
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_EQ(pool->idleCount(), 2u);
    }
    // Last in, first out; a reused object keeps what it held.
    auto again = pool->get();
    EXPECT_EQ(again.get(), second);
    EXPECT_NE(again.get(), first);
    EXPECT_EQ(pool->idleCount(), 1u);
}

TEST(SharedPtrPool, UnlimitedPoolKeepsEveryObjectAcrossThreads)
{
    auto pool = std::make_shared<zkc::SharedPtrPool<Counted>>(0);
    int before = Counted::alive;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&pool] {
            for (int k = 0; k < 1000; k++) {
                auto a = pool->get();
                auto b = pool->get();
                a->value = k;
                b->value = -k;
            }
        });
    for (auto &thread : threads)
        thread.join();
    // No object is lost or destroyed: all are idle in the pool now.
    EXPECT_EQ(size_t(Counted::alive - before), pool->idleCount());
    EXPECT_LE(pool->idleCount(), 8u);
}

} // namespace
