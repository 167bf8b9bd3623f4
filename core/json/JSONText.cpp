#include "core/json/JSONText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"

namespace zkc {

namespace {

using json = nlohmann::json;

// Reads a double token with std::from_chars (the same result under every
// LC_NUMERIC); the library's own value stands where that fails.
double doubleOfToken(double libraryValue, const std::string &token) {
    double value = 0;
    auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // The library refuses tokens that overflow, so this is an underflow.
        return token.starts_with("-") ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || result.ptr != token.data() + token.size()) {
        return libraryValue;
    }
    return value;
}

// Builds the system's tree straight from the library's parse events, with no
// intermediate library value. A member named twice keeps its last value (as
// the library's own DOM builder does); nesting deeper than kJSONMaximumDepth
// stops the parse.
class TreeBuilder {
public:
    bool null() { return _add(std::make_shared<JSONNull>()); }
    bool boolean(bool value) { return _add(std::make_shared<JSONBoolean>(value)); }
    bool number_integer(json::number_integer_t value) { return _add(std::make_shared<JSONNumber>(value)); }
    bool number_unsigned(json::number_unsigned_t value) {
        if (value > static_cast<json::number_unsigned_t>(INT64_MAX)) {
            // A signed 64-bit field cannot hold it: keep its magnitude as a
            // double rather than let it wrap round to a negative number.
            return _add(std::make_shared<JSONNumber>(static_cast<double>(value)));
        }
        return _add(std::make_shared<JSONNumber>(static_cast<int64_t>(value)));
    }
    bool number_float(json::number_float_t libraryValue, const std::string &token) {
        return _add(std::make_shared<JSONNumber>(doubleOfToken(libraryValue, token)));
    }
    bool string(std::string &value) { return _add(std::make_shared<JSONString>(_text(value))); }
    bool binary(json::binary_t &) {
        _problem = "binary values have no place in JSON text";
        return false;
    }
    bool start_object(std::size_t) { return _open(false); }
    bool key(std::string &name) {
        _stack.back().key = _text(name);
        return true;
    }
    bool end_object() {
        auto node = std::make_shared<JSONDictionary>(std::move(_stack.back().members));
        _stack.pop_back();
        return _add(std::move(node));
    }
    bool start_array(std::size_t) { return _open(true); }
    bool end_array() {
        auto node = std::make_shared<JSONArray>(std::move(_stack.back().elements));
        _stack.pop_back();
        return _add(std::move(node));
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &exception) {
        _problem = exception.what();
        return false;
    }

    const std::string &problem() const { return _problem; }
    std::shared_ptr<JSONObject> takeRoot() { return std::move(_root); }

    // Containers still open when a parse stops are released from the inside
    // out, one level at a time, so that no recursion runs deeper than the
    // nesting limit allows.
    ~TreeBuilder() {
        while (!_stack.empty()) {
            _stack.pop_back();
        }
    }

private:
    // Member names and short values recur throughout a document: equal texts
    // share one storage (strings are values, and a UTF-8 storage never
    // changes), which saves most of the allocations of a large tree.
    String _text(const std::string &bytes) {
        if (bytes.size() > kLongestShared) {
            return String(bytes);
        }
        auto found = _shared.find(bytes);
        if (found != _shared.end()) {
            return found->second;
        }
        String text(bytes);
        if (_shared.size() < kMostShared) {
            _shared.emplace(bytes, text);
        }
        return text;
    }

    static constexpr size_t kLongestShared = 48;
    static constexpr size_t kMostShared = 8192;
    std::unordered_map<std::string, String> _shared;

    struct Frame {
        bool isArray;
        JSONArray::Vector elements;
        JSONDictionary::Map members;
        String key;
    };

    bool _add(std::shared_ptr<JSONObject> node) {
        if (_stack.empty()) {
            _root = std::move(node);
            return true;
        }
        Frame &top = _stack.back();
        if (top.isArray) {
            top.elements.push_back(std::move(node));
        } else {
            top.members.insert_or_assign(std::move(top.key), std::move(node));
        }
        return true;
    }
    bool _open(bool isArray) {
        if (_stack.size() >= kJSONMaximumDepth) {
            _problem = "nesting deeper than " + std::to_string(kJSONMaximumDepth) + " levels";
            return false;
        }
        _stack.push_back(Frame{isArray, {}, {}, String()});
        return true;
    }

    std::vector<Frame> _stack;
    std::shared_ptr<JSONObject> _root;
    std::string _problem;
};

// ---------------------------------------------------------------------------
// Printing

void appendDouble(std::string &out, double value) {
    // "%.15g" in the C locale, then ".0" when the text would read as an integer.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    if (text.find_first_of(".e") == std::string_view::npos) {
        out.append(".0");
    }
}

// Length of the UTF-8 sequence starting at `s[i]`, or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8SequenceLength(const std::string &s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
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
    if (i + length > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codepoint = (codepoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codepoint < minimum || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool appendQuoted(std::string &out, const std::string &text, std::string &problem) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                char detail[80];
                std::snprintf(detail, sizeof detail, "invalid UTF-8 byte at index %zu: 0x%02X", i, c);
                problem = detail;
                return false;
            }
            out.append(text, i, length);
            i += length;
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
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
    return true;
}

bool printValue(const json &value, std::string &out, size_t depth, std::string &problem) {
    auto newline = [&](size_t level) {
        out.push_back('\n');
        out.append(2 * level, ' ');
    };
    switch (value.type()) {
    case json::value_t::null:
        out.append("null");
        return true;
    case json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return true;
    case json::value_t::number_integer:
        out.append(std::to_string(value.get<json::number_integer_t>()));
        return true;
    case json::value_t::number_unsigned:
        out.append(std::to_string(value.get<json::number_unsigned_t>()));
        return true;
    case json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number)) {
            problem = "number is not finite";
            return false;
        }
        appendDouble(out, number);
        return true;
    }
    case json::value_t::string:
        return appendQuoted(out, value.get_ref<const std::string &>(), problem);
    case json::value_t::array: {
        if (value.empty()) {
            out.append("[]");
            return true;
        }
        out.push_back('[');
        bool first = true;
        for (const json &element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            newline(depth + 1);
            if (!printValue(element, out, depth + 1, problem)) {
                return false;
            }
        }
        newline(depth);
        out.push_back(']');
        return true;
    }
    case json::value_t::object: {
        if (value.empty()) {
            out.append("{}");
            return true;
        }
        out.push_back('{');
        bool first = true;
        for (const auto &[name, member] : value.get_ref<const json::object_t &>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            newline(depth + 1);
            if (!appendQuoted(out, name, problem)) {
                return false;
            }
            out.append(": ");
            if (!printValue(member, out, depth + 1, problem)) {
                return false;
            }
        }
        newline(depth);
        out.push_back('}');
        return true;
    }
    case json::value_t::binary:
        problem = "binary values have no JSON text";
        return false;
    case json::value_t::discarded:
        problem = "discarded value";
        return false;
    }
    problem = "unknown value";
    return false;
}

} // namespace

bool printJSONText(const json &value, std::string &out, std::string &problem) {
    return printValue(value, out, 0, problem);
}

std::optional<json> createSerialiseableObject(const std::shared_ptr<JSONObject> &tree) {
    JSONObject *node = tree.get();
    if (auto *number = dynamic_cast<JSONNumber *>(node)) {
        if (number->isInteger()) {
            return json(number->integerValue);
        }
        if (!std::isfinite(number->doubleValue)) {
            return std::nullopt;
        }
        return json(number->doubleValue);
    }
    if (auto *string = dynamic_cast<JSONString *>(node)) {
        return json(string->string.stdString());
    }
    if (dynamic_cast<JSONNull *>(node) != nullptr) {
        return json(nullptr);
    }
    if (auto *boolean = dynamic_cast<JSONBoolean *>(node)) {
        return json(boolean->value);
    }
    if (auto *array = dynamic_cast<JSONArray *>(node)) {
        json result = json::array();
        for (const auto &element : array->array) {
            auto converted = createSerialiseableObject(element);
            if (!converted) {
                return std::nullopt;
            }
            result.push_back(std::move(*converted));
        }
        return result;
    }
    if (auto *dictionary = dynamic_cast<JSONDictionary *>(node)) {
        json result = json::object();
        for (const auto &[key, member] : dictionary->dictionary) {
            auto converted = createSerialiseableObject(member);
            if (!converted) {
                return std::nullopt;
            }
            result[key.stdString()] = std::move(*converted);
        }
        return result;
    }
    error("createSerialiseableObject: Unrecognised json object type passed to serialisation conversion code");
    return std::nullopt;
}

std::pair<String, std::shared_ptr<BaseError<>>> serialiseJSONObjectToString(const std::shared_ptr<JSONObject> &tree) {
    auto value = createSerialiseableObject(tree);
    if (!value) {
        return {String(), makeError(String("Failed to create a serialiseable object for the JSON object."))};
    }
    std::string text;
    std::string problem;
    try {
        if (!printJSONText(*value, text, problem)) {
            return {String(), makeError(String("Error serialising JSON object: ") + String(problem))};
        }
    } catch (const std::exception &exception) {
        return {String(), makeError(String("Error serialising JSON object: ") + String(exception.what()))};
    }
    return {String(text), nullptr};
}

std::shared_ptr<JSONObject> jsonObjectFromSerialiseableObject(const json &value) {
    switch (value.type()) {
    case json::value_t::null:
        return std::make_shared<JSONNull>();
    case json::value_t::boolean:
        return std::make_shared<JSONBoolean>(value.get<bool>());
    case json::value_t::string:
        return std::make_shared<JSONString>(String(value.get_ref<const std::string &>()));
    case json::value_t::number_float:
        return std::make_shared<JSONNumber>(value.get<double>());
    case json::value_t::number_integer:
        return std::make_shared<JSONNumber>(value.get<json::number_integer_t>());
    case json::value_t::number_unsigned: {
        auto number = value.get<json::number_unsigned_t>();
        if (number > static_cast<json::number_unsigned_t>(INT64_MAX)) {
            // A signed 64-bit field cannot hold it: keep its magnitude as a double
            // rather than let it wrap round to a negative number.
            return std::make_shared<JSONNumber>(static_cast<double>(number));
        }
        return std::make_shared<JSONNumber>(static_cast<int64_t>(number));
    }
    case json::value_t::array: {
        JSONArray::Vector elements;
        elements.reserve(value.size());
        for (const json &element : value) {
            if (auto converted = jsonObjectFromSerialiseableObject(element)) {
                elements.push_back(std::move(converted));
            }
        }
        return std::make_shared<JSONArray>(std::move(elements));
    }
    case json::value_t::object: {
        JSONDictionary::Map members;
        for (const auto &[name, member] : value.get_ref<const json::object_t &>()) {
            if (auto converted = jsonObjectFromSerialiseableObject(member)) {
                members.emplace(String(name), std::move(converted));
            }
        }
        return std::make_shared<JSONDictionary>(std::move(members));
    }
    case json::value_t::binary:
    case json::value_t::discarded:
        break;
    }
    return nullptr;
}

std::shared_ptr<JSONObject> parseJSONObjectFromString(const String &text) {
    // The UTF-8 bytes, read in place where the string holds them so.
    std::shared_ptr<UTF8StringStorage> utf8 = text.utf8Storage();
    const char *begin = utf8->bytes();
    size_t length = utf8->byteLength();
    const char *end = begin + length;
    if (length >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
    }
    TreeBuilder builder;
    bool parsed = false;
    std::string problem;
    // The library takes a NUL byte for the end of the input and would accept
    // whatever follows it; JSON text never holds one (not even in strings).
    if (const void *nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin))) {
        problem = "NUL byte in JSON text at index " +
                  std::to_string(static_cast<const char *>(nul) - (end - length));
    } else {
        try {
            parsed = json::sax_parse(begin, end, &builder, json::input_format_t::json, true, false);
            problem = builder.problem();
        } catch (const std::exception &exception) {
            parsed = false;
            problem = exception.what();
        }
    }
    if (!parsed) {
        error("parseJSONObjectFromString(): exception when parsing json, original json follows: ", problem);
        error(text);
        return nullptr;
    }
    return builder.takeRoot();
}

std::shared_ptr<JSONObject> parseJSONObjectFromReader(Reader &reader) {
    Data data(reader);
    if (data.length() == 0) {
        return nullptr;
    }
    String text(reinterpret_cast<const char *>(data.bytes()), data.length());
    if (text.length() == 0) {
        return nullptr;
    }
    return parseJSONObjectFromString(text);
}

} // namespace zkc
