#include "core/json/JSONTextWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/json/JSONTextFormat.h"
#include "core/text/StringBytes.h"

namespace zkc {

namespace jsontext {

void appendDouble(std::string &out, double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    if (text.find_first_of(".e") == std::string_view::npos) {
        out.append(".0");
    }
}

namespace {

// Length of the UTF-8 sequence starting at `s[i]`, or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8SequenceLength(const unsigned char *s, size_t size, size_t i)
{
    unsigned char lead = s[i];
    size_t length;
    char32_t minimum;
    char32_t codepoint;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codepoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codepoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codepoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > size) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            return 0;
        }
        codepoint = (codepoint << 6) | (s[i + k] & 0x3F);
    }
    if (codepoint < minimum || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Bytes written as they are: printable ASCII but the quote and the backslash.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x80; ++c) {
            plain[c] = c != '"' && c != '\\';
        }
    }
};
constexpr PlainBytes kPlain;

} // namespace

bool isPlainByte(unsigned char byte)
{
    return kPlain.plain[byte];
}

bool appendQuoted(std::string &out, const char *bytes, size_t length, std::string &problem)
{
    static const char hex[] = "0123456789abcdef";
    const auto *text = reinterpret_cast<const unsigned char *>(bytes);
    out.push_back('"');
    size_t i = 0;
    while (i < length) {
        // A run of bytes that need nothing, copied at once.
        size_t start = i;
        while (i < length && kPlain.plain[text[i]]) {
            ++i;
        }
        if (i > start) {
            out.append(bytes + start, i - start);
            if (i == length) {
                break;
            }
        }
        unsigned char c = text[i];
        if (c >= 0x80) {
            size_t sequence = utf8SequenceLength(text, length, i);
            if (sequence == 0) {
                char detail[80];
                std::snprintf(detail, sizeof detail, "invalid UTF-8 byte at index %zu: 0x%02X", i, c);
                problem = detail;
                return false;
            }
            out.append(bytes + i, sequence);
            i += sequence;
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
    return true;
}

} // namespace jsontext

void JSONTextWriter::_fail(std::string problem)
{
    if (!_failed) {
        _failed = true;
        _problem = std::move(problem);
    }
}

namespace {

// Indentation copied at once for the common depths.
constexpr size_t kSpacesHeld = 128;
struct Spaces {
    char text[kSpacesHeld] = {};
    constexpr Spaces()
    {
        for (char &c : text) {
            c = ' ';
        }
    }
};
constexpr Spaces kSpaces;

} // namespace

void JSONTextWriter::_newline(size_t level)
{
    _out.push_back('\n');
    if (2 * level <= kSpacesHeld) {
        _out.append(kSpaces.text, 2 * level);
    } else {
        _out.append(2 * level, ' ');
    }
}

bool JSONTextWriter::_beforeValue()
{
    if (_failed) {
        return false;
    }
    if (_frames.empty()) {
        if (_wroteValue) {
            _fail("a second value after the first");
            return false;
        }
        _wroteValue = true;
        return true;
    }
    Frame &top = _frames.back();
    if (top.isArray) {
        if (top.count++ > 0) {
            _out.push_back(',');
        }
        _newline(depth());
        return true;
    }
    if (!_afterKey) {
        _fail("a member without a name");
        return false;
    }
    _afterKey = false;
    return true;
}

void JSONTextWriter::key(std::string_view name)
{
    if (_failed) {
        return;
    }
    if (_frames.empty() || _frames.back().isArray || _afterKey) {
        _fail("a member name outside an object");
        return;
    }
    Frame &top = _frames.back();
    size_t indent = 2 * depth();
    bool plain = indent <= kSpacesHeld;
    for (size_t i = 0; plain && i < name.size(); ++i) {
        plain = jsontext::kPlain.plain[static_cast<unsigned char>(name[i])];
    }
    if (plain) {
        // A name that needs no escape, with its separator, line and
        // indentation, in one piece, built on the stack and appended once.
        char piece[1 + 1 + kSpacesHeld + 1 + 64 + 3];
        if (name.size() <= 64) {
            char *p = piece;
            if (top.count++ > 0) {
                *p++ = ',';
            }
            *p++ = '\n';
            std::memcpy(p, kSpaces.text, indent);
            p += indent;
            *p++ = '"';
            std::memcpy(p, name.data(), name.size());
            p += name.size();
            std::memcpy(p, "\": ", 3);
            p += 3;
            _out.append(piece, static_cast<size_t>(p - piece));
            _afterKey = true;
            return;
        }
    }
    if (top.count++ > 0) {
        _out.push_back(',');
    }
    _newline(depth());
    if (!jsontext::appendQuoted(_out, name.data(), name.size(), _problem)) {
        _failed = true;
        return;
    }
    _out.append(": ");
    _afterKey = true;
}

void JSONTextWriter::beginObject()
{
    if (!_beforeValue()) {
        return;
    }
    _out.push_back('{');
    _frames.push_back(Frame{false, 0});
}

void JSONTextWriter::endObject()
{
    if (_failed) {
        return;
    }
    if (_frames.empty() || _frames.back().isArray || _afterKey) {
        _fail("an object ended that was not open");
        return;
    }
    size_t count = _frames.back().count;
    _frames.pop_back();
    if (count > 0) {
        _newline(depth());
    }
    _out.push_back('}');
}

void JSONTextWriter::beginArray()
{
    if (!_beforeValue()) {
        return;
    }
    _out.push_back('[');
    _frames.push_back(Frame{true, 0});
}

void JSONTextWriter::endArray()
{
    if (_failed) {
        return;
    }
    if (_frames.empty() || !_frames.back().isArray) {
        _fail("an array ended that was not open");
        return;
    }
    size_t count = _frames.back().count;
    _frames.pop_back();
    if (count > 0) {
        _newline(depth());
    }
    _out.push_back(']');
}

void JSONTextWriter::string(std::string_view utf8)
{
    if (!_beforeValue()) {
        return;
    }
    if (!jsontext::appendQuoted(_out, utf8.data(), utf8.size(), _problem)) {
        _failed = true;
    }
}

void JSONTextWriter::string(const String &value)
{
    if (_failed) {
        return;
    }
    if (value.isEmpty()) {
        string(std::string_view());
        return;
    }
    // The UTF-8 storage itself where the string holds one: no copy.
    if (const UTF8StringStorage *held = heldUTF8Storage(value)) {
        string(std::string_view(held->bytes(), held->byteLength()));
        return;
    }
    std::shared_ptr<UTF8StringStorage> utf8 = value.utf8Storage();
    string(std::string_view(utf8->bytes(), utf8->byteLength()));
}

void JSONTextWriter::integer(int64_t value)
{
    if (!_beforeValue()) {
        return;
    }
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void JSONTextWriter::number(double value)
{
    if (_failed) {
        return;
    }
    if (!std::isfinite(value)) {
        _fail("number is not finite");
        return;
    }
    if (!_beforeValue()) {
        return;
    }
    jsontext::appendDouble(_out, value);
}

void JSONTextWriter::boolean(bool value)
{
    if (!_beforeValue()) {
        return;
    }
    _out.append(value ? "true" : "false");
}

void JSONTextWriter::null()
{
    if (!_beforeValue()) {
        return;
    }
    _out.append("null");
}

void JSONTextWriter::written(std::string_view text)
{
    if (text.empty()) {
        _fail("an empty value");
        return;
    }
    if (!_beforeValue()) {
        return;
    }
    _out.append(text);
}

void JSONTextWriter::tree(const std::shared_ptr<JSONObject> &node)
{
    if (_failed) {
        return;
    }
    _tree(node.get());
}

namespace {

// A member of a dictionary with its name's UTF-8 bytes, held while it is
// written.
struct NamedMember {
    std::shared_ptr<UTF8StringStorage> name;
    const JSONObject *value;
};

bool byteOrder(const NamedMember &a, const NamedMember &b)
{
    std::string_view x(a.name->bytes(), a.name->byteLength());
    std::string_view y(b.name->bytes(), b.name->byteLength());
    return x < y;
}

bool sameName(const NamedMember &a, const NamedMember &b)
{
    return a.name->byteLength() == b.name->byteLength() &&
           std::memcmp(a.name->bytes(), b.name->bytes(), a.name->byteLength()) == 0;
}

} // namespace

bool JSONTextWriter::_tree(const JSONObject *node)
{
    // The node's kind by its type number first: cheaper than a cast per kind.
    switch (node ? node->type() : -1) {
    case JSONTypeNumber:
        if (auto *number = dynamic_cast<const JSONNumber *>(node)) {
            if (number->isInteger()) {
                integer(number->integerValue);
            } else {
                this->number(number->doubleValue);
            }
            return !_failed;
        }
        break;
    case JSONTypeString:
        if (auto *text = dynamic_cast<const JSONString *>(node)) {
            string(text->string);
            return !_failed;
        }
        break;
    case JSONTypeNull:
        if (dynamic_cast<const JSONNull *>(node)) {
            null();
            return !_failed;
        }
        break;
    case JSONTypeBoolean:
        if (auto *value = dynamic_cast<const JSONBoolean *>(node)) {
            boolean(value->value);
            return !_failed;
        }
        break;
    case JSONTypeArray:
        if (auto *array = dynamic_cast<const JSONArray *>(node)) {
            beginArray();
            for (const auto &element : array->array) {
                if (!_tree(element.get())) {
                    return false;
                }
            }
            endArray();
            return !_failed;
        }
        break;
    case JSONTypeDictionary:
        if (auto *dictionary = dynamic_cast<const JSONDictionary *>(node)) {
            // The dictionary keeps shorter names first; the text has them in
            // byte order. Of two names with the same bytes the later wins.
            std::vector<NamedMember> members;
            members.reserve(dictionary->dictionary.size());
            for (const auto &[name, value] : dictionary->dictionary) {
                members.push_back(NamedMember{name.utf8Storage(), value.get()});
            }
            std::stable_sort(members.begin(), members.end(), byteOrder);
            beginObject();
            for (size_t i = 0; i < members.size(); ++i) {
                if (i + 1 < members.size() && sameName(members[i], members[i + 1])) {
                    continue;
                }
                key(std::string_view(members[i].name->bytes(), members[i].name->byteLength()));
                if (!_tree(members[i].value)) {
                    return false;
                }
            }
            endObject();
            return !_failed;
        }
        break;
    default: break;
    }
    _fail("a tree node that cannot be written");
    return false;
}

} // namespace zkc
