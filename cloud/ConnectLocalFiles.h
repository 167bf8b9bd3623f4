#pragma once

// Files of a cloud project's local folder whose names the service gave: each
// name must be one plain component, and the walk from the local projects'
// folder down to the file follows no link, so that nothing is read or
// written outside that folder.

#include <memory>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace qd::connectfiles {

// The whole file at base/components (base itself may be reached through
// links: it is the application's own folder). Missing: no data and no error.
std::pair<std::shared_ptr<zkc::Data>, std::shared_ptr<zkc::BaseError<>>>
readFile(const zkc::String &base, const std::vector<zkc::String> &components);
// Replaces the file at base/components with the bytes (written beside it and
// renamed over it), making the missing folders on the way.
std::shared_ptr<zkc::BaseError<>> writeFile(const zkc::String &base, const std::vector<zkc::String> &components,
                                            const std::shared_ptr<zkc::Data> &data);

} // namespace qd::connectfiles
