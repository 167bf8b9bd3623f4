#include "engine/files/PathConfinement.h"

#include <string>

namespace zkt {

bool pathHasNul(const zkc::String &path)
{
    return path.stdString().find('\0') != std::string::npos;
}

std::shared_ptr<zkc::BaseError<>> confinedPathError(const zkc::String &path, const char *context)
{
    std::string bytes = path.stdString();
    const char *reason = nullptr;
    if (bytes.find('\0') != std::string::npos) {
        reason = "it holds a NUL";
    } else if (bytes.empty()) {
        reason = "it is empty";
    } else if (bytes[0] == '/') {
        reason = "it is absolute";
    } else {
        size_t start = 0;
        while (start <= bytes.size()) {
            size_t end = bytes.find('/', start);
            if (end == std::string::npos)
                end = bytes.size();
            if (bytes.compare(start, end - start, "..") == 0 && end - start == 2) {
                reason = "it has a \"..\" component";
                break;
            }
            start = end + 1;
        }
    }
    if (!reason)
        return nullptr;
    // Keep the message printable: a NUL would end it early in a C string.
    std::string shown;
    for (char c : bytes)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return zkc::makeError(zkc::String(context) + ": refused path \"" + zkc::String(shown) + "\" because " +
                          zkc::String(reason));
}

std::shared_ptr<zkc::BaseError<>> confinedPathError(const zkc::Path &path, const char *context)
{
    return confinedPathError(path.representation(), context);
}

} // namespace zkt
