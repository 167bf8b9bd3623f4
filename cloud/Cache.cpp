#include "cloud/Cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "cloud/Credentials.h"
#include "cloud/platform/CacheFileStore.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONText.h"
#include "core/json/JSONTextWriter.h"
#include "core/text/Encoding.h"

namespace qdw {

// The writes of one cache file in the process, from the caches opened on it
// and from their writing queues. `writing` is held while the file is written
// or read, so a text left to a queue never lands after one written later,
// and a cache opening the file reads it after every text waiting.
struct Cache::FileWriter {
    std::string path;
    std::mutex writing;
    // Guards the members below; never held while waiting for `writing`.
    std::mutex state;
    // The text waiting for a writing queue (as its maker and the queue's
    // text), or none.
    FileTextMaker pendingMaker;
    std::string pendingQueueText;
    unsigned pendingMode = 0600;
    uint64_t pendingMark = 0;
    // The mark of the newest text written or waiting; 0 when unknown (a
    // write failed, a waiting text was dropped, the file was removed).
    uint64_t mark = 0;
    // Tests hold the queues' writes back.
    bool held = false;
    size_t lastSize = 0;

    static uint64_t newMark()
    {
        static std::atomic<uint64_t> next{1};
        return next++;
    }

    // Makes a text with room for about the last one written.
    bool make(const FileTextMaker &maker, const std::string &queueText, std::string &text) const
    {
        text.reserve(lastSize + lastSize / 16 + 4096);
        return maker(text, queueText) && !text.empty();
    }

    // Replaces the file at `target` by a text, whole and durably; the caller
    // holds `writing`.
    bool write(const std::string &target, const std::string &text, unsigned mode, std::string &failure)
    {
        if (!platform::writeFileDurably(target, text, mode, failure)) {
            return false;
        }
        lastSize = text.size();
        return true;
    }

    // Writes the waiting text, if any; the caller holds `writing`.
    void landPending()
    {
        FileTextMaker maker;
        std::string queueText;
        unsigned mode;
        uint64_t landing;
        {
            std::lock_guard<std::mutex> lock(state);
            if (!pendingMaker) {
                return;
            }
            maker = std::move(pendingMaker);
            pendingMaker = nullptr;
            queueText = std::move(pendingQueueText);
            mode = pendingMode;
            landing = pendingMark;
        }
        std::string text;
        std::string failure;
        bool written = make(maker, queueText, text);
        if (!written) {
            failure = "the text could not be made";
        } else {
            written = write(path, text, mode, failure);
        }
        if (!written) {
            std::lock_guard<std::mutex> lock(state);
            if (mark == landing) {
                mark = 0;
            }
            zkc::error(zkc::String("Failed to write the cache file: ") + zkc::String(failure));
        }
    }

    // Forgets the waiting text (the caller holds `writing`); the newest text
    // is then unknown.
    void dropPending()
    {
        std::lock_guard<std::mutex> lock(state);
        if (pendingMaker) {
            pendingMaker = nullptr;
            pendingQueueText.clear();
            mark = 0;
        }
    }
};

namespace {

// The writers of the process by the file's canonical path. Never destroyed:
// the end of the process lands whatever still waits.
struct WriterRegistry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<void>> writers;
};

WriterRegistry &writerRegistry()
{
    static auto *registry = new WriterRegistry();
    return *registry;
}

// The canonical form of a file's path whose folder exists.
std::string canonicalFilePath(const std::string &path)
{
    std::error_code code;
    std::filesystem::path given(path);
    auto folder = std::filesystem::canonical(given.parent_path().empty() ? "." : given.parent_path(), code);
    if (code) {
        return std::filesystem::absolute(given, code).lexically_normal().string();
    }
    return (folder / given.filename()).string();
}

} // namespace

Cache::~Cache()
{
    // A clean end lands what is still waiting.
    if (writer) {
        std::lock_guard<std::mutex> writing(writer->writing);
        writer->landPending();
    }
}

std::shared_ptr<zkc::JSONObject> Cache::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["mutations"] =
        mutationQueue ? mutationQueue->serialise() : std::make_shared<zkc::JSONArray>();
    return dictionary;
}

ErrorPtr Cache::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    ErrorPtr lookupError;
    auto member = zkc::jsonObjectForKey(json, "mutations", lookupError);
    if (lookupError) {
        return lookupError;
    }
    mutationQueue = std::make_shared<MutationQueue>();
    if (auto queueError = mutationQueue->initWithJSONRepresentation(member)) {
        return zkc::makeError("Mutations data could not be read: ", queueError);
    }
    return nullptr;
}

ErrorPtr Cache::readFile(Behaviour behaviour)
{
    std::string bytes;
    std::string failure;
    auto outcome = platform::readWholeFile(path.stdString(), bytes, failure);
    zkc::String readerFailure = zkc::String("Could not create a reader for serialised path (") + path + ").";
    if (outcome == platform::ReadOutcome::Failed) {
        // Never replaced: a file that cannot be read may still hold changes.
        return zkc::makeError(readerFailure + " " + zkc::String(failure));
    }
    if (outcome == platform::ReadOutcome::Read && !bytes.empty()) {
        auto [text, decoded] = zkc::decodeBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0);
        auto tree = decoded ? zkc::parseJSONObjectFromString(text) : nullptr;
        if (tree) {
            if (auto error = initWithJSONRepresentation(tree)) {
                return zkc::makeError(zkc::String("Failed to init the object from its JSON (") + error->message + ").");
            }
            // Once flushed, the text read is on the disk as a save leaves
            // it: a first save of the same text has nothing to write.
            if (platform::flushExisting(path.stdString(), failure)) {
                if (writer) {
                    // Taken as this cache's last text only when a save would
                    // write it byte for byte (which also keeps each record's
                    // text for the next write).
                    std::string made;
                    auto maker = _fileTextMaker();
                    if (_queueText(queueTextSaved) && maker && maker(made, queueTextSaved) && made == bytes) {
                        std::lock_guard<std::mutex> lock(writer->state);
                        savedMark = writer->mark = FileWriter::newMark();
                        _membersSaved();
                    }
                } else {
                    savedText.swap(bytes);
                }
            } else {
                savedText.clear();
            }
            return nullptr;
        }
        // Not JSON: kept beside the new file for whoever can read it.
        std::string moved;
        if (!platform::moveAside(path.stdString(), ".unreadable", moved, failure)) {
            return zkc::makeError(zkc::String("The cache file is not JSON and could not be moved aside: ") +
                                  zkc::String(failure));
        }
        zkc::error(zkc::String("The cache file was not JSON; moved aside to ") + zkc::String(moved));
        outcome = platform::ReadOutcome::Missing;
    }
    if (outcome == platform::ReadOutcome::Missing && behaviour != zkc::Serialiser::MayCreateMissingFile) {
        return zkc::makeError(readerFailure);
    }
    return nullptr;
}

ErrorPtr Cache::init(const zkc::String &filePath, Behaviour behaviour, std::shared_ptr<APIClient> client)
{
    if (!client) {
        return zkc::makeError("Webapp client is nil.");
    }
    apiClient = std::move(client);
    if (auto folderError = zkc::ensureFolderExists(filePath.stringByDeletingLastPathComponent())) {
        return zkc::makeError("Cache::init(): unable to create parent folder for the cache path", folderError);
    }
    path = filePath;
    std::unique_lock<std::mutex> writing;
    if (defersServiceOnlyWrites) {
        // One writer for the file in the process: what another cache left
        // waiting lands before the file is read.
        std::string canonical = canonicalFilePath(path.stdString());
        auto &registry = writerRegistry();
        std::lock_guard<std::mutex> lock(registry.lock);
        for (auto it = registry.writers.begin(); it != registry.writers.end();) {
            it = it->second.expired() ? registry.writers.erase(it) : std::next(it);
        }
        auto &slot = registry.writers[canonical];
        writer = std::static_pointer_cast<FileWriter>(slot.lock());
        if (!writer) {
            writer = std::make_shared<FileWriter>();
            writer->path = canonical;
            slot = writer;
        }
        static const bool landsAtExit = [] {
            std::atexit([] {
                // A cache still open at the end lands what waits.
                auto &registry = writerRegistry();
                std::lock_guard<std::mutex> lock(registry.lock);
                for (auto &[name, weak] : registry.writers) {
                    if (auto open = std::static_pointer_cast<FileWriter>(weak.lock())) {
                        std::lock_guard<std::mutex> writing(open->writing);
                        open->landPending();
                    }
                }
            });
            return true;
        }();
        (void)landsAtExit;
        writeQueue = zkc::Queue::createSerialQueue();
    }
    if (writer) {
        writing = std::unique_lock<std::mutex>(writer->writing);
        writer->landPending();
    }
    auto readError = readFile(behaviour);
    if (writing.owns_lock()) {
        writing.unlock();
    }
    if (readError) {
        return zkc::makeError(zkc::String("Failed to create a serialiser for the cache (behaviour: '") +
                              zkc::Serialiser::descriptionOfBehaviour(behaviour) + "') " + readError->message);
    }
    fileReady = true;
    auto provider = apiClient->connectivityProvider();
    if (!provider) {
        return zkc::makeError("Connectivity provider is nil.");
    }
    std::weak_ptr<Cache> weak = shared_from_this();
    connectivityObservation = provider->statusObservable()->addObserverBlock([weak] {
        if (auto cache = weak.lock()) {
            cache->submitFirstMutation();
        }
    });
    ErrorPtr observableError;
    changeObservable = ChangeObservable::create(observableError);
    if (observableError) {
        return zkc::makeError(zkc::String("Failed to create an observable for the cache: ") + observableError->message);
    }
    if (!mutationQueue) {
        mutationQueue = std::make_shared<MutationQueue>();
    }
    newMutationObservable = ChangeObservable::create(observableError);
    if (observableError) {
        return zkc::makeError(zkc::String("Failed to create a new mutation observable for the cache: ") +
                              observableError->message);
    }
    retryQueue = zkc::Queue::createSerialQueue();
    refreshDelaySeconds = 0;
    return nullptr;
}

ErrorPtr Cache::addMutation(const std::shared_ptr<Mutation> &mutation)
{
    auto credentials = apiClient ? apiClient->credentials() : nullptr;
    if (!credentials) {
        return zkc::makeError("You're not currently logged in.");
    }
    if (!mutation) {
        return nullptr;
    }
    mutationQueue->add(mutation);
    if (auto saveError = _save()) {
        // Taken back out: a change reported as failed must not be sent later.
        auto list = mutationQueue->mutations();
        mutationQueue->clear();
        for (const auto &queued : list) {
            if (queued != mutation) {
                mutationQueue->add(queued);
            }
        }
        return zkc::makeError("Failed to serialise index after adding mutation: ", saveError);
    }
    hookAfterMutation();
    return nullptr;
}

bool Cache::_writeFileText(std::string &text)
{
    auto [written, error] = zkc::serialiseJSONObjectToString(serialise());
    if (error) {
        return false;
    }
    text = written.stdString();
    return true;
}

bool Cache::_queueText(std::string &text)
{
    text.clear();
    zkc::JSONTextWriter queueWriter(text, 1);
    queueWriter.tree(mutationQueue ? mutationQueue->serialise() : std::make_shared<zkc::JSONArray>());
    return !queueWriter.failed() && queueWriter.complete() && !text.empty();
}

ErrorPtr Cache::_saveThroughWriter()
{
    std::string queueText;
    if (!_queueText(queueText)) {
        return zkc::makeError("The cache's queue could not be written as JSON text.");
    }
    bool membersAsSaved = _membersAsSaved();
    {
        std::lock_guard<std::mutex> lock(writer->state);
        if (savedMark != 0 && writer->mark == savedMark && queueText == queueTextSaved) {
            // The newest text of the file, on the disk or on its way there,
            // is this cache's last one, with the same queue.
            if (membersAsSaved) {
                return nullptr;
            }
            // Only the service's data changed: whichever text the disk holds
            // after a crash, its queue is this one, and the next refresh
            // brings the rest back. A later save writes after it or in its
            // place.
            auto maker = _fileTextMaker();
            if (!maker) {
                return zkc::makeError("The cache could not be written as JSON text.");
            }
            bool schedule = !writer->pendingMaker;
            writer->pendingMaker = std::move(maker);
            writer->pendingQueueText = std::move(queueText);
            writer->pendingMode = fileMode;
            savedMark = writer->pendingMark = writer->mark = FileWriter::newMark();
            _membersSaved();
            deferredWrites++;
            if (schedule) {
                writeQueue->async([landing = writer] {
                    std::lock_guard<std::mutex> writing(landing->writing);
                    {
                        std::lock_guard<std::mutex> lock(landing->state);
                        if (landing->held) {
                            return;
                        }
                    }
                    landing->landPending();
                });
            }
            return nullptr;
        }
    }
    auto maker = _fileTextMaker();
    if (!maker) {
        return zkc::makeError("The cache could not be written as JSON text.");
    }
    // Written now, in place of any text still waiting: this one holds
    // everything it did, and more.
    std::lock_guard<std::mutex> writing(writer->writing);
    {
        std::lock_guard<std::mutex> lock(writer->state);
        writer->pendingMaker = nullptr;
        writer->pendingQueueText.clear();
    }
    std::string text;
    if (!writer->make(maker, queueText, text)) {
        return zkc::makeError("The cache could not be written as JSON text.");
    }
    std::string failure;
    if (!writer->write(path.stdString(), text, fileMode, failure)) {
        // Whatever the disk now holds, the next save writes in full.
        std::lock_guard<std::mutex> lock(writer->state);
        writer->mark = savedMark = 0;
        return zkc::makeError(zkc::String("Failed to write the cache file: ") + zkc::String(failure));
    }
    std::lock_guard<std::mutex> lock(writer->state);
    savedMark = writer->mark = FileWriter::newMark();
    queueTextSaved = std::move(queueText);
    _membersSaved();
    return nullptr;
}

ErrorPtr Cache::_save()
{
    if (!fileReady) {
        return zkc::makeError("Serialiser is nil. Cannot save the cache to disk.");
    }
    if (writer) {
        return _saveThroughWriter();
    }
    nextText.clear();
    if (!_writeFileText(nextText) || nextText.empty()) {
        return zkc::makeError("The cache could not be written as JSON text.");
    }
    if (nextText == savedText) {
        // Already on the disk, flushed, as it is.
        return nullptr;
    }
    std::string failure;
    if (!platform::writeFileDurably(path.stdString(), nextText, fileMode, failure)) {
        // Whatever the disk now holds, the next save writes in full.
        savedText.clear();
        return zkc::makeError(zkc::String("Failed to write the cache file: ") + zkc::String(failure));
    }
    // The old text's room is used for the next one.
    savedText.swap(nextText);
    return nullptr;
}

void Cache::flushPendingWrite()
{
    if (writer) {
        std::lock_guard<std::mutex> writing(writer->writing);
        writer->landPending();
    }
}

void Cache::holdPendingWritesForTesting()
{
    if (writer) {
        std::lock_guard<std::mutex> lock(writer->state);
        writer->held = true;
    }
}

void Cache::dropPendingWriteForTesting()
{
    if (writer) {
        std::lock_guard<std::mutex> writing(writer->writing);
        writer->dropPending();
    }
}

uint64_t Cache::deferredWriteCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return deferredWrites;
}

ErrorPtr Cache::save()
{
    std::lock_guard<std::mutex> lock(mutex);
    return _save();
}

void Cache::mutationsDidChange(const std::shared_ptr<Mutation> &mutation)
{
    if (newMutationObservable) {
        newMutationObservable->notifyObservers(nullptr, mutation);
    }
    _submitFirstMutation();
}

void Cache::_submitFirstMutation()
{
    std::shared_ptr<APIRequest> request;
    std::shared_ptr<Mutation> first;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (requestInFlight || !mutationQueue || !apiClient) {
            return;
        }
        auto list = mutationQueue->mutations();
        if (list.empty()) {
            return;
        }
        first = list.front();
        auto [made, error] = first->createRequest();
        if (error) {
            zkc::error(zkc::String("Failed to create a request from mutation: ") + error->message);
            return;
        }
        request = made;
        requestInFlight = true;
    }
    submitRequestForMutation(request, first);
}

void Cache::submitRequestForMutation(const std::shared_ptr<APIRequest> &request, std::shared_ptr<Mutation> mutation)
{
    std::weak_ptr<Cache> weak = shared_from_this();
    request->addResponseHandler(
        [weak, mutation](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> error) {
            if (auto cache = weak.lock()) {
                cache->handleCompletion(response, error, mutation);
            }
        });
    std::shared_ptr<APIClient> client;
    {
        std::lock_guard<std::mutex> lock(mutex);
        client = apiClient;
    }
    ErrorPtr submitError = client ? client->submit(request, true) : zkc::makeError("No web API client.");
    if (submitError) {
        std::lock_guard<std::mutex> lock(mutex);
        if (mutation) {
            requestInFlight = false;
            if (apiClient) {
                _scheduleRetry();
            }
        }
    }
}

void Cache::handleCompletion(const std::shared_ptr<APIResponse> &response, const std::shared_ptr<zkc::HTTPError> &error,
                             const std::shared_ptr<Mutation> &mutation)
{
    if (!error) {
        _handleResponse(response, mutation);
        return;
    }
    zkc::error(zkc::String("Request submission failed: ") + zkc::String(static_cast<int>(error->statusCode)) + " -- " +
               error->message + " (mutation = " + (mutation ? mutation->logDescription() : zkc::String("none")) + ")");
    std::lock_guard<std::mutex> lock(mutex);
    if (mutation) {
        requestInFlight = false;
        if (apiClient) {
            _scheduleRetry();
        }
    }
}

void Cache::_scheduleRetry()
{
    if (retryScheduled || !retryQueue || mutationQueue->mutations().empty()) {
        return;
    }
    retryScheduled = true;
    uint64_t generation = ++retryGeneration;
    double delay = retryDelay;
    retryDelay = std::min(retryDelay * 2, kLongestRetryDelay);
    std::weak_ptr<Cache> weak = shared_from_this();
    retryQueue->asyncAfter(
        [weak, generation] {
            auto cache = weak.lock();
            if (!cache) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(cache->mutex);
                if (generation != cache->retryGeneration) {
                    return;
                }
                cache->retryScheduled = false;
            }
            cache->_submitFirstMutation();
        },
        delay);
}

double Cache::currentRetryDelay()
{
    std::lock_guard<std::mutex> lock(mutex);
    return retryDelay;
}

void Cache::_handleResponse(const std::shared_ptr<APIResponse> &response, const std::shared_ptr<Mutation> &mutation)
{
    ErrorPtr outcome;
    std::vector<std::function<void()>> idle;
    bool sendNext = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        zkc::String problem;
        if (!response) {
            problem = "Response is nil without an error code.";
        } else if (auto serviceError = response->error()) {
            problem = zkc::String("Response failed: ") + serviceError->description();
        } else if (!response->data) {
            problem = "No data object.";
        }
        if (!problem.isEmpty()) {
            if (mutation) {
                zkc::error(zkc::String("API response for mutation ") + mutation->logDescription() +
                           " contains an error: " + problem);
                outcome = zkc::makeError(zkc::String("Failed to absorb successful response '") +
                                         mutation->logDescription() + "' contains an error: " + problem);
            } else {
                zkc::error(zkc::String("API response contains an error: ") + problem);
                outcome = zkc::makeError(zkc::String("API response contains an error: ") + problem);
            }
        }
        bool resolved = false;
        if (auto absorbError = _absorbResponse(response ? response->data : nullptr, mutation, resolved)) {
            zkc::error(zkc::String("Failed to absorb successful response: ") + absorbError->message);
            if (outcome) {
                outcome = zkc::makeError(zkc::String("Failed to absorb successful response: ") + absorbError->message);
            }
        }
        if (mutation) {
            requestInFlight = false;
            if (resolved) {
                // The service answered in full: the next change goes at once.
                retryDelay = kFirstRetryDelay;
                ++retryGeneration;
                retryScheduled = false;
            } else {
                // The same change again, after a growing pause.
                sendNext = false;
                _scheduleRetry();
            }
        }
        if (_pendingMutationCopies().empty()) {
            idle.swap(idleCallbacks);
        }
    }
    for (auto &function : idle) {
        function();
    }
    changeObservable->notifyObservers(outcome, mutation);
    if (sendNext) {
        _submitFirstMutation();
    }
}

ErrorPtr Cache::_absorbResponse(const std::shared_ptr<APIResponseData> &data, const std::shared_ptr<Mutation> &mutation,
                                bool &resolved)
{
    resolved = false;
    if (mutation) {
        if (data && !data->mutation) {
            return zkc::makeError("Response data does not contain a completed mutation.");
        }
        if (auto resolveError = mutationQueue->resolve(mutation, data ? data->mutation : nullptr)) {
            return zkc::makeError("Mutation could not be marked as resolved", resolveError);
        }
        resolved = true;
    }
    if (data) {
        absorbingChangeAnswer = static_cast<bool>(mutation);
        auto absorbError = absorbResponseData(data);
        absorbingChangeAnswer = false;
        if (absorbError) {
            return zkc::makeError(zkc::String("Failed to absord the response data: ") + absorbError->message);
        }
    }
    if (auto saveError = _save()) {
        return zkc::makeError(zkc::String("Failed to save the cache to disk after updating it: ") + saveError->message);
    }
    hookAfterMutation();
    if (mutation) {
        if (auto postError = resolveMutationResponse(mutation)) {
            return zkc::makeError(zkc::String("Failed to handle post-resolution of marked mutation: ") +
                                  postError->message);
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Mutation>> Cache::_pendingMutationCopies()
{
    std::vector<std::shared_ptr<Mutation>> copies;
    if (!mutationQueue) {
        return copies;
    }
    for (const auto &mutation : mutationQueue->mutations()) {
        auto [copy, error] = Mutation::copy(mutation);
        if (error) {
            zkc::error(zkc::String("Failed to create a copy of the mutation: ") + error->message);
            continue;
        }
        copies.push_back(copy);
    }
    return copies;
}

std::vector<std::shared_ptr<Mutation>> Cache::pendingMutations()
{
    std::lock_guard<std::mutex> lock(mutex);
    return _pendingMutationCopies();
}

void Cache::callWhenIdle(const std::function<void()> &function)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!_pendingMutationCopies().empty()) {
            idleCallbacks.push_back(function);
            return;
        }
    }
    function();
}

size_t Cache::pendingMutationCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return mutationQueue ? mutationQueue->mutations().size() : 0;
}

std::shared_ptr<NotificationClient> Cache::notificationClient()
{
    std::lock_guard<std::mutex> lock(notificationMutex);
    return notificationClientObject;
}

void Cache::setNotificationClient(std::shared_ptr<NotificationClient> client)
{
    {
        std::lock_guard<std::mutex> lock(notificationMutex);
        notificationClientObject = std::move(client);
    }
    notificationClientUpdated();
}

ErrorPtr Cache::deleteCache()
{
    setNotificationClient(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        apiClient.reset();
        ++retryGeneration;
        retryScheduled = false;
        size_t pending = mutationQueue ? mutationQueue->mutations().size() : 0;
        std::unique_lock<std::mutex> writing;
        if (writer) {
            // Nothing waiting may land after the file is removed; a kept
            // file gets the newest text.
            writing = std::unique_lock<std::mutex>(writer->writing);
            if (pending > 0) {
                writer->landPending();
            } else {
                writer->dropPending();
            }
            std::lock_guard<std::mutex> lock(writer->state);
            writer->mark = 0;
            savedMark = 0;
        }
        if (pending > 0) {
            // Unsent changes stay on disk for the same user's next sign-in.
            keptForUnsentChanges = true;
            zkc::error(zkc::String("Kept the cache file with ") + zkc::String(static_cast<int>(pending)) +
                       " unsent changes: " + path);
        } else if (!path.isEmpty() && zkc::fileExistsAtPath(path)) {
            zkc::removeItemAtPath(path);
        }
        // The file may be gone: a later save writes it again in full.
        savedText.clear();
    }
    if (changeObservable) {
        changeObservable->notifyObservers(nullptr, nullptr);
    }
    return nullptr;
}

} // namespace qdw
