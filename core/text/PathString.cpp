#include "core/text/PathString.h"

#include "core/base/Environment.h"
#include "core/text/CharacterSet.h"

#include <string>

// "/", "." and "~" are single bytes in UTF-8 that never occur inside the
// encoding of another codepoint, so the operations below work on the UTF-8
// bytes and give the same results as working on codepoints.

namespace zkc {

namespace {

std::vector<std::string> splitComponents(const std::string &text)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        size_t end = slash == std::string::npos ? text.size() : slash;
        if (end > start) {
            components.push_back(text.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return components;
}

std::string joinComponents(const std::vector<std::string> &components)
{
    std::string text;
    for (size_t i = 0; i < components.size(); i++) {
        if (i > 0) {
            text.push_back('/');
        }
        text += components[i];
    }
    return text;
}

} // namespace

const CharacterSet &pathSeparatorSet()
{
    static const int32_t table[] = {'/', 1, -1, -1};
    static const CharacterSet &set = *new CharacterSet(table); // kept for the whole run
    return set;
}

const String &slashString()
{
    static const String &slash = *new String("/"); // kept for the whole run
    return slash;
}

std::vector<String> pathComponents(const String &path)
{
    std::vector<String> result;
    for (const auto &component : splitComponents(path.stdString())) {
        result.emplace_back(component);
    }
    return result;
}

String lastPathComponent(const String &path)
{
    std::string text = path.stdString();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        return path;
    }
    return String(text.substr(slash + 1));
}

String pathExtension(const String &path)
{
    std::string last = lastPathComponent(path).stdString();
    size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        return String();
    }
    return String(last.substr(dot + 1));
}

String stringByAppendingPathComponent(const String &path, const String &component)
{
    String result = path;
    result.appendPathComponent(component);
    return result;
}

String stringByAppendingPathExtension(const String &path, const String &extension)
{
    return String(path.stdString() + "." + extension.stdString());
}

String stringByDeletingLastPathComponent(const String &path)
{
    std::string text = path.stdString();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return String();
    }
    return String(text.substr(0, slash));
}

String stringByDeletingPathExtension(const String &path)
{
    std::string text = path.stdString();
    for (size_t i = text.size(); i > 0; i--) {
        char c = text[i - 1];
        if (c == '/') {
            return path;
        }
        if (c == '.') {
            return i - 1 == 0 ? path : String(text.substr(0, i - 1));
        }
    }
    return path;
}

bool isAbsolutePath(const String &path)
{
    std::string text = path.stdString();
    return !text.empty() && text[0] == '/';
}

String stringByExpandingTildeInPath(const String &path)
{
    std::string text = path.stdString();
    if (text.size() < 2 || text[0] != '~' || text[1] != '/') {
        return path;
    }
    String result = homeFolder();
    result.appendPathComponent(String(text.substr(2)));
    return result;
}

String stringByStandardizingPath(const String &path)
{
    std::string given = path.stdString();
    if (given == "/") {
        return path;
    }
    std::string text = given;
    // Only "~" as a whole first component names the home folder; "~name"
    // would be another user's, which is not looked up.
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        text = homeFolder().stdString() + text.substr(1);
    }
    std::vector<std::string> components;
    for (auto &component : splitComponents(text)) {
        if (component != ".") {
            components.push_back(std::move(component));
        }
    }
    bool removed = true;
    while (removed && components.size() >= 2) {
        removed = false;
        for (size_t i = 0; i + 1 < components.size(); i++) {
            if (components[i] != ".." && components[i + 1] == "..") {
                components.erase(components.begin() + static_cast<long>(i),
                                 components.begin() + static_cast<long>(i) + 2);
                removed = true;
                break;
            }
        }
    }
    std::string result = joinComponents(components);
    if (!text.empty() && text[0] == '/') {
        result.insert(result.begin(), '/');
    }
    // A trailing slash survives, but neither doubles the root's slash nor
    // turns an emptied relative path into the root.
    if (!given.empty() && given.back() == '/' && !result.empty() && result.back() != '/') {
        result.push_back('/');
    }
    return String(result);
}

String relativePathTo(const String &folder, const String &target)
{
    std::vector<std::string> from = splitComponents(folder.stdString());
    std::vector<std::string> to = splitComponents(target.stdString());
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) {
        common++;
    }
    if (common == 0) {
        return target;
    }
    String result;
    for (size_t i = common; i < from.size(); i++) {
        result.appendPathComponent(String(".."));
    }
    for (size_t i = common; i < to.size(); i++) {
        result.appendPathComponent(String(to[i]));
    }
    return result;
}

} // namespace zkc

namespace zkc {

std::vector<String> String::pathComponents() const
{
    return zkc::pathComponents(*this);
}
String String::lastPathComponent() const
{
    return zkc::lastPathComponent(*this);
}
String String::pathExtension() const
{
    return zkc::pathExtension(*this);
}
String String::stringByAppendingPathComponent(const String &component) const
{
    return zkc::stringByAppendingPathComponent(*this, component);
}
String String::stringByAppendingPathExtension(const String &extension) const
{
    return zkc::stringByAppendingPathExtension(*this, extension);
}
String String::stringByDeletingLastPathComponent() const
{
    return zkc::stringByDeletingLastPathComponent(*this);
}
String String::stringByDeletingPathExtension() const
{
    return zkc::stringByDeletingPathExtension(*this);
}
bool String::isAbsolutePath() const
{
    return zkc::isAbsolutePath(*this);
}
String String::stringByExpandingTildeInPath() const
{
    return zkc::stringByExpandingTildeInPath(*this);
}
String String::stringByStandardizingPath() const
{
    return zkc::stringByStandardizingPath(*this);
}
String String::relativePathTo(const String &target) const
{
    return zkc::relativePathTo(*this, target);
}

bool isPlainPathComponent(const String &name)
{
    std::string bytes = name.stdString();
    if (bytes.empty() || bytes == "." || bytes == "..") {
        return false;
    }
    return bytes.find('/') == std::string::npos && bytes.find('\0') == std::string::npos;
}

std::pair<std::vector<String>, bool> plainPathComponents(const String &path)
{
    std::vector<String> components;
    std::string bytes = path.stdString();
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('/', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        String piece(bytes.substr(start, end - start));
        if (!isPlainPathComponent(piece)) {
            return {{}, false};
        }
        components.push_back(piece);
        start = end + 1;
    }
    return {components, true};
}

} // namespace zkc
