#include "cloud/Model.h"

#include "core/text/StringBytes.h"

#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

namespace qdw::detail {

namespace {

struct RecordKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The text of a record's key, made once per thread: a project list reads the
// same dozen keys hundreds of thousands of times (only a key that is absent
// or of another kind needs it).
const zkc::String &keyText(std::string_view name)
{
    thread_local std::unordered_map<std::string, zkc::String, RecordKeyHash, std::equal_to<>> made;
    auto found = made.find(name);
    if (found == made.end()) {
        found = made.emplace(std::string(name), zkc::String(name.data(), name.size())).first;
    }
    return found->second;
}

// The node as the exact class, or none: subclasses and strangers go the
// accessors' way.
template <typename T>
T *exactly(zkc::JSONObject *node)
{
    return node && typeid(*node) == typeid(T) ? static_cast<T *>(node) : nullptr;
}

} // namespace

void RecordReader::listMembers()
{
    listed = true;
    auto *dictionary = exactly<zkc::JSONDictionary>(tree.get());
    if (!dictionary) {
        dictionary = dynamic_cast<zkc::JSONDictionary *>(tree.get());
    }
    if (!dictionary || dictionary->dictionary.size() > kListedMembers) {
        return;
    }
    for (const auto &[name, value] : dictionary->dictionary) {
        // The name's own UTF-8 bytes where it holds them (no copy, no count);
        // one converted for this look-up alone is kept while the reader is.
        members[memberCount++] = Member{zkc::utf8Bytes(name, convertedNames), value.get()};
    }
    usable = true;
}

zkc::JSONObject *RecordReader::member(std::string_view key)
{
    if (!listed) {
        listMembers();
    }
    if (!usable) {
        return nullptr;
    }
    for (size_t i = 0; i < memberCount; i++) {
        if (members[i].name == key) {
            return members[i].value;
        }
    }
    return nullptr;
}

RecordReader &RecordReader::integer(std::string_view key, int64_t &field)
{
    if (!error) {
        auto *number = exactly<zkc::JSONNumber>(member(key));
        if (number && number->isInteger()) {
            field = number->integerValue;
        } else {
            field = zkc::jsonIntegerForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordReader &RecordReader::string(std::string_view key, zkc::String &field)
{
    if (!error) {
        if (auto *text = exactly<zkc::JSONString>(member(key))) {
            field = text->string;
        } else {
            field = zkc::jsonStringForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordReader &RecordReader::boolean(std::string_view key, bool &field)
{
    if (!error) {
        if (auto *value = exactly<zkc::JSONBoolean>(member(key))) {
            field = value->value;
        } else {
            field = zkc::jsonBoolForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordWriter &RecordWriter::integer(const char *key, int64_t value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONNumber>(value);
    return *this;
}

RecordWriter &RecordWriter::string(const char *key, const zkc::String &value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONString>(value);
    return *this;
}

RecordWriter &RecordWriter::boolean(const char *key, bool value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONBoolean>(value);
    return *this;
}

RecordWriter &RecordWriter::object(const char *key, std::shared_ptr<zkc::JSONObject> value)
{
    dictionary->dictionary[zkc::String(key)] = std::move(value);
    return *this;
}

void TreeFieldSink::integer(std::string_view key, int64_t value)
{
    dictionary->dictionary[keyText(key)] = std::make_shared<zkc::JSONNumber>(value);
}

void TreeFieldSink::string(std::string_view key, const zkc::String &value)
{
    dictionary->dictionary[keyText(key)] = std::make_shared<zkc::JSONString>(value);
}

void TreeFieldSink::boolean(std::string_view key, bool value)
{
    dictionary->dictionary[keyText(key)] = std::make_shared<zkc::JSONBoolean>(value);
}

void TreeFieldSink::record(std::string_view key, Model *value)
{
    dictionary->dictionary[keyText(key)] =
        value ? value->serialise() : std::static_pointer_cast<zkc::JSONObject>(std::make_shared<zkc::JSONNull>());
}

void TreeFieldSink::beginRecords(std::string_view key, size_t count)
{
    array = std::make_shared<zkc::JSONArray>();
    array->array.reserve(count);
    dictionary->dictionary[keyText(key)] = array;
}

void TreeFieldSink::addRecord(Model &element)
{
    array->array.push_back(element.serialise());
}

void TreeFieldSink::endRecords()
{
    array.reset();
}

void TextFieldSink::integer(std::string_view key, int64_t value)
{
    writer.key(key);
    writer.integer(value);
}

void TextFieldSink::string(std::string_view key, const zkc::String &value)
{
    writer.key(key);
    writer.string(value);
}

void TextFieldSink::boolean(std::string_view key, bool value)
{
    writer.key(key);
    writer.boolean(value);
}

void TextFieldSink::record(std::string_view key, Model *value)
{
    writer.key(key);
    if (value) {
        value->writeJSON(writer);
    } else {
        writer.null();
    }
}

void TextFieldSink::beginRecords(std::string_view key, size_t)
{
    writer.key(key);
    writer.beginArray();
}

void TextFieldSink::addRecord(Model &element)
{
    element.writeJSON(writer);
}

void TextFieldSink::endRecords()
{
    writer.endArray();
}

zkc::String jsonText(zkc::JSONSerialisable &record)
{
    return record.jsonString();
}

} // namespace qdw::detail
