#include "cloud/Project.h"

#include <algorithm>

#include "core/base/File.h"

namespace qdw {

namespace {

ErrorPtr projectError(const char *message)
{
    return zkc::makeError(zkc::String(message));
}

} // namespace

EProjectStatus projectStatusFromName(const zkc::String &name)
{
    if (name == "final") {
        return EProjectStatus::final;
    }
    if (name == "published") {
        return EProjectStatus::published;
    }
    return EProjectStatus::draft;
}

zkc::String projectStatusName(int status)
{
    static const char *const names[] = {"draft", "final", "published"};
    return names[status >= 0 && status <= 2 ? status : 0];
}

void Project::describe(detail::FieldSink &sink)
{
    zkc::String typeName = projectType != EProjectType::typesettable ? "viewable" : "typesettable";
    zkc::String statusName = projectStatusName(projectStatus);
    sink.integer("archived", archived);
    sink.records("collaborations", collaborations);
    sink.record("contents", rootFolder.get());
    sink.integer("date_created", dateCreated);
    sink.string("description", description);
    sink.integer("id", id);
    sink.boolean("is_public", isPublic);
    sink.integer("owner", owner);
    sink.string("project_status", statusName);
    sink.string("project_type", typeName);
    sink.string("pub_id", pubId);
    sink.records("recent_events", recentEvents);
    sink.string("status", statusName);
    sink.string("title", title);
    sink.string("type", typeName);
}

std::shared_ptr<zkc::JSONObject> Project::serialise()
{
    detail::TreeFieldSink sink;
    describe(sink);
    return sink.dictionary;
}

void Project::writeJSON(zkc::JSONTextWriter &writer)
{
    writer.beginObject();
    detail::TextFieldSink sink(writer);
    describe(sink);
    writer.endObject();
}

ErrorPtr Project::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(json);
    zkc::String typeName;
    zkc::String statusName;
    reader.integer("id", id)
        .string("pub_id", pubId)
        .integer("owner", owner)
        .integer("date_created", dateCreated)
        .string("title", title)
        .string("description", description)
        .string("project_type", typeName);
    if (reader.error) {
        return reader.error;
    }
    projectType = typeName == "viewable" ? EProjectType::viewable : EProjectType::typesettable;
    reader.string("project_status", statusName);
    if (reader.error) {
        return reader.error;
    }
    projectStatus = projectStatusFromName(statusName);
    reader.boolean("is_public", isPublic).integer("archived", archived);
    if (reader.error) {
        return reader.error;
    }

    auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
    if (!dictionary) {
        return projectError("Failed to parse object as a dictionary.");
    }
    auto contents = dictionary->dictionary.find("contents");
    if (contents == dictionary->dictionary.end()) {
        return projectError("JSON data does not contain key 'contents'.");
    }
    rootFolder = std::make_shared<Folder>();
    if (auto folderError = rootFolder->initWithJSONRepresentation(contents->second)) {
        return zkc::makeError(zkc::String("Failed to read the root folder from project json: ") + folderError->message);
    }

    ErrorPtr failure;
    auto collaborationNode = zkc::jsonObjectForKey(json, "collaborations", failure);
    if (failure) {
        return failure;
    }
    if (collaborationNode->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Collaborations data is of bad type: ") +
                              zkc::String(collaborationNode->type()));
    }
    collaborations.clear();
    auto *collaborationArray = dynamic_cast<zkc::JSONArray *>(collaborationNode.get());
    if (!collaborationArray) {
        return projectError("Failed to parse collaborations data.");
    }
    for (const auto &element : collaborationArray->array) {
        auto collaboration = std::make_shared<Collaboration>();
        if (auto elementError = collaboration->initWithJSONRepresentation(element)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid collaboration object from its data: ") +
                                  elementError->message);
        }
        collaborations.push_back(collaboration);
    }

    auto eventNode = zkc::jsonObjectForKey(json, "recent_events", failure);
    if (failure) {
        return nullptr; // an answer without events keeps the list as it was
    }
    if (eventNode->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Recent events data is of bad type: ") + zkc::String(eventNode->type()));
    }
    auto *eventArray = dynamic_cast<zkc::JSONArray *>(eventNode.get());
    if (!eventArray) {
        return projectError("Failed to parse recent events data.");
    }
    recentEvents.clear();
    for (const auto &element : eventArray->array) {
        auto event = std::make_shared<Event>();
        if (auto elementError = event->initWithJSONRepresentation(element)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid event object from its data: ") +
                                  elementError->message);
        }
        recentEvents.push_back(event);
    }
    return nullptr;
}

namespace {

// A copy of a tree equal to what its JSON form reads back as, made without
// going through the JSON tree.
std::shared_ptr<Folder> copyTree(const Folder &source)
{
    auto folder = std::make_shared<Folder>();
    folder->id = source.id;
    folder->project = source.project;
    folder->parent = source.parent;
    folder->dateCreated = source.dateCreated;
    folder->archived = source.archived;
    folder->pubId = source.pubId;
    folder->name = source.name;
    folder->files.reserve(source.files.size());
    for (const auto &file : source.files) {
        auto copy = std::make_shared<File>(*file);
        // Its JSON form names the three kinds and reads anything else as sync.
        if (file->fileType != EFileType::asset && file->fileType != EFileType::typesetOutput) {
            copy->fileType = EFileType::sync;
        }
        folder->files.push_back(copy);
    }
    folder->folders.reserve(source.folders.size());
    for (const auto &child : source.folders) {
        folder->folders.push_back(copyTree(*child));
    }
    return folder;
}

size_t treeDepth(const Folder &folder)
{
    size_t depth = 0;
    for (const auto &child : folder.folders) {
        depth = std::max(depth, 1 + treeDepth(*child));
    }
    return depth;
}

} // namespace

std::pair<std::shared_ptr<Project>, ErrorPtr> Project::copy()
{
    // The replay copies every project for every change to the queue: a tree
    // that reads back as written is copied member by member, with the same
    // result as writing and reading it.
    if (rootFolder && treeDepth(*rootFolder) <= static_cast<size_t>(Folder::kMaximumDepth)) {
        auto project = std::make_shared<Project>();
        project->id = id;
        project->owner = owner;
        project->dateCreated = dateCreated;
        project->archived = archived;
        project->pubId = pubId;
        project->title = title;
        project->description = description;
        project->isPublic = isPublic;
        project->projectType =
            projectType != EProjectType::typesettable ? EProjectType::viewable : EProjectType::typesettable;
        project->projectStatus = projectStatusFromName(projectStatusName(projectStatus));
        project->rootFolder = copyTree(*rootFolder);
        for (const auto &collaboration : collaborations) {
            project->collaborations.push_back(std::make_shared<Collaboration>(*collaboration));
        }
        for (const auto &event : recentEvents) {
            project->recentEvents.push_back(std::make_shared<Event>(*event));
        }
        return {project, nullptr};
    }
    auto project = std::make_shared<Project>();
    if (auto readError = project->initWithJSONRepresentation(serialise())) {
        return {nullptr, zkc::makeError(zkc::String("Error '") + readError->message +
                                        "' when copying project: " + project->jsonString())};
    }
    return {project, nullptr};
}

ErrorPtr Project::nilRootError() const
{
    return zkc::makeError(zkc::String("Serious failure. Root folder of ") + pubId + " appears to be nil.");
}

std::pair<zkc::String, ErrorPtr> Project::pathOfFolderWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {zkc::String(), projectError("Folder published ID is blank.")};
    }
    if (!rootFolder) {
        return {zkc::String(), nilRootError()};
    }
    if (rootFolder->pubId == wanted) {
        return {rootFolder->name, nullptr};
    }
    return rootFolder->pathOfFolderWithPubId(wanted);
}

std::pair<zkc::String, ErrorPtr> Project::pathOfFileWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {zkc::String(), projectError("File published ID is blank.")};
    }
    if (!rootFolder) {
        return {zkc::String(), nilRootError()};
    }
    return rootFolder->pathOfFileWithPubId(wanted);
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Project::folderAtPath(const zkc::String &path) const
{
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    if (path.isEmpty()) {
        return {rootFolder, nullptr};
    }
    return rootFolder->folderAtPath(path);
}

std::pair<std::shared_ptr<File>, ErrorPtr> Project::fileAtPath(const zkc::String &path) const
{
    if (path.isEmpty()) {
        return {nullptr, projectError("File path is blank.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    return rootFolder->fileAtPath(path);
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Project::folderWithId(int64_t folderId) const
{
    if (folderId == 0) {
        return {nullptr, projectError("Folder ID is zero.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    if (rootFolder->id == folderId) {
        return {rootFolder, nullptr};
    }
    return rootFolder->folderWithId(folderId);
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Project::folderWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, projectError("Folder published ID is blank.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    if (rootFolder->pubId == wanted) {
        return {rootFolder, nullptr};
    }
    return rootFolder->folderWithPubId(wanted);
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Project::parentOfFolderWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, projectError("Folder published ID is blank.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    if (rootFolder->pubId == wanted) {
        return {nullptr, nullptr}; // the root has no parent
    }
    return rootFolder->parentOfFolderWithPubId(wanted);
}

std::pair<std::shared_ptr<File>, ErrorPtr> Project::fileWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, projectError("File published ID is blank.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    return rootFolder->fileWithPubId(wanted);
}

std::pair<std::shared_ptr<Folder>, ErrorPtr> Project::parentOfFileWithPubId(const zkc::String &wanted) const
{
    if (wanted.isEmpty()) {
        return {nullptr, projectError("File published ID is blank.")};
    }
    if (!rootFolder) {
        return {nullptr, nilRootError()};
    }
    return rootFolder->parentOfFileWithPubId(wanted);
}

std::vector<std::shared_ptr<Folder>> Project::allFolders() const
{
    return rootFolder ? rootFolder->allFolders() : std::vector<std::shared_ptr<Folder>>();
}

std::vector<std::shared_ptr<File>> Project::allFiles() const
{
    return rootFolder ? rootFolder->allFiles() : std::vector<std::shared_ptr<File>>();
}

std::vector<std::shared_ptr<File>> Project::syncFiles() const
{
    std::vector<std::shared_ptr<File>> result;
    for (const auto &file : allFiles()) {
        if (file->asset.isEmpty()) {
            result.push_back(file);
        }
    }
    return result;
}

std::shared_ptr<File> Project::rootFile() const
{
    return rootFolder ? rootFolder->rootFile() : nullptr;
}

zkc::String Project::typesetOutputName() const
{
    auto file = rootFile();
    if (!file) {
        return zkc::String();
    }
    return file->name.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf");
}

ProjectSearchResult Project::childAtPath(const zkc::String &path)
{
    auto project = std::static_pointer_cast<Project>(shared_from_this());
    if (path.isEmpty()) {
        return {project, rootFolder, nullptr, nullptr};
    }
    if (auto folder = folderAtPath(path).first) {
        return {project, folder, nullptr, nullptr};
    }
    if (auto file = fileAtPath(path).first) {
        return {project, nullptr, file, nullptr};
    }
    return {project, nullptr, nullptr,
            zkc::makeError(zkc::String("No child with path '") + path + "' under project " + pubId)};
}

std::function<bool(std::shared_ptr<Project>, std::shared_ptr<Project>)>
Project::comparisonLambda(ESortCriterion criterion)
{
    return [criterion](std::shared_ptr<Project> a, std::shared_ptr<Project> b) {
        if (!a || !b) {
            return false;
        }
        switch (criterion) {
        case newestFirst: return a->dateCreated > b->dateCreated;
        case oldestFirst: return a->dateCreated < b->dateCreated;
        // Code point order, which is the unsigned byte order of UTF-8.
        case titleAscending: return a->title.isLexicographicallyBefore(b->title);
        case titleDescending: return b->title.isLexicographicallyBefore(a->title);
        }
        return false;
    };
}

const std::vector<zkc::String> &syncFileExtensions()
{
    static const std::vector<zkc::String> &list = *new std::vector<zkc::String>{
        "R",    "bib",   "bibtex",  "bst",   "cfg",        "cls",       "csv", "def", "dtx",
        "fd",   "ins",   "ist",     "latex", "lco",        "ldf",       "log", "ltx", "markdown",
        "md",   "mdown", "r",       "rnw",   "rtex",       "snippet",   "sty", "tex", "text",
        "texw", "tikz",  "qdbuild", "qdlog", "qdmarkdown", "qdsnippet", "txt"};
    return list;
}

bool isAssetExtension(const zkc::String &extension)
{
    if (extension.isEmpty()) {
        return false;
    }
    zkc::String lowered = extension.lowercaseString();
    for (const auto &entry : syncFileExtensions()) {
        if (entry.lowercaseString() == lowered) {
            return false;
        }
    }
    return true;
}

bool isAssetPath(const zkc::String &path)
{
    return isAssetExtension(path.pathExtension());
}

void Project::PathImport::init(const zkc::String &localPath, const zkc::String &relative, EKind requested)
{
    path = localPath;
    relativePath = relative;
    itemKind = requested;
    if (itemKind != folderPath && zkc::isDirectoryAtPath(path)) {
        itemKind = folderPath;
    }
}

bool Project::PathImport::exists() const
{
    return zkc::fileExistsAtPath(path);
}

std::vector<std::shared_ptr<Project::PathImport>> Project::PathImport::children() const
{
    std::vector<std::shared_ptr<PathImport>> result;
    if (itemKind != folderPath || !exists()) {
        return result;
    }
    auto [entries, listError] = zkc::contentsOfDirectoryAtPath(path);
    if (listError) {
        return result;
    }
    for (const auto &entry : entries) {
        if (entry.lastPathComponent().hasPrefix(".")) {
            continue;
        }
        zkc::String remainder = entry;
        if (entry.hasPrefix(path)) {
            remainder = entry.stringByRemovingPrefix(path);
            if (remainder.hasPrefix("/")) {
                remainder = remainder.substringFromIndex(1);
            }
        }
        auto child = std::make_shared<PathImport>();
        child->init(entry, relativePath.stringByAppendingPathComponent(remainder),
                    isAssetPath(entry) ? assetFilePath : syncFilePath);
        result.push_back(child);
    }
    return result;
}

} // namespace qdw
