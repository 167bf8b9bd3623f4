#include "app/core/Utilities.h"

#include "app/core/Version.h"
#include "core/text/CharacterSet.h"

#include <cstdlib>
#include <mutex>

#include <unicode/uchar.h>

namespace qd {

zkc::String placeholderString() {
    static const zkc::String *placeholder = new zkc::String(placeholderCharacter());
    return *placeholder;
}

zkc::String platformName() { return zkc::String("Linux"); }

zkc::String buildScriptExtension() { return zkc::String("qdbuild"); }

zkc::String bundleVersion() { return zkc::String(QD_BUILD_VERSION); }

zkc::String versionString() {
    return zkc::String::format(zkc::String("%@ (%@)"), zkc::String(QD_SHORT_VERSION), bundleVersion());
}

zkc::String appTitleWithVersion() {
    return zkc::String::format(zkc::String("Marqel %@ v%@"), platformName(), versionString());
}

zkc::String aboutNoticeLine() { return zkc::String("Copyright \u00a9 The Marqel developers, 2024\u20132026"); }

std::vector<zkc::String> splitPathList(const zkc::String &list) {
    if (list.isEmpty()) {
        return {};
    }
    for (const char *separator : {",", ";"}) {
        auto pieces = list.componentsSeparatedByString(zkc::String(separator));
        if (pieces.size() != 1) {
            return pieces;
        }
    }
    return list.componentsSeparatedByString(zkc::String(":"));
}

bool isRunningUnderUITests() {
    static const bool underTests = [] {
        const char *value = std::getenv("MARQEL_RUNNING_UNDER_UI_TESTS");
        return value != nullptr && std::string(value) == "1";
    }();
    return underTests;
}

bool sandboxedFor(bool underUITests, const char *containerId, const char *forceSandbox) {
    if (!underUITests) {
        return containerId != nullptr;
    }
    if (forceSandbox == nullptr) {
        return false;
    }
    return zkc::String(forceSandbox).lowercaseString() == "y";
}

bool isSandboxed() {
    static const bool sandboxed = sandboxedFor(isRunningUnderUITests(), std::getenv("APP_SANDBOX_CONTAINER_ID"),
                                               std::getenv("MARQEL_UI_TEST_FORCE_SANDBOX"));
    return sandboxed;
}

namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

bool isLineEnd(char32_t c) { return zkc::CharacterSet::newlines().contains(c); }

bool isBlankOrLineEnd(char32_t c) { return zkc::CharacterSet::whitespaceAndNewlines().contains(c); }

// Every code point that is not a letter, a digit, a backslash or a combining
// mark (a mark belongs to the character before it).
bool isSeparator(char32_t c) {
    if (c < 0x80) {
        bool alnum = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        return !alnum && c != U'\\';
    }
    if (zkc::CharacterSet::alphanumerics().contains(c) || zkc::CharacterSet::decimalDigits().contains(c)) {
        return false;
    }
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_COMBINING_SPACING_MARK;
}

} // namespace

int64_t findHardWrapBreak(const std::u32string &text, int64_t location, uint64_t length, int64_t column) {
    if (location < 0 || static_cast<uint64_t>(location) + length > text.size()) {
        return -1;
    }
    if (column >= 0 && length <= static_cast<uint64_t>(column)) {
        return -1;
    }
    const int64_t start = location;
    const int64_t end = location + static_cast<int64_t>(length);
    // The first hit of a search decides it: a hit at the start or on a line
    // end passes on to the next search.
    auto accept = [&](int64_t position) { return position != start && !isLineEnd(text[position]); };
    if (column > 0) {
        int64_t last = start + column - 1;
        for (auto test : {isBlank, isSeparator}) {
            for (int64_t p = last; p >= start; --p) {
                if (test(text[p])) {
                    if (accept(p)) {
                        return p;
                    }
                    break;
                }
            }
        }
    }
    for (auto test : {isBlank, isSeparator}) {
        for (int64_t p = start; p < end; ++p) {
            if (test(text[p])) {
                if (accept(p)) {
                    return p;
                }
                break;
            }
        }
    }
    return -1;
}

int64_t findHardWrapBreak(const zkc::String &text, int64_t location, uint64_t length, int64_t column) {
    return findHardWrapBreak(text.codepoints(), location, length, column);
}

namespace {

// The stretch [from, to) without blanks and line ends at either end.
void appendTrimmed(std::u32string &out, const std::u32string &text, size_t from, size_t to) {
    while (from < to && isBlankOrLineEnd(text[from])) {
        ++from;
    }
    while (to > from && isBlankOrLineEnd(text[to - 1])) {
        --to;
    }
    out.append(text, from, to - from);
}

// The end of the line that starts at start: after its terminator (CR LF
// counts as one), or the end of the text.
size_t lineEnd(const std::u32string &text, size_t start) {
    size_t n = text.size();
    for (size_t i = start; i < n; ++i) {
        char32_t c = text[i];
        if (c == U'\n' || (c >= 0x0B && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            if (c == U'\r' && i + 1 < n && text[i + 1] == U'\n') {
                return i + 2;
            }
            return i + 1;
        }
    }
    return n;
}

} // namespace

zkc::String hardWrapText(const zkc::String &text, uint64_t column) {
    // One fixed-width copy: every step indexes single code points.
    const std::u32string all = text.codepoints();
    std::u32string out;
    out.reserve(all.size() + all.size() / 32);
    std::u32string line;
    const int64_t width = column > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(column);
    size_t position = 0;
    while (position < all.size()) {
        size_t end = lineEnd(all, position);
        size_t rangeLength = end - position;
        line.assign(all, position, rangeLength);
        position = end;
        bool feed = !line.empty() && line.back() == U'\n';
        if (feed) {
            line.pop_back();
        }
        if (rangeLength <= column) {
            out += line;
        } else {
            size_t restStart = 0;
            size_t restLength = line.size();
            auto skipBlanks = [&] {
                while (restLength > 0 && isBlank(line[restStart])) {
                    ++restStart;
                    --restLength;
                }
            };
            skipBlanks();
            size_t mark = out.size();
            while (restLength > column) {
                int64_t breakAt = findHardWrapBreak(line, static_cast<int64_t>(restStart), restLength, width);
                if (breakAt < 0) {
                    break;
                }
                appendTrimmed(out, line, restStart, static_cast<size_t>(breakAt));
                out += U'\n';
                restLength -= static_cast<size_t>(breakAt) - restStart;
                restStart = static_cast<size_t>(breakAt);
                skipBlanks();
            }
            if (restStart == 0) {
                out.resize(mark);
                out += line;
            } else if (restStart < line.size()) {
                appendTrimmed(out, line, restStart, line.size());
            }
        }
        if (feed) {
            out += U'\n';
        }
    }
    return zkc::String::fromCodepoints(out);
}

} // namespace qd
