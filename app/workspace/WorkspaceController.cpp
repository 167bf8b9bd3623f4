#include "app/workspace/WorkspaceController.h"

#include "app/core/Settings.h"

namespace qd {

bool hasIgnoredExtension(const zkc::String &path) { return Settings::shared().isIgnoredExtension(path.pathExtension()); }

} // namespace qd
