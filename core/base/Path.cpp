#include "core/base/Path.h"

#include "core/base/Data.h"
#include "core/base/Environment.h"
#include "core/base/Panic.h"
#include "core/text/CharacterSet.h"

namespace zkc {

namespace {

const CharacterSet &separatorsOfStyle(int style)
{
    static const int32_t slash[] = {'/', 1, -1, -1};
    static const int32_t backslash[] = {'\\', 1, -1, -1};
    // Kept for the whole run.
    static const CharacterSet &posix = *new CharacterSet(slash);
    static const CharacterSet &windows = *new CharacterSet(backslash);
    return style == Path::windowsStyle ? windows : posix;
}

void parseInto(Path::Core &core, const String &given, int style)
{
    String text = given;
    text.convertStorage(2);
    unsigned long long start = 0;
    unsigned long long length = text.length();
    if (style == Path::posixStyle) {
        if (length > 0 && text.codepointAtIndex(0) == U'/') {
            core.absolute = true;
            start = 1;
        }
    } else if (style == Path::windowsStyle) {
        if (length > 1 && text.codepointAtIndex(1) == U':' &&
            CharacterSet::alphanumerics().contains(text.codepointAtIndex(0))) {
            core.absolute = true;
            core.components.push_back(text.substring(0, 1));
            start = (length > 2 && text.codepointAtIndex(2) == U'\\') ? 3 : 2;
        }
    }
    String rest = start == 0 ? text : text.substringFromIndex(start);
    for (const auto &piece : rest.componentsSeparatedByCharactersInSet(separatorsOfStyle(style))) {
        if (!piece.isEmpty()) {
            core.components.push_back(piece);
        }
    }
}

String joined(const std::vector<String> &components, size_t from, const char *separator)
{
    std::vector<String> part(components.begin() + static_cast<long>(from), components.end());
    return String::join(part, String(separator));
}

} // namespace

Path::Path() : _core(std::make_shared<Core>()) {}

Path::Path(const char *text) : Path(String(text)) {}

Path::Path(const String &text) : _core(std::make_shared<Core>())
{
    parseInto(*_core, text, platformStyle());
}

Path Path::fromString(const String &text)
{
    return Path(text);
}

Path Path::fromString(const String &text, int style)
{
    Path path;
    parseInto(*path._core, text, style);
    return path;
}

Path Path::absolutePathWithComponent(const String &component)
{
    Path path;
    path._core->absolute = true;
    if (!component.isEmpty()) {
        path._core->components.push_back(component);
    }
    return path;
}

String Path::lastComponent() const
{
    return isEmpty() ? String() : _core->components.back();
}

String Path::extension() const
{
    String last = lastComponent();
    std::string text = last.stdString();
    auto dot = text.rfind('.');
    return dot == std::string::npos ? String() : String(text.substr(dot + 1));
}

String Path::representation() const
{
    return representation(platformStyle());
}

String Path::representation(int style) const
{
    const auto &components = _core->components;
    if (style == posixStyle) {
        String body = joined(components, 0, "/");
        return _core->absolute ? String("/") + body : body;
    }
    if (style == windowsStyle) {
        if (!_core->absolute) {
            return joined(components, 0, "\\");
        }
        if (components.empty()) {
            panic(makeError(
                "Path::representation() cannot be called in the absolute case with no components for a windows path"));
        }
        return components[0] + String(":\\") + joined(components, 1, "\\");
    }
    return String();
}

const char *Path::fileSystemRepresentation() const
{
    if (!_core->fileSystemText) {
        std::string text = representation().stdString();
        auto data = std::make_shared<Data>(text.c_str(), text.size() + 1);
        _core->fileSystemText = data;
    }
    return reinterpret_cast<const char *>(_core->fileSystemText->bytes());
}

void Path::makePrivate()
{
    if (_core.use_count() > 1) {
        auto copy = std::make_shared<Core>();
        copy->components = _core->components;
        copy->absolute = _core->absolute;
        _core = copy;
    }
    _core->fileSystemText.reset();
    _core->reserved.reset();
}

void Path::appendPath(const Path &other)
{
    // Keep the other's components first: it may share this core.
    std::vector<String> added = other._core->components;
    bool otherAbsolute = other._core->absolute;
    makePrivate();
    if (otherAbsolute) {
        panic(makeError("Path::appendPath() cannot add an absolute path"));
    }
    for (auto &component : added) {
        _core->components.push_back(std::move(component));
    }
}

void Path::appendComponent(const String &component)
{
    makePrivate();
    _core->components.push_back(component);
}

bool Path::removeLeadingComponent(const String &component)
{
    if (isEmpty() || !(_core->components.front() == component)) {
        return false;
    }
    makePrivate();
    _core->components.erase(_core->components.begin());
    _core->absolute = false;
    return true;
}

bool Path::removePrefixPath(const Path &prefix)
{
    const auto &mine = _core->components;
    const auto &theirs = prefix._core->components;
    if (prefix._core->absolute != _core->absolute || theirs.size() > mine.size()) {
        return false;
    }
    for (size_t i = 0; i < theirs.size(); i++) {
        if (!(theirs[i] == mine[i])) {
            return false;
        }
    }
    size_t count = theirs.size();
    makePrivate();
    _core->components.erase(_core->components.begin(), _core->components.begin() + static_cast<long>(count));
    _core->absolute = false;
    return true;
}

Path Path::pathByAppendingPath(const Path &other) const
{
    Path copy = *this;
    copy.appendPath(other);
    return copy;
}

Path Path::pathByAppendingComponent(const String &component) const
{
    Path copy = *this;
    copy.appendComponent(component);
    return copy;
}

Path Path::pathByAppendingComponents(const std::vector<String> &components) const
{
    Path copy = *this;
    for (const auto &component : components) {
        copy.appendComponent(component);
    }
    return copy;
}

Path Path::standardizedPath() const
{
    Path copy = *this;
    copy.makePrivate();
    auto &components = copy._core->components;
    if (!components.empty() && components.front() == "~") {
        Path home(homeFolder());
        components.erase(components.begin());
        components.insert(components.begin(), home._core->components.begin(), home._core->components.end());
        copy._core->absolute = true;
    }
    std::vector<String> kept;
    for (auto &component : components) {
        if (!(component == ".")) {
            kept.push_back(component);
        }
    }
    components = std::move(kept);
    bool removed = true;
    while (removed && components.size() >= 2) {
        removed = false;
        for (size_t i = 0; i + 1 < components.size(); i++) {
            if (!(components[i] == "..") && components[i + 1] == "..") {
                components.erase(components.begin() + static_cast<long>(i),
                                 components.begin() + static_cast<long>(i) + 2);
                removed = true;
                break;
            }
        }
    }
    return copy;
}

bool Path::operator==(const Path &other) const
{
    if (_core->absolute != other._core->absolute || _core->components.size() != other._core->components.size()) {
        return false;
    }
    for (size_t i = 0; i < _core->components.size(); i++) {
        if (!(_core->components[i] == other._core->components[i])) {
            return false;
        }
    }
    return true;
}

bool Path::operator<(const Path &other) const
{
    if (_core->absolute != other._core->absolute) {
        return !_core->absolute;
    }
    if (_core->components.size() != other._core->components.size()) {
        return _core->components.size() < other._core->components.size();
    }
    for (size_t i = 0; i < _core->components.size(); i++) {
        if (!(_core->components[i] == other._core->components[i])) {
            return _core->components[i] < other._core->components[i];
        }
    }
    return false;
}

} // namespace zkc

namespace zkc {

String::String(const Path &path) : String(path.representation()) {}

} // namespace zkc
