#include "core/text/Lines.h"

#include <string>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/text/String.h"
#include "core/text/platform/PlatformText.h"

namespace zkc {

namespace {

// UTF-16 units of one codepoint; a codepoint the encoder rejects counts as one.
size_t utf16Length(char32_t codepoint)
{
    uint8_t buffer[4];
    size_t count = 0;
    if (encodeCodepoint(kEncodingUTF16LE, buffer, codepoint, count) != 0) {
        error("convertUtf32IndexToUtf16Index: failed to encode");
        return 1;
    }
    return count / 2;
}

} // namespace

long lineNumberForIndex(const String &text, size_t index)
{
    size_t length = text.length();
    if (index == static_cast<size_t>(-1) || index > length)
        return -1;
    if (length == 0)
        return 0;
    long count = 0;
    bool pendingCR = false;
    size_t end = index + 1 < length ? index + 1 : length;
    text.iterateOverCodepoints(Range(0, end), [&](unsigned long long p, char32_t c) {
        if (p < index) {
            if (c == '\n') {
                ++count;
                pendingCR = false;
            } else if (c == '\r') {
                if (pendingCR)
                    ++count;
                pendingCR = true;
            } else {
                if (pendingCR)
                    ++count;
                pendingCR = false;
            }
        } else if (pendingCR && c != '\n') {
            ++count;
        }
        return true;
    });
    return count;
}

Range rangeOfLine(const String &text, size_t line)
{
    if (line == static_cast<size_t>(-1))
        return Range(-1, 0);
    size_t length = text.length();
    if (length == 0)
        return line == 0 ? Range(0, 0) : Range(-1, 0);
    size_t counter = 0;
    size_t start = 0;
    bool pendingCR = false;
    Range found(-1, 0);
    bool done = false;
    text.iterateOverCodepoints(Range(0, length), [&](unsigned long long p, char32_t c) {
        size_t end;
        if (c == '\n') {
            end = p + 1;
            pendingCR = false;
        } else if (c == '\r' && pendingCR) {
            end = p;
        } else if (pendingCR) {
            end = p;
            pendingCR = false;
        } else {
            if (c == '\r')
                pendingCR = true;
            return true;
        }
        if (counter == line) {
            found = Range(static_cast<long long>(start), end - start);
            done = true;
            return false;
        }
        ++counter;
        start = end;
        return true;
    });
    if (done)
        return found;
    if (counter == line)
        return Range(static_cast<long long>(start), length - start);
    return Range(-1, 0);
}

std::shared_ptr<Data> utf8Data(const String &text)
{
    return dataInEncoding(text, kEncodingUTF8);
}

bool writeToPath(const String &text, const String &path)
{
    auto data = utf8Data(text);
    return data && data->writeToPath(path);
}

std::shared_ptr<DataReader> utf8Reader(const String &text)
{
    auto data = utf8Data(text);
    if (!data)
        return nullptr;
    auto reader = std::make_shared<DataReader>();
    reader->init(data);
    return reader;
}

std::shared_ptr<Data> dataInCFStringEncoding(const String &text, CFStringEncoding encoding)
{
    if (text.length() == 0)
        return std::make_shared<Data>();
    if (auto core = encodingForCFStringEncoding(encoding))
        return dataInEncoding(text, *core);
    return platform::externalRepresentation(text, encoding);
}

std::tuple<String, bool> stringFromDataInCFStringEncoding(const std::shared_ptr<Data> &data, CFStringEncoding encoding)
{
    if (!data)
        return {String(), false};
    if (auto core = encodingForCFStringEncoding(encoding))
        return decodeData(*data, *core);
    return platform::stringFromExternalRepresentation(data->bytes(), data->length(), encoding);
}

long wordStartBeforeIndex(const String &text, size_t index)
{
    if (index > text.length())
        index = text.length();
    while (index > 0) {
        char32_t c = text.codepointAtIndex(index - 1);
        if (c != ' ' && c != '\t')
            break;
        --index;
    }
    if (index == 0)
        return -1;

    std::u16string units;
    units.reserve(index);
    text.iterateOverCodepoints(Range(0, index), [&](unsigned long long, char32_t c) {
        if (c > 0xFFFF && c <= 0x10FFFF) {
            char32_t v = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else if (c > 0x10FFFF) {
            units.push_back(u'\uFFFD');
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        return true;
    });
    long location = platform::lastWordStart(units);
    if (location < 0 || units.size() == index)
        return location;
    return static_cast<long>(convertUtf16IndexToUtf32Index(text, static_cast<size_t>(location)));
}

size_t convertUtf32IndexToUtf16Index(const String &text, size_t index)
{
    if (index > text.length())
        index = text.length();
    size_t units = 0;
    if (index == 0)
        return 0;
    text.iterateOverCodepoints(Range(0, index), [&](unsigned long long, char32_t c) {
        units += utf16Length(c);
        return true;
    });
    return units;
}

size_t convertUtf16IndexToUtf32Index(const String &text, size_t offset)
{
    if (offset == 0)
        return 0;
    size_t length = text.length();
    size_t result = length;
    size_t total = 0;
    text.iterateOverCodepoints(Range(0, length), [&](unsigned long long i, char32_t c) {
        total += utf16Length(c);
        if (total >= offset) {
            result = static_cast<size_t>(i) + 1;
            return false;
        }
        return true;
    });
    return result;
}

String precomposedString(const String &text)
{
    return platform::precomposedString(text);
}

} // namespace zkc

namespace zkc {

long String::lineNumberForIndex(size_t index) const
{
    return zkc::lineNumberForIndex(*this, index);
}
Range String::rangeOfLine(size_t line) const
{
    return zkc::rangeOfLine(*this, line);
}
std::shared_ptr<Data> String::utf8Data() const
{
    return zkc::utf8Data(*this);
}
bool String::writeToPath(const String &path) const
{
    return zkc::writeToPath(*this, path);
}
std::shared_ptr<DataReader> String::utf8Reader() const
{
    return zkc::utf8Reader(*this);
}
std::shared_ptr<Data> String::dataInCFStringEncoding(CFStringEncoding encoding) const
{
    return zkc::dataInCFStringEncoding(*this, encoding);
}
std::tuple<String, bool> String::stringFromDataInCFStringEncoding(const std::shared_ptr<Data> &data,
                                                                  CFStringEncoding encoding)
{
    return zkc::stringFromDataInCFStringEncoding(data, encoding);
}
long String::wordStartBeforeIndex(size_t index) const
{
    return zkc::wordStartBeforeIndex(*this, index);
}

} // namespace zkc
