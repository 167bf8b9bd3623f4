#include "core/base/Resources.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/SystemFacts.h"
#include "core/text/PathString.h"

#include <mutex>
#include <vector>

namespace zkc {

namespace {

// The resource-folder list and its lock, kept for the whole run (never
// destroyed, so that threads still running at exit may look resources up).
struct ResourceFolders {
    std::mutex mutex;
    std::once_flag filled;
    std::vector<String> folders;
};

ResourceFolders &resourceFolders()
{
    static ResourceFolders &list = *new ResourceFolders();
    return list;
}

// Called with the list's lock held.
const std::vector<String> &folders()
{
    ResourceFolders &list = resourceFolders();
    std::call_once(list.filled, [&] { list.folders.push_back(resourcePath()); });
    return list.folders;
}

} // namespace

String resourcePath()
{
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

String pathForResourceFile(const String &name)
{
    std::lock_guard<std::mutex> lock(resourceFolders().mutex);
    for (const auto &folder : folders()) {
        String candidate = stringByAppendingPathComponent(folder, name);
        if (fileExistsAtPath(candidate)) {
            return candidate;
        }
    }
    error("pathForResourceFile(): unable to find '", name, "'");
    return String();
}

String pathForResourceFolder(const String &name)
{
    std::lock_guard<std::mutex> lock(resourceFolders().mutex);
    for (const auto &folder : folders()) {
        String candidate = stringByAppendingPathComponent(folder, name);
        if (isDirectoryAtPath(candidate)) {
            return candidate;
        }
    }
    return String();
}

} // namespace zkc
