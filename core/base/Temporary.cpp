#include "core/base/Temporary.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/base/platform/SystemFacts.h"
#include "core/text/PathString.h"

#include <ctime>
#include <mutex>

namespace zkc {

namespace {

struct TemporaryFolder {
    std::string path;
    bool isPrivate = false;
    int owner = platform::processIdentifier();

    TemporaryFolder() {
        std::string base = "/tmp";
        auto given = platform::environmentValue("TMPDIR");
        if (given && !given->empty() && (*given)[0] == '/' &&
            platform::statusOfPath(*given, true).kind == platform::EntryKind::Folder) {
            base = *given;
            while (base.size() > 1 && base.back() == '/') {
                base.pop_back();
            }
        }
        auto made = platform::makePrivateFolder((base == "/" ? std::string() : base) + "/marqel-");
        if (made) {
            path = *made;
            isPrivate = true;
        } else {
            error("temporaryDirectory(): could not make a private temporary folder in ", String(base));
            path = base;
        }
    }

    // Our own folder goes with the process; a shared one is never touched,
    // nor is the folder removed by a forked child that exits.
    ~TemporaryFolder() {
        if (isPrivate && owner == platform::processIdentifier()) {
            platform::removeTree(path);
        }
    }
};

const TemporaryFolder &temporaryFolder() {
    static const TemporaryFolder folder;
    return folder;
}

std::mutex &nameMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

String temporaryDirectory() { return String(temporaryFolder().path); }

std::shared_ptr<TemporaryFileSystemItem> TemporaryFileSystemItem::create(const String &extension) {
    static unsigned long long counter = 0;
    static std::once_flag rootMade;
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
        std::string suffix = "-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + std::to_string(counter);
        std::string name = extension.isEmpty() ? "folder" + suffix : "file" + suffix + "." + extension.stdString();
        path = stringByAppendingPathComponent(root, String(name));
    }
    removeItemAtPath(path);
    return std::shared_ptr<TemporaryFileSystemItem>(new TemporaryFileSystemItem(path));
}

TemporaryFileSystemItem::~TemporaryFileSystemItem() { removeItemAtPath(_path); }

} // namespace zkc
