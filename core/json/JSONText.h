#pragma once

// Conversion between JSON text and the JSONObject tree. nlohmann::json is the
// parser and the intermediate value; the text is printed by our own writer.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The same for bytes known to be UTF-8 (as a String's UTF-8 storage holds them).
std::shared_ptr<JSONObject> parseJSONObjectFromUTF8(std::string_view bytes);

// Reads every byte of `reader` as UTF-8 text and parses it. Empty input, or
// bytes that are not UTF-8, give an empty pointer without a parse.
std::shared_ptr<JSONObject> parseJSONObjectFromReader(Reader &reader);

// Where each element of one array lies in a JSON text: the array reached
// from the root object through the members named in `path`, in order. True
// only when the whole text is a JSON value that parseJSONObjectFromString
// reads without a fault (the check may refuse a few texts it would read:
// a byte order mark, numbers with long exponents or many digits, nesting
// near the limit), each name of the path is given once in its object and
// without escapes, and the value at the path is an array. `elements` then
// holds each element's text, without the space around it, in order.
// An element's text read on its own gives the tree the whole text's parse
// holds at its place.
//
// With `checkedBefore` given, an element that is an object or an array is
// first only delimited (its strings and brackets followed) and offered to
// it: when it answers true (the same text was checked before, as an
// element of the same array) the element is taken unchecked. It is offered
// each such element once at most.
bool findJSONArrayElements(std::string_view text, std::initializer_list<std::string_view> path,
                           std::vector<std::string_view> &elements,
                           const std::function<bool(std::string_view)> &checkedBefore = {});

// The tree of a library value.
std::shared_ptr<JSONObject> jsonObjectFromSerialiseableObject(const nlohmann::json &value);

// Prints a library value in the system's JSON text form. Returns false and sets
// `problem` when the value holds something that cannot be printed (a string
// that is not UTF-8, a non-finite number, binary or discarded values).
bool printJSONText(const nlohmann::json &value, std::string &out, std::string &problem);

} // namespace zkc
