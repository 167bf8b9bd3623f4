#pragma once

// The ordered changes a cache has made and the service has not yet confirmed:
// kept as a JSON array, resolved from the front against the service's echo,
// renamed when offline ids become firm, and replayed over the service's
// projects to give the projects the user sees.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/Mutation.h"
#include "cloud/Project.h"

namespace qdw {

// The objects of the effective project list that one mutation names.
struct MutationObjects {
    std::shared_ptr<Mutation> mutation;
    std::shared_ptr<Project> project;
    std::shared_ptr<Folder> parent;
    std::shared_ptr<Folder> folder;
    std::shared_ptr<File> file;
    zkc::String deletedProjectId;
};

class MutationQueue : public zkc::JSONSerialisable {
public:
    using Resolutions = std::map<zkc::String, zkc::String>;

    MutationQueue() = default;
    virtual ~MutationQueue() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // A copy of the list (the same mutation objects), oldest first.
    std::vector<std::shared_ptr<Mutation>> mutations() const { return list; }
    void add(const std::shared_ptr<Mutation> &mutation);
    void clear() { list.clear(); }

    // Removes the first mutation once the service has answered it, taking over
    // the echo's ids (and renaming its offline id in later mutations).
    ErrorPtr resolve(const std::shared_ptr<Mutation> &mutation, const std::shared_ptr<Mutation> &responseMutation);
    ErrorPtr updateOfflineIds(const zkc::String &oldId, const zkc::String &newId);
    std::vector<std::shared_ptr<Mutation>> _mutationsUsingOfflineId(const zkc::String &id) const;

    // The effective project list: deep copies of the service's projects with
    // every queued mutation laid over them in order.
    std::vector<std::shared_ptr<Project>> applyToProjects(const std::vector<std::shared_ptr<Project>> &projects) const;

    static std::pair<MutationObjects, ErrorPtr>
    extractMutationObjects(const std::vector<std::shared_ptr<Project>> &projects,
                           const std::shared_ptr<Mutation> &mutation);
    static ErrorPtr applyMutationToObjects(MutationObjects &objects, const Resolutions &resolutions);

private:
    // A queued mutation that uses an object created offline, with the current
    // id and firm form of the object and of every item made inside it or
    // moved into it that still existed then.
    struct OfflineIdUse {
        std::shared_ptr<Mutation> mutation;
        std::vector<std::pair<zkc::String, zkc::String>> items;

        // Whether an id names one of those items or something inside one.
        bool names(const zkc::String &value) const;
        // The id with the item it names put in its firm form.
        zkc::String firmForm(const zkc::String &value) const;
    };
    std::vector<OfflineIdUse> usesOfOfflineId(const zkc::String &id, const zkc::String &firmId = {}) const;

    std::vector<std::shared_ptr<Mutation>> list;
};

} // namespace qdw
