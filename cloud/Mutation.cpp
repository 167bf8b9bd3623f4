#include "cloud/Mutation.h"

#include "core/base/Date.h"
#include "core/base/Log.h"

namespace qdw {

namespace parameter {
const zkc::String pubId("pub_id");
const zkc::String projectPubId("project_pub_id");
const zkc::String parentPubId("parent_pub_id");
const zkc::String newParentFolderPubId("new_parent_folder_pub_id");
const zkc::String newName("new_name");
const zkc::String name("name");
const zkc::String absPath("abs_path");
const zkc::String assetHash("asset_hash");
const zkc::String originalId("original_id");
const zkc::String fileType("file_type");
const zkc::String title("title");
const zkc::String description("description");
const zkc::String isPublic("is_public");
const zkc::String rootFileName("root_file_name");
const zkc::String collaboratorHandle("collaborator_handle");
} // namespace parameter

const zkc::String kOfflineIdSeparator("::");

namespace {

std::shared_ptr<zkc::JSONObject> stringNode(const zkc::String &text)
{
    return std::make_shared<zkc::JSONString>(text);
}

// The pieces between "::" separators, empty pieces dropped.
std::vector<zkc::String> offlineIdComponents(const zkc::String &text)
{
    std::vector<zkc::String> result;
    for (const auto &piece : text.componentsSeparatedByString(kOfflineIdSeparator)) {
        if (!piece.isEmpty()) {
            result.push_back(piece);
        }
    }
    return result;
}

// The project, parent and name parts, or false for a text of fewer than three
// components.
bool splitOfflineId(const zkc::String &text, zkc::String &project, zkc::String &parent, zkc::String &name)
{
    auto components = offlineIdComponents(text);
    if (components.size() < 3) {
        return false;
    }
    project = components.front();
    name = components.back();
    std::vector<zkc::String> middle(components.begin() + 1, components.end() - 1);
    parent = zkc::String::join(middle, kOfflineIdSeparator);
    return true;
}

ErrorPtr badOfflineId()
{
    return zkc::makeError("Bad offline id for mutation.");
}

// Reads a string parameter for a record built from a creation.
ErrorPtr readStringParameter(const Mutation::Parameters &parameters, const zkc::String &key, const char *kind,
                             zkc::String &value)
{
    auto found = parameters.find(key);
    if (found == parameters.end()) {
        return zkc::makeError(zkc::String("Parameter '") + key + "' not found in the mutation.");
    }
    ErrorPtr readError;
    value = zkc::jsonStringValue(found->second, readError);
    if (readError) {
        return zkc::makeError(zkc::String("Error reading mutation parameters (") + kind + "/" + key +
                              "): " + readError->message);
    }
    return nullptr;
}

template <typename Record>
Mutation::EApplyResult applyNameUpdate(const Mutation &mutation, const char *objectType, Record &record,
                                       zkc::String &recordName)
{
    if (mutation.verb == Mutation::create || mutation.objectType != objectType) {
        return Mutation::unaffected;
    }
    if (mutation.objectPubId != record.pubId) {
        return Mutation::unaffected;
    }
    if (mutation.verb == Mutation::remove) {
        return Mutation::deleted;
    }
    if (mutation.verb != Mutation::update) {
        return Mutation::unaffected;
    }
    auto found = mutation.requestParameters.find(parameter::name);
    if (found != mutation.requestParameters.end()) {
        ErrorPtr readError;
        zkc::String value = zkc::jsonStringValue(found->second, readError);
        if (readError) {
            zkc::error(zkc::String("Error reading mutation parameters (") + objectType +
                       "/name): " + readError->message);
        } else {
            recordName = value;
        }
    }
    return Mutation::modified;
}

} // namespace

std::shared_ptr<zkc::JSONObject> Mutation::serialise()
{
    auto parameters = std::make_shared<zkc::JSONDictionary>();
    for (const auto &[key, value] : requestParameters) {
        parameters->dictionary[key] = value;
    }
    auto fields = std::make_shared<zkc::JSONArray>();
    for (const auto &field : updatedFields) {
        fields->array.push_back(stringNode(field));
    }
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["verb"] = stringNode(endpointName(endpoint));
    dictionary->dictionary["type"] = stringNode(verbString(verb));
    dictionary->dictionary["object_type"] = stringNode(objectType);
    dictionary->dictionary["object_pub_id"] = stringNode(objectPubId);
    dictionary->dictionary["parent_type"] = stringNode(parentType);
    dictionary->dictionary["parent_pub_id"] = stringNode(parentPubId);
    dictionary->dictionary["request_parameters"] = parameters;
    dictionary->dictionary["updated_fields"] = fields;
    return dictionary;
}

ErrorPtr Mutation::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    ErrorPtr readError;
    zkc::String text = zkc::jsonStringForKey(json, "verb", readError);
    if (readError) {
        return readError;
    }
    endpoint = endpointForName(text);
    text = zkc::jsonStringForKey(json, "type", readError);
    if (readError) {
        return readError;
    }
    verb = verbFromString(text);
    detail::RecordReader reader(json);
    reader.string("object_type", objectType)
        .string("object_pub_id", objectPubId)
        .string("parent_type", parentType)
        .string("parent_pub_id", parentPubId);
    if (reader.error) {
        return reader.error;
    }
    auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
    if (!dictionary) {
        return zkc::makeError("Failed to parse object as a dictionary.");
    }
    requestParameters.clear();
    auto parameters = dictionary->dictionary.find("request_parameters");
    if (parameters != dictionary->dictionary.end()) {
        if (auto *members = dynamic_cast<zkc::JSONDictionary *>(parameters->second.get())) {
            for (const auto &[key, value] : members->dictionary) {
                requestParameters[key] = value;
            }
        }
    }
    updatedFields.clear();
    auto fields = dictionary->dictionary.find("updated_fields");
    if (fields != dictionary->dictionary.end()) {
        if (auto *elements = dynamic_cast<zkc::JSONArray *>(fields->second.get())) {
            for (const auto &element : elements->array) {
                if (auto *field = dynamic_cast<zkc::JSONString *>(element.get())) {
                    updatedFields.push_back(field->string);
                }
            }
        }
    }
    offlineId = verb == create ? objectPubId : zkc::String();
    return nullptr;
}

Mutation::Made Mutation::copy(const std::shared_ptr<Mutation> &source)
{
    // The same as writing and reading the record: an endpoint outside the
    // table reads back as none, and the offline id is set by the reading rule.
    if (source->verb >= create && source->verb <= move) {
        auto mutation = std::make_shared<Mutation>(*source);
        mutation->endpoint = endpointForName(endpointName(source->endpoint));
        mutation->offlineId = mutation->verb == create ? mutation->objectPubId : zkc::String();
        return {mutation, nullptr};
    }
    auto mutation = std::make_shared<Mutation>();
    if (auto readError = mutation->initWithJSONRepresentation(source->serialise())) {
        return {nullptr, zkc::makeError(zkc::String("Error '") + readError->message +
                                        "' when copying mutation: " + mutation->jsonString())};
    }
    return {mutation, nullptr};
}

ErrorPtr Mutation::addParameter(const zkc::String &key, std::shared_ptr<zkc::JSONObject> value)
{
    requestParameters.emplace(key, std::move(value));
    return nullptr;
}

ErrorPtr Mutation::removeParameter(const zkc::String &key)
{
    if (requestParameters.erase(key) == 0) {
        return zkc::makeError(zkc::String("Parameter '") + key + "' does not exist");
    }
    return nullptr;
}

ErrorPtr Mutation::setParameter(const zkc::String &key, std::shared_ptr<zkc::JSONObject> value)
{
    removeParameter(key);
    return addParameter(key, std::move(value));
}

zkc::String Mutation::logDescription() const
{
    return zkc::String("[") + endpointName(endpoint) + "|" + verbString(verb) + "](" +
           (parentPubId.isEmpty() ? zkc::String("<blank parent_pub_id>") : parentPubId) + "//" +
           (objectPubId.isEmpty() ? zkc::String("<blank object_pub_id>") : objectPubId) + ")";
}

Mutation::EVerb Mutation::verbFromString(const zkc::String &text)
{
    if (text == "delete") {
        return remove;
    }
    if (text == "update") {
        return update;
    }
    if (text == "move") {
        return move;
    }
    return create;
}

zkc::String Mutation::verbString(int value)
{
    switch (value) {
    case remove: return "delete";
    case update: return "update";
    case move: return "move";
    default: return "create";
    }
}

std::shared_ptr<Mutation> Mutation::make(int endpointNumber, EVerb verbValue, const zkc::String &type,
                                         const zkc::String &objectId, const zkc::String &parentKind,
                                         const zkc::String &parentId)
{
    auto mutation = std::make_shared<Mutation>();
    mutation->endpoint = endpointNumber;
    mutation->verb = verbValue;
    mutation->objectType = type;
    mutation->objectPubId = objectId;
    mutation->parentType = parentKind;
    mutation->parentPubId = parentId;
    return mutation;
}

Mutation::Made Mutation::projectCreateMutation(const std::shared_ptr<User> &user, const zkc::String &projectId,
                                               const zkc::String &title, const zkc::String &description, bool isPublic,
                                               const zkc::String &rootFileName)
{
    auto mutation = make(endpointProjects, create, "project", projectId, "user", user ? user->pubId : "");
    mutation->offlineId = projectId;
    mutation->addParameter(parameter::title, stringNode(title));
    mutation->addParameter(parameter::description, stringNode(description));
    mutation->addParameter(parameter::isPublic, std::make_shared<zkc::JSONBoolean>(isPublic));
    mutation->addParameter(parameter::rootFileName, stringNode(rootFileName));
    // The key by which the service knows this creation when it is sent again
    // (after a restart, or when its answer was lost): one project is made.
    mutation->addParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(nextOriginalId()));
    return {mutation, nullptr};
}

Mutation::Made Mutation::projectDeleteMutation(const std::shared_ptr<Project> &project)
{
    auto mutation = make(endpointProjects, remove, "project", project->pubId, "user", "");
    mutation->addParameter(parameter::pubId, stringNode(project->pubId));
    return {mutation, nullptr};
}

Mutation::Made Mutation::projectUpdateMutation(const std::shared_ptr<Project> &project, const zkc::String &title,
                                               const zkc::String &description)
{
    auto mutation = make(endpointProjects, update, "project", project->pubId, "user", "");
    mutation->addParameter(parameter::pubId, stringNode(project->pubId));
    if (title != project->title) {
        mutation->addParameter(parameter::title, stringNode(title));
    }
    if (description != project->description) {
        mutation->addParameter(parameter::description, stringNode(description));
    }
    return {mutation, nullptr};
}

Mutation::Made Mutation::folderCreateMutation(const std::shared_ptr<Project> &project,
                                              const std::shared_ptr<Folder> &parent, const zkc::String &path)
{
    auto [objectId, idError] = makeOfflineId(project ? project->pubId : "", parent ? parent->pubId : "", path);
    if (idError) {
        return {nullptr, idError};
    }
    auto mutation = make(endpointFolders, create, "folder", objectId, "project", project->pubId);
    mutation->addParameter(parameter::projectPubId, stringNode(project->pubId));
    mutation->addParameter(parameter::absPath, stringNode(path));
    // The key by which the service knows this creation when it comes again
    // (resent after a restart, or delivered late): as for files, a late copy
    // changes nothing, even after the folder was renamed or deleted.
    mutation->addParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(nextOriginalId()));
    return {mutation, nullptr};
}

Mutation::Made Mutation::folderDeleteMutation(const std::shared_ptr<Folder> &folder)
{
    auto mutation = make(endpointFolders, remove, "folder", folder->pubId, "project", "");
    mutation->addParameter(parameter::pubId, stringNode(folder->pubId));
    return {mutation, nullptr};
}

Mutation::Made Mutation::folderMoveMutation(const std::shared_ptr<Folder> &folder,
                                            const std::shared_ptr<Folder> &newParent, const zkc::String &newName)
{
    auto mutation = make(endpointFolders, move, "folder", folder->pubId, "folder", "");
    mutation->addParameter(parameter::pubId, stringNode(folder->pubId));
    mutation->addParameter(parameter::newName, stringNode(newName));
    mutation->addParameter(parameter::newParentFolderPubId, stringNode(newParent->pubId));
    return {mutation, nullptr};
}

Mutation::Made Mutation::fileCreateMutation(const std::shared_ptr<Project> &project,
                                            const std::shared_ptr<Folder> &parent, EFileType fileType,
                                            const zkc::String &path, const zkc::String &assetHash)
{
    auto [objectId, idError] = makeOfflineId(project ? project->pubId : "", parent ? parent->pubId : "", path);
    if (idError) {
        return {nullptr, idError};
    }
    auto mutation = make(endpointFiles, create, "file", objectId, "project", project->pubId);
    mutation->addParameter(parameter::projectPubId, stringNode(project->pubId));
    mutation->addParameter(parameter::absPath, stringNode(path));
    mutation->addParameter(parameter::assetHash, stringNode(assetHash));
    mutation->addParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(nextOriginalId()));
    mutation->addParameter(parameter::fileType, stringNode(fileTypeName(fileType)));
    return {mutation, nullptr};
}

Mutation::Made Mutation::fileDeleteMutation(const std::shared_ptr<File> &file)
{
    auto mutation = make(endpointFiles, remove, "file", file->pubId, "folder", "");
    mutation->addParameter(parameter::pubId, stringNode(file->pubId));
    return {mutation, nullptr};
}

Mutation::Made Mutation::fileMoveMutation(const std::shared_ptr<File> &file, const std::shared_ptr<Folder> &newParent,
                                          const zkc::String &newName)
{
    auto mutation = make(endpointFiles, move, "file", file->pubId, "folder", "");
    mutation->addParameter(parameter::pubId, stringNode(file->pubId));
    mutation->addParameter(parameter::newName, stringNode(newName));
    mutation->addParameter(parameter::newParentFolderPubId, stringNode(newParent->pubId));
    return {mutation, nullptr};
}

Mutation::Made Mutation::fileUpdateMutation(const std::shared_ptr<File> &file, const zkc::String &name,
                                            const zkc::String &assetHash)
{
    auto mutation = make(endpointFiles, update, "file", file->pubId, "folder", "");
    mutation->addParameter(parameter::pubId, stringNode(file->pubId));
    mutation->addParameter(parameter::name, stringNode(name));
    mutation->addParameter(parameter::assetHash, stringNode(assetHash));
    return {mutation, nullptr};
}

Mutation::Made Mutation::collaborationCreateMutation(const std::shared_ptr<Project> &project,
                                                     const zkc::String &collaboratorHandle)
{
    auto mutation = make(endpointCollaborations, create, "collaboration", "", "project", project->pubId);
    mutation->addParameter(parameter::projectPubId, stringNode(project->pubId));
    mutation->addParameter(parameter::collaboratorHandle, stringNode(collaboratorHandle));
    mutation->addParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(nextOriginalId()));
    return {mutation, nullptr};
}

Mutation::Made Mutation::collaborationDeleteMutation(const std::shared_ptr<Collaboration> &collaboration)
{
    auto mutation = make(endpointCollaborations, remove, "collaboration", collaboration->pubId, "project", "");
    mutation->addParameter(parameter::pubId, stringNode(collaboration->pubId));
    return {mutation, nullptr};
}

std::pair<std::shared_ptr<APIRequest>, ErrorPtr> Mutation::createRequest() const
{
    static const int methods[] = {zkc::HTTPRequest::kPOST, zkc::HTTPRequest::kDELETE, zkc::HTTPRequest::kPUT,
                                  zkc::HTTPRequest::kMOVE};
    auto request = APIRequest::requestForEndpoint(methods[verb >= create && verb <= move ? verb : 0], endpoint);
    for (const auto &[key, value] : requestParameters) {
        if (auto *text = dynamic_cast<zkc::JSONString *>(value.get())) {
            request->addParameter(key, text->string);
        } else if (auto *number = dynamic_cast<zkc::JSONNumber *>(value.get())) {
            if (number->isInteger()) {
                request->addParameter(key, static_cast<long long>(number->integerValue));
            } else {
                request->addParameter(key, number->doubleValue);
            }
        } else if (auto *flag = dynamic_cast<zkc::JSONBoolean *>(value.get())) {
            request->addParameter(key, flag->value);
        } else {
            return {nullptr, zkc::makeError(zkc::String("Failed to add parameter value for: ") + key)};
        }
    }
    return {request, nullptr};
}

Mutation::EApplyResult Mutation::applyToProject(const std::shared_ptr<Project> &project) const
{
    if (verb == create || objectType != "project") {
        return unaffected;
    }
    if (objectPubId != project->pubId) {
        return unaffected;
    }
    if (verb == remove) {
        return deleted;
    }
    if (verb != update) {
        return unaffected;
    }
    const std::pair<const zkc::String *, zkc::String *> fields[] = {{&parameter::title, &project->title},
                                                                    {&parameter::description, &project->description}};
    for (const auto &[key, field] : fields) {
        auto found = requestParameters.find(*key);
        if (found == requestParameters.end()) {
            continue;
        }
        ErrorPtr readError;
        zkc::String value = zkc::jsonStringValue(found->second, readError);
        if (readError) {
            zkc::error(zkc::String("Error reading mutation parameters (project/") + *key + "): " + readError->message);
        } else {
            *field = value;
        }
    }
    return modified;
}

Mutation::EApplyResult Mutation::applyToFolder(const std::shared_ptr<Folder> &folder) const
{
    return applyNameUpdate(*this, "folder", *folder, folder->name);
}

Mutation::EApplyResult Mutation::applyToFile(const std::shared_ptr<File> &file) const
{
    return applyNameUpdate(*this, "file", *file, file->name);
}

Mutation::NewFolderResult Mutation::newFolder(const std::shared_ptr<Project> &project,
                                              const std::shared_ptr<Folder> &parent) const
{
    if (verb != create || objectType != "folder") {
        return {};
    }
    if ((parentType == "project" && parentPubId != project->pubId) ||
        (parentType == "folder" && parentPubId != parent->pubId)) {
        return {};
    }
    zkc::String path;
    if (auto readError = readStringParameter(requestParameters, parameter::absPath, "folder", path)) {
        return {created, nullptr, readError};
    }
    auto folder = std::make_shared<Folder>();
    folder->id = zkc::currentUnixTime();
    folder->name = path.lastPathComponent();
    folder->pubId = objectPubId;
    folder->parent = parent->id;
    folder->project = parent->project;
    return {created, folder, nullptr};
}

Mutation::NewFileResult Mutation::newFile(const std::shared_ptr<Project> &project,
                                          const std::shared_ptr<Folder> &parent) const
{
    if (verb != create || objectType != "file") {
        return {};
    }
    if ((parentType == "project" && parentPubId != project->pubId) ||
        (parentType == "folder" && parentPubId != parent->pubId)) {
        return {};
    }
    zkc::String path;
    zkc::String assetHash;
    zkc::String typeName;
    if (auto readError = readStringParameter(requestParameters, parameter::absPath, "file", path)) {
        return {created, nullptr, readError};
    }
    if (auto readError = readStringParameter(requestParameters, parameter::assetHash, "file", assetHash)) {
        return {created, nullptr, readError};
    }
    double number = 0;
    auto found = requestParameters.find(parameter::originalId);
    if (found == requestParameters.end()) {
        return {created, nullptr, zkc::makeError("Parameter 'original_id' not found in the mutation.")};
    }
    ErrorPtr numberError;
    number = zkc::jsonNumberValue(found->second, numberError);
    if (numberError) {
        return {created, nullptr,
                zkc::makeError(zkc::String("Error reading mutation parameters (file/original_id): ") +
                               numberError->message)};
    }
    if (auto readError = readStringParameter(requestParameters, parameter::fileType, "file", typeName)) {
        return {created, nullptr, readError};
    }
    auto file = std::make_shared<File>();
    // An integer parameter keeps all 64 bits; a real one is cut toward zero.
    auto *numberNode = static_cast<zkc::JSONNumber *>(found->second.get());
    file->id = numberNode->isInteger() ? numberNode->integerValue : static_cast<int64_t>(number);
    file->originalId = file->id;
    file->name = path.lastPathComponent();
    file->pubId = objectPubId;
    file->folder = parent->id;
    file->project = parent->project;
    file->asset = assetHash;
    file->fileType = fileTypeFromName(typeName);
    return {created, file, nullptr};
}

std::pair<zkc::String, ErrorPtr> Mutation::makeOfflineId(const zkc::String &projectId, const zkc::String &parentId,
                                                         const zkc::String &path)
{
    if (projectId.isEmpty() || parentId.isEmpty() || path.isEmpty()) {
        return {zkc::String(), zkc::makeError("Bad create mutation parameters.")};
    }
    return {projectId + kOfflineIdSeparator + parentId + kOfflineIdSeparator + path.lastPathComponent(), nullptr};
}

bool Mutation::isOfflineId(const zkc::String &text)
{
    return text.indexOfString(kOfflineIdSeparator) != static_cast<unsigned long long>(-1) &&
           offlineIdComponents(text).size() >= 3;
}

std::pair<zkc::String, ErrorPtr> Mutation::offlineIdProjectId(const zkc::String &text)
{
    zkc::String project, parent, name;
    if (!splitOfflineId(text, project, parent, name)) {
        return {zkc::String(), badOfflineId()};
    }
    return {project, nullptr};
}

std::pair<zkc::String, ErrorPtr> Mutation::offlineIdParentId(const zkc::String &text)
{
    zkc::String project, parent, name;
    if (!splitOfflineId(text, project, parent, name)) {
        return {zkc::String(), badOfflineId()};
    }
    return {parent, nullptr};
}

std::pair<zkc::String, ErrorPtr> Mutation::offlineIdName(const zkc::String &text)
{
    zkc::String project, parent, name;
    if (!splitOfflineId(text, project, parent, name)) {
        return {zkc::String(), badOfflineId()};
    }
    return {name, nullptr};
}

zkc::String Mutation::offlineIdByReplacing(const zkc::String &id, const zkc::String &oldId, const zkc::String &newId)
{
    if (id == oldId) {
        return newId;
    }
    zkc::String head, middle, tail;
    splitOfflineId(id, head, middle, tail);
    while (!middle.isEmpty()) {
        if (middle == oldId) {
            return head + kOfflineIdSeparator + newId + kOfflineIdSeparator + tail;
        }
        zkc::String innerProject, innerParent, innerName;
        splitOfflineId(middle, innerProject, innerParent, innerName);
        head = head + kOfflineIdSeparator + innerProject;
        tail = innerName + kOfflineIdSeparator + tail;
        middle = innerParent;
    }
    return id;
}

const std::vector<zkc::String> &Mutation::offlineIdParameterKeys()
{
    static const std::vector<zkc::String> &keys = *new std::vector<zkc::String>{
        parameter::pubId, parameter::projectPubId, parameter::parentPubId, parameter::newParentFolderPubId};
    return keys;
}

void Mutation::replaceOfflineId(const zkc::String &oldId, const zkc::String &newId)
{
    zkc::String replaced = offlineIdByReplacing(objectPubId, oldId, newId);
    if (replaced != objectPubId) {
        objectPubId = replaced;
    }
    replaced = offlineIdByReplacing(parentPubId, oldId, newId);
    if (replaced != parentPubId) {
        parentPubId = replaced;
    }
    for (const auto &key : offlineIdParameterKeys()) {
        bool present = false;
        zkc::String value = stringParameter(key, &present);
        if (!present) {
            continue;
        }
        replaced = offlineIdByReplacing(value, oldId, newId);
        if (replaced != value) {
            setParameter(key, stringNode(replaced));
        }
    }
}

ErrorPtr Mutation::absorbResponseMutation(const std::shared_ptr<Mutation> &response)
{
    if (!response) {
        return zkc::makeError("Cannot absorb a nil response mutation.");
    }
    if (response->verb != verb) {
        return zkc::makeError(zkc::String("Response mutation type '") + verbString(response->verb) +
                              "' does not match the sent one '" + verbString(verb) + "'.");
    }
    auto mismatch = [&](const char *what, const char *ending) {
        return zkc::makeError(zkc::String(what) + " of received mutation '" + response->jsonString() +
                              "' does not match the sent one '" + jsonString() + ending);
    };
    if (response->objectType != objectType) {
        return mismatch("Object type", "'.");
    }
    if (response->parentType != parentType) {
        return mismatch("Parent type", "'.");
    }
    switch (verb) {
    case remove:
    case update:
        if (response->objectPubId != objectPubId) {
            return mismatch("Object ID", "'.");
        }
        break;
    case move:
        if (response->objectPubId != objectPubId) {
            return mismatch("Object ID", "'.");
        }
        if (response->parentPubId.isEmpty()) {
            return zkc::makeError(zkc::String("Parent ID of received mutation '") + response->jsonString() +
                                  "' appears to be blank.");
        }
        break;
    case create:
        if (response->objectPubId.isEmpty()) {
            return zkc::makeError(zkc::String("Response mutation object ID is blank: ") + jsonString());
        }
        if (response->parentPubId != parentPubId) {
            return mismatch("Parent ID", "'.");
        }
        break;
    }
    objectPubId = response->objectPubId;
    parentPubId = response->parentPubId;
    return nullptr;
}

zkc::String Mutation::stringParameter(const zkc::String &key, bool *present) const
{
    auto found = requestParameters.find(key);
    auto *text = found == requestParameters.end() ? nullptr : dynamic_cast<zkc::JSONString *>(found->second.get());
    if (present) {
        *present = text != nullptr;
    }
    return text ? text->string : zkc::String();
}

} // namespace qdw
