#pragma once

#include "core/text/String.h"

#include <functional>
#include <memory>

namespace zkt::platform {

// Watches one file on disk and calls the handler, on the watching thread,
// whenever the file is written, deleted or moved away; a file replaced at the
// same path (an atomic save) goes on being watched. The watch lasts as long as
// the returned token. Null when the path cannot be watched (it does not exist).
std::shared_ptr<void> watchPath(const zkc::String &path, std::function<void()> handler);

} // namespace zkt::platform
