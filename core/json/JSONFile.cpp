#include "core/json/JSONFile.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/base/Data.h"
#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONText.h"
#include "core/queue/Channel.h"
#include "core/queue/Queue.h"
#include "core/text/Encoding.h"
#include "core/text/Lines.h"
#include "core/text/PathString.h"

namespace zkc {

String JSONSerialisable::jsonString()
{
    auto [text, error] = serialiseJSONObjectToString(serialise());
    if (error) {
        return String();
    }
    return text;
}

namespace {

void writeTreeToPath(const std::shared_ptr<JSONObject> &tree, const String &path)
{
    auto [text, error] = serialiseJSONObjectToString(tree);
    if (error) {
        zkc::error("JSONSerialisable::serialiseToPathInBackground: failed to convert json to string: ", error);
        return;
    }
    std::shared_ptr<Data> bytes = utf8Data(text);
    if (!bytes) {
        bytes = std::make_shared<Data>();
    }
    String folder = stringByDeletingLastPathComponent(path);
    if (ensureFolderExists(folder)) {
        zkc::error("JSONSerialisable::serialiseToPathInBackground: failed to create parent folder: ", folder);
        return;
    }
    if (auto writeError = writeDataAtomically(bytes, path)) {
        zkc::error("JSONSerialisable::serialiseToPathInBackground: failed to write atomically to path: ", writeError);
    }
}

} // namespace

void JSONSerialisable::serialiseToPathInBackground(const String &path)
{
    std::shared_ptr<JSONObject> tree = serialise();
    if (testEnvironment() == 2) {
        writeTreeToPath(tree, path);
        return;
    }
    queueForPath(path)->async([tree, path] { writeTreeToPath(tree, path); });
}

std::tuple<String, bool> JSONSerialisable::camelCaseToSnakeCase(const String &key)
{
    String result;
    bool changed = false;
    const unsigned long long length = key.length();
    for (unsigned long long i = 0; i < length; ++i) {
        char32_t c = key.codepointAtIndex(i);
        bool capital = c >= U'A' && c <= U'Z';
        if (!changed) {
            if (!capital) {
                continue;
            }
            result = key.substring(0, i);
            changed = true;
        }
        if (capital) {
            if (i != 0) {
                result.appendCodepoint(U'_');
            }
            result.appendCodepoint(c + 32);
        } else {
            result.appendCodepoint(c);
        }
    }
    if (!changed) {
        return {String(), false};
    }
    return {result, true};
}

std::shared_ptr<JSONObject>
JSONSerialisable::transformKeys(const std::shared_ptr<JSONObject> &tree,
                                const std::function<std::tuple<String, bool>(const String &)> &rename)
{
    if (!tree) {
        return tree;
    }
    if (tree->type() == JSONTypeDictionary) {
        auto dictionary = std::static_pointer_cast<JSONDictionary>(tree);
        if (dictionary->dictionary.empty()) {
            return tree;
        }
        JSONDictionary::Map renamed;
        bool changed = false;
        for (const auto &[key, value] : dictionary->dictionary) {
            auto [newKey, keyChanged] = rename(key);
            std::shared_ptr<JSONObject> newValue = transformKeys(value, rename);
            if (keyChanged || newValue != value) {
                changed = true;
            }
            renamed[keyChanged ? newKey : key] = newValue;
        }
        if (!changed) {
            return tree;
        }
        return std::make_shared<JSONDictionary>(std::move(renamed));
    }
    if (tree->type() == JSONTypeArray) {
        auto array = std::static_pointer_cast<JSONArray>(tree);
        if (array->array.empty()) {
            return tree;
        }
        JSONArray::Vector elements;
        elements.reserve(array->array.size());
        bool changed = false;
        for (const auto &element : array->array) {
            elements.push_back(transformKeys(element, rename));
            if (elements.back() != element) {
                changed = true;
            }
        }
        if (!changed) {
            return tree;
        }
        return std::make_shared<JSONArray>(std::move(elements));
    }
    return tree;
}

std::shared_ptr<JSONObject> JSONSerialisable::snakeCaseTheKeys(std::shared_ptr<JSONObject> tree)
{
    return transformKeys(tree, &JSONSerialisable::camelCaseToSnakeCase);
}

bool JSONSerialisable::hasNonSnakeCaseKeys(const std::shared_ptr<JSONDictionary> &dictionary)
{
    if (!dictionary) {
        return false;
    }
    for (const auto &entry : dictionary->dictionary) {
        if (!isSnakeCase(entry.first)) {
            return true;
        }
    }
    return false;
}

bool isSnakeCase(const String &text)
{
    const unsigned long long length = text.length();
    for (unsigned long long i = 0; i < length; ++i) {
        char32_t c = text.codepointAtIndex(i);
        if (c >= U'A' && c <= U'Z') {
            return false;
        }
    }
    return true;
}

std::shared_ptr<Queue> queueForPath(const String &path)
{
    struct PathQueues {
        std::mutex mutex;
        std::map<String, std::shared_ptr<Queue>> queues;
    };
    // Made once and kept for the whole run.
    static PathQueues &pathQueues = *new PathQueues();
    std::lock_guard<std::mutex> lock(pathQueues.mutex);
    std::shared_ptr<Queue> &queue = pathQueues.queues[path];
    if (!queue) {
        queue = Queue::createSerialQueue();
    }
    return queue;
}

namespace {

// Closes the channel when the read task goes, whether it ran or was dropped
// by a killed queue: a reader waiting on the channel is then released.
struct CloseWhenGone {
    explicit CloseWhenGone(std::shared_ptr<Channel<std::shared_ptr<Data>>> channel) : channel(std::move(channel)) {}
    ~CloseWhenGone() { channel->close(); }
    std::shared_ptr<Channel<std::shared_ptr<Data>>> channel;
};

} // namespace

std::pair<std::shared_ptr<JSONObject>, std::shared_ptr<BaseError<>>> parseJsonFromPath(const String &path,
                                                                                       uint64_t maxBytes)
{
    auto channel = std::make_shared<Channel<std::shared_ptr<Data>>>();
    auto refusal = std::make_shared<std::atomic<ReadRefusal>>(ReadRefusal::none);
    {
        auto closer = std::make_shared<CloseWhenGone>(channel);
        queueForPath(path)->async([closer, path, maxBytes, refusal] {
            ReadRefusal why = ReadRefusal::none;
            auto data = readDataFromPath(path, maxBytes, &why);
            refusal->store(why);
            closer->channel->send(data);
        });
    }
    std::shared_ptr<Data> data;
    if (!channel->receive(data)) {
        return {nullptr, makeError(String("deserialiseFromPath: the queue of the path has been stopped: ") + path)};
    }
    if (!data && refusal->load() == ReadRefusal::notRegular) {
        return {nullptr, makeError(notRegularFileReason(path) + String(": ") + path)};
    }
    if (!data && refusal->load() == ReadRefusal::tooLarge) {
        return {nullptr, makeError(String("larger than ") + String(static_cast<long long>(maxBytes)) +
                                   String(" bytes, the most read: ") + path)};
    }
    if (!data) {
        return {nullptr, makeError(String("deserialiseFromPath: error reading from path: ") + path)};
    }
    auto [text, decoded] = decodeData(*data, 0);
    if (!decoded) {
        return {nullptr, makeError(String("deserialiseFromPath: failed to decode utf from path: ") + path)};
    }
    std::shared_ptr<JSONObject> root = parseJSONObjectFromString(text);
    if (!root) {
        return {nullptr, makeError(String("deserialiseFromPath: failed to parse json from path: ") + path)};
    }
    return {root, nullptr};
}

std::shared_ptr<BaseError<>> writePrefixedString(const String &string, Writer &writer)
{
    const uint64_t count = string.length();
    if (auto error = writeValueBytes<uint64_t>(count, writer)) {
        return makeError("writePrefixedString: Unable to write length prefix", error);
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t codepoint = static_cast<uint32_t>(string.codepointAtIndex(i));
        if (auto error = writeValueBytes<uint32_t>(codepoint, writer)) {
            return makeError("writePrefixedString: Unable to write character", error);
        }
    }
    return nullptr;
}

std::pair<String, std::shared_ptr<BaseError<>>> readPrefixedString(Reader &reader)
{
    auto [count, error] = readValueBytes<uint64_t>(reader);
    if (error) {
        return {String(), makeError("Error reading prefix for string", error)};
    }
    String string;
    for (uint64_t i = 0; i < count; ++i) {
        auto [codepoint, readError] = readValueBytes<uint32_t>(reader);
        if (readError) {
            return {string, makeError("Error reading prefix for string", readError)};
        }
        string.appendCodepoint(static_cast<char32_t>(codepoint));
    }
    return {string, nullptr};
}

} // namespace zkc
