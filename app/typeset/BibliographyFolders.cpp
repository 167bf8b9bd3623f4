#include "app/typeset/BibliographyFolders.h"

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystemManager.h"

#include <filesystem>
#include <set>

namespace qd {

std::vector<zkc::String> bibliographySearchFolders(bool styles)
{
    std::vector<zkc::String> folders;
    zkc::String setting = styles ? Settings::shared().bstinputsPath() : Settings::shared().bibinputsPath();
    for (auto folder : splitPathList(setting)) {
        folder.trimWhitespaceAndNewlines();
        if (!folder.isEmpty())
            folders.push_back(folder.hasPrefix("~/") ? folder.stringByExpandingTildeInPath() : folder);
    }
    if (auto manager = FileSystemManager::shared()) {
        auto [item, path, error] = manager->customBibtexIncludeDirectory();
        if (!error && !path.isEmpty())
            folders.push_back(path);
    }
    return folders;
}

zkc::String findInBibliographySearchFolders(const zkc::String &name, const zkc::String &extension)
{
    namespace fs = std::filesystem;
    if (name.isEmpty() || name.isAbsolutePath())
        return zkc::String();
    zkc::String file = name.pathExtension().lowercaseString() == extension ? name
                                                                           : name.stringByAppendingPathExtension(extension);
    std::vector<zkc::String> folders = bibliographySearchFolders(extension == "bst");
    std::error_code failed;
    for (const auto &folder : folders) {
        fs::path candidate = fs::path(folder.stdString()) / file.stdString();
        if (fs::is_regular_file(candidate, failed))
            return zkc::String(candidate.lexically_normal().string());
    }
    // The folders below, a bounded walk of each: a folder of many thousand
    // entries is not read whole on every typeset.
    const size_t limit = 20000;
    std::set<std::string> seen;
    for (const auto &folder : folders) {
        if (!seen.insert(folder.stdString()).second)
            continue;
        size_t visited = 0;
        fs::recursive_directory_iterator walk(folder.stdString(), fs::directory_options::skip_permission_denied,
                                              failed),
            end;
        for (; !failed && walk != end && visited < limit; walk.increment(failed), ++visited) {
            if (walk.depth() >= 8)
                walk.disable_recursion_pending();
            if (!walk->is_directory(failed) || walk->is_symlink(failed))
                continue;
            fs::path candidate = walk->path() / file.stdString();
            if (fs::is_regular_file(candidate, failed))
                return zkc::String(candidate.lexically_normal().string());
        }
        failed.clear();
    }
    return zkc::String();
}

} // namespace qd
