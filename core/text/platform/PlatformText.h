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
std::shared_ptr<Data> externalRepresentation(const String& text, CFStringEncoding encoding);
std::tuple<String, bool> stringFromExternalRepresentation(const uint8_t* bytes, size_t count,
                                                          CFStringEncoding encoding);

// The UTF-16 offset where the last word of `text` begins (spaces and
// punctuation are not words), or -1 when it holds none. Unicode word
// segmentation, over ICU.
long lastWordStart(const std::u16string& text);

// The text in Unicode canonical composition (NFC), over ICU.
String precomposedString(const String& text);

} // namespace platform
} // namespace zkc
