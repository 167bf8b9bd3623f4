#pragma once

// A backing store in memory for the virtualised file system: files and
// folders in maps, sessions that the store refuses to grant twice for one
// file (code 2), and scripted answers to opens: at once, later on the main
// queue, from a thread of the store's own, or only when the test delivers
// them (a store that does not answer).

#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/VirtualisedFileSystem.h"
#include "core/base/Data.h"
#include "core/queue/Queue.h"
#include "core/text/PathString.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qd::testing {

class MemoryStore;

class MemorySession : public VirtualisedFileSystemEditSession, public std::enable_shared_from_this<MemorySession> {
public:
    MemorySession(std::weak_ptr<MemoryStore> store, zkc::String path) : store(std::move(store)), path(std::move(path))
    {}
    std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>> getContents() override;
    StoreError<EFileSystemWriteResult> writeContents(std::shared_ptr<zkc::Data> data) override;

    std::weak_ptr<MemoryStore> store;
    zkc::String path;
};

class MemoryStore : public VirtualisedFileSystemController, public std::enable_shared_from_this<MemoryStore> {
public:
    enum class Answer { atOnce, onMainQueue, fromWorker, whenDelivered };

    ~MemoryStore()
    {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->stopping = true;
        }
        worker->signal.notify_all();
        if (worker->thread.joinable()) {
            // The last holder of the store may be a task on the worker itself.
            if (worker->thread.get_id() == std::this_thread::get_id()) {
                worker->thread.detach();
            } else {
                worker->thread.join();
            }
        }
    }

    // ----- the controller

    zkc::String currentUserFolderId() override { return userFolder; }

    StoreError<EFileSystemCreateResult> createFile(const zkc::String &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        createCalls.push_back(path.stdString());
        if (path.isEmpty() || !parentExists(path)) {
            return makeStoreError(EFileSystemCreateResult::failed, zkc::String("no parent"));
        }
        if (files.count(path.stdString()) || folders.count(path.stdString())) {
            return makeStoreError(EFileSystemCreateResult::alreadyExists, zkc::String("exists"));
        }
        files[path.stdString()] = "";
        return nullptr;
    }

    StoreError<EFileSystemCreateResult> createFolder(const zkc::String &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        createCalls.push_back(path.stdString() + "/");
        if (path.isEmpty() || !parentExists(path)) {
            return makeStoreError(EFileSystemCreateResult::failed, zkc::String("no parent"));
        }
        if (files.count(path.stdString()) || folders.count(path.stdString())) {
            return makeStoreError(EFileSystemCreateResult::alreadyExists, zkc::String("exists"));
        }
        folders.insert(path.stdString());
        return nullptr;
    }

    StoreError<EFileSystemDeleteResult> deleteItem(const zkc::String &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleteCalls.push_back(path.stdString());
        if (refuseDeletes || (!files.erase(path.stdString()) && !folders.erase(path.stdString()))) {
            return makeStoreError(EFileSystemDeleteResult::failedToo, zkc::String("cannot delete"));
        }
        return nullptr;
    }

    StoreError<EFileSystemMoveResult> moveItem(const zkc::String &source, const zkc::String &destination) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!files.count(source.stdString())) {
            return makeStoreError(EFileSystemMoveResult::sourceMissing, zkc::String("missing"));
        }
        if (files.count(destination.stdString())) {
            return makeStoreError(EFileSystemMoveResult::destinationExists, zkc::String("exists"));
        }
        files[destination.stdString()] = files[source.stdString()];
        files.erase(source.stdString());
        return nullptr;
    }

    void openFile(const zkc::String &path, const EventHandler &eventHandler, const OpenCompletion &completion) override
    {
        std::shared_ptr<MemorySession> session;
        StoreError<EFileSystemOpenResult> error;
        Answer how;
        {
            std::lock_guard<std::mutex> lock(mutex);
            opens++;
            openPaths.push_back(path.stdString());
            how = answer;
            if (refusals > 0) {
                refusals--;
                error = makeStoreError(refusalCode, zkc::String("refused"));
            } else if (!files.count(path.stdString())) {
                error = makeStoreError(EFileSystemOpenResult::notFound, zkc::String("not found"));
            } else if (held.count(path.stdString())) {
                // A second session of an open file: the queue let two through.
                doubleGrants++;
                error = makeStoreError(EFileSystemOpenResult::alreadyOpen, zkc::String("already open"));
            } else {
                session = std::make_shared<MemorySession>(weak_from_this(), path);
                held[path.stdString()] = session;
                handlers[path.stdString()] = eventHandler;
            }
        }
        std::function<void()> deliver = [completion, session, error] { completion(session, error); };
        switch (how) {
        case Answer::atOnce: deliver(); break;
        case Answer::onMainQueue: zkc::Queue::mainQueue()->asyncAfter(deliver, 0.01); break;
        case Answer::fromWorker: post(deliver); break;
        case Answer::whenDelivered: {
            std::lock_guard<std::mutex> lock(mutex);
            undelivered.push_back(deliver);
            break;
        }
        }
    }

    // Gives the answers kept back so far, in the order of their opens.
    void deliverKeptAnswers()
    {
        std::vector<std::function<void()>> answers;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answers.swap(undelivered);
        }
        for (const auto &answer : answers) {
            answer();
        }
    }

    void releaseEditSession(Session session) override
    {
        if (!session) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        auto memory = std::static_pointer_cast<MemorySession>(session);
        auto found = held.find(memory->path.stdString());
        if (found != held.end() && found->second == memory) {
            held.erase(found);
            handlers.erase(memory->path.stdString());
            releases++;
        }
    }

    void waitUntilIdle() override {}

    std::shared_ptr<zkc::BaseError<>> cleanup() override
    {
        cleanups++;
        return failCleanup ? zkc::makeError("store is busy") : nullptr;
    }

    std::pair<StoreError<EFileSystemListResult>, std::vector<FolderEntry>>
    contentsOfFolderAtPath(const zkc::String &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string folder = path.stdString();
        if (failListings || (!folder.empty() && !folders.count(folder))) {
            return {makeStoreError(EFileSystemListResult::failed, zkc::String("cannot list ") + path), {}};
        }
        std::vector<FolderEntry> entries;
        std::string prefix = folder.empty() ? "" : folder + "/";
        auto add = [&](const std::string &name, ItemKind kind, int64_t size) {
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
                name.find('/', prefix.size()) == std::string::npos) {
                entries.push_back({zkc::String(name.substr(prefix.size())), {size, 1000, kind}});
            }
        };
        for (const auto &f : folders) {
            add(f, VirtualisedFileSystemController::folder, 0);
        }
        for (const auto &[name, bytes] : files) {
            add(name, VirtualisedFileSystemController::file, int64_t(bytes.size()));
        }
        return {nullptr, entries};
    }

    // ----- scripting and inspection

    void sendRemoteUpdate(const std::string &path)
    {
        EventHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = handlers.find(path);
            if (found != handlers.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            handler(VirtualisedFileSystemEditSession::remoteUpdate);
        }
    }
    void put(const std::string &path, const std::string &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files[path] = bytes;
    }
    std::string contents(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return files.count(path) ? files[path] : std::string("(absent)");
    }
    bool holds(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held.count(path) != 0;
    }
    void setAnswer(Answer how)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = how;
    }
    void refuseNext(int count, EFileSystemOpenResult code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refusals = count;
        refusalCode = code;
    }
    int openCount() { return opens.load(); }

    std::mutex mutex;
    zkc::String userFolder{"user_ann"};
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::map<std::string, std::shared_ptr<MemorySession>> held;
    std::map<std::string, EventHandler> handlers;
    std::vector<std::string> openPaths;
    std::vector<std::function<void()>> undelivered;
    std::vector<std::string> createCalls;
    std::vector<std::string> deleteCalls;
    Answer answer = Answer::atOnce;
    int refusals = 0;
    EFileSystemOpenResult refusalCode = EFileSystemOpenResult::alreadyOpen;
    std::atomic<int> opens{0};
    std::atomic<int> releases{0};
    std::atomic<int> doubleGrants{0};
    bool refuseDeletes = false;
    bool failListings = false;
    bool failReads = false;
    bool failWrites = false;
    bool failCleanup = false;
    std::atomic<int> cleanups{0};

private:
    bool parentExists(const zkc::String &path)
    {
        std::string parent = zkc::stringByDeletingLastPathComponent(path).stdString();
        return parent.empty() || folders.count(parent);
    }

    // The worker's state outlives the store while its thread runs.
    struct Worker {
        std::mutex mutex;
        std::condition_variable signal;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        std::thread thread;
    };

    void post(std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->tasks.push_back(std::move(task));
        if (!worker->thread.joinable()) {
            std::shared_ptr<Worker> state = worker;
            worker->thread = std::thread([state] { workLoop(state); });
        }
        worker->signal.notify_one();
    }

    static void workLoop(const std::shared_ptr<Worker> &state)
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->signal.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
                if (state->tasks.empty()) {
                    return;
                }
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<Worker> worker = std::make_shared<Worker>();
};

inline std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>> MemorySession::getContents()
{
    auto owner = store.lock();
    if (!owner) {
        return {nullptr, makeStoreError(EFileSystemReadResult::failed, zkc::String("gone"))};
    }
    std::lock_guard<std::mutex> lock(owner->mutex);
    if (owner->failReads) {
        return {nullptr, makeStoreError(EFileSystemReadResult::failed, zkc::String("read failed"))};
    }
    const std::string &bytes = owner->files[path.stdString()];
    return {std::make_shared<zkc::Data>(bytes.data(), bytes.size()), nullptr};
}

inline StoreError<EFileSystemWriteResult> MemorySession::writeContents(std::shared_ptr<zkc::Data> data)
{
    auto owner = store.lock();
    if (!owner) {
        return makeStoreError(EFileSystemWriteResult::failed, zkc::String("gone"));
    }
    std::lock_guard<std::mutex> lock(owner->mutex);
    if (owner->failWrites) {
        return makeStoreError(EFileSystemWriteResult::failed, zkc::String("write failed"));
    }
    owner->files[path.stdString()] =
        data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
    return nullptr;
}

// The account of the cloud service as the tests script it: signed in or not,
// with a store and a replicas folder for each sign-in.
class MemoryAccount : public ConnectAccountService {
public:
    MemoryAccount()
    {
        std::shared_ptr<zkc::BaseError<>> error;
        observable = zkc::BaseObservable<>::create(error);
    }

    bool isSignedIn() override { return signedIn.load(); }
    zkc::String signedInUserId() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return signedIn.load() ? zkc::String(user) : zkc::String();
    }
    std::shared_ptr<zkc::BaseObservable<>> signInObservable() override { return observable; }
    std::tuple<std::shared_ptr<VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
    makeSyncController() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failControllers) {
            return {nullptr, zkc::String(), zkc::makeError("no project manager")};
        }
        auto store = std::make_shared<MemoryStore>();
        store->userFolder = zkc::String(user);
        stores.push_back(store);
        return {store, zkc::String(replicaFolder), nullptr};
    }

    void signIn(const std::string &name)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            user = name;
        }
        signedIn = true;
        observable->notifyObservers();
    }
    void signOut()
    {
        signedIn = false;
        observable->notifyObservers();
    }

    std::mutex mutex;
    std::atomic<bool> signedIn{false};
    std::string user = "user_ann";
    std::string replicaFolder;
    bool failControllers = false;
    std::vector<std::shared_ptr<MemoryStore>> stores;
    std::shared_ptr<zkc::BaseObservable<>> observable;
};

} // namespace qd::testing
