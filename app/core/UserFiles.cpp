#include "app/core/UserFiles.h"

#include "core/base/Data.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"
#include "core/base/platform/PosixFiles.h"
#include "core/json/JSONFile.h"
#include "core/queue/Queue.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <algorithm>

namespace qd {

zkc::String ensureUserFolder(const zkc::String &path, const zkc::String &shippedName)
{
    if (zkc::isDirectoryAtPath(path)) {
        return path;
    }
    std::string failure;
    if (!zkc::platform::makeFolders(path.stdString(), failure, 0700)) {
        zkc::error("Failed to create the folder '", path, "': ", failure);
        return path;
    }
    if (shippedName.isEmpty()) {
        return path;
    }
    zkc::String shipped = zkc::resourcePath().stringByAppendingPathComponent(shippedName);
    if (!zkc::isDirectoryAtPath(shipped)) {
        zkc::error("No shipped files in '", shipped, "' for '", path, "'");
        return path;
    }
    for (const zkc::String &file : visibleFilesInFolder(shipped)) {
        zkc::String target = path.stringByAppendingPathComponent(file.lastPathComponent());
        if (auto error = zkc::copyPath(file, target)) {
            zkc::error("Failed to copy '", file, "' to '", target, "': ", error->message);
        }
    }
    return path;
}

std::vector<zkc::String> visibleFilesInFolder(const zkc::String &folder)
{
    std::vector<zkc::String> files;
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(folder);
    if (error) {
        return files;
    }
    for (const zkc::String &entry : entries) {
        if (entry.lastPathComponent().hasPrefix(zkc::String(".")) || !zkc::isFileAtPath(entry)) {
            continue;
        }
        files.push_back(entry);
    }
    std::sort(files.begin(), files.end(),
              [](const zkc::String &a, const zkc::String &b) { return a.stdString() < b.stdString(); });
    return files;
}

std::optional<std::string> readUTF8File(const zkc::String &path, const char *what)
{
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    std::shared_ptr<zkc::Data> data = zkc::readDataFromPath(path, kUserTextFileLimit, &why);
    if (why == zkc::ReadRefusal::tooLarge) {
        zkc::error("The ", what, " '", path, "' is larger than ", static_cast<long long>(kUserTextFileLimit),
                   " bytes, the most read; skipped");
        return std::nullopt;
    }
    if (why == zkc::ReadRefusal::notRegular) {
        zkc::error("The ", what, " '", path, "' is ", zkc::notRegularFileReason(path), "; skipped");
        return std::nullopt;
    }
    if (!data) {
        zkc::error("Failed to read the ", what, " '", path, "'");
        return std::nullopt;
    }
    zkc::String check;
    if (data->length() > 0 && !check.loadDataToUTF8Storage(data->bytes(), data->length())) {
        zkc::error("The ", what, " '", path, "' is not UTF-8 text; skipped");
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char *>(data->bytes()), data->length());
}

zkc::String setStateFileAside(const zkc::String &path, const zkc::String &reason, const char *owner)
{
    zkc::String aside = path + zkc::String(".bad-") + zkc::String(static_cast<long long>(zkc::currentTimeInSeconds()));
    if (auto moveError = zkc::movePath(path, aside, false)) {
        zkc::error(owner, ": cannot read '", path, "' (", reason, "), nor set it aside: ", moveError->message,
                   "; defaults in use");
        return zkc::String();
    }
    zkc::error(owner, ": cannot read '", path, "' (", reason, "); set aside as '", aside, "', defaults in use");
    return aside;
}

std::string trimmedLine(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

void writePrivateTextFile(const zkc::String &text, const zkc::String &path, const char *owner)
{
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String folder = path.stringByDeletingLastPathComponent();
    if (!folder.isEmpty()) {
        error = zkc::ensureFolderExists(folder);
    }
    if (!error) {
        error = zkc::writeStringAtomically(text, path);
    }
    if (error) {
        zkc::error(owner, ": failed to save '", path, "': ", error->message);
        return;
    }
    ::chmod(path.stdString().c_str(), 0600);
}

void waitForPathQueue(const zkc::String &path)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    zkc::queueForPath(path)->async([&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [&] { return done; });
}

} // namespace qd
