#include "app/sharedlocations/platform/SharedLocationPlatform.h"

#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qd::sharedplatform {

namespace {

const char kPrefix[] = "path:";

bool validUTF8(const std::string &s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) {
            return false;
        }
        for (size_t k = 1; k <= extra; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string normalise(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
        return {};
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto &part : parts) {
        out += "/" + part;
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace

zkc::String normalisedAbsolutePath(const zkc::String &path)
{
    return zkc::String(normalise(path.stdString()));
}

std::pair<std::shared_ptr<zkc::Data>, Error> bookmarkDataForPath(const zkc::String &path)
{
    std::string raw = path.stdString();
    std::string normal = normalise(raw);
    if (normal.empty()) {
        return {nullptr, zkc::makeError(zkc::String("Cannot make bookmark data for '") + path +
                                        zkc::String("': not an absolute path without '..'."))};
    }
    std::string bytes = std::string(kPrefix) + normal;
    return {std::make_shared<zkc::Data>(bytes.data(), bytes.size()), nullptr};
}

std::pair<zkc::String, Error> pathForBookmarkData(const std::shared_ptr<zkc::Data> &data)
{
    if (!data) {
        return {zkc::String(), zkc::makeError("URL data is nil.")};
    }
    std::string bytes(reinterpret_cast<const char *>(data->bytes()), data->length());
    size_t n = std::strlen(kPrefix);
    if (bytes.compare(0, n, kPrefix) != 0) {
        return {zkc::String(), zkc::makeError("Bookmark data does not hold a path.")};
    }
    std::string path = bytes.substr(n);
    if (path.find('\0') != std::string::npos || !validUTF8(path)) {
        return {zkc::String(), zkc::makeError("Bookmark data holds a path that is not UTF-8 text.")};
    }
    std::string normal = normalise(path);
    if (normal.empty()) {
        return {zkc::String(), zkc::makeError("Bookmark data holds a path that is not absolute or holds '..'.")};
    }
    return {zkc::String(normal), nullptr};
}

Error checkReachable(const zkc::String &path)
{
    std::string p = path.stdString();
    struct stat status;
    if (stat(p.c_str(), &status) != 0) {
        return zkc::makeError(zkc::String("Cannot reach '") + path + zkc::String("': ") +
                              zkc::String(std::strerror(errno)));
    }
    int mode = S_ISDIR(status.st_mode) ? (R_OK | X_OK) : R_OK;
    if (access(p.c_str(), mode) != 0) {
        return zkc::makeError(zkc::String("Cannot reach '") + path + zkc::String("': ") +
                              zkc::String(std::strerror(errno)));
    }
    return nullptr;
}

bool isOnSMBShare(const zkc::String &path)
{
    std::string p = path.stdString();
    // gvfs mounts a share as a folder named "smb-share:server=...,share=...".
    if (p.find("/smb-share:") != std::string::npos) {
        return true;
    }
    struct statfs status;
    if (statfs(p.c_str(), &status) != 0) {
        return false;
    }
    unsigned long type = static_cast<unsigned long>(status.f_type) & 0xffffffffUL;
    return type == 0xFF534D42UL /* CIFS */ || type == 0xFE534D42UL /* SMB2 */ || type == 0x517BUL /* SMB */;
}

bool startAccessing(const zkc::String &path)
{
    return !checkReachable(path);
}

void stopAccessing(const zkc::String &) {}

std::pair<bool, Error> healthCheck(const zkc::String &path)
{
    std::string p = path.stdString();
    struct stat status;
    if (stat(p.c_str(), &status) != 0) {
        return {false, zkc::makeError("URL does not seem to exist on disk according to iOS file manager.")};
    }
    if (!S_ISDIR(status.st_mode)) {
        if (access(p.c_str(), R_OK) != 0) {
            return {false, zkc::makeError(zkc::String("Cannot read '") + path + zkc::String("'."))};
        }
        return {false, nullptr};
    }
    DIR *folder = opendir(p.c_str());
    if (!folder) {
        return {false, zkc::makeError(zkc::String("URL claims to be a folder, but iOS file manager fails to report its "
                                                  "contents '") +
                                      zkc::String(std::strerror(errno)) + zkc::String("'."))};
    }
    closedir(folder);
    if (access(p.c_str(), R_OK | X_OK) != 0) {
        return {false, zkc::makeError(zkc::String("URL claims to be a folder, but iOS file manager fails to report its "
                                                  "contents '") +
                                      zkc::String(std::strerror(errno)) + zkc::String("'."))};
    }
    return {true, nullptr};
}

} // namespace qd::sharedplatform
