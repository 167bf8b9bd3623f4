#include "app/core/ApplicationSupport.h"

#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/text/PathString.h"

#include <cstdlib>

namespace qd {

zkc::String applicationSupportDirectory() {
    zkc::String base;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        base = zkc::String(dataHome);
    } else {
        zkc::String home = zkc::homeFolder();
        if (!home.isEmpty()) {
            base = zkc::stringByAppendingPathComponent(home, zkc::String(".local/share"));
        }
    }
    if (base.isEmpty()) {
        zkc::error("No URLs returned for system Application Support lookup.");
        return zkc::String();
    }
    const char *suffix = std::getenv("APP_DEBUG_NAMESPACE");
    zkc::String name = zkc::logApplicationName(zkc::testEnvironment(), zkc::String(suffix ? suffix : ""));
    zkc::String path = zkc::stringByAppendingPathComponent(base, name);
    while (path.length() > 1 && path.hasSuffix(zkc::slashString())) {
        path = path.substringToIndex(path.length() - 1);
    }
    zkc::String problem;
    if (zkc::isDirectoryAtPath(path)) {
        return path;
    }
    if (zkc::fileExistsAtPath(path)) {
        problem = zkc::String("A file exists at the given path, so a directory cannot be created.");
    } else {
        std::string failure;
        if (!zkc::platform::makeFolders(path.stdString(), failure, 0700)) {
            problem = zkc::String("Failed to create directory: ") + zkc::String(failure);
        }
    }
    if (!problem.isEmpty()) {
        zkc::error("Failed to create a Application Support directory '", path, "' (Error: ", problem, ").");
    }
    return path;
}

} // namespace qd
