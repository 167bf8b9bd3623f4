#pragma once

#include <memory>
#include <utility>

namespace zkc {

class Data;
class String;
template <typename... E>
class BaseError;

// SHA-512 digests as 128 lower-case hexadecimal digits; on failure the empty
// string and an error.
std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfData(const std::shared_ptr<Data> &data);
// The digest of the UTF-8 bytes of a C string.
std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfString(const char *text);
// The digest of a file's bytes, read in pieces of 1,024 bytes.
std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfFile(const String &path);

} // namespace zkc
