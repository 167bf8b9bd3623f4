// The queue of edit sessions per path: every transition in each order the
// store may answer, and many threads sharing a few paths.

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/MemoryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include <unistd.h>

namespace qd {
namespace {

using testing::dataOf;
using testing::MemoryAccount;
using testing::MemoryStore;
using testing::messageOf;
using testing::pumpUntil;
using testing::textOf;
using Answer = MemoryStore::Answer;
using Session = VirtualisedFileSystemController::Session;

// What one waiter received.
struct Grant {
    std::atomic<int> calls{0};
    StoreError<EFileSystemOpenResult> error;
    Session session;
};

class VirtualisedFileStateThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<testing::ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        account = std::make_shared<MemoryAccount>();
        // Every open and write replaces a replica with a synchronised write:
        // in memory where the system has a folder there.
        char shm[] = "/dev/shm/zk-replicas-XXXXXX";
        if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm)) {
            memoryFolder = shm;
            account->replicaFolder = memoryFolder;
        } else {
            account->replicaFolder = applicationSupportDirectory().stdString() + "/Replicas";
        }
        account->signedIn = true;
        fs = std::make_shared<ConnectFileSystem>();
        ASSERT_FALSE(fs->init(account));
        store = account->stores.back();
        for (int k = 0; k < 8; k++) {
            store->put("f" + std::to_string(k) + ".tex", "file " + std::to_string(k));
        }
        states = fs->fileStateManager();
    }
    void TearDown() override
    {
        states.reset();
        fs.reset();
        dataHome.reset();
        if (!memoryFolder.empty()) {
            zkc::removeItemAtPath(zkc::String(memoryFolder));
        }
    }

    std::shared_ptr<Grant> wait(const std::string &path)
    {
        auto grant = std::make_shared<Grant>();
        states->callWithFileStateAtPath(zkc::String(path), fs, [grant](auto error, auto session) {
            grant->error = error;
            grant->session = session;
            grant->calls++;
        });
        return grant;
    }

    zkc::testing::ScratchFolder scratch;
    std::unique_ptr<testing::ScopedVariable> dataHome;
    std::string memoryFolder;
    std::shared_ptr<MemoryAccount> account;
    std::shared_ptr<ConnectFileSystem> fs;
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<VirtualisedFileSystemFileStateManager> states;
};

TEST_F(VirtualisedFileStateThreads, WaitersAreServedOneAfterAnotherWithSessionsOfTheirOwn)
{
    for (Answer how : {Answer::atOnce, Answer::onMainQueue, Answer::fromWorker}) {
        SCOPED_TRACE(int(how));
        store->setAnswer(how);
        int opens = store->openCount();
        // B and C come while A's open is pending or A holds the path: one
        // open at a time, each with its own session.
        auto a = wait("f1.tex");
        if (how == Answer::atOnce) {
            // A store that answers inside openFile: the session is stored
            // before the call returns.
            EXPECT_TRUE(states->holdsSessionAtPath(zkc::String("f1.tex")));
        }
        auto b = wait("f1.tex");
        auto c = wait("f1.tex");
        ASSERT_TRUE(pumpUntil([&] { return a->calls == 1; }));
        testing::pumpFor(0.05);
        EXPECT_EQ(b->calls, 0);
        EXPECT_EQ(store->openCount(), opens + 1);
        ASSERT_TRUE(a->session);
        EXPECT_FALSE(a->error);
        EXPECT_TRUE(states->holdsSessionAtPath(zkc::String("f1.tex")));

        // callWithOpenSession sees A's session and runs on this thread.
        bool ran = false;
        auto [handled, error] = states->callWithOpenSession(zkc::String("f1.tex"), [&](Session session) {
            ran = true;
            EXPECT_EQ(session, a->session);
            return zkc::makeError("from the function");
        });
        EXPECT_TRUE(handled);
        EXPECT_TRUE(ran);
        EXPECT_EQ(messageOf(error), "from the function");

        states->releaseSessionAtPath(zkc::String("f1.tex"));
        ASSERT_TRUE(pumpUntil([&] { return b->calls == 1; }));
        ASSERT_TRUE(b->session);
        EXPECT_NE(b->session, a->session);
        EXPECT_EQ(c->calls, 0);
        states->releaseSessionAtPath(zkc::String("f1.tex"));
        ASSERT_TRUE(pumpUntil([&] { return c->calls == 1; }));
        states->releaseSessionAtPath(zkc::String("f1.tex"));
        ASSERT_TRUE(pumpUntil([&] { return !store->holds("f1.tex"); }));
        EXPECT_EQ(store->openCount(), opens + 3);
        EXPECT_EQ(a->calls + b->calls + c->calls, 3);
        EXPECT_EQ(store->doubleGrants.load(), 0);
    }
}

TEST_F(VirtualisedFileStateThreads, AFailedOpenServesTheNextWaiterAtOnce)
{
    for (Answer how : {Answer::atOnce, Answer::onMainQueue, Answer::fromWorker}) {
        SCOPED_TRACE(int(how));
        store->setAnswer(how);
        store->refuseNext(1, EFileSystemOpenResult::sessionFailed);
        auto a = wait("f2.tex");
        auto b = wait("f2.tex");
        // Nothing else happens on the path, yet B is served after A's failure.
        ASSERT_TRUE(pumpUntil([&] { return a->calls == 1 && b->calls == 1; }));
        ASSERT_TRUE(a->error);
        EXPECT_EQ(a->error->code, EFileSystemOpenResult::sessionFailed);
        EXPECT_FALSE(a->session);
        EXPECT_FALSE(b->error);
        ASSERT_TRUE(b->session);
        states->releaseSessionAtPath(zkc::String("f2.tex"));
        ASSERT_TRUE(pumpUntil([&] { return !store->holds("f2.tex"); }));
    }
}

// A holder keeps its session for as long as its document is open: a waiter
// behind it (or behind its open, still under way) gives up at its limit with
// alreadyOpen, or is served when the holder lets go first; either way once.
TEST_F(VirtualisedFileStateThreads, AWaiterBehindAHolderGivesUpAtItsLimitOrIsServedOnRelease)
{
    constexpr double limit = 0.3;
    states->setHeldWaitLimit(limit);
    for (Answer how : {Answer::atOnce, Answer::onMainQueue, Answer::fromWorker}) {
        for (bool letGo : {false, true}) {
            SCOPED_TRACE(std::to_string(int(how)) + (letGo ? ", let go" : ", kept"));
            store->setAnswer(how);
            int opens = store->openCount();
            auto a = wait("f3.tex");
            auto b = wait("f3.tex");
            ASSERT_TRUE(pumpUntil([&] { return a->calls == 1; }));
            ASSERT_TRUE(a->session);
            if (letGo) {
                states->releaseSessionAtPath(zkc::String("f3.tex"));
                ASSERT_TRUE(pumpUntil([&] { return b->calls == 1; }));
                EXPECT_FALSE(b->error);
                ASSERT_TRUE(b->session);
                // The limit passing later takes nothing from the new holder.
                testing::pumpFor(limit * 2);
                EXPECT_EQ(b->calls, 1);
                EXPECT_TRUE(states->holdsSessionAtPath(zkc::String("f3.tex")));
                EXPECT_EQ(store->openCount(), opens + 2);
            } else {
                ASSERT_TRUE(pumpUntil([&] { return b->calls == 1; }, 30));
                ASSERT_TRUE(b->error);
                EXPECT_EQ(b->error->code, EFileSystemOpenResult::alreadyOpen);
                EXPECT_NE(b->error->message.stdString().find("f3.tex"), std::string::npos)
                    << b->error->message.stdString();
                EXPECT_FALSE(b->session);
                // A keeps its session; nothing more was asked of the store.
                EXPECT_TRUE(states->holdsSessionAtPath(zkc::String("f3.tex")));
                EXPECT_EQ(store->openCount(), opens + 1);
            }
            // The path is free once the last holder lets go, and the waiter
            // that gave up is answered no second time.
            states->releaseSessionAtPath(zkc::String("f3.tex"));
            ASSERT_TRUE(pumpUntil([&] { return !store->holds("f3.tex"); }));
            testing::pumpFor(0.05);
            EXPECT_EQ(a->calls, 1);
            EXPECT_EQ(b->calls, 1);
            EXPECT_EQ(store->doubleGrants.load(), 0);
        }
    }
}

// The file system's own opens: a second open of a file the first keeps open
// ends with a message naming the file, a fetch that came while the first
// open was under way gets the first's replica, and the file opens again once
// the first closes it.
TEST_F(VirtualisedFileStateThreads, ASecondOpenOfAFileKeptOpenEndsWithAMessage)
{
    states->setHeldWaitLimit(0.3);
    struct Outcome {
        int calls = 0;
        FileSystem::Item item;
        FileSystem::Error error;
    };
    auto open = [&](bool fetch = false) {
        auto outcome = std::make_shared<Outcome>();
        auto done = [outcome](FileSystem::Item item, FileSystem::Error error) {
            outcome->item = item;
            outcome->error = error;
            outcome->calls++;
        };
        if (fetch) {
            fs->fetchFileAtPath(zkc::String("f4.tex"), done);
        } else {
            fs->openFileAtPath(zkc::String("f4.tex"), done);
        }
        return outcome;
    };
    store->setAnswer(Answer::fromWorker);
    auto first = open();
    auto fetched = open(true);
    auto second = open();
    ASSERT_TRUE(pumpUntil([&] { return first->calls == 1 && second->calls == 1 && fetched->calls == 1; }, 30));
    ASSERT_TRUE(first->item);
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(fetched->error) << messageOf(fetched->error);
    ASSERT_TRUE(fetched->item);
    EXPECT_EQ(fetched->item->path, first->item->path);
    EXPECT_FALSE(second->item);
    ASSERT_TRUE(second->error);
    EXPECT_NE(messageOf(second->error).find("f4.tex\" is open elsewhere"), std::string::npos)
        << messageOf(second->error);
    fs->closeFileAtPath(first->item, nullptr);
    auto third = open();
    ASSERT_TRUE(pumpUntil([&] { return third->calls == 1; }, 30));
    EXPECT_FALSE(third->error) << messageOf(third->error);
    ASSERT_TRUE(third->item);
    fs->closeFileAtPath(third->item, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !store->holds("f4.tex"); }));
}

// A store that never answers an open (a service that keeps the file's
// session elsewhere): the open fails at its limit with a message naming the
// file, the next waiter gets its own try, the late answers' sessions go back
// to the store, and the file opens once the store answers again.
TEST_F(VirtualisedFileStateThreads, AnOpenTheStoreDoesNotAnswerFailsAtItsLimitNamingTheFile)
{
    states->setOpenLimit(0.3);
    states->setHeldWaitLimit(60);
    struct Outcome {
        int calls = 0;
        FileSystem::Item item;
        FileSystem::Error error;
    };
    auto open = [&] {
        auto outcome = std::make_shared<Outcome>();
        fs->openFileAtPath(zkc::String("f5.tex"), [outcome](FileSystem::Item item, FileSystem::Error error) {
            outcome->item = item;
            outcome->error = error;
            outcome->calls++;
        });
        return outcome;
    };
    store->setAnswer(Answer::whenDelivered);
    auto first = open();
    auto second = open();
    ASSERT_TRUE(pumpUntil([&] { return first->calls == 1; }, 30)) << "the unanswered open never ended";
    EXPECT_FALSE(first->item);
    EXPECT_NE(messageOf(first->error).find("The file \"f5.tex\" could not be opened: its store did not answer within"),
              std::string::npos)
        << messageOf(first->error);
    ASSERT_TRUE(pumpUntil([&] { return second->calls == 1; }, 30)) << "the waiter behind it never ended";
    EXPECT_EQ(store->openCount(), 2) << "the waiter behind the unanswered open had no try of its own";
    EXPECT_FALSE(second->item);
    EXPECT_NE(messageOf(second->error).find("f5.tex"), std::string::npos) << messageOf(second->error);

    store->deliverKeptAnswers();
    ASSERT_TRUE(pumpUntil([&] { return !store->holds("f5.tex"); })) << "a late answer's session was kept";
    testing::pumpFor(0.1);
    EXPECT_EQ(first->calls + second->calls, 2) << "a late answer reached a waiter told already";

    store->setAnswer(Answer::onMainQueue);
    auto third = open();
    ASSERT_TRUE(pumpUntil([&] { return third->calls == 1; }, 30));
    EXPECT_FALSE(third->error) << messageOf(third->error);
    ASSERT_TRUE(third->item);
    EXPECT_EQ(testing::readFile(fs->pathOnDiskForItem(third->item).stdString()), "file 5");
    fs->closeFileAtPath(third->item, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !store->holds("f5.tex"); }));
}

TEST_F(VirtualisedFileStateThreads, IdlePathsAndTheEmptyPathHoldNothing)
{
    // Releasing a path never used makes no state; the empty path is refused
    // on the main queue with code 1 and makes none either.
    states->releaseSessionAtPath(zkc::String("never.tex"));
    auto empty = wait("");
    EXPECT_EQ(empty->calls, 0);
    ASSERT_TRUE(pumpUntil([&] { return empty->calls == 1; }));
    ASSERT_TRUE(empty->error);
    EXPECT_EQ(empty->error->code, EFileSystemOpenResult::notFound);
    EXPECT_EQ(empty->error->message.stdString(), "");
    EXPECT_EQ(states->stateCount(), 0u);

    // Idle and Opening paths do not run the function.
    store->setAnswer(Answer::onMainQueue);
    bool ran = false;
    auto function = [&](Session) -> std::shared_ptr<zkc::BaseError<>> {
        ran = true;
        return nullptr;
    };
    EXPECT_EQ(states->callWithOpenSession(zkc::String("f3.tex"), function).first, false);
    auto a = wait("f3.tex");
    EXPECT_EQ(states->callWithOpenSession(zkc::String("f3.tex"), function).first, false);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(pumpUntil([&] { return a->calls == 1; }));
    EXPECT_EQ(states->callWithOpenSession(zkc::String("f3.tex"), function).first, true);
    EXPECT_TRUE(ran);
    states->releaseSessionAtPath(zkc::String("f3.tex"));
    EXPECT_EQ(states->stateCount(), 1u);
    // A release of an idle path gives nothing back twice.
    int releases = store->releases.load();
    states->releaseSessionAtPath(zkc::String("f3.tex"));
    EXPECT_EQ(store->releases.load(), releases);
}

// Sixteen threads each do a thousand opens, reads, writes and closes on eight
// paths, each waiting for the outcome of one before the next, while this
// thread runs the main queue. Every callback comes exactly once, the store
// never sees two sessions of a path, and everything ends.
TEST_F(VirtualisedFileStateThreads, ThreadsShareEightPathsWithoutDoubleSessions)
{
    store->setAnswer(Answer::fromWorker);
    constexpr int threads = 16, rounds = 1000, paths = 8;
    std::atomic<int> finished{0}, callbacks{0}, failures{0}, extraCalls{0};
    std::mutex failureMutex;
    std::string firstFailure;
    auto fail = [&](const std::string &what) {
        failures++;
        std::lock_guard<std::mutex> lock(failureMutex);
        if (firstFailure.empty()) {
            firstFailure = what;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            // Shared with the callbacks, which may run after this thread
            // has ended (an answer that came too late, or twice). The
            // answer is noted under the lock, so that the thread cannot see
            // it and end before the callback is done with the lock.
            struct Waiter {
                std::mutex mutex;
                std::condition_variable signal;
            };
            auto waiter = std::make_shared<Waiter>();
            for (int r = 0; r < rounds; r++) {
                std::string path = "f" + std::to_string((t + r) % paths) + ".tex";
                auto done = std::make_shared<std::atomic<int>>(0);
                auto finish = [&callbacks, &extraCalls, waiter, done] {
                    std::lock_guard<std::mutex> lock(waiter->mutex);
                    if (done->fetch_add(1) > 0) {
                        extraCalls++;
                        return;
                    }
                    callbacks++;
                    waiter->signal.notify_one();
                };
                switch (r % 3) {
                case 0: {
                    auto self = fs;
                    fs->openFileAtPath(
                        zkc::String(path), [self, path, finish, &fail](FileSystem::Item item, FileSystem::Error error) {
                            if (error || !item) {
                                fail("open " + path + ": " + messageOf(error));
                            }
                            self->closeFileAtPath(
                                item ? item : std::make_shared<FileSystemItem>(zkc::String(path), self->identifier()),
                                nullptr);
                            finish();
                        });
                    break;
                }
                case 1:
                    fs->readData(zkc::String(path),
                                 [path, finish, &fail](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
                                     if (error || !data) {
                                         fail("read " + path + ": " + messageOf(error));
                                     }
                                     finish();
                                 });
                    break;
                default:
                    fs->writeData(dataOf("file " + path), zkc::String(path), true,
                                  [path, finish, &fail](FileSystem::Error error) {
                                      if (error) {
                                          fail("write " + path + ": " + messageOf(error));
                                      }
                                      finish();
                                  });
                    break;
                }
                std::unique_lock<std::mutex> lock(waiter->mutex);
                if (!waiter->signal.wait_for(lock, std::chrono::seconds(60), [&] { return done->load() > 0; })) {
                    fail("no answer for " + path);
                    break;
                }
            }
            finished++;
        });
    }
    bool ended = pumpUntil([&] { return finished == threads; }, 600);
    for (auto &worker : workers) {
        if (!ended) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    ASSERT_TRUE(ended) << "deadlock: " << callbacks << " callbacks";
    testing::pumpFor(0.1);
    EXPECT_EQ(failures, 0) << firstFailure;
    EXPECT_EQ(callbacks, threads * rounds);
    EXPECT_EQ(extraCalls, 0);
    EXPECT_EQ(store->doubleGrants.load(), 0);
    for (int k = 0; k < paths; k++) {
        EXPECT_FALSE(states->holdsSessionAtPath(zkc::String("f" + std::to_string(k) + ".tex")));
    }
}

} // namespace
} // namespace qd
