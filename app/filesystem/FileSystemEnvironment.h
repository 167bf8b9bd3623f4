#pragma once

#include "core/text/String.h"

#include <utility>
#include <vector>

// What the file systems need of the application around them, each behind one
// call: whether the application runs sandboxed, the alerts they present, and
// the application's own folders that clean-ups may remove below.
namespace qd {

// True when the application runs in a sandbox container (the variable
// APP_SANDBOX_CONTAINER_ID is set and not empty); worked out once.
bool fileSystemRunsSandboxed();

// Queues an alert with a title, a message and no actions for the interface
// to show; returns its identifier (counting from 1).
long long presentFileSystemAlert(const zkc::String &title, const zkc::String &message);

// The alerts queued so far, oldest first, emptying the queue; for the
// interface and for tests.
std::vector<std::pair<zkc::String, zkc::String>> takePresentedFileSystemAlerts();

// $XDG_CACHE_HOME/<name> (by default ~/.cache/<name>), <name> as the support
// folder's; not created. Empty without a home folder.
zkc::String applicationCacheDirectory();

// True when `path`, standardised, lies strictly below one of the
// application's support or cache folders (never equal to one of them).
bool isRemovableApplicationFolder(const zkc::String &path);

} // namespace qd
