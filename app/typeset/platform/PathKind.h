#pragma once

#include "core/text/String.h"

namespace qd {

// What stands at a path, examined without following a final symbolic link.
enum class EPathKind { kMissing, kFolder, kFile, kLink, kOther };

EPathKind pathKindWithoutFollowingLinks(const zkc::String &path);

} // namespace qd
