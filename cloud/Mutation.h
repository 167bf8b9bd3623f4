#pragma once

// One change to the user's cloud data, made locally and still to be sent: its
// JSON form (the same in cache files and in the service's echo), the twelve
// factories, the request it becomes, its effect on cached records, and the
// offline ids of folders and files created before the service has answered.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/APIClient.h"
#include "cloud/Account.h"
#include "cloud/Collaboration.h"
#include "cloud/File.h"
#include "cloud/Folder.h"
#include "cloud/Project.h"

namespace qdw {

// Request parameter keys.
namespace parameter {
extern const zkc::String pubId;                // "pub_id"
extern const zkc::String projectPubId;         // "project_pub_id"
extern const zkc::String parentPubId;          // "parent_pub_id"
extern const zkc::String newParentFolderPubId; // "new_parent_folder_pub_id"
extern const zkc::String newName;              // "new_name"
extern const zkc::String name;                 // "name"
extern const zkc::String absPath;              // "abs_path"
extern const zkc::String assetHash;            // "asset_hash"
extern const zkc::String originalId;           // "original_id"
extern const zkc::String fileType;             // "file_type"
extern const zkc::String title;                // "title"
extern const zkc::String description;          // "description"
extern const zkc::String isPublic;             // "is_public"
extern const zkc::String rootFileName;         // "root_file_name"
extern const zkc::String collaboratorHandle;   // "collaborator_handle"
} // namespace parameter

// The separator of the parts of an offline id.
extern const zkc::String kOfflineIdSeparator; // "::"

class Mutation : public zkc::JSONSerialisable {
public:
    enum EVerb : int32_t { create = 0, remove = 1, update = 2, move = 3 };
    enum EApplyResult : int32_t { unaffected = 0, modified = 1, deleted = 2, created = 3 };

    struct NewFolderResult {
        EApplyResult result = unaffected;
        std::shared_ptr<Folder> folder;
        ErrorPtr error;
    };
    struct NewFileResult {
        EApplyResult result = unaffected;
        std::shared_ptr<File> file;
        ErrorPtr error;
    };

    using Parameters = std::map<zkc::String, std::shared_ptr<zkc::JSONObject>>;
    using Made = std::pair<std::shared_ptr<Mutation>, ErrorPtr>;

    Mutation() = default;
    virtual ~Mutation() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    static Made copy(const std::shared_ptr<Mutation> &source);

    // Keeps an existing value.
    ErrorPtr addParameter(const zkc::String &key, std::shared_ptr<zkc::JSONObject> value);
    ErrorPtr removeParameter(const zkc::String &key);
    ErrorPtr setParameter(const zkc::String &key, std::shared_ptr<zkc::JSONObject> value);

    // "[endpoint|verb](parent//object)" for log messages.
    zkc::String logDescription() const;

    static EVerb verbFromString(const zkc::String &text);
    static zkc::String verbString(int verb);

    // Factories.
    static std::shared_ptr<Mutation> make(int endpoint, EVerb verb, const zkc::String &objectType,
                                          const zkc::String &objectPubId, const zkc::String &parentType,
                                          const zkc::String &parentPubId);
    static Made projectCreateMutation(const std::shared_ptr<User> &user, const zkc::String &projectId,
                                      const zkc::String &title, const zkc::String &description, bool isPublic,
                                      const zkc::String &rootFileName);
    static Made projectDeleteMutation(const std::shared_ptr<Project> &project);
    static Made projectUpdateMutation(const std::shared_ptr<Project> &project, const zkc::String &title,
                                      const zkc::String &description);
    static Made folderCreateMutation(const std::shared_ptr<Project> &project, const std::shared_ptr<Folder> &parent,
                                     const zkc::String &path);
    static Made folderDeleteMutation(const std::shared_ptr<Folder> &folder);
    static Made folderMoveMutation(const std::shared_ptr<Folder> &folder, const std::shared_ptr<Folder> &newParent,
                                   const zkc::String &newName);
    static Made fileCreateMutation(const std::shared_ptr<Project> &project, const std::shared_ptr<Folder> &parent,
                                   EFileType fileType, const zkc::String &path, const zkc::String &assetHash);
    static Made fileDeleteMutation(const std::shared_ptr<File> &file);
    static Made fileMoveMutation(const std::shared_ptr<File> &file, const std::shared_ptr<Folder> &newParent,
                                 const zkc::String &newName);
    static Made fileUpdateMutation(const std::shared_ptr<File> &file, const zkc::String &name,
                                   const zkc::String &assetHash);
    static Made collaborationCreateMutation(const std::shared_ptr<Project> &project,
                                            const zkc::String &collaboratorHandle);
    static Made collaborationDeleteMutation(const std::shared_ptr<Collaboration> &collaboration);

    // The web request: create POST, delete DELETE, update PUT, move MOVE, with
    // the parameters in key order.
    std::pair<std::shared_ptr<APIRequest>, ErrorPtr> createRequest() const;

    // What the mutation does to cached records.
    EApplyResult applyToProject(const std::shared_ptr<Project> &project) const;
    EApplyResult applyToFolder(const std::shared_ptr<Folder> &folder) const;
    EApplyResult applyToFile(const std::shared_ptr<File> &file) const;
    NewFolderResult newFolder(const std::shared_ptr<Project> &project, const std::shared_ptr<Folder> &parent) const;
    NewFileResult newFile(const std::shared_ptr<Project> &project, const std::shared_ptr<Folder> &parent) const;

    // Offline ids: project id, "::", parent id, "::", name.
    static std::pair<zkc::String, ErrorPtr> makeOfflineId(const zkc::String &projectId, const zkc::String &parentId,
                                                          const zkc::String &path);
    static bool isOfflineId(const zkc::String &text);
    static std::pair<zkc::String, ErrorPtr> offlineIdProjectId(const zkc::String &text);
    static std::pair<zkc::String, ErrorPtr> offlineIdParentId(const zkc::String &text);
    static std::pair<zkc::String, ErrorPtr> offlineIdName(const zkc::String &text);
    // The id with the old id replaced, where it is the whole id or a parent
    // part at any depth.
    static zkc::String offlineIdByReplacing(const zkc::String &id, const zkc::String &oldId, const zkc::String &newId);
    static const std::vector<zkc::String> &offlineIdParameterKeys();

    void replaceOfflineId(const zkc::String &oldId, const zkc::String &newId);
    // Takes the ids of the service's echo after checking it against this one.
    ErrorPtr absorbResponseMutation(const std::shared_ptr<Mutation> &response);

    // A string parameter, or empty with `present` false when absent or of
    // another kind.
    zkc::String stringParameter(const zkc::String &key, bool *present = nullptr) const;

    int32_t endpoint = endpointNone;
    EVerb verb = update;
    zkc::String objectType;
    zkc::String objectPubId;
    zkc::String parentType;
    zkc::String parentPubId;
    Parameters requestParameters;
    std::vector<zkc::String> updatedFields;
    zkc::String offlineId;
};

} // namespace qdw
