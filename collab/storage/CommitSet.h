#pragma once

#include <vector>

#include "collab/commit/Commit.h"
#include "core/json/JSONFile.h"
#include "core/observe/Observable.h"

namespace qdc {

// A list of commits kept as one JSON array.
class CommitSet : public zkc::JSONSerialisable, public zkc::BaseObservable<> {
public:
    std::vector<Commit> commits;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    // Reads the array element by element; on the first invalid commit its
    // error is returned and the commits read before it stay.
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
};

} // namespace qdc
