#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

namespace zkc {

class Reader;
class Writer;
class String;

// Text encodings are numbered 0 to 24 everywhere in the system; the coders
// take the plain number.
enum class TextEncoding : int {
    UTF8 = 0,
    UTF16LE = 1,
    UTF16BE = 2,
    UTF32LE = 3,
    UTF32BE = 4,
    ASCII = 5,
    MacRoman = 6,
    MacCentralEurRoman = 7,
    NextStepLatin = 8,
    ISOLatin1 = 9,
    ISOLatin2 = 10,
    ISOLatin3 = 11,
    ISOLatin4 = 12,
    ISOLatin5 = 13,
    ISOLatin9 = 14,
    ISOLatin10 = 15,
    WindowsLatin2 = 16,
    WindowsLatin1 = 17,
    WindowsBalticRim = 18,
    DOSLatinUS = 19,
    DOSGreek = 20,
    DOSLatin1 = 21,
    DOSLatin2 = 22,
    DOSLatin1Euro = 23,
    DOSNordic = 24,
};

// The same numbers as plain constants.
enum : int {
    kEncodingUTF8 = 0,
    kEncodingUTF16LE = 1,
    kEncodingUTF16BE = 2,
    kEncodingUTF32LE = 3,
    kEncodingUTF32BE = 4,
    kEncodingASCII = 5,
    kEncodingMacRoman = 6,
    kEncodingMacCentralEuropean = 7,
    kEncodingNextStep = 8,
    kEncodingISOLatin1 = 9,
    kEncodingISOLatin2 = 10,
    kEncodingISOLatin3 = 11,
    kEncodingISOLatin4 = 12,
    kEncodingISOLatin5 = 13,
    kEncodingISOLatin9 = 14,
    kEncodingISOLatin10 = 15,
    kEncodingWindows1250 = 16,
    kEncodingWindows1252 = 17,
    kEncodingWindows1257 = 18,
    kEncodingDOS437 = 19,
    kEncodingDOS737 = 20,
    kEncodingDOS850 = 21,
    kEncodingDOS852 = 22,
    kEncodingDOS858 = 23,
    kEncodingDOS865 = 24,
};

// The platform's 32-bit string-encoding numbers, kept as plain numbers.
using CFStringEncoding = uint32_t;

// Statuses of EncodingReader::readCodepoint and readString.
enum : int {
    kEncodingReadOK = 0,
    kEncodingReadEnd = 1,
    kEncodingReadInvalid = 2,
};

// Decodes codepoints from a byte source.
class EncodingReader {
public:
    explicit EncodingReader(std::shared_ptr<Reader> reader);

    void setEncoding(int encoding) { _encoding = encoding; }
    int encoding() const { return _encoding; }

    // 0 a codepoint was read, 1 end of input, 2 invalid input; the codepoint
    // is 0 unless the status is 0.
    int readCodepoint(char32_t &codepoint);
    // Everything up to the end: 0, or 2 (and the empty string) on invalid input.
    int readString(String &out);

private:
    int _encoding = 0;
    std::shared_ptr<Reader> _reader;
};

// Encodes codepoints into a byte sink.
class EncodingWriter {
public:
    explicit EncodingWriter(std::shared_ptr<Writer> writer);

    void setEncoding(int encoding) { _encoding = encoding; }
    int encoding() const { return _encoding; }

    // 0 on success; 1 when the codepoint cannot be encoded or the writer
    // refuses a byte (bytes already written stay written).
    int writeCodepoint(char32_t codepoint);
    // Stops at the first failure and returns its status.
    int writeString(const String &text);

private:
    int _encoding = 0;
    std::shared_ptr<Writer> _writer;
};

// Encodes one codepoint into `buffer` (room for 4 bytes); 0 on success, 1 when
// the encoding cannot hold it. Numbers outside 0 to 24 use ISO 8859-1.
int encodeCodepoint(int encoding, uint8_t *buffer, char32_t codepoint, size_t &byteCount);

// One UTF-16 unit, or a surrogate pair above U+FFFF, in the byte order asked
// for; nothing is checked.
void encodeUTF16Codepoint(uint8_t *buffer, char32_t codepoint, bool littleEndian, size_t &byteCount);

// The platform number of a text encoding; UTF-8's for unknown numbers.
CFStringEncoding cfStringEncodingForEncoding(int encoding);
// The first encoding whose platform number matches.
std::optional<int> encodingForCFStringEncoding(CFStringEncoding cfEncoding);

} // namespace zkc

namespace zkc {

class Data;

// Decodes bytes in a text encoding: UTF-8 is checked strictly and kept as
// UTF-8; every other encoding decodes to UTF-32. (the empty string, false)
// when the bytes do not decode. Nothing is logged.
std::tuple<String, bool> decodeBytes(const uint8_t *bytes, size_t count, int encoding);
// No bytes give (the empty string, true).
std::tuple<String, bool> decodeData(const Data &data, int encoding);
// The whole file decoded; (the empty string, false) when it cannot be read.
std::tuple<String, bool> stringFromFileAtPath(const String &path, int encoding);
// The text's bytes in an encoding, without a byte-order mark; an empty pointer
// when a codepoint cannot be encoded.
std::shared_ptr<Data> dataInEncoding(const String &text, int encoding);

} // namespace zkc
