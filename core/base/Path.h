#pragma once

#include "core/text/String.h"

#include <memory>
#include <vector>

namespace zkc {

class Data;

// A file path as a value: a list of components and an absolute flag, held in
// a core that copies share until one of them changes. Parsing never yields
// an empty component; "." and ".." stay as components until standardized.
class Path {
public:
    // Path styles: 0 Windows (drive letter, backslashes), 1 POSIX.
    static constexpr int windowsStyle = 0;
    static constexpr int posixStyle = 1;
    static int platformStyle() { return posixStyle; }

    struct Core {
        std::vector<String> components;
        bool absolute = false;
        // The NUL-terminated UTF-8 text handed out by fileSystemRepresentation.
        std::shared_ptr<Data> fileSystemText;
        // Reserved; emptied together with the text.
        std::shared_ptr<Data> reserved;
    };

    Path();
    Path(const char *text);
    Path(const String &text);
    static Path fromString(const String &text);
    static Path fromString(const String &text, int style);
    // An absolute path whose only component is the string (the root when it
    // is empty).
    static Path absolutePathWithComponent(const String &component);

    bool isAbsolute() const { return _core->absolute; }
    bool isEmpty() const { return _core->components.empty(); }
    const std::vector<String> &components() const { return _core->components; }
    String lastComponent() const;
    String extension() const;

    String representation() const;
    // Any style other than 0 and 1 gives the empty text. An absolute Windows
    // path without components cannot be written: a fatal stop.
    String representation(int style) const;
    // The UTF-8 text, valid until this path changes or its core goes.
    const char *fileSystemRepresentation() const;

    // The other path must be relative (an absolute one is a fatal stop).
    void appendPath(const Path &other);
    void appendComponent(const String &component);
    // When the first component equals the given one, removes it and makes the
    // path relative.
    bool removeLeadingComponent(const String &component);
    // When the prefix has the same absolute flag and its components begin
    // this path, removes them and makes the path relative.
    bool removePrefixPath(const Path &prefix);

    Path pathByAppendingPath(const Path &other) const;
    Path pathByAppendingComponent(const String &component) const;
    Path pathByAppendingComponents(const std::vector<String> &components) const;
    // "~" as first component becomes the home folder; "." components go;
    // "x/.." pairs cancel; ".." with nothing before it stays.
    Path standardizedPath() const;

    bool operator==(const Path &other) const;
    bool operator!=(const Path &other) const { return !(*this == other); }
    // Relative before absolute, fewer components first, then the first
    // differing component by String::operator<.
    bool operator<(const Path &other) const;

    // Whether two paths share one core (for tests of the sharing).
    bool sharesCoreWith(const Path &other) const { return _core == other._core; }

private:
    void makePrivate();
    std::shared_ptr<Core> _core;
};

} // namespace zkc
