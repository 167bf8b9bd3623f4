#include "core/base/Temporary.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/base/platform/SystemFacts.h"
#include "core/text/PathString.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace zkc {

namespace {

const char *const kFolderPrefix = "marqel-";

struct TemporaryFolder {
    std::string path;
    bool isPrivate = false;
    int owner = platform::processIdentifier();
};

std::atomic<const TemporaryFolder *> ownFolder{nullptr};

// Our own folder goes with the process when it exits normally; a shared one
// is never touched, nor is the folder removed by a forked child that exits.
void removeOwnFolderAtExit()
{
    const TemporaryFolder *folder = ownFolder.load(std::memory_order_acquire);
    if (folder && folder->isPrivate && folder->owner == platform::processIdentifier()) {
        platform::removeTree(folder->path);
    }
}

TemporaryFolder *makeTemporaryFolder()
{
    auto *folder = new TemporaryFolder();
    std::string base = "/tmp";
    auto given = platform::environmentValue("TMPDIR");
    if (given && !given->empty() && (*given)[0] == '/' &&
        platform::statusOfPath(*given, true).kind == platform::EntryKind::Folder) {
        base = *given;
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
    }
    auto made = temporarydetail::makeOwnFolder(base);
    if (made) {
        folder->path = *made;
        folder->isPrivate = true;
    } else {
        error("temporaryDirectory(): could not make a private temporary folder in ", String(base));
        folder->path = base;
    }
    return folder;
}

// The folder is made on first use and never destroyed, so that threads still
// running at exit may go on asking for it; only its contents go at exit.
const TemporaryFolder &temporaryFolder()
{
    static const TemporaryFolder &folder = []() -> const TemporaryFolder & {
        TemporaryFolder *made = makeTemporaryFolder();
        if (made->isPrivate) {
            ownFolder.store(made, std::memory_order_release);
            std::atexit(removeOwnFolderAtExit);
        }
        return *made;
    }();
    return folder;
}

std::mutex &nameMutex()
{
    static std::mutex &mutex = *new std::mutex(); // kept for the whole run
    return mutex;
}

bool allDigits(const std::string &text)
{
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The owner recorded in a folder name "marqel-<namespace>-<pid>-<start>-<six
// characters>"; false when the name is not of that form.
bool parseFolderName(const std::string &name, unsigned long long &space, int &pid, unsigned long long &start)
{
    std::string prefix = kFolderPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::vector<std::string> parts;
    size_t from = prefix.size();
    while (true) {
        size_t dash = name.find('-', from);
        parts.push_back(name.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
        if (dash == std::string::npos) {
            break;
        }
        from = dash + 1;
    }
    if (parts.size() != 4 || !allDigits(parts[0]) || !allDigits(parts[1]) || !allDigits(parts[2]) ||
        parts[3].size() != 6 || parts[1].size() > 9) {
        return false;
    }
    space = std::stoull(parts[0]);
    pid = std::stoi(parts[1]);
    start = std::stoull(parts[2]);
    return pid > 0;
}

} // namespace

namespace temporarydetail {

size_t sweepAbandonedFolders(const std::string &base)
{
    unsigned long long ourSpace = platform::pidNamespaceIdentity();
    if (ourSpace == 0) {
        return 0; // process identifiers cannot be compared: leave everything
    }
    unsigned user = platform::userIdentifier();
    std::vector<std::string> abandoned;
    platform::listFolder(base, [&](const std::string &name, platform::EntryKind) {
        unsigned long long space = 0, start = 0;
        int pid = 0;
        if (!parseFolderName(name, space, pid, start) || space != ourSpace) {
            return true;
        }
        std::string path = (base == "/" ? std::string() : base) + "/" + name;
        platform::FileStatus status = platform::statusOfPath(path, false);
        if (status.kind != platform::EntryKind::Folder || status.owner != user) {
            return true;
        }
        if (platform::processExists(pid)) {
            // The same identifier may belong to a later process: the start
            // time tells them apart. When it cannot be read, keep the folder.
            unsigned long long now = platform::processStartTime(pid);
            if (start == 0 || now == 0 || now == start) {
                return true;
            }
        }
        abandoned.push_back(path);
        return true;
    });
    for (const std::string &path : abandoned) {
        platform::removeTree(path);
    }
    return abandoned.size();
}

std::optional<std::string> makeOwnFolder(const std::string &base)
{
    sweepAbandonedFolders(base);
    int pid = platform::processIdentifier();
    std::string prefix = (base == "/" ? std::string() : base) + "/" + kFolderPrefix +
                         std::to_string(platform::pidNamespaceIdentity()) + "-" + std::to_string(pid) + "-" +
                         std::to_string(platform::processStartTime(pid)) + "-";
    return platform::makePrivateFolder(prefix);
}

} // namespace temporarydetail

String temporaryDirectory()
{
    return String(temporaryFolder().path);
}

std::shared_ptr<TemporaryFileSystemItem> TemporaryFileSystemItem::create(const String &extension)
{
    static unsigned long long counter = 0;
    static std::once_flag rootMade; // trivially destructible
    String path;
    {
        std::lock_guard<std::mutex> lock(nameMutex());
        const TemporaryFolder &folder = temporaryFolder();
        String root = stringByAppendingPathComponent(String(folder.path), String("marqeltemp"));
        std::call_once(rootMade, [&] {
            // Emptied only inside our own private folder.
            if (folder.isPrivate) {
                removeItemAtPath(root);
            }
            auto failure = ensureFolderExists(root);
            if (failure) {
                error("Failed to create the root folder for temporary files: ", failure->message);
            }
        });
        counter++;
        std::string suffix =
            "-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + std::to_string(counter);
        std::string name = extension.isEmpty() ? "folder" + suffix : "file" + suffix + "." + extension.stdString();
        path = stringByAppendingPathComponent(root, String(name));
    }
    removeItemAtPath(path);
    return std::shared_ptr<TemporaryFileSystemItem>(new TemporaryFileSystemItem(path));
}

TemporaryFileSystemItem::~TemporaryFileSystemItem()
{
    removeItemAtPath(_path);
}

} // namespace zkc
