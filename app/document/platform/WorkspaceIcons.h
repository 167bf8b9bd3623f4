#pragma once

#include "core/text/String.h"

#include <functional>
#include <memory>

namespace qd {
class Image;
}

namespace qd::platform {

// The desktop's icon for a file that has no icon of the application's own.
// The interface installs its provider (the freedesktop icon theme through
// Qt); without one, and whenever the provider has none, the answer is empty.
using WorkspaceFileIconProvider = std::function<std::shared_ptr<Image>(const zkc::String &path)>;
void setWorkspaceFileIconProvider(WorkspaceFileIconProvider provider);
std::shared_ptr<Image> workspaceIconForFile(const zkc::String &path);

} // namespace qd::platform
