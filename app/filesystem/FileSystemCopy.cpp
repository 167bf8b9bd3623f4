// Copying and moving items between any two file systems, through their
// public operations only.
#include "app/filesystem/FileSystem.h"

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/text/PathString.h"

#include <optional>
#include <set>

namespace qd {

namespace {

using Identity = std::pair<unsigned long long, unsigned long long>; // device, inode

// What a disk path finally names (links followed), when it names anything.
std::optional<Identity> identityOfPath(const zkc::String &path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    auto status = zkc::platform::statusOfPath(path.stdString(), true);
    if (status.kind == zkc::platform::EntryKind::Missing) {
        return std::nullopt;
    }
    return Identity{status.device, status.inode};
}

bool textIsStrictlyInside(const zkc::String &path, const zkc::String &folder)
{
    if (path == folder || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return n == 0 || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

// Whether the folder at the disk path is the folder `root` or lies below it,
// by what the folders are, not by their names: the folder and those above it
// (climbing by "..", which the system resolves after following links) are
// compared with `root`.
bool folderIsWithin(zkc::String path, const Identity &root)
{
    auto identity = identityOfPath(path);
    for (int level = 0; identity && level < 4096; level++) {
        if (*identity == root) {
            return true;
        }
        path = zkc::stringByAppendingPathComponent(path, zkc::String(".."));
        auto parent = identityOfPath(path);
        if (parent == identity) {
            break; // the top of the tree
        }
        identity = parent;
    }
    return false;
}

// Whether the disk path `destination` lies below the folder `source`, by their
// texts or, through links, by the folders they name (from the destination's
// nearest existing ancestor).
bool destinationIsInsideSource(const zkc::String &destination, const zkc::String &source)
{
    zkc::String destinationText = zkc::stringByStandardizingPath(destination);
    zkc::String sourceText = zkc::stringByStandardizingPath(source);
    if (textIsStrictlyInside(destinationText, sourceText)) {
        return true;
    }
    auto sourceIdentity = identityOfPath(source);
    if (!sourceIdentity) {
        return false;
    }
    zkc::String current = zkc::stringByDeletingLastPathComponent(destinationText);
    while (!current.isEmpty() && !identityOfPath(current)) {
        current = zkc::stringByDeletingLastPathComponent(current);
    }
    if (current.isEmpty()) {
        current = zkc::slashString();
    }
    return folderIsWithin(current, *sourceIdentity);
}

bool isLink(const zkc::String &path)
{
    return !path.isEmpty() &&
           zkc::platform::statusOfPath(path.stdString(), false).kind == zkc::platform::EntryKind::Link;
}

// The state of one run of recursivelyCopyContents.
struct CopyRun : std::enable_shared_from_this<CopyRun> {
    std::vector<std::pair<zkc::String, zkc::String>> list;
    size_t next = 0;
    std::shared_ptr<FileSystem> source;
    std::shared_ptr<FileSystem> destination;
    FileSystem::ErrorCallback callback;

    std::mutex mutex;
    // True while the loop waits inside the calls that copy the current file;
    // a completion that comes then only marks the file as done.
    bool insideLoop = false;
    bool advanced = false;

    void loop();
    void fileDone(FileSystem::Error error);
};

void CopyRun::loop()
{
    for (;;) {
        if (next >= list.size()) {
            callback(nullptr);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            insideLoop = true;
            advanced = false;
        }
        auto self = shared_from_this();
        const auto &[from, to] = list[next];
        zkc::String target = to;
        source->readData(from, [self, target](std::shared_ptr<zkc::Data> data, FileSystem::Error readError) {
            if (readError) {
                self->fileDone(zkc::makeError("Error reading data", readError));
                return;
            }
            self->destination->writeData(data, target, false, [self](FileSystem::Error writeError) {
                self->fileDone(writeError ? zkc::makeError("Error writing data", writeError) : nullptr);
            });
        });
        std::lock_guard<std::mutex> lock(mutex);
        insideLoop = false;
        if (!advanced) {
            return; // failed, or the completion comes later and goes on from there
        }
    }
}

void CopyRun::fileDone(FileSystem::Error error)
{
    if (error) {
        callback(error);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        next++;
        if (insideLoop) {
            advanced = true;
            return;
        }
    }
    loop();
}

} // namespace

void recursivelyCopyContents(std::vector<std::pair<zkc::String, zkc::String>> list, std::shared_ptr<FileSystem> source,
                             std::shared_ptr<FileSystem> destination, FileSystem::ErrorCallback callback)
{
    auto run = std::make_shared<CopyRun>();
    run->list = std::move(list);
    run->source = std::move(source);
    run->destination = std::move(destination);
    run->callback = std::move(callback);
    run->loop();
}

void FileSystem::copyItem(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                          ItemCallback callback)
{
    bool nonClashing = source && item && source->identifier() == _identifier && item->path == destinationPath;
    copyImpl(item, std::move(source), destinationPath, nonClashing, std::move(callback));
}

void FileSystem::copyImpl(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                          bool nonClashing, ItemCallback callback)
{
    auto report = [&callback](const Item &result, const Error &error) {
        if (callback) {
            callback(result, error);
        }
    };
    if (!item) {
        return report(nullptr, zkc::makeError("Original item is nil."));
    }
    if (!source) {
        return report(nullptr, zkc::makeError("Original file system is nil."));
    }
    if (destinationPath.isEmpty()) {
        return report(nullptr, zkc::makeError("Destination path is blank."));
    }
    Item destinationItem = std::make_shared<FileSystemItem>(destinationPath, _identifier);
    if (nonClashing) {
        destinationItem = nonClashingItem(destinationItem);
        if (!destinationItem) {
            return report(nullptr, zkc::makeError(zkc::String("No free name for a copy of ") + destinationPath +
                                                  zkc::String(": the 100 numbered variants are taken.")));
        }
    }
    zkc::String sourceRoot = item->path;
    zkc::String destinationRoot = destinationItem->path;

    // A folder copied into itself would meet its own copies for ever.
    if (source->itemExistsAtPath(sourceRoot).second) {
        zkc::String sourceDisk = source->pathOnDiskForItem(item);
        zkc::String destinationDisk = pathOnDiskForItem(destinationItem);
        if (!sourceDisk.isEmpty() && !destinationDisk.isEmpty() &&
            destinationIsInsideSource(destinationDisk, sourceDisk)) {
            return report(nullptr, zkc::makeError(zkc::String("Cannot copy a folder into itself: ") + destinationDisk +
                                                  zkc::String(" lies inside ") + sourceDisk));
        }
    }

    // Breadth-first walk: every folder is made before the first file is
    // copied. A link to a folder of the tree itself is left out (the folder is
    // copied under its own name), and no folder is entered twice, nor one
    // this copy has made: links cannot lead the walk round in circles.
    std::vector<std::pair<zkc::String, zkc::String>> copyList;
    std::set<Identity> entered;
    auto sourceRootIdentity = identityOfPath(source->pathOnDiskForItem(item));
    std::vector<Item> walk{item};
    for (size_t index = 0; index < walk.size(); index++) {
        Item entry = walk[index];
        auto [exists, isDirectory] = source->itemExistsAtPath(entry->path);
        if (!exists) {
            return report(nullptr, makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String()));
        }
        zkc::String relative = entry->path.substringFromIndex(sourceRoot.length());
        zkc::String target =
            relative.isEmpty() ? destinationRoot : zkc::stringByAppendingPathComponent(destinationRoot, relative);
        if (!isDirectory) {
            copyList.emplace_back(entry->path, target);
            continue;
        }
        zkc::String entryDisk = source->pathOnDiskForItem(entry);
        auto identity = identityOfPath(entryDisk);
        if (index > 0 && sourceRootIdentity && isLink(entryDisk) && folderIsWithin(entryDisk, *sourceRootIdentity)) {
            zkc::logAtLevel(zkc::LogLevelWarning, "FileSystem::copyImpl: left out ", entry->description(),
                            ": a link to a folder of the copied tree");
            continue;
        }
        if (identity && entered.count(*identity)) {
            zkc::logAtLevel(zkc::LogLevelWarning, "FileSystem::copyImpl: left out ", entry->description(),
                            ": a folder this copy has already entered");
            continue;
        }
        if (identity) {
            entered.insert(*identity);
        }
        if (auto folderError = createDirectoryAtPath(target)) {
            return report(nullptr,
                          zkc::makeError(zkc::String::format(
                              zkc::String("Failed to create a directory during copy: %s'"), folderError->message)));
        }
        if (auto [made, madeError] = itemForPath(target); made && !madeError) {
            if (auto madeIdentity = identityOfPath(pathOnDiskForItem(made))) {
                entered.insert(*madeIdentity);
            }
        }
        auto [children, listError] = source->itemsInFolder(entry);
        if (listError) {
            return report(nullptr, makeError(EFileSystemErrorCode::unknown, zkc::String()));
        }
        walk.insert(walk.end(), children.begin(), children.end());
    }

    auto self = shared_from_this();
    recursivelyCopyContents(std::move(copyList), source, self, [callback, destinationItem](Error error) {
        if (!callback) {
            return;
        }
        if (error) {
            callback(nullptr, zkc::makeError("Error copying content between file systems", error));
        } else {
            callback(destinationItem, nullptr);
        }
    });
}

void FileSystem::moveItem(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                          ErrorCallback callback)
{
    std::shared_ptr<FileSystem> holder = source;
    copyImpl(item, std::move(source), destinationPath, false, [item, holder, callback](Item, Error error) {
        Error outcome;
        if (error) {
            outcome = zkc::makeError("Error in copy stage of move", error);
        } else if (auto removeError = holder->removeItem(item)) {
            outcome = zkc::makeError("Error in copy stage of move", removeError);
        }
        if (callback) {
            callback(outcome);
        }
    });
}

} // namespace qd
