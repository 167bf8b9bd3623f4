#pragma once

// The records of the cloud service. Each is written to and read from a JSON
// tree; the same form serves the service's answers, the cache files and copies.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONTextWriter.h"
#include "core/text/String.h"

namespace qdw {

using ErrorPtr = std::shared_ptr<zkc::BaseError<>>;

// The base of every record. Records are always owned by shared pointers of
// their concrete classes, so that lookups can hand out the record itself.
class Model : public zkc::JSONSerialisable, public std::enable_shared_from_this<Model> {
public:
    virtual ~Model() = default;

    // Writes the record's JSON text: the same text as its tree gives. Records
    // that describe their fields write them without building the tree.
    virtual void writeJSON(zkc::JSONTextWriter &writer) { writer.tree(serialise()); }
};

namespace detail {

// Reads keys one after another into fields and stops at the first key that is
// absent or of another JSON kind; the error is the accessor's, unchanged.
class RecordReader {
public:
    explicit RecordReader(std::shared_ptr<zkc::JSONObject> json) : tree(std::move(json)) {}

    RecordReader &integer(std::string_view key, int64_t &field);
    RecordReader &string(std::string_view key, zkc::String &field);
    RecordReader &boolean(std::string_view key, bool &field);

    bool failed() const { return static_cast<bool>(error); }

    std::shared_ptr<zkc::JSONObject> tree;
    ErrorPtr error;

private:
    // The value of a member found by the bytes of its name, or none (then
    // the accessor's own look-up says why). The members are listed on the
    // first look-up, once: a record reads most of its dictionary's members,
    // and one pass over them costs less than a search of the tree for each.
    zkc::JSONObject *member(std::string_view key);
    void listMembers();

    struct Member {
        std::string_view name;
        zkc::JSONObject *value;
    };
    static constexpr size_t kListedMembers = 24;
    Member members[kListedMembers];
    size_t memberCount = 0;
    bool listed = false;
    bool usable = false;
    // Names that were not held as UTF-8 and had to be converted.
    std::vector<std::shared_ptr<zkc::UTF8StringStorage>> convertedNames;
};

// Builds the dictionary a record writes.
class RecordWriter {
public:
    RecordWriter() : dictionary(std::make_shared<zkc::JSONDictionary>()) {}

    RecordWriter &integer(const char *key, int64_t value);
    RecordWriter &string(const char *key, const zkc::String &value);
    RecordWriter &boolean(const char *key, bool value);
    RecordWriter &object(const char *key, std::shared_ptr<zkc::JSONObject> value);

    std::shared_ptr<zkc::JSONDictionary> dictionary;
};

// The fields of a record, named in byte order of their names, told to a sink
// that either builds the record's tree or writes its text, so that both
// forms come from one description.
class FieldSink {
public:
    virtual ~FieldSink() = default;
    virtual void integer(std::string_view key, int64_t value) = 0;
    virtual void string(std::string_view key, const zkc::String &value) = 0;
    virtual void boolean(std::string_view key, bool value) = 0;
    // One record; none is JSON null.
    virtual void record(std::string_view key, Model *value) = 0;
    // An array of records.
    template <typename T>
    void records(std::string_view key, const std::vector<std::shared_ptr<T>> &list)
    {
        beginRecords(key, list.size());
        for (const auto &element : list) {
            addRecord(*element);
        }
        endRecords();
    }

protected:
    virtual void beginRecords(std::string_view key, size_t count) = 0;
    virtual void addRecord(Model &element) = 0;
    virtual void endRecords() = 0;
};

// Builds the record's dictionary.
class TreeFieldSink final : public FieldSink {
public:
    TreeFieldSink() : dictionary(std::make_shared<zkc::JSONDictionary>()) {}

    void integer(std::string_view key, int64_t value) override;
    void string(std::string_view key, const zkc::String &value) override;
    void boolean(std::string_view key, bool value) override;
    void record(std::string_view key, Model *value) override;

    std::shared_ptr<zkc::JSONDictionary> dictionary;

protected:
    void beginRecords(std::string_view key, size_t count) override;
    void addRecord(Model &element) override;
    void endRecords() override;

private:
    std::shared_ptr<zkc::JSONArray> array;
};

// Writes the record's members into an object the caller has begun.
class TextFieldSink final : public FieldSink {
public:
    explicit TextFieldSink(zkc::JSONTextWriter &writer) : writer(writer) {}

    void integer(std::string_view key, int64_t value) override;
    void string(std::string_view key, const zkc::String &value) override;
    void boolean(std::string_view key, bool value) override;
    void record(std::string_view key, Model *value) override;

protected:
    void beginRecords(std::string_view key, size_t count) override;
    void addRecord(Model &element) override;
    void endRecords() override;

private:
    zkc::JSONTextWriter &writer;
};

// The JSON text of a record for messages (empty when it cannot be written).
zkc::String jsonText(zkc::JSONSerialisable &record);

} // namespace detail

} // namespace qdw
