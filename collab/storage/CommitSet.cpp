#include "collab/storage/CommitSet.h"

namespace qdc {

std::shared_ptr<zkc::JSONObject> CommitSet::serialise()
{
    auto array = std::make_shared<zkc::JSONArray>();
    array->array.reserve(commits.size());
    for (Commit &commit : commits)
        array->array.push_back(commit.serialise());
    return array;
}

std::shared_ptr<zkc::BaseError<>> CommitSet::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    commits.clear();
    if (!json || json->type() != zkc::JSONTypeArray)
        return zkc::makeError("JSON data of the commit set does not contain valid array.");
    auto array = std::dynamic_pointer_cast<zkc::JSONArray>(json);
    if (!array)
        return zkc::makeError("Failed to parse commit set object as an array.");
    for (const auto &element : array->array) {
        Commit commit;
        if (auto error = commit.initWithJSONRepresentation(element))
            return error;
        commits.push_back(std::move(commit));
    }
    return nullptr;
}

} // namespace qdc
