#pragma once

// The base of the two on-disk caches of the cloud client: one JSON file with
// the cache's members and the queue of changes the service has not yet
// confirmed, the lock, the observables, and the protocol that sends the
// queued changes one at a time and absorbs the service's answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cloud/APIClient.h"
#include "cloud/Mutation.h"
#include "cloud/MutationQueue.h"
#include "cloud/NotificationClient.h"
#include "core/json/JSONFile.h"
#include "core/json/Serialiser.h"
#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"
#include "core/queue/Queue.h"

namespace qdw {

class Cache : public zkc::JSONSerialisable, public std::enable_shared_from_this<Cache> {
public:
    using ChangeObservable = zkc::BaseObservable<ErrorPtr, std::shared_ptr<Mutation>>;
    using Behaviour = zkc::Serialiser::Behaviour;

    // The waits between resends of a mutation that stayed first after its
    // request: the first, and the longest the doubling reaches (seconds).
    static constexpr double kFirstRetryDelay = 1.0;
    static constexpr double kLongestRetryDelay = 60.0;

    Cache() = default;
    virtual ~Cache();
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    virtual void notificationClientUpdated() {}
    virtual void hookAfterMutation() {}
    virtual ErrorPtr absorbResponseData(const std::shared_ptr<APIResponseData> &data) = 0;
    virtual zkc::String name() const { return "Cache"; }
    virtual void submitFirstMutation() { _submitFirstMutation(); }
    virtual void mutationsDidChange(const std::shared_ptr<Mutation> &mutation);
    virtual ErrorPtr resolveMutationResponse(const std::shared_ptr<Mutation> &) { return nullptr; }

    // The cache must already be held by a shared pointer.
    ErrorPtr init(const zkc::String &path, Behaviour behaviour, std::shared_ptr<APIClient> client);

    // The caller holds `mutex`. A mutation that cannot be saved is taken back
    // out of the queue, so that memory and disk agree.
    ErrorPtr addMutation(const std::shared_ptr<Mutation> &mutation);
    ErrorPtr _save();
    ErrorPtr save();
    // Writes now the text a save left to the writing queue (a save that
    // changed nothing but the service's data), if it has not landed yet.
    void flushPendingWrite();
    // For tests: the writing queue leaves its texts waiting (a flush, a
    // later save or the cache's end still writes), and a waiting text is
    // forgotten as a crash before it lands would forget it: the file keeps
    // what the last completed write left.
    void holdPendingWritesForTesting();
    void dropPendingWriteForTesting();
    // How many saves so far left their text to the writing queue.
    uint64_t deferredWriteCount();

    void submitRequestForMutation(const std::shared_ptr<APIRequest> &request, std::shared_ptr<Mutation> mutation);
    void submitRequest(const std::shared_ptr<APIRequest> &request) { submitRequestForMutation(request, nullptr); }

    void callWhenIdle(const std::function<void()> &function);
    size_t pendingMutationCount();
    // Copies of the queued mutations, oldest first (takes `mutex`).
    std::vector<std::shared_ptr<Mutation>> pendingMutations();

    std::shared_ptr<NotificationClient> notificationClient();
    void setNotificationClient(std::shared_ptr<NotificationClient> client);
    double refreshDelay() const { return refreshDelaySeconds; }

    // Signs the cache out: no API client any more and the file removed,
    // unless the queue still holds changes: then the file stays in place
    // (the same user's next sign-in sends them) and `keptUnsentChanges`
    // says so.
    ErrorPtr deleteCache();
    bool keptUnsentChanges() const { return keptForUnsentChanges; }

    zkc::String cachePath() const { return path; }
    // The wait before the next resend (seconds), for tests and tools.
    double currentRetryDelay();

    std::shared_ptr<ChangeObservable> changeObservable;
    std::shared_ptr<ChangeObservable> newMutationObservable;
    std::mutex mutex;

protected:
    void _submitFirstMutation();
    // The queued mutations' copies; the caller holds `mutex`.
    std::vector<std::shared_ptr<Mutation>> _pendingMutationCopies();
    std::shared_ptr<APIClient> _apiClient() const { return apiClient; }
    // Whether a change's request is out; the caller holds `mutex`.
    bool _requestInFlight() const { return requestInFlight; }
    // Whether the answer being absorbed is the answer to a change; the
    // caller holds `mutex`.
    bool _absorbingChangeAnswer() const { return absorbingChangeAnswer; }
    // The mode of the cache file (the account cache keeps its own private).
    void setFileMode(unsigned mode) { fileMode = mode; }
    // Writes the cache file's JSON text into `text` (empty, with room from
    // earlier saves); false when it cannot be written. The caller holds
    // `mutex`. The base writes the tree `serialise` gives.
    virtual bool _writeFileText(std::string &text);

    // For a cache whose file holds, beside the queue, only the service's
    // data, which the next refresh brings back should a crash come before a
    // write lands: a save whose queue is the one the file already holds
    // leaves the write to a queue of its own and returns at once; a save
    // that changes the queue writes before returning. Set before `init`.
    void setDefersServiceOnlyWrites(bool defers) { defersServiceOnlyWrites = defers; }
    // Makes the whole file's text into `text` from the queue's text (as
    // written one level deep in the file's object) and a snapshot of the
    // other members taken when the maker was made. Called once, on any
    // thread, while no other maker of the same file runs.
    using FileTextMaker = std::function<bool(std::string &text, const std::string &queueText)>;
    // The maker for the members as they are now (a cache that defers its
    // writes gives one); the caller holds `mutex`.
    virtual FileTextMaker _fileTextMaker() { return nullptr; }
    // Whether the members beside the queue are as the last save (or the
    // read of the file) left them, and the mark that they now are; the
    // caller holds `mutex`.
    virtual bool _membersAsSaved() { return false; }
    virtual void _membersSaved() {}

    std::shared_ptr<MutationQueue> mutationQueue;

private:
    void handleCompletion(const std::shared_ptr<APIResponse> &response, const std::shared_ptr<zkc::HTTPError> &error,
                          const std::shared_ptr<Mutation> &mutation);
    void _handleResponse(const std::shared_ptr<APIResponse> &response, const std::shared_ptr<Mutation> &mutation);
    ErrorPtr _absorbResponse(const std::shared_ptr<APIResponseData> &data, const std::shared_ptr<Mutation> &mutation,
                             bool &resolved);
    ErrorPtr readFile(Behaviour behaviour);
    // Resends the first mutation after the current delay, which then
    // doubles; the caller holds `mutex`.
    void _scheduleRetry();

    zkc::String path;
    bool fileReady = false;
    // Private: the caches hold the account's projects and unsent changes.
    unsigned fileMode = 0600;
    std::shared_ptr<APIClient> apiClient;
    bool requestInFlight = false;
    bool absorbingChangeAnswer = false;
    std::shared_ptr<zkc::Deferred> connectivityObservation;
    std::mutex notificationMutex;
    std::shared_ptr<NotificationClient> notificationClientObject;
    double refreshDelaySeconds = 0;
    std::vector<std::function<void()>> idleCallbacks;
    bool keptForUnsentChanges = false;
    // The text last written to the disk in full, or read from it and
    // flushed (a save of the same text has nothing to do), and the room the
    // next text is written into.
    std::string savedText;
    std::string nextText;

    // The writes of a cache that defers them: one writer per file in the
    // process, shared by every cache opened on it.
    struct FileWriter;
    bool defersServiceOnlyWrites = false;
    std::shared_ptr<FileWriter> writer;
    std::shared_ptr<zkc::Queue> writeQueue;
    // The mark of this cache's last text written, left to the writing queue
    // or read (the writer holds the mark of the file's newest text: when
    // they differ, another cache wrote or a write failed), and the queue's
    // text in it.
    uint64_t savedMark = 0;
    std::string queueTextSaved;
    uint64_t deferredWrites = 0;
    // The queue's text as written one level deep; false when it cannot be
    // written.
    bool _queueText(std::string &text);
    ErrorPtr _saveThroughWriter();

    std::shared_ptr<zkc::Queue> retryQueue;
    double retryDelay = kFirstRetryDelay;
    uint64_t retryGeneration = 0;
    bool retryScheduled = false;
};

} // namespace qdw
