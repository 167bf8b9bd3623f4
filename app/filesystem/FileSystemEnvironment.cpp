#include "app/filesystem/FileSystemEnvironment.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "core/base/Environment.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"

#include <cstdlib>
#include <mutex>

namespace qd {

namespace {

std::mutex alertsMutex;
std::vector<std::pair<zkc::String, zkc::String>> alerts;
long long lastAlertIdentifier = 0;

zkc::String withoutEndingSlashes(zkc::String path)
{
    while (path.length() > 1 && path.hasSuffix(zkc::slashString())) {
        path = path.substringToIndex(path.length() - 1);
    }
    return path;
}

// `path` lies below `folder`, the prefix ending at a "/".
bool strictlyBelow(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || folder == "/" || path.length() <= folder.length() + 1 || !path.hasPrefix(folder)) {
        return false;
    }
    return path.codepointAtIndex(folder.length()) == U'/';
}

} // namespace

bool fileSystemRunsSandboxed()
{
    // The application's one rule, which the interface tests can force.
    return isSandboxed();
}

long long presentFileSystemAlert(const zkc::String &title, const zkc::String &message)
{
    std::lock_guard<std::mutex> lock(alertsMutex);
    alerts.emplace_back(title, message);
    return ++lastAlertIdentifier;
}

std::vector<std::pair<zkc::String, zkc::String>> takePresentedFileSystemAlerts()
{
    std::lock_guard<std::mutex> lock(alertsMutex);
    std::vector<std::pair<zkc::String, zkc::String>> taken;
    taken.swap(alerts);
    return taken;
}

zkc::String applicationCacheDirectory()
{
    zkc::String base;
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome && cacheHome[0] == '/') {
        base = zkc::String(cacheHome);
    } else {
        zkc::String home = zkc::homeFolder();
        if (home.isEmpty()) {
            return zkc::String();
        }
        base = zkc::stringByAppendingPathComponent(home, zkc::String(".cache"));
    }
    const char *suffix = std::getenv("APP_DEBUG_NAMESPACE");
    zkc::String name = zkc::logApplicationName(zkc::testEnvironment(), zkc::String(suffix ? suffix : ""));
    return withoutEndingSlashes(zkc::stringByAppendingPathComponent(base, name));
}

bool isRemovableApplicationFolder(const zkc::String &path)
{
    if (path.isEmpty() || !zkc::isAbsolutePath(path)) {
        return false;
    }
    zkc::String standardised = withoutEndingSlashes(zkc::stringByStandardizingPath(path));
    // A ".." left at the front of an absolute path cannot be placed.
    for (const auto &component : standardised.pathComponents()) {
        if (component == "..") {
            return false;
        }
    }
    for (const zkc::String &folder :
         {withoutEndingSlashes(applicationSupportDirectory()), applicationCacheDirectory()}) {
        if (strictlyBelow(standardised, folder)) {
            return true;
        }
    }
    return false;
}

} // namespace qd
