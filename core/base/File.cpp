#include "core/base/File.h"

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Temporary.h"
#include "core/base/platform/FreedesktopTrash.h"
#include "core/base/platform/PosixFiles.h"
#include "core/text/PathString.h"

#include <deque>
#include <mutex>
#include <set>

namespace zkc {

namespace {

using platform::EntryKind;

EntryKind kindOf(const String &path)
{
    return platform::statusOfPath(path.stdString(), true).kind;
}

std::shared_ptr<BaseError<>> copyFile(const String &source, const String &destination)
{
    std::string failure;
    if (!platform::copyFileContents(source.stdString(), destination.stdString(), failure)) {
        return makeError(String("zkc::copyPath: ") + String(failure));
    }
    return nullptr;
}

std::shared_ptr<BaseError<>> copyFolder(const String &source, const String &destination)
{
    std::vector<std::pair<std::string, EntryKind>> entries;
    bool listed = platform::listFolder(source.stdString(), [&](const std::string &name, EntryKind kind) {
        entries.emplace_back(name, kind);
        return true;
    });
    if (!listed) {
        return makeError("Not a directory.");
    }
    if (auto failure = ensureFolderExists(destination)) {
        return failure;
    }
    std::string destinationText = destination.stdString();
    for (const auto &[name, kind] : entries) {
        if (name.empty() || name[0] == '.') {
            continue;
        }
        std::string sourceChild = source.stdString() + "/" + name;
        std::string destinationChild = destinationText + "/" + name;
        if (sourceChild == destinationText) {
            continue; // a copy into the folder itself is not copied again
        }
        std::string ignored;
        switch (kind) {
        case EntryKind::Folder: copyFolder(String(sourceChild), String(destinationChild)); break;
        case EntryKind::File: platform::copyFileContents(sourceChild, destinationChild, ignored); break;
        case EntryKind::Link: {
            std::string target;
            if (platform::readLink(sourceChild, target)) {
                platform::makeLink(target, destinationChild, ignored);
            }
            break;
        }
        default: break;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<Data> readDataFromPath(const String &path)
{
    return readDataFromPath(path, UINT64_MAX, static_cast<ReadRefusal *>(nullptr));
}

std::shared_ptr<Data> readDataFromPath(const String &path, uint64_t maxBytes, bool *tooLarge)
{
    ReadRefusal why = ReadRefusal::none;
    auto data = readDataFromPath(path, maxBytes, &why);
    if (tooLarge) {
        *tooLarge = why == ReadRefusal::tooLarge;
    }
    return data;
}

std::shared_ptr<Data> readDataFromPath(const String &path, uint64_t maxBytes, ReadRefusal *why)
{
    auto data = std::make_shared<Data>();
    size_t bytesRead = 0;
    platform::ReadOutcome outcome = platform::ReadOutcome::Failed;
    bool complete = platform::readRegularFile(
        path.stdString(),
        [&](size_t size) {
            data->setLength(size);
            return data->mutableBytes();
        },
        bytesRead, maxBytes, nullptr, &outcome);
    if (why) {
        switch (outcome) {
        case platform::ReadOutcome::Read: *why = ReadRefusal::none; break;
        case platform::ReadOutcome::Missing: *why = ReadRefusal::missing; break;
        case platform::ReadOutcome::Folder: *why = ReadRefusal::folder; break;
        case platform::ReadOutcome::Special: *why = ReadRefusal::notRegular; break;
        case platform::ReadOutcome::TooLarge: *why = ReadRefusal::tooLarge; break;
        case platform::ReadOutcome::Failed: *why = ReadRefusal::failed; break;
        }
    }
    return complete ? data : nullptr;
}

String notRegularFileReason(const String &path)
{
    std::string kind = platform::specialKindOfPath(path.stdString());
    return String("not a regular file but ") + String(kind.empty() ? "a device, FIFO or socket" : kind);
}

String notRegularFileMessage(const String &path)
{
    return String("'") + path + String("' is ") + notRegularFileReason(path) + String("; it is not read");
}

void logNotRegularFileOnce(const String &path)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert(path.stdString()).second) {
            return;
        }
    }
    error(notRegularFileMessage(path));
}

bool isSpecialFileAtPath(const String &path)
{
    return !platform::specialKindOfPath(path.stdString()).empty();
}

std::shared_ptr<FileReader> makeFileReader(const String &path)
{
    auto reader = std::make_shared<FileReader>();
    if (!reader->open(path)) {
        return nullptr;
    }
    return reader;
}

const char *const kReadOnlyFileMessage = "the file is read-only";

bool isWritableInPlace(const String &path)
{
    return platform::writableInPlace(path.stdString());
}

namespace {

// A killed save's intermediate file is old by the time anyone writes again;
// a live writer's is locked, and new until it is renamed.
constexpr long long kLeftoverIntermediateAge = 5;

} // namespace

void removeLeftoverIntermediate(const String &path)
{
    std::string target = platform::resolveLinkChain(path.stdString());
    platform::removeUnlockedFile(stringByAppendingPathExtension(String(target), String("zkintermediate")).stdString(),
                                 kLeftoverIntermediateAge);
}

std::shared_ptr<BaseError<>> writeDataAtomically(const std::shared_ptr<Data> &data, const String &path,
                                                 bool replaceReadOnly)
{
    if (!data) {
        return makeError(String("writeDataAtomically: no data to write to '") + path + String("'"));
    }
    return writeAtomically([&data](const ByteSink &sink) { return sink(data->bytes(), data->length()); }, path,
                           replaceReadOnly);
}

std::shared_ptr<BaseError<>> writeAtomically(const ByteSource &source, const String &path, bool replaceReadOnly,
                                             bool *sourceFailed)
{
    if (sourceFailed) {
        *sourceFailed = false;
    }
    // Replacing a link would turn it into a plain file: write where it points.
    std::string target = platform::resolveLinkChain(path.stdString());
    // The rename would replace a file that could not be written in place.
    if (!replaceReadOnly && !platform::writableInPlace(target)) {
        return makeError(String(kReadOnlyFileMessage) + String(": '") + String(target) + String("'"));
    }
    std::string intermediate = stringByAppendingPathExtension(String(target), String("zkintermediate")).stdString();
    platform::removeUnlockedFile(intermediate, kLeftoverIntermediateAge);
    std::string written;
    std::string failure;
    bool failedSource = false;
    auto sourceError = [&] {
        if (sourceFailed) {
            *sourceFailed = true;
        }
        return makeError(String("The bytes to write to '") + String(target) + String("' could not be made"));
    };
    bool ok = platform::writeNewFile(intermediate, false, source, target, written, failure, failedSource);
    if (failedSource) {
        return sourceError();
    }
    if (!ok && failure == "exists") {
        // Another writer's intermediate file, or one left by a crash.
        ok = platform::writeNewFile(intermediate, true, source, target, written, failure, failedSource);
        if (failedSource) {
            return sourceError();
        }
    }
    std::shared_ptr<TemporaryFileSystemItem> temporary;
    if (!ok) {
        temporary = TemporaryFileSystemItem::create(String("zkintermediate"));
        std::string temporaryPath = temporary->path().stdString();
        ok = platform::writeNewFile(temporaryPath, false, source, target, written, failure, failedSource);
        if (failedSource) {
            return sourceError();
        }
        if (!ok) {
            return makeError(String("Failed to write data to intermediate path: '") + temporary->path() + String("'"));
        }
    }
    if (auto moveFailure = movePath(String(written), String(target), true)) {
        if (!temporary) {
            platform::removeTree(written);
        }
        return makeError(String("Failed to move intermediate file in place when writing data (code "), moveFailure);
    }
    return nullptr;
}

std::shared_ptr<BaseError<>> writeStringAtomically(const String &text, const String &path)
{
    std::string bytes = text.stdString();
    return writeDataAtomically(std::make_shared<Data>(bytes.data(), bytes.size()), path);
}

std::shared_ptr<BaseError<>> ensureFolderExists(const String &path)
{
    String expanded = stringByExpandingTildeInPath(path);
    EntryKind kind = kindOf(expanded);
    if (kind == EntryKind::Folder) {
        return nullptr;
    }
    if (kind != EntryKind::Missing) {
        return makeError("A file exists at the given path, so a directory cannot be created.");
    }
    std::string failure;
    if (!platform::makeFolders(expanded.stdString(), failure)) {
        return makeError(String("Failed to create directory: ") + String(failure));
    }
    return nullptr;
}

std::shared_ptr<BaseError<>> movePath(const String &source, const String &destination, bool overwrite)
{
    bool alreadyExists = false;
    std::string failure;
    int result = platform::renamePath(source.stdString(), destination.stdString(), !overwrite, alreadyExists, failure);
    if (alreadyExists) {
        return makeError(String("zkc::movePath: Item already exists at path ") + destination);
    }
    if (result != 0) {
        return makeError(String("zkc::movePath: Failed to move file (") + String(result) + String(")."));
    }
    return nullptr;
}

std::shared_ptr<BaseError<>> copyPath(const String &source, const String &destination)
{
    switch (kindOf(source)) {
    case EntryKind::Folder: return copyFolder(source, destination);
    case EntryKind::Missing: return makeError("Path does not exist.");
    default: return copyFile(source, destination);
    }
}

bool removeItemAtPath(const String &path)
{
    if (!path.isEmpty()) {
        platform::removeTree(path.stdString());
    }
    return true;
}

std::shared_ptr<BaseError<>> recyclePath(const String &path)
{
    std::string failure;
    if (!platform::moveToTrash(path.stdString(), failure)) {
        return makeError(String("recyclePath(): Failed to delete path: ") + path + String(", objc description = ") +
                         String(failure));
    }
    return nullptr;
}

std::pair<std::vector<String>, std::shared_ptr<BaseError<>>> contentsOfDirectoryAtPath(const String &folder)
{
    std::vector<String> paths;
    bool listed = platform::listFolder(folder.stdString(), [&](const std::string &name, EntryKind) {
        paths.push_back(stringByAppendingPathComponent(folder, String(name)));
        return true;
    });
    if (!listed) {
        return {{}, makeError("contentsOfDirectoryAtPath: Could not open directory")};
    }
    return {paths, nullptr};
}

std::shared_ptr<BaseError<>>
iterateOverFolder(const String &root, std::function<IterationAction(String relativePath, bool isFolder)> callback)
{
    std::deque<String> pending{String()};
    while (!pending.empty()) {
        String relative = pending.front();
        pending.pop_front();
        String folder = relative.isEmpty() ? root : stringByAppendingPathComponent(root, relative);
        std::vector<std::pair<std::string, EntryKind>> entries;
        bool listed = platform::listFolder(folder.stdString(), [&](const std::string &name, EntryKind kind) {
            if (name != "." && name != ".." && (kind == EntryKind::Folder || kind == EntryKind::File)) {
                entries.emplace_back(name, kind);
            }
            return true;
        });
        if (!listed) {
            return makeError("iterateOverFolder: Could not open directory");
        }
        for (const auto &[name, kind] : entries) {
            String entryPath =
                relative.isEmpty() ? String(name) : stringByAppendingPathComponent(relative, String(name));
            bool isFolder = kind == EntryKind::Folder;
            IterationAction action = callback(entryPath, isFolder);
            if (action == IterationAction::Stop) {
                return nullptr;
            }
            if (isFolder && action == IterationAction::Continue) {
                pending.push_back(entryPath);
            }
        }
    }
    return nullptr;
}

std::pair<std::vector<String>, std::shared_ptr<BaseError<>>> globInFolder(const String &folder, const String &pattern)
{
    String joined = stringByAppendingPathComponent(String(platform::escapeForGlob(folder.stdString())), pattern);
    std::vector<String> matches;
    for (const auto &match : platform::globPattern(joined.stdString())) {
        matches.emplace_back(match);
    }
    return {matches, nullptr};
}

bool fileExistsAtPath(const String &path)
{
    return kindOf(path) != EntryKind::Missing;
}

bool isFileAtPath(const String &path)
{
    EntryKind kind = kindOf(path);
    return kind != EntryKind::Missing && kind != EntryKind::Folder;
}

bool isDirectoryAtPath(const String &path)
{
    return kindOf(path) == EntryKind::Folder;
}

std::optional<long long> modificationTimeOfPath(const String &path)
{
    auto status = platform::statusOfPath(path.stdString(), true);
    if (status.kind == EntryKind::Missing) {
        return std::nullopt;
    }
    return status.modificationTime;
}

std::optional<long long> creationTimeOfPath(const String &path)
{
    auto status = platform::statusOfPath(path.stdString(), true);
    if (status.kind == EntryKind::Missing) {
        return std::nullopt;
    }
    return status.birthTime ? *status.birthTime : status.changeTime;
}

std::optional<long long> fileSizeAtPath(const String &path)
{
    auto status = platform::statusOfPath(path.stdString(), true);
    if (status.kind == EntryKind::Missing) {
        return std::nullopt;
    }
    return status.size;
}

void ignoreSigPipe()
{
    platform::ignoreBrokenPipeSignal();
}

} // namespace zkc
