#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"

using namespace zkc;

namespace {

// Made through create, which reports no error.
template <typename T, typename... Arguments>
std::shared_ptr<T> created(Arguments &&...arguments)
{
    std::shared_ptr<BaseError<>> error = makeError("not cleared");
    auto made = T::create(std::forward<Arguments>(arguments)..., error);
    EXPECT_EQ(error, nullptr);
    return made;
}

std::shared_ptr<BaseObservable<>> makeObservable()
{
    return created<BaseObservable<>>();
}

} // namespace

TEST(ObservableTest, ObserversRunInRegistrationOrderEveryTime)
{
    auto observable = makeObservable();
    std::string calls;
    auto a = observable->addObserverBlock([&] { calls += "A"; });
    auto b = observable->addObserverBlock([&] { calls += "B"; });
    auto c = observable->addObserverBlock([&] { calls += "C"; });
    observable->notifyObservers();
    observable->notifyObservers();
    EXPECT_EQ(calls, "ABCABC");
    b.reset();
    observable->notifyObservers();
    EXPECT_EQ(calls, "ABCABCAC");
}

TEST(ObservableTest, TokenNotKeptUnregistersAtOnce)
{
    auto observable = makeObservable();
    int calls = 0;
    observable->addObserverBlock([&] { ++calls; });
    observable->notifyObservers();
    EXPECT_EQ(calls, 0);
}

TEST(ObservableTest, ChangesDuringANotificationTakeEffectAfterIt)
{
    auto observable = makeObservable();
    std::vector<std::string> calls;
    std::shared_ptr<Deferred> selfReleasing;
    std::shared_ptr<Deferred> added;
    selfReleasing = observable->addObserverBlock([&] {
        calls.push_back("self");
        selfReleasing.reset(); // releases its own registration while running
    });
    auto adder = observable->addObserverBlock([&] {
        calls.push_back("adder");
        if (!added) {
            added = observable->addObserverBlock([&] { calls.push_back("added"); });
        }
    });
    observable->notifyObservers();
    EXPECT_EQ(calls, std::vector<std::string>({"self", "adder"}));
    calls.clear();
    observable->notifyObservers();
    EXPECT_EQ(calls, std::vector<std::string>({"adder", "added"}));
}

TEST(ObservableTest, TokenReleasedDuringANotificationStillGetsThatCall)
{
    auto observable = makeObservable();
    std::vector<std::string> calls;
    std::shared_ptr<Deferred> second;
    auto first = observable->addObserverBlock([&] {
        calls.push_back("first");
        second.reset();
    });
    second = observable->addObserverBlock([&] { calls.push_back("second"); });
    observable->notifyObservers();
    observable->notifyObservers();
    EXPECT_EQ(calls, std::vector<std::string>({"first", "second", "first"}));
}

TEST(ObservableTest, TokensOutliveTheirObservableHarmlessly)
{
    auto observable = makeObservable();
    int calls = 0;
    auto token = observable->addObserverBlock([&] { ++calls; });
    auto copy = token;
    observable.reset();
    token.reset();
    copy.reset();
    EXPECT_EQ(calls, 0);
}

TEST(ObservableTest, ArgumentsByValueAreCopiedAndByReferenceShared)
{
    auto byValue = created<BaseObservable<std::string>>();
    std::vector<std::string> seen;
    auto a = byValue->addObserverBlock([&](std::string text) {
        text += " changed";
        seen.push_back(text);
    });
    auto b = byValue->addObserverBlock([&](std::string text) { seen.push_back(text); });
    byValue->notifyObservers("note");
    EXPECT_EQ(seen, std::vector<std::string>({"note changed", "note"}));

    auto byReference = created<BaseObservable<const std::vector<int> &, int64_t>>();
    const std::vector<int> numbers{1, 2, 3};
    std::vector<const void *> addresses;
    auto c = byReference->addObserverBlock([&](const std::vector<int> &values, int64_t n) {
        addresses.push_back(&values);
        EXPECT_EQ(n, 7);
    });
    auto d =
        byReference->addObserverBlock([&](const std::vector<int> &values, int64_t) { addresses.push_back(&values); });
    byReference->notifyObservers(numbers, 7);
    EXPECT_EQ(addresses, std::vector<const void *>({&numbers, &numbers}));
}

TEST(ObservableTest, ReleasingATokenDoesNotWaitForACallInProgress)
{
    auto observable = makeObservable();
    std::mutex mutex;
    std::condition_variable condition;
    bool inCall = false;
    bool released = false;
    int calls = 0;
    auto token = observable->addObserverBlock([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        inCall = true;
        condition.notify_all();
        // Returns only after the other thread has released the token.
        condition.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    });
    std::thread notifier([&] { observable->notifyObservers(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return inCall; });
    }
    token.reset(); // must not block on the running call
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        condition.notify_all();
    }
    notifier.join();
    observable->notifyObservers();
    EXPECT_EQ(calls, 1);
}

TEST(ObservableTest, ManyThreadsRegisterReleaseAndNotify)
{
    auto observable = created<BaseObservable<int>>();
    std::atomic<int64_t> total{0};
    auto permanent = observable->addObserverBlock([&](int n) { total += n; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = observable->addObserverBlock([](int) {});
                observable->notifyObservers(1);
                token.reset();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(total, 800);
}

TEST(ObservableValueTest, NotifiesOnlyForADifferentValue)
{
    auto value = created<ObservableValue<bool>>(false);
    std::vector<bool> seen;
    auto a = value->observable()->addObserverBlock([&] { seen.push_back(value->get()); });
    auto b = value->observable()->addObserverBlock([&] { seen.push_back(value->get()); });
    value->set(false);
    EXPECT_TRUE(seen.empty());
    value->set(true);
    EXPECT_EQ(seen, std::vector<bool>({true, true}));
    EXPECT_TRUE(value->get());

    auto text = created<ObservableValue<std::string>>(std::string("a"));
    int calls = 0;
    auto c = text->observable()->addObserverBlock([&] { ++calls; });
    for (const char *next : {"a", "b", "b", "a"}) {
        text->set(next);
    }
    EXPECT_EQ(calls, 2);
}

TEST(ObservableDeferredTest, RunsOnceWhenTheLastCopyGoes)
{
    int runs = 0;
    auto first = std::make_shared<Deferred>([&] { ++runs; });
    auto copyA = std::make_shared<Deferred>(*first);
    auto copyB = std::make_shared<Deferred>(*copyA);
    first.reset();
    EXPECT_EQ(runs, 0);
    copyA.reset();
    EXPECT_EQ(runs, 0);
    copyB.reset();
    EXPECT_EQ(runs, 1);

    // An empty function is never called.
    auto empty = std::make_shared<Deferred>(std::function<void()>());
    empty.reset();
}

TEST(ObservableDeferredTest, LastReleaseOnAnyThreadRunsIt)
{
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    auto handle = std::make_shared<Deferred>([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    std::thread::id releaser;
    std::thread other([&, copy = std::make_shared<Deferred>(*handle)]() mutable {
        releaser = std::this_thread::get_id();
        copy.reset();
    });
    handle.reset();
    other.join();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranOn == releaser || ranOn == std::this_thread::get_id());
}
