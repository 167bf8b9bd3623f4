#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {

class Queue;

// An object kept as a JSON tree, and so in a JSON file. Objects are owned
// through shared pointers of their concrete classes.
class JSONSerialisable {
public:
    // The object's tree, normally a dictionary with snake_case keys.
    virtual std::shared_ptr<JSONObject> serialise() = 0;
    // Fills the object from a tree; an empty result means success.
    virtual std::shared_ptr<BaseError<>> initWithJSONRepresentation(std::shared_ptr<JSONObject> json) = 0;

    // The object's JSON text; empty when its tree cannot be written.
    String jsonString();

    // Saves the object to `path` without blocking: the tree is taken now and
    // written on the path's queue, after every write posted before. Failures
    // are logged.
    void serialiseToPathInBackground(const String &path);

    // The snake_case form of a camelCase key and whether it differs; (empty,
    // false) when the key has no ASCII capital.
    static std::tuple<String, bool> camelCaseToSnakeCase(const String &key);
    // The tree with every dictionary key, at every depth, in snake_case.
    static std::shared_ptr<JSONObject> snakeCaseTheKeys(std::shared_ptr<JSONObject> tree);
    // The tree with every key renamed; unchanged subtrees are shared with the
    // given tree, and a tree with nothing to rename comes back as it was.
    static std::shared_ptr<JSONObject>
    transformKeys(const std::shared_ptr<JSONObject> &tree,
                  const std::function<std::tuple<String, bool>(const String &)> &rename);
    // Whether one of the dictionary's own keys (not nested ones) is not snake case.
    static bool hasNonSnakeCaseKeys(const std::shared_ptr<JSONDictionary> &dictionary);

protected:
    ~JSONSerialisable() = default;
};

// False when the text holds an ASCII capital letter.
bool isSnakeCase(const String &text);

// The serial queue of a path (by its exact text), made on first use and kept
// for the rest of the process.
std::shared_ptr<Queue> queueForPath(const String &path);

// Reads and parses the file on the path's queue, after every write posted
// before, and blocks until then. Must not be called from a task of the same
// path's queue. A path whose queue has been killed gives an error at once.
// A file larger than maxBytes is not read: an error saying so.
std::pair<std::shared_ptr<JSONObject>, std::shared_ptr<BaseError<>>> parseJsonFromPath(const String &path,
                                                                                       uint64_t maxBytes = UINT64_MAX);

// A model of class T (default-constructible) read from a JSON file.
template <typename T>
std::pair<std::shared_ptr<T>, std::shared_ptr<BaseError<>>> deserialiseFromPath(const String &path)
{
    auto [root, error] = parseJsonFromPath(path);
    if (error) {
        return {nullptr, error};
    }
    auto object = std::make_shared<T>();
    if (auto initError = object->initWithJSONRepresentation(root)) {
        return {nullptr, makeError(String("deserialiseFromPath: failed to init model from path: ") + path, initError)};
    }
    return {object, nullptr};
}

// A value's bytes in memory order (little-endian here), one byte at a time.
template <typename T>
std::shared_ptr<BaseError<>> writeValueBytes(const T &value, Writer &writer)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (!writer.writeByte(bytes[i])) {
            return makeError("Unable to write to writer");
        }
    }
    return nullptr;
}

template <typename T>
std::pair<T, std::shared_ptr<BaseError<>>> readValueBytes(Reader &reader)
{
    T value{};
    auto *bytes = reinterpret_cast<uint8_t *>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (reader.atEnd()) {
            return {T{}, makeError("Insufficient bytes left to read")};
        }
        bytes[i] = reader.readByte();
    }
    return {value, nullptr};
}

// A string as an 8-byte codepoint count and 4 bytes per codepoint, all
// little-endian.
std::shared_ptr<BaseError<>> writePrefixedString(const String &string, Writer &writer);
std::pair<String, std::shared_ptr<BaseError<>>> readPrefixedString(Reader &reader);

} // namespace zkc
