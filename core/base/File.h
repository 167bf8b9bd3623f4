#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Reading, writing, moving, copying, listing and deleting files and folders.
// Paths are used as given; only ensureFolderExists expands a leading "~".
// Failures come back as errors (empty on success).
namespace zkc {

class Data;
class FileReader;

// The answer of an iterateOverFolder callback.
enum class IterationAction {
    Continue = 0,   // a folder is walked later
    SkipFolder = 1, // a folder is not walked
    Stop = 2,       // the walk ends at once, successfully
};

// ----- reading and writing

// The whole file; empty when it cannot be opened or fully read, or is not a
// regular file. An empty file gives a Data of length 0.
std::shared_ptr<Data> readDataFromPath(const String &path);
// The same for a file of at most maxBytes bytes; a larger one is not read
// (empty, and tooLarge set when given).
std::shared_ptr<Data> readDataFromPath(const String &path, uint64_t maxBytes, bool *tooLarge);

// Why readDataFromPath gave nothing.
enum class ReadRefusal {
    none,
    missing,
    folder,
    notRegular, // a device, FIFO or socket (or a link to one): never opened
    tooLarge,
    failed, // no permission, a read error, or the file changed meanwhile
};
// The same, saying why nothing came (none when the data did).
std::shared_ptr<Data> readDataFromPath(const String &path, uint64_t maxBytes, ReadRefusal *why);

// "not a regular file but a FIFO" (a device, a socket): the reason every
// reader gives for a special file it refused, for the path as it is now.
String notRegularFileReason(const String &path);
// "'<path>' is not a regular file but a FIFO; it is not read".
String notRegularFileMessage(const String &path);

// Logs notRegularFileMessage as an error once per path for the process:
// readers that ask again at every parse say it once.
void logNotRegularFileOnce(const String &path);
// Whether a device, FIFO or socket is at the path (links followed).
bool isSpecialFileAtPath(const String &path);

// A reader opened on the regular file, or empty (a device, FIFO or socket is
// never opened).
std::shared_ptr<FileReader> makeFileReader(const String &path);

// Replaces the file at the path whole or leaves it as it was: the bytes go to
// a new file made exclusively beside the target (or, when that folder cannot
// take it, into the temporary root), which is then renamed over the target.
// A target that is a symbolic link stays a link: the file it points to is
// replaced. A target that could not be written in place (see
// isWritableInPlace) is left alone with an error beginning with
// kReadOnlyFileMessage, unless replaceReadOnly: it is then replaced and the
// new file keeps its mode. An intermediate file a killed writer left beside
// the target is removed first.
std::shared_ptr<BaseError<>> writeDataAtomically(const std::shared_ptr<Data> &data, const String &path,
                                                 bool replaceReadOnly = false);
// Receives a file's bytes a piece at a time; false when the piece could not
// be written (the source then stops).
using ByteSink = std::function<bool(const unsigned char *bytes, size_t length)>;
// Gives the bytes to the sink in order, so that a large file is written
// without all of its bytes at once; false when it could not make them. It
// may be asked more than once (a second place to write is tried).
using ByteSource = std::function<bool(const ByteSink &sink)>;
// writeDataAtomically with the bytes from `source`. When the source fails,
// the target is left as it was, nothing of the new bytes stays beside it,
// and sourceFailed (when given) is set.
std::shared_ptr<BaseError<>> writeAtomically(const ByteSource &source, const String &path, bool replaceReadOnly = false,
                                             bool *sourceFailed = nullptr);
extern const char *const kReadOnlyFileMessage;
// False for an existing file whose mode grants nobody writing, or that this
// process may not open for writing; true for a missing one.
bool isWritableInPlace(const String &path);
// Removes "<path>.zkintermediate" when no writer holds it and it is older
// than a few seconds: the remains of a save that was killed.
void removeLeftoverIntermediate(const String &path);
std::shared_ptr<BaseError<>> writeStringAtomically(const String &text, const String &path);

// ----- folders, moving, copying, deleting

// Makes the folder and any missing parents ("~/..." expands to the home
// folder); success when a folder is already there.
std::shared_ptr<BaseError<>> ensureFolderExists(const String &path);

// Renames in one step; without overwrite an existing destination is an error.
std::shared_ptr<BaseError<>> movePath(const String &source, const String &destination, bool overwrite);

// Copies a file, or a folder tree without its hidden entries (names that
// begin with "."). Links inside a tree are copied as links. A file that
// cannot be read or written is an error; inside a tree, entries that fail
// are skipped.
std::shared_ptr<BaseError<>> copyPath(const String &source, const String &destination);

// Deletes a file, or a folder with everything in it. A symbolic link is
// removed as a link: nothing outside the given tree is ever deleted.
// Failures are silent; the result is always true.
bool removeItemAtPath(const String &path);

// Moves the item to the user's Trash (the freedesktop layout) and returns
// once it is there.
std::shared_ptr<BaseError<>> recyclePath(const String &path);

// ----- listing and walking

// The folder joined with every entry name in listing order, "." and ".."
// included.
std::pair<std::vector<String>, std::shared_ptr<BaseError<>>> contentsOfDirectoryAtPath(const String &folder);

// A breadth-first walk: the callback gets each folder and regular file below
// the root as a path relative to it; links and other entries are neither
// reported nor followed.
std::shared_ptr<BaseError<>>
iterateOverFolder(const String &root, std::function<IterationAction(String relativePath, bool isFolder)> callback);

// The paths matching the pattern inside the folder, sorted; the folder's
// own name is taken literally. The error is always empty.
std::pair<std::vector<String>, std::shared_ptr<BaseError<>>> globInFolder(const String &folder, const String &pattern);

// ----- file facts (links are followed)

bool fileExistsAtPath(const String &path);
bool isFileAtPath(const String &path); // exists and is not a folder
bool isDirectoryAtPath(const String &path);
std::optional<long long> modificationTimeOfPath(const String &path);
// The birth time where the file system records one, otherwise the time of
// the last status change.
std::optional<long long> creationTimeOfPath(const String &path);
std::optional<long long> fileSizeAtPath(const String &path);

// ----- process and folders

// Sets the broken-pipe signal to be ignored, for the whole process.
void ignoreSigPipe();

// Calls the function, when it holds one, and drops what it returns.
template <typename T>
void callDiscardingResult(const std::function<std::shared_ptr<T>()> &function)
{
    if (function) {
        (void)function();
    }
}

} // namespace zkc
