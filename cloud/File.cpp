#include "cloud/File.h"

#include <mutex>

#include "core/base/Date.h"

namespace qdw {

zkc::String fileTypeName(int type)
{
    // Made once: every file of every project names its kind. Never destroyed:
    // a thread still writing records when the process exits may name one.
    static const zkc::String *const names = new zkc::String[3]{"sync", "asset", "typeset_output"};
    switch (type) {
    case EFileType::asset: return names[1];
    case EFileType::typesetOutput: return names[2];
    default: return names[0];
    }
}

EFileType fileTypeFromName(const zkc::String &name)
{
    if (name == "asset") {
        return EFileType::asset;
    }
    if (name == "typeset_output") {
        return EFileType::typesetOutput;
    }
    return EFileType::sync;
}

int64_t nextOriginalId()
{
    static std::mutex mutex;
    static int64_t last = zkc::currentUnixTime();
    std::lock_guard<std::mutex> lock(mutex);
    int64_t now = zkc::currentUnixTime();
    last = now > last ? now : last + 1;
    return last;
}

void File::describe(detail::FieldSink &sink)
{
    sink.string("access_key", accessKey);
    sink.integer("archived", archived);
    sink.string("asset", asset);
    sink.integer("date_created", dateCreated);
    sink.string("file_type", fileTypeName(fileType));
    sink.integer("folder", folder);
    sink.integer("id", id);
    sink.string("name", name);
    sink.integer("original_id", originalId);
    sink.integer("project", project);
    sink.string("pub_id", pubId);
    sink.boolean("root", root);
}

std::shared_ptr<zkc::JSONObject> File::serialise()
{
    detail::TreeFieldSink sink;
    describe(sink);
    return sink.dictionary;
}

void File::writeJSON(zkc::JSONTextWriter &writer)
{
    writer.beginObject();
    detail::TextFieldSink sink(writer);
    describe(sink);
    writer.endObject();
}

ErrorPtr File::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(std::move(json));
    zkc::String typeName;
    reader.integer("id", id).string("pub_id", pubId).integer("project", project).integer("folder", folder);
    reader.string("file_type", typeName);
    if (!reader.failed()) {
        fileType = fileTypeFromName(typeName);
    }
    reader.integer("date_created", dateCreated)
        .integer("archived", archived)
        .integer("original_id", originalId)
        .string("access_key", accessKey)
        .string("name", name)
        .string("asset", asset)
        .boolean("root", root);
    return reader.error;
}

std::pair<std::shared_ptr<File>, ErrorPtr> File::copy()
{
    auto file = std::make_shared<File>();
    if (auto error = file->initWithJSONRepresentation(serialise())) {
        return {nullptr,
                zkc::makeError(zkc::String("Error '") + error->message + "' when copying file: " + file->jsonString())};
    }
    return {file, nullptr};
}

} // namespace qdw
