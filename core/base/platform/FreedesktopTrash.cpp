#include "core/base/platform/FreedesktopTrash.h"

#include "core/base/platform/PosixFiles.h"
#include "core/base/platform/SystemFacts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkc::platform {

namespace {

std::string parentOf(const std::string &absolutePath)
{
    auto slash = absolutePath.rfind('/');
    if (slash == 0 || slash == std::string::npos) {
        return "/";
    }
    return absolutePath.substr(0, slash);
}

// The device of the path, or of its nearest existing ancestor.
std::optional<unsigned long long> deviceOfNearest(std::string path)
{
    while (true) {
        FileStatus status = statusOfPath(path, true);
        if (status.kind != EntryKind::Missing) {
            return status.device;
        }
        if (path == "/" || path.empty()) {
            return std::nullopt;
        }
        path = parentOf(path);
    }
}

std::string userDataFolder()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        return dataHome;
    }
    const char *home = std::getenv("HOME");
    std::string homeText = home && home[0] == '/' ? std::string(home) : userHomeFolder();
    return homeText + "/.local/share";
}

// A folder of ours, usable for the trash: a real folder, not a link, owned
// by the user and not writable by others.
bool isPrivateFolder(const std::string &path, unsigned uid)
{
    FileStatus status = statusOfPath(path, false);
    return status.kind == EntryKind::Folder && status.owner == uid && (status.mode & 022) == 0;
}

bool writeAllText(int fd, const std::string &text)
{
    const char *bytes = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::string encodeTrashPath(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 15]);
        }
    }
    return result;
}

std::string trashNameCandidate(const std::string &name, int attempt)
{
    if (attempt <= 1) {
        return name;
    }
    std::string number = std::to_string(attempt);
    auto dot = name.find('.');
    if (dot == std::string::npos) {
        return name + "." + number;
    }
    return name.substr(0, dot) + "." + number + name.substr(dot);
}

std::string trashInfoText(const std::string &encodedPath, std::time_t deletionTime)
{
    std::tm local{};
    localtime_r(&deletionTime, &local);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + encodedPath + "\nDeletionDate=" + date + "\n";
}

bool moveIntoTrashFolder(const std::string &path, const std::string &trashFolder, const std::string &pathInInfo,
                         std::string &trashedName, std::string &errorText)
{
    std::string filesFolder = trashFolder + "/files";
    std::string infoFolder = trashFolder + "/info";
    std::string folderError;
    if (!makeFolders(filesFolder, folderError, 0700) || !makeFolders(infoFolder, folderError, 0700)) {
        errorText = "cannot make the trash folder: " + folderError;
        return false;
    }
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string info = trashInfoText(encodeTrashPath(pathInInfo), std::time(nullptr));

    for (int attempt = 1; attempt < 100000; attempt++) {
        std::string candidate = trashNameCandidate(name, attempt);
        std::string infoPath = infoFolder + "/" + candidate + ".trashinfo";
        // The info file is made exclusively first: it claims the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            errorText = "cannot write '" + infoPath + "': " + std::strerror(errno);
            return false;
        }
        std::string trashedPath = filesFolder + "/" + candidate;
        if (statusOfPath(trashedPath, false).kind != EntryKind::Missing) {
            // An item without its info file: leave it and its name alone.
            close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        bool written = writeAllText(fd, info);
        int writeErrno = errno;
        if (close(fd) != 0 && written) {
            written = false;
            writeErrno = errno;
        }
        if (!written) {
            unlink(infoPath.c_str());
            errorText = "cannot write '" + infoPath + "': " + std::strerror(writeErrno);
            return false;
        }
        if (rename(path.c_str(), trashedPath.c_str()) != 0) {
            int code = errno;
            unlink(infoPath.c_str());
            errorText = "cannot move '" + path + "' into the trash: " + std::strerror(code);
            return false;
        }
        trashedName = candidate;
        return true;
    }
    errorText = "no free name in the trash for '" + name + "'";
    return false;
}

std::string topFolderTrash(const std::string &topFolder, unsigned uid)
{
    std::string base = topFolder == "/" ? std::string() : topFolder;
    std::string shared = base + "/.Trash";
    FileStatus sharedStatus = statusOfPath(shared, false);
    if (sharedStatus.kind == EntryKind::Folder && (sharedStatus.mode & S_ISVTX)) {
        std::string own = shared + "/" + std::to_string(uid);
        if (statusOfPath(own, false).kind == EntryKind::Missing) {
            mkdir(own.c_str(), 0700);
        }
        if (isPrivateFolder(own, uid)) {
            return own;
        }
    }
    std::string own = base + "/.Trash-" + std::to_string(uid);
    if (statusOfPath(own, false).kind == EntryKind::Missing) {
        mkdir(own.c_str(), 0700);
    }
    if (isPrivateFolder(own, uid)) {
        return own;
    }
    return {};
}

bool moveToTrash(const std::string &givenPath, std::string &errorText)
{
    if (givenPath.empty()) {
        errorText = "the path is empty";
        return false;
    }
    std::string path = givenPath;
    if (path[0] != '/') {
        auto here = currentFolder();
        if (!here) {
            errorText = "the current folder is unknown";
            return false;
        }
        path = *here + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        errorText = "'" + givenPath + "' cannot be moved to the trash";
        return false;
    }
    if (statusOfPath(path, false).kind == EntryKind::Missing) {
        errorText = "no such file or folder";
        return false;
    }
    std::string parent = parentOf(path);
    FileStatus parentStatus = statusOfPath(parent, true);
    if (parentStatus.kind != EntryKind::Folder) {
        errorText = "the containing folder cannot be examined";
        return false;
    }

    std::string homeTrash = userDataFolder() + "/Trash";
    auto homeDevice = deviceOfNearest(homeTrash);
    std::string trashedName;
    if (homeDevice && *homeDevice == parentStatus.device) {
        return moveIntoTrashFolder(path, homeTrash, path, trashedName, errorText);
    }

    // Another file system: its top folder is the highest ancestor on the
    // same device.
    std::string top = parent;
    while (top != "/") {
        std::string up = parentOf(top);
        FileStatus upStatus = statusOfPath(up, true);
        if (upStatus.kind == EntryKind::Missing || upStatus.device != parentStatus.device) {
            break;
        }
        top = up;
    }
    std::string trash = topFolderTrash(top, static_cast<unsigned>(getuid()));
    if (trash.empty()) {
        errorText = "no usable trash folder on the file system of '" + path + "'";
        return false;
    }
    std::string relative = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
    return moveIntoTrashFolder(path, trash, relative, trashedName, errorText);
}

} // namespace zkc::platform
