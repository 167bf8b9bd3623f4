#include "app/core/Utilities.h"

#include "app/core/Version.h"
#include "core/text/CharacterSet.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <unicode/uchar.h>

namespace qd {

zkc::String placeholderString()
{
    static const zkc::String *placeholder = new zkc::String(placeholderCharacter());
    return *placeholder;
}

zkc::String platformName()
{
    return zkc::String("Linux");
}

zkc::String buildScriptExtension()
{
    return zkc::String("qdbuild");
}

zkc::String bundleVersion()
{
    return zkc::String(QD_BUILD_VERSION);
}

zkc::String versionString()
{
    return zkc::String::format(zkc::String("%@ (%@)"), zkc::String(QD_SHORT_VERSION), bundleVersion());
}

zkc::String appTitleWithVersion()
{
    return zkc::String::format(zkc::String("Marqel %@ v%@"), platformName(), versionString());
}

zkc::String aboutNoticeLine()
{
    return zkc::String("Copyright \u00a9 The Marqel developers, 2024\u20132026");
}

std::vector<zkc::String> splitPathList(const zkc::String &list)
{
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

bool isRunningUnderUITests()
{
    static const bool underTests = [] {
        const char *value = std::getenv("MARQEL_RUNNING_UNDER_UI_TESTS");
        return value != nullptr && std::string(value) == "1";
    }();
    return underTests;
}

bool sandboxedFor(bool underUITests, const char *containerId, const char *forceSandbox)
{
    if (!underUITests) {
        return containerId != nullptr;
    }
    if (forceSandbox == nullptr) {
        return false;
    }
    return zkc::String(forceSandbox).lowercaseString() == "y";
}

bool isSandboxed()
{
    static const bool sandboxed = sandboxedFor(isRunningUnderUITests(), std::getenv("APP_SANDBOX_CONTAINER_ID"),
                                               std::getenv("MARQEL_UI_TEST_FORCE_SANDBOX"));
    return sandboxed;
}

namespace {

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t';
}

bool isLineEnd(char32_t c)
{
    return zkc::CharacterSet::newlines().contains(c);
}

bool isBlankOrLineEnd(char32_t c)
{
    return zkc::CharacterSet::whitespaceAndNewlines().contains(c);
}

// Every code point that is not a letter, a digit, a backslash or a combining
// mark (a mark belongs to the character before it).
bool isSeparator(char32_t c)
{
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

int64_t findHardWrapBreak(const std::u32string &text, int64_t location, uint64_t length, int64_t column)
{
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

int64_t findHardWrapBreak(const zkc::String &text, int64_t location, uint64_t length, int64_t column)
{
    return findHardWrapBreak(text.codepoints(), location, length, column);
}

namespace {

// The stretch [from, to) without blanks and line ends at either end.
std::pair<size_t, size_t> trimmed(const std::u32string &text, size_t from, size_t to)
{
    while (from < to && isBlankOrLineEnd(text[from])) {
        ++from;
    }
    while (to > from && isBlankOrLineEnd(text[to - 1])) {
        --to;
    }
    return {from, to};
}

void appendUTF8(std::string &out, const std::u32string &text, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Decodes one code point of valid UTF-8 at bytes[i], moving i past it.
char32_t decodeUTF8(const std::string &bytes, size_t &i)
{
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < bytes.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    i += 1 + extra;
    return c;
}

bool endsLine(char32_t c)
{
    return c == U'\n' || (c >= 0x0B && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

zkc::String hardWrapText(const zkc::String &text, uint64_t column)
{
    // The text is walked line by line; each line is decoded once into a
    // fixed-width buffer, so every step indexes single code points, and a
    // line that needs no wrap is copied through as it stands.
    const std::string bytes = text.stdString();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32);
    std::u32string line;
    const int64_t width = column > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(column);
    size_t position = 0;
    while (position < bytes.size()) {
        // One line, its terminator included (CR LF counts as one).
        size_t lineStart = position;
        line.clear();
        while (position < bytes.size()) {
            char32_t c = decodeUTF8(bytes, position);
            line.push_back(c);
            if (endsLine(c)) {
                if (c == U'\r' && position < bytes.size() && bytes[position] == '\n') {
                    line.push_back(U'\n');
                    ++position;
                }
                break;
            }
        }
        size_t rangeLength = line.size();
        if (rangeLength <= column) {
            out.append(bytes, lineStart, position - lineStart);
            continue;
        }
        bool feed = line.back() == U'\n';
        if (feed) {
            line.pop_back();
        }
        size_t mark = out.size();
        size_t restStart = 0;
        size_t restLength = line.size();
        auto skipBlanks = [&] {
            while (restLength > 0 && isBlank(line[restStart])) {
                ++restStart;
                --restLength;
            }
        };
        skipBlanks();
        while (restLength > column) {
            int64_t breakAt = findHardWrapBreak(line, static_cast<int64_t>(restStart), restLength, width);
            if (breakAt < 0) {
                break;
            }
            auto [from, to] = trimmed(line, restStart, static_cast<size_t>(breakAt));
            appendUTF8(out, line, from, to);
            out += '\n';
            restLength -= static_cast<size_t>(breakAt) - restStart;
            restStart = static_cast<size_t>(breakAt);
            skipBlanks();
        }
        if (restStart == 0) {
            // No break and nothing skipped: the line stays exactly as it was.
            out.resize(mark);
            out.append(bytes, lineStart, position - lineStart);
            continue;
        }
        if (restStart < line.size()) {
            auto [from, to] = trimmed(line, restStart, line.size());
            appendUTF8(out, line, from, to);
        }
        if (feed) {
            out += '\n';
        }
    }
    return zkc::String(out);
}

} // namespace qd
