#include "cloud/Model.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qdw::detail {

namespace {

struct RecordKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The text of a record's key, made once per thread: a project list reads the
// same dozen keys hundreds of thousands of times.
const zkc::String& keyText(const char* key)
{
    thread_local std::unordered_map<std::string, zkc::String, RecordKeyHash, std::equal_to<>> made;
    std::string_view name(key);
    auto found = made.find(name);
    if (found == made.end()) {
        found = made.emplace(std::string(name), zkc::String(key)).first;
    }
    return found->second;
}

} // namespace

zkc::JSONObject* RecordReader::member(const char* key)
{
    if (!listed) {
        listed = true;
        auto* dictionary = dynamic_cast<zkc::JSONDictionary*>(tree.get());
        if (!dictionary || dictionary->dictionary.size() > kListedMembers) {
            return nullptr;
        }
        for (const auto& [name, value] : dictionary->dictionary) {
            std::shared_ptr<zkc::UTF8StringStorage> bytes = name.utf8Storage();
            if (bytes.use_count() == 1) {
                // Converted for this look-up alone: kept while the reader is.
                convertedNames.push_back(bytes);
            }
            members[memberCount++] = Member{bytes->bytes(), static_cast<size_t>(bytes->byteLength()), value.get()};
        }
        usable = true;
    }
    if (!usable) {
        return nullptr;
    }
    size_t length = std::strlen(key);
    for (size_t i = 0; i < memberCount; i++) {
        if (members[i].length == length && std::memcmp(members[i].name, key, length) == 0) {
            return members[i].value;
        }
    }
    return nullptr;
}

RecordReader& RecordReader::integer(const char* key, int64_t& field)
{
    if (!error) {
        auto* number = dynamic_cast<zkc::JSONNumber*>(member(key));
        if (number && number->isInteger()) {
            field = number->integerValue;
        } else {
            field = zkc::jsonIntegerForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordReader& RecordReader::string(const char* key, zkc::String& field)
{
    if (!error) {
        if (auto* text = dynamic_cast<zkc::JSONString*>(member(key))) {
            field = text->string;
        } else {
            field = zkc::jsonStringForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordReader& RecordReader::boolean(const char* key, bool& field)
{
    if (!error) {
        if (auto* value = dynamic_cast<zkc::JSONBoolean*>(member(key))) {
            field = value->value;
        } else {
            field = zkc::jsonBoolForKey(tree, keyText(key), error);
        }
    }
    return *this;
}

RecordWriter& RecordWriter::integer(const char* key, int64_t value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONNumber>(value);
    return *this;
}

RecordWriter& RecordWriter::string(const char* key, const zkc::String& value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONString>(value);
    return *this;
}

RecordWriter& RecordWriter::boolean(const char* key, bool value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONBoolean>(value);
    return *this;
}

RecordWriter& RecordWriter::object(const char* key, std::shared_ptr<zkc::JSONObject> value)
{
    dictionary->dictionary[zkc::String(key)] = std::move(value);
    return *this;
}

void TreeFieldSink::integer(const char* key, int64_t value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONNumber>(value);
}

void TreeFieldSink::string(const char* key, const zkc::String& value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONString>(value);
}

void TreeFieldSink::boolean(const char* key, bool value)
{
    dictionary->dictionary[zkc::String(key)] = std::make_shared<zkc::JSONBoolean>(value);
}

void TreeFieldSink::record(const char* key, Model* value)
{
    dictionary->dictionary[zkc::String(key)] =
        value ? value->serialise() : std::static_pointer_cast<zkc::JSONObject>(std::make_shared<zkc::JSONNull>());
}

void TreeFieldSink::beginRecords(const char* key, size_t count)
{
    array = std::make_shared<zkc::JSONArray>();
    array->array.reserve(count);
    dictionary->dictionary[zkc::String(key)] = array;
}

void TreeFieldSink::addRecord(Model& element)
{
    array->array.push_back(element.serialise());
}

void TreeFieldSink::endRecords()
{
    array.reset();
}

void TextFieldSink::integer(const char* key, int64_t value)
{
    writer.key(key);
    writer.integer(value);
}

void TextFieldSink::string(const char* key, const zkc::String& value)
{
    writer.key(key);
    writer.string(value);
}

void TextFieldSink::boolean(const char* key, bool value)
{
    writer.key(key);
    writer.boolean(value);
}

void TextFieldSink::record(const char* key, Model* value)
{
    writer.key(key);
    if (value) {
        value->writeJSON(writer);
    } else {
        writer.null();
    }
}

void TextFieldSink::beginRecords(const char* key, size_t)
{
    writer.key(key);
    writer.beginArray();
}

void TextFieldSink::addRecord(Model& element)
{
    element.writeJSON(writer);
}

void TextFieldSink::endRecords()
{
    writer.endArray();
}

zkc::String jsonText(zkc::JSONSerialisable& record)
{
    return record.jsonString();
}

} // namespace qdw::detail
