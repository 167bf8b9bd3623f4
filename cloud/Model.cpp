#include "cloud/Model.h"

namespace qdw::detail {

RecordReader& RecordReader::integer(const char* key, int64_t& field)
{
    if (!error) {
        field = zkc::jsonIntegerForKey(tree, zkc::String(key), error);
    }
    return *this;
}

RecordReader& RecordReader::string(const char* key, zkc::String& field)
{
    if (!error) {
        field = zkc::jsonStringForKey(tree, zkc::String(key), error);
    }
    return *this;
}

RecordReader& RecordReader::boolean(const char* key, bool& field)
{
    if (!error) {
        field = zkc::jsonBoolForKey(tree, zkc::String(key), error);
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

zkc::String jsonText(zkc::JSONSerialisable& record)
{
    return record.jsonString();
}

} // namespace qdw::detail
