#pragma once

#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/text/String.h"

#include <memory>

namespace zkt {

// Paths that come from documents (output file names, keys of the scratch
// layer, names below a provider's root) must stay inside the folder they are
// meant for. A path is refused when it is empty, absolute, has a ".."
// component or holds a NUL (which would cut the name short in a system call).
// The error names the caller (context) and the path; success is empty.
std::shared_ptr<zkc::BaseError<>> confinedPathError(const zkc::String &path, const char *context);
std::shared_ptr<zkc::BaseError<>> confinedPathError(const zkc::Path &path, const char *context);

// True when the text holds a NUL code point.
bool pathHasNul(const zkc::String &path);

} // namespace zkt
