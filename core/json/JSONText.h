#pragma once

// Conversion between JSON text and the JSONObject tree. nlohmann::json is the
// parser and the intermediate value; the text is printed by our own writer.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/base/Error.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {

class Reader;

// Nesting deeper than this is refused when reading, so that the recursive
// conversion and destruction of a tree stay within a small thread stack.
constexpr size_t kJSONMaximumDepth = 512;

// The tree as text (two-space indentation, members in byte order of their UTF-8
// keys). Fails for a tree holding an empty pointer, a NaN or an infinity.
std::pair<String, std::shared_ptr<BaseError<>>> serialiseJSONObjectToString(const std::shared_ptr<JSONObject> &tree);

// The tree as a library value, absent when some node cannot be written.
std::optional<nlohmann::json> createSerialiseableObject(const std::shared_ptr<JSONObject> &tree);

// The tree of a JSON text (any kind of root), or an empty pointer when the text
// is not exactly one JSON value; failures are logged.
std::shared_ptr<JSONObject> parseJSONObjectFromString(const String &text);

// Reads every byte of `reader` as UTF-8 text and parses it. Empty input, or
// bytes that are not UTF-8, give an empty pointer without a parse.
std::shared_ptr<JSONObject> parseJSONObjectFromReader(Reader &reader);

// The tree of a library value.
std::shared_ptr<JSONObject> jsonObjectFromSerialiseableObject(const nlohmann::json &value);

// Prints a library value in the system's JSON text form. Returns false and sets
// `problem` when the value holds something that cannot be printed (a string
// that is not UTF-8, a non-finite number, binary or discarded values).
bool printJSONText(const nlohmann::json &value, std::string &out, std::string &problem);

} // namespace zkc
