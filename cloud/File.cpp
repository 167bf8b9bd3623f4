#include "cloud/File.h"

#include <mutex>

#include "core/base/Date.h"

namespace qdw {

zkc::String fileTypeName(int type)
{
    switch (type) {
    case EFileType::asset:
        return "asset";
    case EFileType::typesetOutput:
        return "typeset_output";
    default:
        return "sync";
    }
}

EFileType fileTypeFromName(const zkc::String& name)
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

std::shared_ptr<zkc::JSONObject> File::serialise()
{
    detail::RecordWriter writer;
    writer.integer("id", id)
        .string("pub_id", pubId)
        .integer("project", project)
        .integer("folder", folder)
        .string("file_type", fileTypeName(fileType))
        .integer("date_created", dateCreated)
        .integer("archived", archived)
        .integer("original_id", originalId)
        .string("access_key", accessKey)
        .string("name", name)
        .string("asset", asset)
        .boolean("root", root);
    return writer.dictionary;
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
        return {nullptr, zkc::makeError(zkc::String("Error '") + error->message + "' when copying file: " +
                                        file->jsonString())};
    }
    return {file, nullptr};
}

} // namespace qdw
