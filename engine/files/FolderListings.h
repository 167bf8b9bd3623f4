#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sys/types.h>

namespace zkt {

// The names held by the folders of files looked for on disk, each folder read
// once and kept, so that looking for a file that is not there (most of what a
// TeX run looks for, over every folder of its search path) costs no system
// call. A folder's names are trusted until revalidate(), which a job calls
// when it begins: a folder whose modification time, status-change time or
// identity changed is read again, and so is one read so soon after it last
// changed that a later change could leave those times as they were. Whoever
// writes into a folder between two revalidations through this process says
// so with forgetFolderOf.
//
// Only absolute paths are answered from a listing ("." components and
// repeated slashes are taken out first): a relative path, one with a ".."
// component, or one below /proc, /sys or /dev (whose listings need not show
// every name that can be opened) is always looked at itself, and so is a
// path in a folder that exists but cannot be listed.
class FolderListings {
public:
    // False when the path's folder is known not to exist or not to hold its
    // last component; true otherwise (the file itself must then be looked at).
    bool mayExist(std::string_view path);
    // Forgets every listing of a folder that changed since it was read.
    void revalidate();
    // Forgets the listings of the folders holding path, up to the root.
    void forgetFolderOf(std::string_view path);
    void clear();

    // For tests: how many folders have been read so far.
    size_t foldersRead() const;

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp &other) const;
    };
    struct Listing {
        // False when the folder did not exist when looked at.
        bool exists = false;
        // False when it exists but could not be read: nothing is known.
        bool listed = false;
        // Whether its times may be trusted to show a later change.
        bool settled = false;
        Stamp stamp;
        std::unordered_set<std::string> names;
    };
    static bool _stampOf(const std::string &folder, Stamp &stamp, int &failure);
    const Listing &_listingOf(const std::string &folder);

    mutable std::mutex _mutex;
    std::unordered_map<std::string, Listing> _listings;
    size_t _foldersRead = 0;
};

} // namespace zkt
