#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkc {
class Reader;
}

namespace zkt {

// A cursor over the big-endian integers of TFM, VF and GF files. It takes
// bytes one at a time from a zkc::Reader or a span of bytes that the caller
// keeps alive and counts every byte it asks for, also those asked for after
// the end (a zkc::DataReader answers 0 there, as the span does).
class FontFileReader {
public:
    explicit FontFileReader(zkc::Reader &source) : _source(&source) {}
    // Over `length` bytes that the caller keeps alive; 0 after the end.
    FontFileReader(const uint8_t *bytes, size_t length) : _next(bytes), _end(bytes + length) {}

    uint32_t readByte()
    {
        if (_next != _end) [[likely]] {
            _bytesRead++;
            return *_next++;
        }
        return readByteFromSource();
    }
    int32_t readSigned8();
    uint32_t readUnsigned16();
    int32_t readSigned16();
    uint32_t readUnsigned24();
    int32_t readSigned24();
    uint32_t readUnsigned32();
    int32_t readSigned32();
    // A fix_word (20 fraction bits) as a scaled value (16 fraction bits):
    // the signed word shifted right arithmetically by 4.
    int32_t readFixWordAsScaled();
    // A fix_word as a double: the signed word times 2^-20.
    double readFixWord();
    // A length byte n, then n bytes.
    std::string readCountedString();
    std::string readString(uint64_t n);

    uint64_t bytesRead() const { return _bytesRead; }
    bool atEnd() const;
    // True once a byte was asked for after the end of the source.
    bool readPastEnd() const { return _readPastEnd; }

private:
    // A byte of the Reader, or 0 past the end (of either kind of source).
    uint32_t readByteFromSource();

    zkc::Reader *_source = nullptr;
    const uint8_t *_next = nullptr;
    const uint8_t *_end = nullptr;
    uint64_t _bytesRead = 0;
    bool _readPastEnd = false;
};

// A length in TeX points as PostScript big points.
inline double pointsToBigPoints(double x)
{
    return x * 0.99626401;
}

} // namespace zkt
