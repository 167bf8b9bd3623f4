#pragma once

#include "core/text/String.h"

namespace qd {

// The application's own folder among the user's data: $XDG_DATA_HOME/<name>
// (by default ~/.local/share/<name>), <name> being the one the log folder
// uses for this kind of run. Made private to the user (mode 0700) when
// missing; a failure to make it is logged and the path is still returned.
// The empty string (and a log line) when there is no data folder at all.
zkc::String applicationSupportDirectory();

} // namespace qd
