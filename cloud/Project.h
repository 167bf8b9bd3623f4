#pragma once

// A cloud project: identity, owner, title, type and status, its folder tree,
// collaborations and recent events; lookups into the tree, list orderings,
// the synchronised-extension test and the description of a local item to
// import.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/ChangeResults.h"
#include "cloud/Collaboration.h"
#include "cloud/File.h"
#include "cloud/Folder.h"
#include "cloud/Model.h"

namespace qdw {

enum EProjectType : int32_t { typesettable = 0, viewable = 1 };
enum EProjectStatus : int32_t { draft = 0, final = 1, published = 2 };

// "final" and "published" by exact text; anything else is a draft.
EProjectStatus projectStatusFromName(const zkc::String &name);
zkc::String projectStatusName(int status);

class Project;

struct ProjectSearchResult {
    std::shared_ptr<Project> project;
    std::shared_ptr<Folder> folder;
    std::shared_ptr<File> file;
    ErrorPtr error;
};

class Project : public Model {
public:
    enum ESortCriterion : int32_t { newestFirst = 0, oldestFirst = 1, titleAscending = 2, titleDescending = 3 };

    // One local file or folder to bring into a cloud project.
    class PathImport {
    public:
        enum EKind : int32_t { folderPath = 0, syncFilePath = 1, assetFilePath = 2, typesetOutputPath = 3 };

        PathImport() = default;
        // A folder on disk always becomes a folder, whatever kind is asked.
        void init(const zkc::String &localPath, const zkc::String &relative, EKind requested);
        bool exists() const;
        EKind kind() const { return itemKind; }
        // One level of children of a folder, hidden entries skipped.
        std::vector<std::shared_ptr<PathImport>> children() const;

        zkc::String path;
        zkc::String relativePath;

    private:
        EKind itemKind = folderPath;
    };

    // A local project to bring into a new cloud project.
    struct ImportRequest {
        // Defaults are filled in when blank.
        zkc::String title;
        zkc::String description;
        // The file on disk whose text becomes the root file's.
        zkc::String rootFileLocalPath;
        // Its last path component names the root file.
        zkc::String rootFileName;
        std::vector<std::shared_ptr<PathImport>> pathImports;
        // Called once: the project's id and no error, or "" and the error.
        std::function<void(zkc::String, std::shared_ptr<zkc::BaseError<EImportResult>>)> completion;
    };

    Project() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    void writeJSON(zkc::JSONTextWriter &writer) override;
    std::pair<std::shared_ptr<Project>, ErrorPtr> copy();

    // Lookups of the tree under the root folder, with the root's own case.
    std::pair<zkc::String, ErrorPtr> pathOfFolderWithPubId(const zkc::String &pubId) const;
    std::pair<zkc::String, ErrorPtr> pathOfFileWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderAtPath(const zkc::String &path) const;
    std::pair<std::shared_ptr<File>, ErrorPtr> fileAtPath(const zkc::String &path) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderWithId(int64_t folderId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> folderWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> parentOfFolderWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<File>, ErrorPtr> fileWithPubId(const zkc::String &pubId) const;
    std::pair<std::shared_ptr<Folder>, ErrorPtr> parentOfFileWithPubId(const zkc::String &pubId) const;

    std::vector<std::shared_ptr<Folder>> allFolders() const;
    std::vector<std::shared_ptr<File>> allFiles() const;
    // The files whose asset hash is empty.
    std::vector<std::shared_ptr<File>> syncFiles() const;
    std::shared_ptr<File> rootFile() const;
    // The root file's name with the extension "pdf"; empty without one.
    zkc::String typesetOutputName() const;
    // A folder before a file; the empty path gives the root folder.
    ProjectSearchResult childAtPath(const zkc::String &path);

    static std::function<bool(std::shared_ptr<Project>, std::shared_ptr<Project>)>
    comparisonLambda(ESortCriterion criterion);

    int64_t id = 0;
    int64_t owner = 0;
    int64_t dateCreated = 0;
    int64_t archived = 0;
    zkc::String pubId;
    zkc::String title;
    zkc::String description;
    bool isPublic = false;
    EProjectType projectType = EProjectType::typesettable;
    EProjectStatus projectStatus = EProjectStatus::draft;
    std::shared_ptr<Folder> rootFolder;
    std::vector<std::shared_ptr<Collaboration>> collaborations;
    std::vector<std::shared_ptr<Event>> recentEvents;

private:
    void describe(detail::FieldSink &sink);
    ErrorPtr nilRootError() const;
};

// The extensions of files whose text is synchronised (34 entries).
const std::vector<zkc::String> &syncFileExtensions();
// True when a file of this extension (without its dot) is kept as an asset.
bool isAssetExtension(const zkc::String &extension);
bool isAssetPath(const zkc::String &path);

} // namespace qdw
