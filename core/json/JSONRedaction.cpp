#include "core/json/JSONRedaction.h"

#include <algorithm>
#include <cctype>

namespace zkc {

namespace {

bool redactionNameByte(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
}

bool redactionBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of a quoted value whose opening quote is at `open`: the index of its
// closing quote, or the text's end when it has none.
size_t redactionEndOfQuoted(std::string_view text, size_t open)
{
    const char quote = text[open];
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == quote)
            return i;
    }
    return text.size();
}

// Keeps at most `maximumBytes` bytes, cut before a UTF-8 continuation byte.
std::string redactionCapped(std::string text, size_t maximumBytes)
{
    if (text.size() <= maximumBytes)
        return text;
    size_t cut = maximumBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const size_t left = text.size() - cut;
    text.resize(cut);
    text += "... (" + std::to_string(left) + " more bytes)";
    return text;
}

} // namespace

bool isSecretName(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char *word : {"password", "passwd", "secret", "token", "key", "auth", "cookie", "session"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string redactedForLog(std::string_view text, size_t maximumBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maximumBytes + 64));
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Stop early once far more than the cap is written: the rest is only counted.
        if (out.size() > maximumBytes + 1) {
            out.append(text.substr(i));
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!redactionNameByte(c) || (i > 0 && redactionNameByte(static_cast<unsigned char>(text[i - 1])))) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && redactionNameByte(static_cast<unsigned char>(text[end])))
            ++end;
        out.append(text.substr(i, end - i));
        const std::string_view name = text.substr(i, end - i);
        i = end;
        if (!isSecretName(name))
            continue;
        // What follows the name: an optional closing quote, blanks, then ':' or '='.
        size_t j = i;
        bool quotedName = false;
        if (j < n && (text[j] == '"' || text[j] == '\'')) {
            quotedName = true;
            ++j;
        }
        while (j < n && redactionBlank(text[j]))
            ++j;
        if (j >= n || (text[j] != ':' && text[j] != '='))
            continue;
        const char separator = text[j];
        ++j;
        while (j < n && redactionBlank(text[j]))
            ++j;
        out.append(text.substr(i, j - i));
        size_t valueEnd;
        if (j < n && (text[j] == '"' || text[j] == '\'')) {
            valueEnd = redactionEndOfQuoted(text, j);
            out.push_back(text[j]);
            out += "***";
            if (valueEnd < n)
                out.push_back(text[valueEnd]);
            i = valueEnd < n ? valueEnd + 1 : n;
            continue;
        }
        if (separator == ':' && !quotedName) {
            // A header: the value runs to the end of the line.
            valueEnd = j;
            while (valueEnd < n && text[valueEnd] != '\r' && text[valueEnd] != '\n')
                ++valueEnd;
        } else {
            valueEnd = j;
            while (valueEnd < n && std::string_view("&,;}] \t\r\n").find(text[valueEnd]) == std::string_view::npos)
                ++valueEnd;
        }
        if (valueEnd > j)
            out += "***";
        i = valueEnd;
    }
    return redactionCapped(std::move(out), maximumBytes);
}

String redactedForLog(const String &text, size_t maximumBytes)
{
    const std::string bytes = text.stdString();
    return String(redactedForLog(std::string_view(bytes), maximumBytes));
}

} // namespace zkc
