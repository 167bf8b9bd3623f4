#pragma once

// The records of the cloud service. Each is written to and read from a JSON
// tree; the same form serves the service's answers, the cache files and copies.

#include <cstdint>
#include <memory>

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace qdw {

using ErrorPtr = std::shared_ptr<zkc::BaseError<>>;

// The base of every record. Records are always owned by shared pointers of
// their concrete classes, so that lookups can hand out the record itself.
class Model : public zkc::JSONSerialisable, public std::enable_shared_from_this<Model> {
public:
    virtual ~Model() = default;
};

namespace detail {

// Reads keys one after another into fields and stops at the first key that is
// absent or of another JSON kind; the error is the accessor's, unchanged.
class RecordReader {
public:
    explicit RecordReader(std::shared_ptr<zkc::JSONObject> json) : tree(std::move(json)) {}

    RecordReader& integer(const char* key, int64_t& field);
    RecordReader& string(const char* key, zkc::String& field);
    RecordReader& boolean(const char* key, bool& field);

    bool failed() const { return static_cast<bool>(error); }

    std::shared_ptr<zkc::JSONObject> tree;
    ErrorPtr error;
};

// Builds the dictionary a record writes.
class RecordWriter {
public:
    RecordWriter() : dictionary(std::make_shared<zkc::JSONDictionary>()) {}

    RecordWriter& integer(const char* key, int64_t value);
    RecordWriter& string(const char* key, const zkc::String& value);
    RecordWriter& boolean(const char* key, bool value);
    RecordWriter& object(const char* key, std::shared_ptr<zkc::JSONObject> value);

    std::shared_ptr<zkc::JSONDictionary> dictionary;
};

// The JSON text of a record for messages (empty when it cannot be written).
zkc::String jsonText(zkc::JSONSerialisable& record);

} // namespace detail

} // namespace qdw
