#include "cloud/Collaboration.h"

#include "core/base/Log.h"

namespace qdw {

std::shared_ptr<zkc::JSONObject> Collaboration::serialise()
{
    detail::RecordWriter writer;
    writer.integer("id", id)
        .string("pub_id", pubId)
        .integer("project", project)
        .integer("collaborator_id", collaboratorId)
        .string("collaborator_username", collaboratorUsername)
        .string("collaborator_email", collaboratorEmail);
    return writer.dictionary;
}

ErrorPtr Collaboration::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(json);
    reader.integer("id", id).integer("project", project);
    if (reader.error) {
        return reader.error;
    }
    reader.integer("collaborator_id", collaboratorId);
    if (reader.error) {
        reader.error.reset();
        reader.integer("collaborator", collaboratorId);
    }
    reader.string("pub_id", pubId);
    if (reader.error) {
        return reader.error;
    }
    ErrorPtr optional;
    collaboratorUsername = zkc::jsonStringForKey(json, "collaborator_username", optional);
    if (optional) {
        zkc::error("collaborator_username not found in the api response.");
    }
    collaboratorEmail = zkc::jsonStringForKey(json, "collaborator_email", optional);
    if (optional) {
        zkc::error("collaborator_email not found in the api response.");
    }
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Event::serialise()
{
    detail::RecordWriter writer;
    writer.string("event_type", eventType)
        .string("object_type", objectType)
        .integer("date", date)
        .integer("event_id", eventId)
        .string("event_pub_id", eventPubId)
        .integer("object_id", objectId)
        .string("object_pub_id", objectPubId)
        .string("description", description);
    return writer.dictionary;
}

ErrorPtr Event::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(std::move(json));
    reader.string("event_type", eventType)
        .string("object_type", objectType)
        .integer("date", date)
        .integer("event_id", eventId)
        .string("event_pub_id", eventPubId)
        .integer("object_id", objectId)
        .string("object_pub_id", objectPubId)
        .string("description", description);
    return reader.error;
}

zkc::String Event::label() const
{
    static const char *const table[][2] = {
        {"collaborator_added", "Collaborator added"},   {"collaborator_deleted", "Collaborator removed"},
        {"folder_name_changed", "Folder name changed"}, {"folder_moved", "Folder moved"},
        {"file_name_changed", "File name changed"},     {"file_moved", "File moved"},
    };
    for (const auto &row : table) {
        if (eventType == row[0]) {
            return row[1];
        }
    }
    return "Unknown";
}

} // namespace qdw
