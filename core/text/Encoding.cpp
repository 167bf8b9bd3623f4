#include "core/text/Encoding.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/EncodingTables.h"
#include "core/text/String.h"
#include "core/text/StringStorage.h"

namespace zkc {

namespace {

struct PlatformPair {
    int encoding;
    CFStringEncoding cfEncoding;
};

// In the order of the encoding numbers; 21 and 23 share a platform number, so
// looking that number up finds 21.
// clang-format off
const PlatformPair kPlatformEncodings[] = {
    {0, 0x08000100}, {1, 0x14000100}, {2, 0x10000100}, {3, 0x1C000100}, {4, 0x18000100},
    {5, 0x0600},     {6, 0x0000},     {7, 0x001D},     {8, 0x0B01},     {9, 0x0201},
    {10, 0x0202},    {11, 0x0203},    {12, 0x0204},    {13, 0x0209},    {14, 0x020F},
    {15, 0x0210},    {16, 0x0501},    {17, 0x0500},    {18, 0x0507},    {19, 0x0400},
    {20, 0x0405},    {21, 0x0410},    {22, 0x0412},    {23, 0x0410},    {24, 0x041A},
};
// clang-format on

// UTF-8 lead bytes announce this many following bytes; the lenient reader
// takes the old five- and six-byte forms too.
int followingByteCount(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

const uint32_t kUTF8Offsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};

const char32_t *singleByteTable(int encoding)
{
    return kSingleByteEncodingTables[encoding - kFirstSingleByteEncoding];
}

} // namespace

// EncodingReader

EncodingReader::EncodingReader(std::shared_ptr<Reader> reader) : _reader(std::move(reader)) {}

int EncodingReader::readCodepoint(char32_t &codepoint)
{
    codepoint = 0;
    Reader &in = *_reader;
    switch (_encoding) {
    case kEncodingUTF8: {
        if (in.atEnd())
            return kEncodingReadEnd;
        uint8_t lead = in.readByte();
        int following = followingByteCount(lead);
        uint32_t value = lead;
        for (int i = 0; i < following; ++i) {
            if (in.atEnd())
                return kEncodingReadInvalid;
            value = (value << 6) + in.readByte();
        }
        codepoint = value - kUTF8Offsets[following];
        return kEncodingReadOK;
    }
    case kEncodingUTF16LE:
    case kEncodingUTF16BE: {
        bool little = _encoding == kEncodingUTF16LE;
        auto readUnit = [&](uint32_t &unit) -> int {
            if (in.atEnd())
                return kEncodingReadEnd;
            uint8_t first = in.readByte();
            if (in.atEnd())
                return kEncodingReadInvalid;
            uint8_t second = in.readByte();
            unit = little ? (uint32_t(second) << 8 | first) : (uint32_t(first) << 8 | second);
            return kEncodingReadOK;
        };
        uint32_t unit = 0;
        int status = readUnit(unit);
        if (status != kEncodingReadOK)
            return status;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only a high surrogate followed by a low one makes a character;
            // anything else is not UTF-16 (never a made-up character).
            if (unit > 0xDBFF)
                return kEncodingReadInvalid;
            uint32_t second = 0;
            status = readUnit(second);
            if (status != kEncodingReadOK)
                return status;
            if (second < 0xDC00 || second > 0xDFFF)
                return kEncodingReadInvalid;
            codepoint = unit * 0x400 + second - 0x35FDC00;
            return kEncodingReadOK;
        }
        codepoint = unit;
        return kEncodingReadOK;
    }
    case kEncodingUTF32LE:
    case kEncodingUTF32BE: {
        uint8_t bytes[4];
        for (uint8_t &byte : bytes) {
            // A character cut off at the end is dropped.
            if (in.atEnd())
                return kEncodingReadEnd;
            byte = in.readByte();
        }
        uint32_t value =
            _encoding == kEncodingUTF32LE
                ? (uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0])
                : (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
        if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
            return kEncodingReadInvalid;
        codepoint = value;
        return kEncodingReadOK;
    }
    default: break;
    }
    if (_encoding < kFirstSingleByteEncoding || _encoding > kLastSingleByteEncoding)
        return kEncodingReadInvalid;
    if (in.atEnd())
        return kEncodingReadEnd;
    char32_t value = singleByteTable(_encoding)[in.readByte()];
    if (value == kUndefinedByte)
        return kEncodingReadInvalid;
    codepoint = value;
    return kEncodingReadOK;
}

int EncodingReader::readString(String &out)
{
    out = String();
    for (;;) {
        char32_t codepoint = 0;
        int status = readCodepoint(codepoint);
        if (status == kEncodingReadEnd)
            return kEncodingReadOK;
        if (status == kEncodingReadInvalid) {
            out = String();
            return kEncodingReadInvalid;
        }
        out.appendCodepoint(codepoint);
    }
}

// EncodingWriter

EncodingWriter::EncodingWriter(std::shared_ptr<Writer> writer) : _writer(std::move(writer)) {}

int EncodingWriter::writeCodepoint(char32_t codepoint)
{
    uint8_t buffer[4];
    size_t count = 0;
    if (encodeCodepoint(_encoding, buffer, codepoint, count) != 0)
        return 1;
    for (size_t i = 0; i < count; ++i) {
        if (!_writer->writeByte(buffer[i]))
            return 1;
    }
    return 0;
}

int EncodingWriter::writeString(const String &text)
{
    int status = 0;
    text.iterateOverCodepoints(Range(0, text.length()), [&](unsigned long long, char32_t codepoint) {
        status = writeCodepoint(codepoint);
        return status == 0;
    });
    return status;
}

// Codepoint coders

void encodeUTF16Codepoint(uint8_t *buffer, char32_t codepoint, bool littleEndian, size_t &byteCount)
{
    auto putUnit = [&](uint8_t *at, uint32_t unit) {
        at[littleEndian ? 0 : 1] = static_cast<uint8_t>(unit);
        at[littleEndian ? 1 : 0] = static_cast<uint8_t>(unit >> 8);
    };
    if (codepoint > 0xFFFF) {
        uint32_t v = codepoint - 0x10000;
        putUnit(buffer, 0xD800 + ((v >> 10) & 0x3FF));
        putUnit(buffer + 2, 0xDC00 + (v & 0x3FF));
        byteCount = 4;
    } else {
        putUnit(buffer, codepoint);
        byteCount = 2;
    }
}

int encodeCodepoint(int encoding, uint8_t *buffer, char32_t codepoint, size_t &byteCount)
{
    byteCount = 0;
    if (codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
        return 1;
    switch (encoding) {
    case kEncodingUTF8:
        if (codepoint < 0x80) {
            buffer[0] = static_cast<uint8_t>(codepoint);
            byteCount = 1;
        } else if (codepoint < 0x800) {
            buffer[0] = static_cast<uint8_t>(0xC0 | (codepoint >> 6));
            buffer[1] = static_cast<uint8_t>(0x80 | (codepoint & 0x3F));
            byteCount = 2;
        } else if (codepoint < 0x10000) {
            buffer[0] = static_cast<uint8_t>(0xE0 | (codepoint >> 12));
            buffer[1] = static_cast<uint8_t>(0x80 | ((codepoint >> 6) & 0x3F));
            buffer[2] = static_cast<uint8_t>(0x80 | (codepoint & 0x3F));
            byteCount = 3;
        } else {
            buffer[0] = static_cast<uint8_t>(0xF0 | (codepoint >> 18));
            buffer[1] = static_cast<uint8_t>(0x80 | ((codepoint >> 12) & 0x3F));
            buffer[2] = static_cast<uint8_t>(0x80 | ((codepoint >> 6) & 0x3F));
            buffer[3] = static_cast<uint8_t>(0x80 | (codepoint & 0x3F));
            byteCount = 4;
        }
        return 0;
    case kEncodingUTF16LE:
    case kEncodingUTF16BE: encodeUTF16Codepoint(buffer, codepoint, encoding == kEncodingUTF16LE, byteCount); return 0;
    case kEncodingUTF32LE:
    case kEncodingUTF32BE:
        for (int i = 0; i < 4; ++i) {
            int shift = encoding == kEncodingUTF32LE ? 8 * i : 8 * (3 - i);
            buffer[i] = static_cast<uint8_t>(codepoint >> shift);
        }
        byteCount = 4;
        return 0;
    default: break;
    }
    if (encoding < kFirstSingleByteEncoding || encoding > kLastSingleByteEncoding)
        encoding = kEncodingISOLatin1;
    const char32_t *table = singleByteTable(encoding);
    for (int byte = 0; byte < 256; ++byte) {
        if (table[byte] == codepoint) {
            buffer[0] = static_cast<uint8_t>(byte);
            byteCount = 1;
            return 0;
        }
    }
    return 1;
}

// String functions

std::tuple<String, bool> decodeBytes(const uint8_t *bytes, size_t count, int encoding)
{
    if (encoding == kEncodingUTF8) {
        if (count == 0)
            return {String(), true};
        auto storage = std::make_shared<UTF8StringStorage>();
        if (!storage->loadBytes(bytes, count))
            return {String(), false};
        String text;
        text.storage = storage;
        return {text, true};
    }
    auto source = std::make_shared<BytesReader>();
    source->init(bytes, count);
    EncodingReader reader(source);
    reader.setEncoding(encoding);
    // No encoding yields more codepoints than bytes, so the storage is sized
    // once and filled in place.
    auto storage = std::make_shared<UTF32StringStorage>();
    storage->reserve(count);
    for (;;) {
        char32_t codepoint = 0;
        int status = reader.readCodepoint(codepoint);
        if (status == kEncodingReadEnd)
            break;
        if (status == kEncodingReadInvalid)
            return {String(), false};
        storage->appendCodepointInPlace(codepoint);
    }
    String text;
    if (storage->length() > 0)
        text.storage = storage;
    return {text, true};
}

std::tuple<String, bool> decodeData(const Data &data, int encoding)
{
    if (data.length() == 0)
        return {String(), true};
    return decodeBytes(data.bytes(), data.length(), encoding);
}

std::tuple<String, bool> stringFromFileAtPath(const String &path, int encoding)
{
    auto data = readDataFromPath(path);
    if (!data)
        return {String(), false};
    return decodeData(*data, encoding);
}

std::shared_ptr<Data> dataInEncoding(const String &text, int encoding)
{
    auto data = std::make_shared<Data>();
    if (text.length() == 0)
        return data;
    // Room for every byte at once, so that appending never reallocates.
    size_t byteCount = 0;
    text.iterateOverCodepoints(Range(0, text.length()), [&](unsigned long long, char32_t c) {
        switch (encoding) {
        case kEncodingUTF8: byteCount += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; break;
        case kEncodingUTF16LE:
        case kEncodingUTF16BE: byteCount += c > 0xFFFF ? 4 : 2; break;
        case kEncodingUTF32LE:
        case kEncodingUTF32BE: byteCount += 4; break;
        default: byteCount += 1; break;
        }
        return true;
    });
    data->_ensureAllocated(byteCount);
    auto sink = std::make_shared<DataWriter>();
    sink->init(data);
    EncodingWriter writer(sink);
    writer.setEncoding(encoding);
    if (writer.writeString(text) != 0)
        return nullptr;
    return data;
}

// Platform mapping

CFStringEncoding cfStringEncodingForEncoding(int encoding)
{
    for (const PlatformPair &pair : kPlatformEncodings) {
        if (pair.encoding == encoding)
            return pair.cfEncoding;
    }
    return 0x08000100;
}

std::optional<int> encodingForCFStringEncoding(CFStringEncoding cfEncoding)
{
    for (const PlatformPair &pair : kPlatformEncodings) {
        if (pair.cfEncoding == cfEncoding)
            return pair.encoding;
    }
    return std::nullopt;
}

} // namespace zkc

namespace zkc {

std::tuple<String, bool> String::decodeBytes(const uint8_t *bytes, size_t count, int encoding)
{
    return zkc::decodeBytes(bytes, count, encoding);
}
std::tuple<String, bool> String::decodeData(const Data &data, int encoding)
{
    return zkc::decodeData(data, encoding);
}
std::tuple<String, bool> String::stringFromFileAtPath(const String &path, int encoding)
{
    return zkc::stringFromFileAtPath(path, encoding);
}
std::shared_ptr<Data> String::dataInEncoding(const String &text, int encoding)
{
    return zkc::dataInEncoding(text, encoding);
}
std::shared_ptr<Data> String::dataInEncoding(int encoding) const
{
    return zkc::dataInEncoding(*this, encoding);
}

} // namespace zkc
