#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "collab/commit/CommitNumber.h"
#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/text/Range.h"
#include "core/text/String.h"

namespace qdc {

// One replacement in a document's text: at `replacementIndex` (code points)
// `replacedString` gives way to `replacementString`. The commit carries the
// revision it was made on and the one it produces, as the server numbers them
// (firm) and as the client numbers them before the server has seen it
// (provisional).
class Commit : public zkc::JSONSerialisable {
public:
    CommitNumber firmParentRevision;
    CommitNumber provisionalParentRevision;
    CommitNumber firmRevision;
    CommitNumber provisionalRevision;
    int64_t replacementIndex = 0;
    zkc::String replacementString;
    zkc::String replacedString;
    // Carried in the JSON form only; never set by this system.
    int64_t date = 0;

    Commit() = default;
    Commit(const Commit &) = default;
    Commit(Commit &&) = default;
    Commit &operator=(const Commit &) = default;
    Commit &operator=(Commit &&) = default;
    ~Commit() = default;

    // A commit with null numbers replacing `replaced` at `index` by `replacement`.
    static Commit replacing(int64_t index, const zkc::String &replaced, const zkc::String &replacement);

    // ----- binary form: four numbers, the index and two prefixed strings
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> deserialiseFrom(zkc::Reader &reader);

    // ----- JSON form
    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // The firm revision when it is not null, else the provisional one.
    CommitNumber revision() const { return firmRevision.isNull() ? provisionalRevision : firmRevision; }
    bool hasRevision() const { return !revision().isNull(); }

    // Replaces the code points of the replaced range by the replacement; a
    // commit whose two strings are equal changes nothing.
    void applyTo(zkc::String &text) const;

    // True when this commit continues `other`.
    bool isChildOf(const Commit &other) const;

    // Every field but the date.
    bool operator!=(const Commit &other) const;
    bool operator==(const Commit &other) const { return !(*this != other); }

    zkc::String description() const;

    // ----- arithmetic of edit lists
    // The commit that undoes this one, with null numbers.
    Commit inverse() const;
    bool isNoOp() const { return replacedString == replacementString; }
    zkc::Range replacedRange() const;
    // Cuts the code points both strings share at their start and end; true
    // when something was cut.
    bool trimCommonEnds();
    // `first` is applied before `second`. When the two can be one commit,
    // `first` becomes it and the result is true; otherwise nothing changes.
    static bool combine(Commit &first, const Commit &second);
    // Moves independent commits into index order; true when anything moved.
    static bool sortCommutingCommits(std::vector<Commit> &commits);
    // Rewrites the list into its short canonical equivalent: no no-ops, no
    // joinable neighbours, strictly ascending separated indices, no shared
    // first or last code point inside a commit.
    static void normaliseCommits(std::vector<Commit> &commits);
};

} // namespace qdc
