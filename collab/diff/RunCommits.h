#pragma once

#include <vector>

#include "collab/commit/Commit.h"
#include "collab/diff/Differ.h"

namespace qdc {

// The commits that replay a diff's runs: each applies to the text the ones
// before it left, so together they turn the left text into the right one.
// The last commit's provisional revision carries the hash of `right`.
std::vector<Commit> commitsFromRuns(const std::vector<Differ::Run> &runs, const zkc::String &right);

} // namespace qdc
