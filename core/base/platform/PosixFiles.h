#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Thin layer over the POSIX and Linux file calls, in terms of UTF-8 byte
// paths. The file utilities of the core library build on it.
namespace zkc::platform {

enum class EntryKind { Missing, File, Folder, Link, Other };

struct FileStatus {
    EntryKind kind = EntryKind::Missing;
    long long size = 0;
    long long modificationTime = 0; // whole seconds since the epoch
    long long changeTime = 0;
    std::optional<long long> birthTime; // when the file system records one
    unsigned mode = 0;                  // permission bits
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned owner = 0;
};

// stat (follow = true) or lstat (follow = false); the birth time comes from
// statx. Missing kind when the call fails.
FileStatus statusOfPath(const std::string &path, bool follow);

// Writes every byte to the descriptor, retrying short writes and
// interruptions; false on the first failure. It calls nothing but write(2),
// so a fault handler may use it.
bool writeAll(int fd, const void *bytes, size_t length);

// What readRegularFile made of a path.
enum class ReadOutcome {
    Read,    // every byte
    Missing, // nothing there (or a dangling link)
    Folder,
    Special,  // a device, FIFO or socket: never opened
    TooLarge, // more than maxBytes
    Failed,   // no permission, a read error, or the file changed meanwhile
};

// Reads a whole regular file. Anything else (a folder, a pipe, a device) and
// any read failure give false. The buffer is sized once from the file's size.
// A file larger than maxBytes is not read: false, with tooLarge set when given.
// A device, FIFO or socket (a link to one too) is refused from its status,
// before any open: opening one may wait for a writer or give bytes without
// end.
bool readRegularFile(const std::string &path, const std::function<unsigned char *(size_t size)> &allocate,
                     size_t &bytesRead, uint64_t maxBytes = UINT64_MAX, bool *tooLarge = nullptr,
                     ReadOutcome *outcome = nullptr);

// A stdio stream reading the regular file at the path, or null: a device,
// FIFO or socket is never waited on.
FILE *openRegularFileStream(const std::string &path);

// "a device", "a FIFO", "a socket" for such an entry (links followed);
// empty for anything else.
std::string specialKindOfPath(const std::string &path);

// Whether the regular file at the path could be written in place: its mode
// grants someone writing and access(2) grants it to this process; true when
// nothing is there.
bool writableInPlace(const std::string &path);

// Removes the file when it is a regular file that no process holds a lock
// on (writeNewFile locks the files it makes until they are closed) and that
// was last modified more than `ageSeconds` ago; true when it was removed.
bool removeUnlockedFile(const std::string &path, long long ageSeconds);

// Follows a chain of symbolic links to the path that finally holds (or
// would hold) the file: an atomic replacement then writes through the link
// instead of replacing it. A path that is not a link is returned as it is.
std::string resolveLinkChain(const std::string &path);

// Creates a new file exclusively (it must not exist), writes all bytes,
// flushes them to disk and closes it. With uniqueName the name is the path
// followed by a random suffix, retried until it is free; the name used is
// returned in createdPath. The permission bits of modeFrom (when it names an
// existing file) are copied, otherwise the usual 0666 less the umask.
bool writeNewFile(const std::string &path, bool uniqueName, const unsigned char *bytes, size_t length,
                  const std::string &modeFrom, std::string &createdPath, std::string &errorText);
// The same with the bytes handed over a piece at a time by `source`, which
// gives each piece to the sink it is passed (the sink answers false when the
// piece could not be written). When the source itself answers false the file
// is removed and sourceFailed is set.
bool writeNewFile(const std::string &path, bool uniqueName,
                  const std::function<bool(const std::function<bool(const unsigned char *, size_t)> &)> &source,
                  const std::string &modeFrom, std::string &createdPath, std::string &errorText, bool &sourceFailed);

// rename(2); returns its value (0 or -1) and leaves errno text in errorText.
// With noReplace an existing destination is never replaced (checked in the
// same step where the file system supports it) and alreadyExists is set.
int renamePath(const std::string &source, const std::string &destination, bool noReplace, bool &alreadyExists,
               std::string &errorText);

// mkdir -p: creates the folder and missing parents with the given mode
// (less the umask).
bool makeFolders(const std::string &path, std::string &errorText, unsigned mode = 0777);

// Removes a file, a link (never what it points to) or a folder tree. Links
// met inside the tree are removed as links.
void removeTree(const std::string &path);

// Entries of a folder in listing order, with their kind: from the listing's
// entry type, or from lstat where the file system reports none. The names
// include "." and "..". False when the folder cannot be opened.
bool listFolder(const std::string &path, const std::function<bool(const std::string &name, EntryKind kind)> &entry);

// Copies the bytes of one file into a new or truncated destination.
bool copyFileContents(const std::string &source, const std::string &destination, std::string &errorText);

// Symbolic links, for copying them as links.
bool readLink(const std::string &path, std::string &target);
bool makeLink(const std::string &target, const std::string &path, std::string &errorText);

// glob(3) with tilde expansion; sorted matches, none on no match.
std::vector<std::string> globPattern(const std::string &pattern);

// Escapes the characters that glob(3) treats as special, so that a folder
// name is matched literally.
std::string escapeForGlob(const std::string &text);

std::optional<std::string> currentFolder();

void ignoreBrokenPipeSignal();

// A private folder made with mkdtemp from the template prefix + "XXXXXX".
std::optional<std::string> makePrivateFolder(const std::string &prefix);

} // namespace zkc::platform
