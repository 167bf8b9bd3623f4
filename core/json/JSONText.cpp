#include "core/json/JSONText.h"
#include "core/json/JSONRedaction.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/json/JSONTextFormat.h"
#include "core/json/JSONTextWriter.h"

namespace zkc {

namespace {

using json = nlohmann::json;

// Reads a double token with std::from_chars (the same result under every
// LC_NUMERIC); the library's own value stands where that fails.
double doubleOfToken(double libraryValue, const std::string &token)
{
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
    bool number_unsigned(json::number_unsigned_t value)
    {
        if (value > static_cast<json::number_unsigned_t>(INT64_MAX)) {
            // A signed 64-bit field cannot hold it: keep its magnitude as a
            // double rather than let it wrap round to a negative number.
            return _add(std::make_shared<JSONNumber>(static_cast<double>(value)));
        }
        return _add(std::make_shared<JSONNumber>(static_cast<int64_t>(value)));
    }
    bool number_float(json::number_float_t libraryValue, const std::string &token)
    {
        return _add(std::make_shared<JSONNumber>(doubleOfToken(libraryValue, token)));
    }
    bool string(std::string &value) { return _add(std::make_shared<JSONString>(_text(value))); }
    bool binary(json::binary_t &)
    {
        _problem = "binary values have no place in JSON text";
        return false;
    }
    bool start_object(std::size_t) { return _open(false); }
    bool key(std::string &name)
    {
        _stack.back().key = _text(name);
        return true;
    }
    bool end_object()
    {
        auto node = std::make_shared<JSONDictionary>(std::move(_stack.back().members));
        _stack.pop_back();
        return _add(std::move(node));
    }
    bool start_array(std::size_t) { return _open(true); }
    bool end_array()
    {
        auto node = std::make_shared<JSONArray>(std::move(_stack.back().elements));
        _stack.pop_back();
        return _add(std::move(node));
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &exception)
    {
        _problem = exception.what();
        _position = position;
        return false;
    }

    const std::string &problem() const { return _problem; }
    // The byte at which the parse stopped (0 when not known).
    size_t position() const { return _position; }
    std::shared_ptr<JSONObject> takeRoot() { return std::move(_root); }

    // Containers still open when a parse stops are released from the inside
    // out, one level at a time, so that no recursion runs deeper than the
    // nesting limit allows.
    ~TreeBuilder()
    {
        while (!_stack.empty()) {
            _stack.pop_back();
        }
    }

private:
    // Member names and short values recur throughout a document: equal texts
    // share one storage (strings are values, and a UTF-8 storage never
    // changes), which saves most of the allocations of a large tree.
    String _text(const std::string &bytes)
    {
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

    bool _add(std::shared_ptr<JSONObject> node)
    {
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
    bool _open(bool isArray)
    {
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
    size_t _position = 0;
};

// At most this many bytes of a text that failed to parse are logged.
constexpr size_t kLoggedExcerptBytes = 256;

// The library's reason without the text it last read, which may be a piece
// of the input (a secret cut short among them): its length is told instead.
std::string reasonWithoutInput(const std::string &reason)
{
    static const std::string marker = "last read: '";
    size_t start = reason.find(marker);
    if (start == std::string::npos) {
        return reason;
    }
    size_t valueStart = start + marker.size();
    size_t valueEnd = reason.find("'; ", valueStart);
    if (valueEnd == std::string::npos) {
        valueEnd = reason.rfind('\'');
        if (valueEnd == std::string::npos || valueEnd < valueStart) {
            valueEnd = reason.size();
        }
    }
    std::string result = reason.substr(0, start) + "last read: " + std::to_string(valueEnd - valueStart) + " bytes";
    if (valueEnd + 1 < reason.size()) {
        result += reason.substr(valueEnd + 1);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Printing

bool printValue(const json &value, std::string &out, size_t depth, std::string &problem)
{
    auto newline = [&](size_t level) {
        out.push_back('\n');
        out.append(2 * level, ' ');
    };
    switch (value.type()) {
    case json::value_t::null: out.append("null"); return true;
    case json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return true;
    case json::value_t::number_integer: out.append(std::to_string(value.get<json::number_integer_t>())); return true;
    case json::value_t::number_unsigned: out.append(std::to_string(value.get<json::number_unsigned_t>())); return true;
    case json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number)) {
            problem = "number is not finite";
            return false;
        }
        jsontext::appendDouble(out, number);
        return true;
    }
    case json::value_t::string: {
        const std::string &text = value.get_ref<const std::string &>();
        return jsontext::appendQuoted(out, text.data(), text.size(), problem);
    }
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
            if (!jsontext::appendQuoted(out, name.data(), name.size(), problem)) {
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
    case json::value_t::binary: problem = "binary values have no JSON text"; return false;
    case json::value_t::discarded: problem = "discarded value"; return false;
    }
    problem = "unknown value";
    return false;
}

// ---------------------------------------------------------------------------
// Finding the elements of an array without building a tree

// Checks a JSON text as strictly as the parser reads it (or more strictly)
// and notes where the elements of the array at a path lie.
class ElementFinder {
public:
    ElementFinder(std::string_view text, std::initializer_list<std::string_view> path,
                  std::vector<std::string_view> &elements, const std::function<bool(std::string_view)> &checkedBefore)
        : _at(text.data()), _end(text.data() + text.size()), _path(path.begin()), _pathLength(path.size()),
          _elements(elements), _checkedBefore(checkedBefore)
    {}

    bool run()
    {
        _elements.clear();
        _space();
        if (_at == _end || !_value(0, _pathLength == 0 ? kOffPath : 0)) {
            return false;
        }
        _space();
        return _at == _end && _found;
    }

private:
    static constexpr size_t kOffPath = ~static_cast<size_t>(0);
    // Containers open at once; the parser refuses more than
    // kJSONMaximumDepth, this check a few less.
    static constexpr size_t kDeepest = kJSONMaximumDepth - 8;
    // Number texts longer than this (or with an exponent of more than two
    // digits) are refused: every shorter one is a finite double.
    static constexpr size_t kLongestNumber = 40;

    void _space()
    {
        // Most calls meet no space, or one.
        while (_at != _end && static_cast<unsigned char>(*_at) <= ' ') {
            char c = *_at;
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++_at;
        }
    }

    // `level`: how many names of the path lead to this value, or kOffPath.
    bool _value(size_t depth, size_t level)
    {
        if (level == _pathLength) {
            if (*_at != '[' || _found) {
                return false;
            }
            _found = true;
            return _array(depth + 1, true);
        }
        switch (*_at) {
        case '{': return _object(depth + 1, level);
        case '[': return _array(depth + 1, false);
        case '"': {
            bool escaped = false;
            return _string(escaped);
        }
        case 't': return _word("true");
        case 'f': return _word("false");
        case 'n': return _word("null");
        default: return _number();
        }
    }

    bool _word(std::string_view word)
    {
        if (static_cast<size_t>(_end - _at) < word.size() || std::memcmp(_at, word.data(), word.size()) != 0) {
            return false;
        }
        _at += word.size();
        return true;
    }

    static bool _digit(char c) { return c >= '0' && c <= '9'; }

    bool _number()
    {
        const char *start = _at;
        if (_at != _end && *_at == '-') {
            ++_at;
        }
        if (_at == _end || !_digit(*_at)) {
            return false;
        }
        if (*_at == '0') {
            ++_at;
        } else {
            while (_at != _end && _digit(*_at)) {
                ++_at;
            }
        }
        if (_at != _end && *_at == '.') {
            ++_at;
            if (_at == _end || !_digit(*_at)) {
                return false;
            }
            while (_at != _end && _digit(*_at)) {
                ++_at;
            }
        }
        if (_at != _end && (*_at == 'e' || *_at == 'E')) {
            ++_at;
            if (_at != _end && (*_at == '+' || *_at == '-')) {
                ++_at;
            }
            const char *digits = _at;
            while (_at != _end && _digit(*_at)) {
                ++_at;
            }
            if (_at == digits || _at - digits > 2) {
                return false;
            }
        }
        return static_cast<size_t>(_at - start) <= kLongestNumber;
    }

    static int _hex(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Four hex digits after "\u" (at `_at`), or -1.
    int _unit()
    {
        if (_end - _at < 4) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < 4; i++) {
            int digit = _hex(_at[i]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        _at += 4;
        return value;
    }

    // One sequence of two to four bytes of well-formed UTF-8 at `_at`.
    bool _multibyte()
    {
        auto byte = [&](ptrdiff_t offset) { return static_cast<unsigned char>(_at[offset]); };
        unsigned char lead = byte(0);
        ptrdiff_t left = _end - _at;
        auto follows = [&](ptrdiff_t offset, unsigned char low, unsigned char high) {
            return offset < left && byte(offset) >= low && byte(offset) <= high;
        };
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!follows(1, 0x80, 0xBF)) {
                return false;
            }
            _at += 2;
            return true;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (!follows(1, low, high) || !follows(2, 0x80, 0xBF)) {
                return false;
            }
            _at += 3;
            return true;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (!follows(1, low, high) || !follows(2, 0x80, 0xBF) || !follows(3, 0x80, 0xBF)) {
                return false;
            }
            _at += 4;
            return true;
        }
        return false;
    }

    // A string at `_at` (its opening quote); `escaped` tells whether it
    // holds an escape.
    bool _string(bool &escaped)
    {
        ++_at;
        while (true) {
            // Plain bytes (none a quote, a backslash, a control character
            // or a byte of a longer sequence) eight at a time, up to the
            // first other one. The lowest byte marked in `special` is always
            // one of those: a false mark only ever lies above a true one.
            while (_end - _at >= 8) {
                uint64_t word;
                std::memcpy(&word, _at, 8);
                constexpr uint64_t ones = 0x0101010101010101ULL;
                constexpr uint64_t highs = 0x8080808080808080ULL;
                uint64_t quote = word ^ (ones * '"');
                uint64_t slash = word ^ (ones * '\\');
                uint64_t special =
                    (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | (word - ones * 0x20) | word) & highs;
                if (special != 0) {
                    _at += static_cast<unsigned>(__builtin_ctzll(special)) / 8;
                    break;
                }
                _at += 8;
            }
            if (_at == _end) {
                return false;
            }
            auto c = static_cast<unsigned char>(*_at);
            if (c == '"') {
                ++_at;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c < 0x80 && c != '\\') {
                ++_at;
                continue;
            }
            if (c >= 0x80) {
                if (!_multibyte()) {
                    return false;
                }
                continue;
            }
            escaped = true;
            ++_at;
            if (_at == _end) {
                return false;
            }
            char kind = *_at++;
            switch (kind) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': break;
            case 'u': {
                int unit = _unit();
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                    return false;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (_end - _at < 2 || _at[0] != '\\' || _at[1] != 'u') {
                        return false;
                    }
                    _at += 2;
                    int low = _unit();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                }
                break;
            }
            default: return false;
            }
        }
    }

    bool _object(size_t depth, size_t level)
    {
        if (depth > kDeepest) {
            return false;
        }
        ++_at;
        _space();
        if (_at != _end && *_at == '}') {
            ++_at;
            return true;
        }
        bool namedOnce = false;
        while (true) {
            if (_at == _end || *_at != '"') {
                return false;
            }
            const char *nameStart = _at + 1;
            bool escaped = false;
            if (!_string(escaped)) {
                return false;
            }
            size_t childLevel = kOffPath;
            if (level != kOffPath) {
                // A name on the path's way must be told for certain.
                if (escaped) {
                    return false;
                }
                std::string_view name(nameStart, static_cast<size_t>(_at - 1 - nameStart));
                if (name == _path[level]) {
                    if (namedOnce) {
                        return false;
                    }
                    namedOnce = true;
                    childLevel = level + 1;
                }
            }
            _space();
            if (_at == _end || *_at != ':') {
                return false;
            }
            ++_at;
            _space();
            if (_at == _end || !_value(depth, childLevel)) {
                return false;
            }
            bool closed = false;
            if (!_next('}', closed)) {
                return false;
            }
            if (closed) {
                return true;
            }
        }
    }

    // After a member or element: past its closing bracket (`closed`), or past
    // the comma and the space that follow; false for anything else.
    bool _next(char closing, bool &closed)
    {
        _space();
        if (_at == _end) {
            return false;
        }
        if (*_at == closing) {
            ++_at;
            closed = true;
            return true;
        }
        if (*_at != ',') {
            return false;
        }
        ++_at;
        _space();
        return true;
    }

    bool _array(size_t depth, bool noted)
    {
        if (depth > kDeepest) {
            return false;
        }
        ++_at;
        _space();
        if (_at != _end && *_at == ']') {
            ++_at;
            return true;
        }
        while (true) {
            const char *start = _at;
            const char *stop = nullptr;
            if (noted && _checkedBefore && _at != _end && (*_at == '{' || *_at == '[')) {
                stop = _delimit();
                if (stop && _checkedBefore(std::string_view(start, static_cast<size_t>(stop - start)))) {
                    _at = stop;
                    _elements.emplace_back(start, static_cast<size_t>(stop - start));
                    bool closed = false;
                    if (!_next(']', closed)) {
                        return false;
                    }
                    if (closed) {
                        return true;
                    }
                    continue;
                }
                _at = start;
            }
            if (_at == _end || !_value(depth, kOffPath) || (stop && _at != stop)) {
                return false;
            }
            if (noted) {
                _elements.emplace_back(start, static_cast<size_t>(_at - start));
            }
            bool closed = false;
            if (!_next(']', closed)) {
                return false;
            }
            if (closed) {
                return true;
            }
        }
    }

    static size_t bitCount(uint64_t bits)
    {
#if defined(__POPCNT__)
        return static_cast<size_t>(__builtin_popcountll(bits));
#else
        // Without the instruction, the library's call costs more than this.
        bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
        bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return static_cast<size_t>((bits * 0x0101010101010101ULL) >> 56);
#endif
    }

    // The end of the object or array at `_at` (which stays), found by its
    // strings and brackets alone; none when the text ends first.
    const char *_delimit() const
    {
        size_t open = 0;
        bool inString = false;
        const char *at = _at;
#if defined(__SSE2__)
        // Sixty-four bytes at a time: the places of quotes, backslashes and
        // brackets as bit masks. Without a backslash, the bytes inside
        // strings are those between a quote and the next (the running
        // parity of the quotes), and only the brackets outside them count;
        // a block with a backslash is followed byte by byte.
        const __m128i quoteBytes = _mm_set1_epi8('"');
        const __m128i slashBytes = _mm_set1_epi8('\\');
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i openBytes = _mm_set1_epi8('{');  // "[" too, with the case bit
        const __m128i closeBytes = _mm_set1_epi8('}'); // "]" too
        while (_end - at >= 64) {
            uint64_t quotes = 0;
            uint64_t slashes = 0;
            uint64_t opens = 0;
            uint64_t closes = 0;
            for (int part = 0; part < 4; part++) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * part));
                __m128i folded = _mm_or_si128(chunk, caseBit);
                int shift = 16 * part;
                quotes |=
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quoteBytes))))
                    << shift;
                slashes |=
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, slashBytes))))
                    << shift;
                opens |=
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, openBytes))))
                    << shift;
                closes |=
                    static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, closeBytes))))
                    << shift;
            }
            if (slashes != 0) {
                // The escaped byte may begin the next block.
                if (const char *closed = _followBytes(at, at + 64, inString, open)) {
                    return closed;
                }
                continue;
            }
            // Each bit from an opening quote up to its closing one.
            uint64_t inside = quotes;
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            inside ^= inside << 16;
            inside ^= inside << 32;
            // The last bit holds the parity of all the block's quotes.
            bool endsInString = ((inside >> 63) != 0) != inString;
            if (inString) {
                inside = ~inside;
            }
            inString = endsInString;
            opens &= ~inside;
            closes &= ~inside;
            size_t closeCount = bitCount(closes);
            if (closeCount < open) {
                // The depth cannot come back to nothing in this block.
                open += bitCount(opens) - closeCount;
                at += 64;
                continue;
            }
            for (uint64_t marks = opens | closes; marks != 0; marks &= marks - 1) {
                unsigned place = static_cast<unsigned>(__builtin_ctzll(marks));
                if ((opens >> place) & 1U) {
                    open++;
                } else if (--open == 0) {
                    return at + place + 1;
                }
            }
            at += 64;
        }
#endif
        return _followBytes(at, _end, inString, open);
    }

    // Follows the text byte by byte from `at` up to `stop` (where an escape
    // is the last byte before it, `at` ends past `stop`, never past the
    // text's end): the end of the outermost object or array when it closes
    // there, else none.
    const char *_followBytes(const char *&at, const char *stop, bool &inString, size_t &open) const
    {
        while (at < stop) {
            char c = *at++;
            if (inString) {
                if (c == '"') {
                    inString = false;
                } else if (c == '\\') {
                    if (at == _end) {
                        return nullptr;
                    }
                    ++at;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                open++;
            } else if (c == ']' || c == '}') {
                if (--open == 0) {
                    return at;
                }
            }
        }
        return nullptr;
    }

    const char *_at;
    const char *_end;
    const std::string_view *_path;
    size_t _pathLength;
    std::vector<std::string_view> &_elements;
    const std::function<bool(std::string_view)> &_checkedBefore;
    bool _found = false;
};

} // namespace

bool findJSONArrayElements(std::string_view text, std::initializer_list<std::string_view> path,
                           std::vector<std::string_view> &elements,
                           const std::function<bool(std::string_view)> &checkedBefore)
{
    ElementFinder finder(text, path, elements, checkedBefore);
    if (!finder.run()) {
        elements.clear();
        return false;
    }
    return true;
}

namespace {} // namespace

bool printJSONText(const json &value, std::string &out, std::string &problem)
{
    return printValue(value, out, 0, problem);
}

std::optional<json> createSerialiseableObject(const std::shared_ptr<JSONObject> &tree)
{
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

std::pair<String, std::shared_ptr<BaseError<>>> serialiseJSONObjectToString(const std::shared_ptr<JSONObject> &tree)
{
    // Written straight from the tree; a tree that cannot be written goes the
    // long way, through the library's value, which names what is wrong.
    {
        std::string text;
        JSONTextWriter writer(text);
        writer.tree(tree);
        if (!writer.failed()) {
            return {String(text), nullptr};
        }
    }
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

std::shared_ptr<JSONObject> jsonObjectFromSerialiseableObject(const json &value)
{
    switch (value.type()) {
    case json::value_t::null: return std::make_shared<JSONNull>();
    case json::value_t::boolean: return std::make_shared<JSONBoolean>(value.get<bool>());
    case json::value_t::string: return std::make_shared<JSONString>(String(value.get_ref<const std::string &>()));
    case json::value_t::number_float: return std::make_shared<JSONNumber>(value.get<double>());
    case json::value_t::number_integer: return std::make_shared<JSONNumber>(value.get<json::number_integer_t>());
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
    case json::value_t::discarded: break;
    }
    return nullptr;
}

std::shared_ptr<JSONObject> parseJSONObjectFromString(const String &text)
{
    // The UTF-8 bytes, read in place where the string holds them so.
    std::shared_ptr<UTF8StringStorage> utf8 = text.utf8Storage();
    return parseJSONObjectFromUTF8(std::string_view(utf8->bytes(), utf8->byteLength()));
}

std::shared_ptr<JSONObject> parseJSONObjectFromUTF8(std::string_view bytes)
{
    const char *begin = bytes.data();
    size_t length = bytes.size();
    const char *end = begin + length;
    if (length >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
    }
    TreeBuilder builder;
    bool parsed = false;
    std::string problem;
    size_t position = 0;
    // The library takes a NUL byte for the end of the input and would accept
    // whatever follows it; JSON text never holds one (not even in strings).
    if (const void *nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin))) {
        position = static_cast<size_t>(static_cast<const char *>(nul) - (end - length));
        problem = "NUL byte in JSON text at index " + std::to_string(position);
    } else {
        try {
            parsed = json::sax_parse(begin, end, &builder, json::input_format_t::json, true, false);
            problem = builder.problem();
            position = builder.position();
        } catch (const json::parse_error &exception) {
            parsed = false;
            problem = exception.what();
            position = exception.byte;
        } catch (const std::exception &exception) {
            parsed = false;
            problem = exception.what();
        }
    }
    if (!parsed) {
        // The input may be an answer cut short in the middle of a secret: its
        // size, where the parse stopped and a short excerpt with every
        // secret-looking value hidden are logged, never the text itself.
        error("parseJSONObjectFromString(): exception when parsing json, original json follows: ",
              reasonWithoutInput(problem));
        error(std::string("JSON text of ") + std::to_string(length) + " bytes, error at byte " +
              std::to_string(position) + ": " + redactedForLog(bytes, kLoggedExcerptBytes));
        return nullptr;
    }
    return builder.takeRoot();
}

std::shared_ptr<JSONObject> parseJSONObjectFromReader(Reader &reader)
{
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
