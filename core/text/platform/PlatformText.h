#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "core/text/Encoding.h"

namespace zkc {

class Data;
class String;

namespace platform {

// Conversions for platform string encodings that the core coders do not
// cover, over iconv. A character the encoding cannot hold, bytes that do not
// decode and encodings unknown here all fail.
bool isSupportedExternalEncoding(CFStringEncoding encoding);
std::shared_ptr<Data> externalRepresentation(const String &text, CFStringEncoding encoding);
std::tuple<String, bool> stringFromExternalRepresentation(const uint8_t *bytes, size_t count,
                                                          CFStringEncoding encoding);

// Converts UTF-8 to an external encoding a piece at a time. The converter
// keeps its state from one piece to the next (a byte-order mark is written
// once, a shift state carries on), so that the pieces' bytes together are
// those of externalRepresentation of the whole. Each piece must end on a
// character's end.
class ExternalEncoder {
public:
    explicit ExternalEncoder(CFStringEncoding encoding);
    ~ExternalEncoder();
    ExternalEncoder(const ExternalEncoder &) = delete;
    ExternalEncoder &operator=(const ExternalEncoder &) = delete;

    // False when the encoding is unknown here.
    bool valid() const { return _converter != nullptr; }
    // Appends the piece's bytes to `out`; false on a character that does
    // not convert exactly.
    bool convert(const uint8_t *utf8, size_t count, std::string &out);
    // Appends what ends the text (a final shift state).
    bool finish(std::string &out);

private:
    void *_converter = nullptr;
};

// The UTF-16 offset where the last word of `text` begins (spaces and
// punctuation are not words), or -1 when it holds none. Unicode word
// segmentation, over ICU.
long lastWordStart(const std::u16string &text);

// The text in Unicode canonical composition (NFC), over ICU.
String precomposedString(const String &text);

} // namespace platform
} // namespace zkc
