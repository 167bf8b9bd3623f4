#include "app/filesystem/GrantedPaths.h"

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "core/base/Resources.h"
#include "core/base/Temporary.h"
#include "core/text/PathString.h"

#include <climits>
#include <cstdlib>

namespace qd {

namespace {

bool grantHolds(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

// The real path: that of the nearest existing folder on the way, links
// resolved, with the rest of the path after it (a file yet to be made in a
// linked folder lies where the link leads). Empty when nothing resolves.
zkc::String grantedRealPath(const zkc::String &path)
{
    std::string rest;
    std::string head = path.stdString();
    char resolved[PATH_MAX];
    while (!head.empty()) {
        if (::realpath(head.c_str(), resolved)) {
            std::string real(resolved);
            if (!rest.empty()) {
                real += (real.size() > 1 ? "/" : "") + rest;
            }
            return zkc::String(real);
        }
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos) {
            break;
        }
        rest = rest.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + rest;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
        if (head == "/" && rest.empty()) {
            break;
        }
    }
    return zkc::String();
}

} // namespace

GrantedPaths::GrantedPaths(std::shared_ptr<FileSystemManager> manager, bool confined)
    : _givenManager(std::move(manager)), _confined(confined)
{}

GrantedPaths GrantedPaths::forThisRun(std::shared_ptr<FileSystemManager> manager)
{
    return GrantedPaths(std::move(manager), fileSystemRunsSandboxed());
}

std::shared_ptr<FileSystemManager> GrantedPaths::_manager() const
{
    return _givenManager ? _givenManager : FileSystemManager::shared();
}

bool GrantedPaths::isGranted(const zkc::String &path) const
{
    if (!_confined) {
        return true;
    }
    if (path.isEmpty() || !path.hasPrefix(zkc::String("/"))) {
        return false;
    }
    zkc::String folded = zkc::stringByStandardizingPath(path);
    // A ".." that standardising leaves (above the root) is no path of a grant.
    if (folded.isEmpty() || folded.stdString().find("/../") != std::string::npos ||
        folded.hasSuffix(zkc::String("/.."))) {
        return false;
    }
    if (!_isGrantedAsWritten(folded)) {
        return false;
    }
    zkc::String real = grantedRealPath(folded);
    return real.isEmpty() || real == folded || _isGrantedAsWritten(real);
}

bool GrantedPaths::_isGrantedAsWritten(const zkc::String &path) const
{
    // The process's own private temporary folder holds the typesets of
    // untitled documents and the copies the application makes.
    for (const zkc::String &own :
         {zkc::resourcePath(), applicationSupportDirectory(), applicationCacheDirectory(), zkc::temporaryDirectory()}) {
        if (!own.isEmpty() && grantHolds(path, zkc::stringByStandardizingPath(own))) {
            return true;
        }
    }
    auto manager = _manager();
    if (!manager) {
        return false;
    }
    auto [fileSystem, error] = manager->fileSystemForPath(path);
    if (error || !fileSystem) {
        return false;
    }
    if (std::dynamic_pointer_cast<LocalSharedFileSystem>(fileSystem)) {
        return true;
    }
    // The local file system answers for every path nobody else holds; the
    // others hold what lies below their roots.
    return fileSystem != std::static_pointer_cast<FileSystem>(manager->localFileSystem()) &&
           grantHolds(path, fileSystem->rootPath());
}

zkc::String GrantedPaths::refusalMessage(const zkc::String &path, const char *what)
{
    return zkc::String("Refused to ") + zkc::String(what) + zkc::String(" '") + path +
           zkc::String("': Marqel has not been granted access to it or to a folder holding it");
}

} // namespace qd
