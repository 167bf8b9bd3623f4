#include "core/base/Resources.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/SystemFacts.h"
#include "core/text/PathString.h"

#include <mutex>
#include <vector>

namespace zkc {

namespace {

std::mutex resourceMutex;
std::vector<String> resourceFolders;
std::once_flag resourceFoldersFilled;

const std::vector<String> &folders() {
    std::call_once(resourceFoldersFilled, [] { resourceFolders.push_back(resourcePath()); });
    return resourceFolders;
}

} // namespace

String resourcePath() {
    auto given = platform::environmentValue(resourcePathVariable);
    if (given && !given->empty()) {
        return String(*given);
    }
    String executable(platform::executablePath());
    if (executable.isEmpty()) {
        return String();
    }
    String prefix = stringByDeletingLastPathComponent(stringByDeletingLastPathComponent(executable));
    return String(prefix.stdString() + "/share/marqel");
}

String pathForResourceFile(const String &name) {
    std::lock_guard<std::mutex> lock(resourceMutex);
    for (const auto &folder : folders()) {
        String candidate = stringByAppendingPathComponent(folder, name);
        if (fileExistsAtPath(candidate)) {
            return candidate;
        }
    }
    error("pathForResourceFile(): unable to find '", name, "'");
    return String();
}

String pathForResourceFolder(const String &name) {
    std::lock_guard<std::mutex> lock(resourceMutex);
    for (const auto &folder : folders()) {
        String candidate = stringByAppendingPathComponent(folder, name);
        if (isDirectoryAtPath(candidate)) {
            return candidate;
        }
    }
    return String();
}

} // namespace zkc
