#include "engine/files/FolderListings.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace zkt {

namespace {

// How long after a folder's last change its times are trusted to show the
// next one: file systems keep times to a coarse clock tick, so two changes
// within one tick can leave the same times.
constexpr time_t kSettleSeconds = 2;

bool hasPrefix(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The path with "." components and repeated slashes taken out (the system
// resolves them so: no file is reached differently), or empty when it is not
// absolute, names a folder ("/" at its end), holds a ".." component (which
// symbolic links make no plain text operation) or a NUL, or lies below the
// system's pseudo file systems.
std::string plainAbsolutePath(std::string_view path)
{
    if (path.empty() || path[0] != '/' || path.back() == '/' || path.find('\0') != std::string_view::npos)
        return {};
    std::string plain;
    plain.reserve(path.size());
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (component == "..")
            return {};
        if (!component.empty() && component != ".") {
            plain.push_back('/');
            plain.append(component);
        }
        start = end + 1;
    }
    // A last component of "." names the folder itself.
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0)
        return {};
    if (plain.empty() || hasPrefix(plain, "/proc/") || hasPrefix(plain, "/sys/") || hasPrefix(plain, "/dev/"))
        return {};
    return plain;
}

bool isRecent(const timespec &time, const timespec &now)
{
    return time.tv_sec + kSettleSeconds >= now.tv_sec;
}

} // namespace

bool FolderListings::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

bool FolderListings::_stampOf(const std::string &folder, Stamp &stamp, int &failure)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        failure = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        failure = ENOTDIR;
        return false;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    failure = 0;
    return true;
}

const FolderListings::Listing &FolderListings::_listingOf(const std::string &folder)
{
    auto found = _listings.find(folder);
    if (found != _listings.end())
        return found->second;
    _foldersRead++;
    Listing listing;
    int failure = 0;
    // The times are taken before the names: a change made while the names
    // are read shows as a later time.
    if (!_stampOf(folder, listing.stamp, failure)) {
        // Not there, or no folder: nothing is in it until it appears.
        listing.listed = failure == ENOENT || failure == ENOTDIR;
        listing.settled = listing.listed;
        return _listings.emplace(folder, std::move(listing)).first->second;
    }
    listing.exists = true;
    if (DIR *dir = ::opendir(folder.c_str())) {
        listing.listed = true;
        while (dirent *entry = ::readdir(dir))
            listing.names.emplace(entry->d_name);
        ::closedir(dir);
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listing.settled = listing.listed && !isRecent(listing.stamp.modified, now) && !isRecent(listing.stamp.changed, now);
    return _listings.emplace(folder, std::move(listing)).first->second;
}

bool FolderListings::mayExist(std::string_view given)
{
    std::string path = plainAbsolutePath(given);
    if (path.empty())
        return true;
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    std::lock_guard<std::mutex> lock(_mutex);
    const Listing &listing = _listingOf(folder);
    if (!listing.listed)
        return true;
    return listing.exists && listing.names.count(name) > 0;
}

void FolderListings::revalidate()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _listings.begin(); it != _listings.end();) {
        const Listing &listing = it->second;
        bool keep = listing.settled;
        if (keep) {
            Stamp now;
            int failure = 0;
            bool exists = _stampOf(it->first, now, failure);
            keep =
                listing.exists ? exists && now == listing.stamp : !exists && (failure == ENOENT || failure == ENOTDIR);
        }
        it = keep ? std::next(it) : _listings.erase(it);
    }
}

void FolderListings::forgetFolderOf(std::string_view given)
{
    std::string plain = plainAbsolutePath(given);
    std::string_view path = plain.empty() ? given : std::string_view(plain);
    // The folders above it too: writing may have made them.
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        _listings.erase(std::string(path.substr(0, slash)));
    if (!path.empty() && path[0] == '/')
        _listings.erase(std::string("/"));
}

void FolderListings::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _listings.clear();
}

size_t FolderListings::foldersRead() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _foldersRead;
}

} // namespace zkt
