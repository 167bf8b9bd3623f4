#include "engine/output/platform/PdfContentLexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <vector>

namespace zkt {

namespace {

bool isNullOrBoolean(std::string_view word)
{
    return word == "true" || word == "false" || word == "null";
}

} // namespace

bool PdfContentLexer::next(size_t &pos, PdfContentToken &t)
{
    size_t n = _data.size();
    while (pos < n) {
        char c = _data[pos];
        if (pdfWhite(c)) {
            pos++;
        } else if (c == '%') {
            while (pos < n && _data[pos] != '\n' && _data[pos] != '\r')
                pos++;
        } else {
            break;
        }
    }
    if (pos >= n)
        return false;
    t.start = pos;
    char c = _data[pos];
    if (c == '(') {
        int depth = 1;
        pos++;
        while (pos < n && depth > 0) {
            char d = _data[pos++];
            if (d == '\\')
                pos++;
            else if (d == '(')
                depth++;
            else if (d == ')')
                depth--;
        }
        t.kind = depth == 0 && pos <= n ? PdfContentToken::string : PdfContentToken::bad;
    } else if (c == '<' && pos + 1 < n && _data[pos + 1] == '<') {
        pos += 2;
        t.kind = PdfContentToken::dictionaryOpen;
    } else if (c == '>' && pos + 1 < n && _data[pos + 1] == '>') {
        pos += 2;
        t.kind = PdfContentToken::dictionaryClose;
    } else if (c == '<') {
        pos++;
        while (pos < n && (pdfHexDigit(_data[pos]) >= 0 || pdfWhite(_data[pos])))
            pos++;
        t.kind = pos < n && _data[pos] == '>' ? PdfContentToken::hexString : PdfContentToken::bad;
        pos++;
    } else if (c == '[') {
        pos++;
        t.kind = PdfContentToken::arrayOpen;
    } else if (c == ']') {
        pos++;
        t.kind = PdfContentToken::arrayClose;
    } else if (c == '/') {
        pos++;
        while (pos < n && pdfRegular(_data[pos]))
            pos++;
        t.kind = PdfContentToken::name;
    } else if (pdfRegular(c)) {
        while (pos < n && pdfRegular(_data[pos]))
            pos++;
        t.kind = PdfContentToken::word;
        std::string_view word = _data.substr(t.start, pos - t.start);
        size_t digits = 0;
        if (_numbers == Numbers::strict) {
            if (word[0] == '+' || word[0] == '-' || word[0] == '.' || (word[0] >= '0' && word[0] <= '9')) {
                // A number, or what no writer writes.
                t.kind = pdfNumberSyntax(word, digits) && digits <= 64 ? PdfContentToken::number : PdfContentToken::bad;
            }
        } else if (pdfNumberSyntax(word, digits)) {
            // Up to 300 digits stay well within a double's range.
            double value = 0;
            if (digits <= 300 || pdfNumberValue(word, value))
                t.kind = PdfContentToken::number;
        }
    } else {
        // ), >, { or }.
        pos++;
        t.kind = PdfContentToken::bad;
    }
    t.end = std::min(pos, n);
    if (t.kind == PdfContentToken::bad) {
        _failed = true;
        return false;
    }
    return true;
}

bool PdfContentLexer::skipComposite(size_t &pos, PdfContentToken &t, size_t depth)
{
    std::vector<PdfContentToken::Kind> open{t.kind};
    PdfContentToken inner;
    while (!open.empty()) {
        if (!next(pos, inner))
            return false;
        if (inner.kind == PdfContentToken::arrayClose || inner.kind == PdfContentToken::dictionaryClose) {
            if (open.back() != (inner.kind == PdfContentToken::arrayClose ? PdfContentToken::arrayOpen
                                                                          : PdfContentToken::dictionaryOpen))
                return false;
            open.pop_back();
            continue;
        }
        if (open.size() > depth)
            return false;
        if (inner.kind == PdfContentToken::arrayOpen || inner.kind == PdfContentToken::dictionaryOpen) {
            open.push_back(inner.kind);
        } else if (inner.kind == PdfContentToken::word) {
            if (!isNullOrBoolean(text(inner)))
                return false;
        }
    }
    t.end = pos;
    return true;
}

bool PdfContentLexer::skipInlineImage(size_t &pos)
{
    long long width = -1, height = -1, bits = -1, components = -1;
    bool mask = false;
    PdfContentToken key, value;
    while (true) {
        if (!next(pos, key))
            return false;
        if (key.kind == PdfContentToken::word && text(key) == "ID")
            break;
        if (key.kind != PdfContentToken::name || !next(pos, value))
            return false;
        if ((value.kind == PdfContentToken::arrayOpen || value.kind == PdfContentToken::dictionaryOpen) &&
            !skipComposite(pos, value))
            return false;
        std::string_view k = text(key), v = text(value);
        auto integer = [&](long long &into) {
            if (value.kind != PdfContentToken::number || v.find('.') != std::string_view::npos || v[0] == '-')
                return false;
            into = std::strtoll(std::string(v).c_str(), nullptr, 10);
            return true;
        };
        if (k == "/W" || k == "/Width") {
            if (!integer(width))
                return false;
        } else if (k == "/H" || k == "/Height") {
            if (!integer(height))
                return false;
        } else if (k == "/BPC" || k == "/BitsPerComponent") {
            if (!integer(bits))
                return false;
        } else if (k == "/IM" || k == "/ImageMask") {
            mask = v == "true";
        } else if (k == "/CS" || k == "/ColorSpace") {
            // An indexed space is an array that starts with its name.
            std::string_view first = v;
            if (value.kind == PdfContentToken::arrayOpen) {
                first.remove_prefix(1);
                while (!first.empty() && pdfWhite(first[0]))
                    first.remove_prefix(1);
                size_t end = 1;
                while (end < first.size() && pdfRegular(first[end]))
                    end++;
                first = first.substr(0, end);
            }
            if (v == "/G" || v == "/DeviceGray" ||
                (value.kind == PdfContentToken::arrayOpen && (first == "/I" || first == "/Indexed")))
                components = 1;
            else if (v == "/RGB" || v == "/DeviceRGB")
                components = 3;
            else if (v == "/CMYK" || v == "/DeviceCMYK")
                components = 4;
            else
                return false;
        } else if (k == "/F" || k == "/Filter") {
            if (v != "[]" && v != "[ ]")
                return false;
        } else if (k != "/D" && k != "/Decode" && k != "/DP" && k != "/DecodeParms" && k != "/I" &&
                   k != "/Interpolate" && k != "/Intent") {
            return false;
        }
    }
    if (mask)
        components = 1, bits = bits < 0 ? 1 : bits;
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 16 || components <= 0 || width > (1 << 20) ||
        height > (1 << 20))
        return false;
    long long length = height * ((width * components * bits + 7) / 8);
    // One white space byte after ID, the data, white space and EI.
    if (pos >= _data.size() || !pdfWhite(_data[pos]))
        return false;
    pos += 1 + size_t(length);
    while (pos < _data.size() && pdfWhite(_data[pos]))
        pos++;
    if (pos + 2 > _data.size() || _data.compare(pos, 2, "EI") != 0 ||
        (pos + 2 < _data.size() && pdfRegular(_data[pos + 2])))
        return false;
    pos += 2;
    return true;
}

bool PdfContentLexer::skipInlineImageToEI(size_t &pos, size_t depth)
{
    if (depth > 64)
        return false;
    PdfContentToken t;
    while (true) {
        if (!next(pos, t))
            return false;
        if (t.kind == PdfContentToken::arrayClose || t.kind == PdfContentToken::dictionaryClose)
            return false;
        if (t.kind == PdfContentToken::arrayOpen || t.kind == PdfContentToken::dictionaryOpen) {
            if (!skipComposite(pos, t, 64 - depth))
                return false;
        } else if (t.kind == PdfContentToken::word && !isNullOrBoolean(text(t))) {
            if (text(t) != "ID")
                return false;
            break;
        }
    }
    // One white-space byte, the data, and "EI" standing alone.
    pos++;
    for (size_t i = pos; i + 2 <= _data.size(); i++) {
        if (_data[i] == 'E' && _data[i + 1] == 'I' && i > 0 && pdfWhite(_data[i - 1]) &&
            (i + 2 == _data.size() || pdfWhite(_data[i + 2]) || pdfDelimiter(_data[i + 2]))) {
            pos = i + 2;
            return true;
        }
    }
    return false;
}

bool pdfNumberSyntax(std::string_view word, size_t &digits)
{
    size_t i = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    size_t points = 0;
    digits = 0;
    for (; i < word.size(); i++) {
        if (word[i] >= '0' && word[i] <= '9')
            digits++;
        else if (word[i] == '.')
            points++;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

namespace {

// The powers of ten a double holds exactly.
constexpr double exactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a number of at most 15 digits and 22 decimals, as its
// digits over a power of ten: both are exact, so the one rounded division
// gives the nearest double, as from_chars does. False for any other word.
bool shortNumberValue(std::string_view word, double &value)
{
    size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        i = 1;
    }
    uint64_t digits = 0;
    size_t count = 0, decimals = 0;
    bool point = false;
    for (; i < word.size(); i++) {
        char c = word[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15)
                return false;
            digits = digits * 10 + uint64_t(c - '0');
            if (point)
                decimals++;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (count == 0 || decimals >= std::size(exactTens))
        return false;
    double v = double(digits);
    if (decimals)
        v /= exactTens[decimals];
    value = negative ? -v : v;
    return true;
}

} // namespace

bool pdfNumberValue(std::string_view word, double &value)
{
    // Every number a content stream's writer gives takes the short way.
    if (shortNumberValue(word, value))
        return true;
    // from_chars reads as strtod does (both round to nearest), a plus sign
    // aside.
    if (!word.empty() && word[0] == '+')
        word.remove_prefix(1);
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small rounds to zero, as strtod has it; too large is no
        // number.
        bool negative = !word.empty() && word[0] == '-';
        bool whole = false;
        for (char c : word) {
            if (c == '.')
                break;
            whole = whole || (c >= '1' && c <= '9');
        }
        if (whole)
            return false;
        value = negative ? -0.0 : 0.0;
        return true;
    }
    return error == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

bool pdfLiteralBytes(std::string_view s, std::string &bytes)
{
    s = s.substr(1, s.size() - 2);
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\r') {
            bytes.push_back('\n');
            if (i + 1 < s.size() && s[i + 1] == '\n')
                i++;
            continue;
        }
        if (c != '\\') {
            bytes.push_back(c);
            continue;
        }
        if (++i >= s.size())
            return false;
        c = s[i];
        switch (c) {
        case 'n': bytes.push_back('\n'); break;
        case 'r': bytes.push_back('\r'); break;
        case 't': bytes.push_back('\t'); break;
        case 'b': bytes.push_back('\b'); break;
        case 'f': bytes.push_back('\f'); break;
        case '\r':
            if (i + 1 < s.size() && s[i + 1] == '\n')
                i++;
            break;
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int value = 0;
                for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; k++, i++)
                    value = value * 8 + (s[i] - '0');
                i--;
                bytes.push_back(char(value & 0xFF));
            } else {
                bytes.push_back(c); // "\(", "\)", "\\", and a lone backslash's character
            }
        }
    }
    return true;
}

void appendPdfString(std::string &out, std::string_view bytes)
{
    size_t literal = 0;
    for (unsigned char c : bytes)
        literal += c >= 32 && c < 127 ? (c == '(' || c == ')' || c == '\\' ? 2 : 1) : 4;
    if (literal > 2 * bytes.size()) {
        static const char digits[] = "0123456789abcdef";
        out.push_back('<');
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        out.push_back('>');
        return;
    }
    out.push_back('(');
    for (unsigned char c : bytes) {
        if (c < 32 || c >= 127) {
            out.push_back('\\');
            out.push_back(char('0' + (c >> 6)));
            out.push_back(char('0' + ((c >> 3) & 7)));
            out.push_back(char('0' + (c & 7)));
            continue;
        }
        if (c == '(' || c == ')' || c == '\\')
            out.push_back('\\');
        out.push_back(char(c));
    }
    out.push_back(')');
}

void pdfHexBytes(std::string_view s, std::string &bytes)
{
    bytes.reserve(bytes.size() + s.size() / 2);
    int high = -1;
    for (char c : s.substr(1, s.size() - 2)) {
        int digit = pdfHexDigit(c);
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(char(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        bytes.push_back(char(high * 16));
}

bool pdfNameText(std::string_view s, std::string &name, bool strict)
{
    name.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '#') {
            name.push_back(s[i]);
            continue;
        }
        int high = i + 1 < s.size() ? pdfHexDigit(s[i + 1]) : -1, low = i + 2 < s.size() ? pdfHexDigit(s[i + 2]) : -1;
        if (high < 0 || low < 0 || (strict && high == 0 && low == 0)) {
            if (strict)
                return false;
            name.push_back('#');
            continue;
        }
        name.push_back(char(high * 16 + low));
        i += 2;
    }
    return true;
}

bool PdfContentScanner::next(PdfContentObject &object)
{
    PdfContentToken first;
    object.elements.clear();
    object.plain = true;
    object.text.clear();
    object.op = PdfOperator::other;
    if (!_lexer.next(_at, first)) {
        failed = _lexer.failed();
        return false;
    }
    object.start = first.start;
    if (!readObject(object, first)) {
        failed = true;
        return false;
    }
    if (object.kind == PdfContentObject::operation && object.text == "BI" && !_lexer.skipInlineImageToEI(_at, 1)) {
        failed = true;
        return false;
    }
    object.end = _at;
    return true;
}

PdfOperator pdfOperatorOf(std::string_view word)
{
    if (word.size() == 1) {
        switch (word[0]) {
        case 'q': return PdfOperator::q;
        case 'Q': return PdfOperator::Q;
        case '\'': return PdfOperator::quote;
        case '"': return PdfOperator::doubleQuote;
        default: return PdfOperator::other;
        }
    }
    if (word.size() != 2)
        return PdfOperator::other;
    char a = word[0], b = word[1];
    if (a == 'c' && b == 'm')
        return PdfOperator::cm;
    if (a == 'B' && b == 'T')
        return PdfOperator::BT;
    if (a == 'E' && b == 'T')
        return PdfOperator::ET;
    if (a != 'T')
        return PdfOperator::other;
    switch (b) {
    case 'f': return PdfOperator::Tf;
    case 'j': return PdfOperator::Tj;
    case 'J': return PdfOperator::TJ;
    case 'm': return PdfOperator::Tm;
    case 'd': return PdfOperator::Td;
    case 'D': return PdfOperator::TD;
    case '*': return PdfOperator::nextLine;
    case 'L': return PdfOperator::TL;
    case 'c': return PdfOperator::Tc;
    case 'w': return PdfOperator::Tw;
    case 'z': return PdfOperator::Tz;
    case 's': return PdfOperator::Ts;
    default: return PdfOperator::other;
    }
}

bool PdfContentScanner::nextOperation(std::vector<PdfContentObject> &operands, size_t &count)
{
    count = 0;
    while (true) {
        if (count == operands.size())
            operands.resize(std::max<size_t>(4, operands.size() * 2));
        if (!next(operands[count]))
            return false;
        if (operands[count].kind == PdfContentObject::operation)
            return true;
        count++;
    }
}

// The object or operator that starts with `first`, reading into an
// array's numbers and strings.
bool PdfContentScanner::readObject(PdfContentObject &object, PdfContentToken &first)
{
    std::string_view text = _lexer.text(first);
    switch (first.kind) {
    case PdfContentToken::string: object.kind = PdfContentObject::string; return pdfLiteralBytes(text, object.text);
    case PdfContentToken::hexString:
        object.kind = PdfContentObject::string;
        pdfHexBytes(text, object.text);
        return true;
    case PdfContentToken::name: object.kind = PdfContentObject::name; return pdfNameText(text, object.text, false);
    case PdfContentToken::number: object.kind = PdfContentObject::number; return pdfNumberValue(text, object.value);
    case PdfContentToken::word:
        object.text.assign(text);
        if (object.text == "true" || object.text == "false" || object.text == "null") {
            object.kind = PdfContentObject::keyword;
        } else {
            object.kind = PdfContentObject::operation;
            object.op = pdfOperatorOf(text);
        }
        return true;
    case PdfContentToken::dictionaryOpen:
        object.kind = PdfContentObject::dictionary;
        return _lexer.skipComposite(_at, first, 64);
    case PdfContentToken::arrayOpen: break;
    default: return false;
    }
    object.kind = PdfContentObject::array;
    PdfContentToken item;
    while (true) {
        if (!_lexer.next(_at, item))
            return false;
        std::string_view itemText = _lexer.text(item);
        switch (item.kind) {
        case PdfContentToken::arrayClose: return true;
        case PdfContentToken::number: {
            double value = 0;
            if (!pdfNumberValue(itemText, value))
                return false;
            object.elements.push_back({true, value, {}});
            break;
        }
        case PdfContentToken::string:
        case PdfContentToken::hexString: {
            // Read into the element itself: no copy of the bytes.
            std::string &bytes = object.elements.emplace_back(PdfContentObject::Element{false, 0, {}}).bytes;
            if (item.kind == PdfContentToken::hexString)
                pdfHexBytes(itemText, bytes);
            else if (!pdfLiteralBytes(itemText, bytes))
                return false;
            break;
        }
        case PdfContentToken::arrayOpen:
        case PdfContentToken::dictionaryOpen:
            if (!_lexer.skipComposite(_at, item, 63))
                return false;
            object.plain = false;
            break;
        case PdfContentToken::name: object.plain = false; break;
        case PdfContentToken::word:
            if (itemText != "true" && itemText != "false" && itemText != "null")
                return false;
            object.plain = false;
            break;
        default: return false;
        }
    }
}

} // namespace zkt
