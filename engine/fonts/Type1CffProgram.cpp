#include "engine/fonts/Type1CffProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace zkt {

namespace type1cffdetail {

constexpr uint16_t eexecKey = 55665;
constexpr uint16_t charStringKey = 4330;
constexpr int argumentDepth = 24;
constexpr int callDepth = 10;
// The stems of one direction that one operator can declare: two
// arguments each, and the width, on Type 2's stack of 48.
constexpr size_t stemLimit = 23;

// The first 229 strings every CFF program knows by number (the ISOAdobe
// set); other names go to the program's own strings.
// clang-format off
const char *const standardStrings[] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "exclamdown", "cent", "sterling",
    "fraction", "yen", "florin", "section", "currency", "quotesingle", "quotedblleft", "guillemotleft",
    "guilsinglleft", "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl", "periodcentered", "paragraph",
    "bullet", "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand",
    "questiondown", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
    "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
    "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior", "logicalnot", "mu",
    "trademark", "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree", "thorn",
    "threequarters", "twosuperior", "registered", "minus", "eth", "multiply", "threesuperior", "copyright",
    "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex",
    "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",
    "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla", "eacute",
    "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde", "oacute",
    "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave",
    "yacute", "ydieresis", "zcaron"};
// clang-format on
constexpr size_t standardStringCount = sizeof standardStrings / sizeof standardStrings[0];
static_assert(standardStringCount == 229);
// The number of the first string of a program's own: all the standard
// strings come before it.
constexpr int firstOwnString = 391;

// The names of the standard encoding, by code (null for none).
const char *standardEncodingName(int code)
{
    if (code >= 32 && code <= 126)
        return standardStrings[code - 31];
    // clang-format off
    static const std::pair<int, int> upper[] = {
        {161, 96},  {162, 97},  {163, 98},  {164, 99},  {165, 100}, {166, 101}, {167, 102}, {168, 103},
        {169, 104}, {170, 105}, {171, 106}, {172, 107}, {173, 108}, {174, 109}, {175, 110}, {177, 111},
        {178, 112}, {179, 113}, {180, 114}, {182, 115}, {183, 116}, {184, 117}, {185, 118}, {186, 119},
        {187, 120}, {188, 121}, {189, 122}, {191, 123}, {193, 124}, {194, 125}, {195, 126}, {196, 127},
        {197, 128}, {198, 129}, {199, 130}, {200, 131}, {202, 132}, {203, 133}, {205, 134}, {206, 135},
        {207, 136}, {208, 137}, {225, 138}, {227, 139}, {232, 140}, {233, 141}, {234, 142}, {235, 143},
        {241, 144}, {245, 145}, {248, 146}, {249, 147}, {250, 148}, {251, 149}};
    // clang-format on
    for (const auto &[c, sid] : upper)
        if (c == code)
            return standardStrings[sid];
    return nullptr;
}

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool isDelimiter(char c)
{
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

// A reader of PostScript tokens in a text, from a place on.
struct Tokens {
    std::string_view text;
    size_t at = 0;

    void skipWhite()
    {
        while (at < text.size()) {
            if (isWhite(text[at])) {
                at++;
            } else if (text[at] == '%') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r')
                    at++;
            } else {
                break;
            }
        }
    }
    // The next token: a name with its slash, a delimiter alone, or a word.
    std::string_view next()
    {
        skipWhite();
        if (at >= text.size())
            return {};
        size_t start = at;
        if (text[at] == '/') {
            at++;
        } else if (isDelimiter(text[at])) {
            if (text[at] == '(') {
                // A string, with its nesting and escapes.
                int depth = 0;
                for (; at < text.size(); at++) {
                    if (text[at] == '\\')
                        at++;
                    else if (text[at] == '(')
                        depth++;
                    else if (text[at] == ')' && --depth == 0)
                        break;
                }
            }
            at++;
            return text.substr(start, std::min(at, text.size()) - start);
        }
        while (at < text.size() && !isWhite(text[at]) && !isDelimiter(text[at]))
            at++;
        return text.substr(start, at - start);
    }
};

bool toNumber(std::string_view token, double &value)
{
    if (token.empty() || token.size() > 40)
        return false;
    std::string s(token);
    char *end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(value);
}

// The place of the key "/NAME" as a whole name in `text` from `from`.
size_t findKey(std::string_view text, std::string_view key, size_t from = 0)
{
    for (size_t at = text.find(key, from); at != std::string_view::npos; at = text.find(key, at + 1)) {
        size_t end = at + key.size();
        if (end == text.size() || isWhite(text[end]) || isDelimiter(text[end]))
            return at;
    }
    return std::string_view::npos;
}

// The numbers after a key: one number, or an array of them.
bool readValues(std::string_view text, std::string_view key, std::vector<double> &values, size_t to)
{
    size_t at = findKey(text.substr(0, to), key);
    if (at == std::string_view::npos)
        return false;
    Tokens t{text.substr(0, to), at + key.size()};
    std::string_view token = t.next();
    double v = 0;
    values.clear();
    if (token == "[" || token == "{") {
        for (token = t.next(); !token.empty() && token != "]" && token != "}"; token = t.next()) {
            if (!toNumber(token, v))
                return false;
            values.push_back(v);
        }
        return token == "]" || token == "}";
    }
    if (toNumber(token, v)) {
        values.push_back(v);
        return true;
    }
    return false;
}

// The string or word after a key ("(Medium)", "true", "/CMR10").
std::string readWord(std::string_view text, std::string_view key, size_t to)
{
    size_t at = findKey(text.substr(0, to), key);
    if (at == std::string_view::npos)
        return {};
    Tokens t{text.substr(0, to), at + key.size()};
    std::string_view token = t.next();
    if (token.size() >= 2 && token.front() == '(' && token.back() == ')') {
        std::string s;
        for (size_t i = 1; i + 1 < token.size(); i++) {
            if (token[i] == '\\' && i + 2 < token.size()) {
                char c = token[++i];
                if (c >= '0' && c <= '7') {
                    int code = 0;
                    for (int k = 0; k < 3 && i < token.size() - 1 && token[i] >= '0' && token[i] <= '7'; k++, i++)
                        code = code * 8 + (token[i] - '0');
                    i--;
                    s += char(code);
                } else {
                    s += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
            } else {
                s += token[i];
            }
        }
        return s;
    }
    if (token == "/")
        return std::string(t.next());
    if (!token.empty() && token[0] == '/')
        return std::string(token.substr(1));
    return std::string(token);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decrypt(std::string_view in, uint16_t key, size_t skip)
{
    std::string out;
    out.reserve(in.size());
    uint16_t r = key;
    for (size_t i = 0; i < in.size(); i++) {
        auto c = uint8_t(in[i]);
        if (i >= skip)
            out += char(c ^ (r >> 8));
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    return out;
}

uint32_t littleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- the CFF writer's pieces

void appendDictNumber(std::string &out, double value)
{
    if (value == std::floor(value) && std::fabs(value) <= 2147483647.0) {
        auto v = long(value);
        if (v >= -107 && v <= 107) {
            out += char(v + 139);
        } else if (v >= 108 && v <= 1131) {
            v -= 108;
            out += char((v >> 8) + 247);
            out += char(v & 0xff);
        } else if (v >= -1131 && v <= -108) {
            v = -v - 108;
            out += char((v >> 8) + 251);
            out += char(v & 0xff);
        } else if (v >= -32768 && v <= 32767) {
            out += char(28);
            out += char((v >> 8) & 0xff);
            out += char(v & 0xff);
        } else {
            out += char(29);
            for (int shift = 24; shift >= 0; shift -= 8)
                out += char((uint32_t(v) >> shift) & 0xff);
        }
        return;
    }
    // A real: its decimal digits in nibbles.
    char text[40];
    std::snprintf(text, sizeof text, "%.8g", value);
    std::string nibbles;
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9')
            nibbles += char(*p - '0');
        else if (*p == '.')
            nibbles += char(0xa);
        else if (*p == '-')
            nibbles += char(0xe);
        else if (*p == 'e' || *p == 'E') {
            if (p[1] == '-') {
                nibbles += char(0xc);
                p++;
            } else {
                nibbles += char(0xb);
                if (p[1] == '+')
                    p++;
            }
        }
    }
    nibbles += char(0xf);
    if (nibbles.size() % 2)
        nibbles += char(0xf);
    out += char(30);
    for (size_t i = 0; i < nibbles.size(); i += 2)
        out += char(nibbles[i] << 4 | nibbles[i + 1]);
}

// A whole number in five bytes, for offsets written before they are known.
void appendDictOffset(std::string &out, uint32_t value)
{
    out += char(29);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

void appendOperator(std::string &out, int op)
{
    if (op >= 0x0c00)
        out += char(12);
    out += char(op & 0xff);
}

std::string makeIndex(const std::vector<std::string> &items)
{
    std::string out;
    out += char((items.size() >> 8) & 0xff);
    out += char(items.size() & 0xff);
    if (items.empty())
        return out;
    size_t total = 1;
    for (const auto &item : items)
        total += item.size();
    int offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out += char(offSize);
    size_t offset = 1;
    auto put = [&](size_t v) {
        for (int k = offSize - 1; k >= 0; k--)
            out += char((v >> (8 * k)) & 0xff);
    };
    put(offset);
    for (const auto &item : items) {
        offset += item.size();
        put(offset);
    }
    for (const auto &item : items)
        out += item;
    return out;
}

void appendCharStringNumber(std::string &out, double value)
{
    if (value == std::floor(value) && std::fabs(value) <= 32767) {
        auto v = int(value);
        if (v >= -107 && v <= 107) {
            out += char(v + 139);
        } else if (v >= 108 && v <= 1131) {
            v -= 108;
            out += char((v >> 8) + 247);
            out += char(v & 0xff);
        } else if (v >= -1131 && v <= -108) {
            v = -v - 108;
            out += char((v >> 8) + 251);
            out += char(v & 0xff);
        } else {
            out += char(28);
            out += char((v >> 8) & 0xff);
            out += char(v & 0xff);
        }
        return;
    }
    // 16.16 fixed point.
    auto fixed = int32_t(std::lround(value * 65536.0));
    out += char(255);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((uint32_t(fixed) >> shift) & 0xff);
}

struct Point {
    double x = 0, y = 0;
};

struct Stem {
    double position = 0, width = 0;
    bool operator<(const Stem &o) const { return position < o.position || (position == o.position && width < o.width); }
    bool operator==(const Stem &o) const { return position == o.position && width == o.width; }
};

// One glyph program as it is drawn: the path in absolute coordinates and
// the hints that hold for each part of it.
struct GlyphPath {
    struct Segment {
        // A flex: two curves, drawn flat where they bend less than its
        // height (in hundredths of a pixel) on the device.
        enum Kind { move, line, curve, flex } kind = move;
        Point points[6];
        double flexHeight = 0;
        // The hint set that holds from this segment on (-1: no change).
        int hintSet = -1;
    };
    double width = 0;
    std::vector<Segment> segments;
    // Each set: horizontal stems, then vertical ones.
    std::vector<std::pair<std::vector<Stem>, std::vector<Stem>>> hintSets;
    // An accented character: the accent's offset and the two codes.
    bool isSeac = false;
    double accentX = 0, accentY = 0;
    int baseCode = 0, accentCode = 0;
    bool hasBox = false;
    double box[4] = {0, 0, 0, 0};

    void include(const Point &p)
    {
        if (!hasBox) {
            box[0] = box[2] = p.x;
            box[1] = box[3] = p.y;
            hasBox = true;
            return;
        }
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
};

} // namespace type1cffdetail

struct Type1CffProgram::Parts {
    std::string fontName;
    std::string version, notice, fullName, familyName, weight;
    double italicAngle = 0;
    bool fixedPitch = false;
    bool hasUnderline = false;
    double underlinePosition = -100, underlineThickness = 50;
    double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    double bbox[4] = {0, 0, 0, 0};
    bool standardEncoding = false;
    std::vector<std::string> encoding = std::vector<std::string>(256);
    // The private dictionary's values, by their key (without the slash).
    std::map<std::string, std::vector<double>> privateValues;
    bool forceBold = false;
    int lenIV = 4;
    std::vector<std::string> subroutines;
    std::vector<std::string> glyphNames;
    std::unordered_map<std::string, std::string> glyphPrograms;

    std::string plainCharString(std::string_view encrypted) const
    {
        if (lenIV < 0)
            return std::string(encrypted);
        return type1cffdetail::decrypt(encrypted, type1cffdetail::charStringKey, size_t(lenIV));
    }
    bool interpret(const std::string &name, type1cffdetail::GlyphPath &path, std::string &error) const;
};

namespace type1cffdetail {

// Follows a Type 1 glyph program to the path it draws.
class Interpreter {
public:
    Interpreter(const Type1CffProgram::Parts &parts, GlyphPath &path) : _parts(parts), _path(path)
    {
        _path.hintSets.emplace_back();
    }

    bool run(const std::string &program, std::string &error)
    {
        if (!execute(program, 0, error))
            return false;
        if (!_ended) {
            error = "a glyph program ends without endchar";
            return false;
        }
        return true;
    }

private:
    bool fail(std::string &error, const char *why)
    {
        error = why;
        return false;
    }

    void moveTo(const Point &p)
    {
        _current = p;
        if (_flexing)
            return;
        segment(GlyphPath::Segment::move, {p});
    }
    void lineTo(const Point &p)
    {
        _current = p;
        segment(GlyphPath::Segment::line, {p});
    }
    void curveTo(const Point &a, const Point &b, const Point &c)
    {
        _current = c;
        segment(GlyphPath::Segment::curve, {a, b, c});
    }
    void flexTo(double height)
    {
        segment(GlyphPath::Segment::flex, {_flex[1], _flex[2], _flex[3], _flex[4], _flex[5], _flex[6]});
        _path.segments.back().flexHeight = height;
        _current = _flex[6];
    }
    void segment(GlyphPath::Segment::Kind kind, std::initializer_list<Point> points)
    {
        GlyphPath::Segment s;
        s.kind = kind;
        size_t k = 0;
        for (const Point &p : points)
            if (k < 6)
                s.points[k++] = p;
        if (_newHints) {
            s.hintSet = int(_path.hintSets.size() - 1);
            _newHints = false;
        }
        // The box of all the points, off the path or on it.
        for (size_t i = 0; i < k; i++)
            _path.include(s.points[i]);
        _path.segments.push_back(s);
        _drawn = true;
    }
    void stem(bool vertical, double position, double width)
    {
        auto &set = _path.hintSets.back();
        (vertical ? set.second : set.first).push_back(Stem{position, width});
    }

    bool execute(std::string_view program, int depth, std::string &error)
    {
        if (depth > callDepth)
            return fail(error, "subroutine calls nest too deeply");
        size_t p = 0;
        while (p < program.size()) {
            if (_ended)
                return true;
            auto v = uint8_t(program[p]);
            if (v >= 32) {
                double value = 0;
                if (v <= 246) {
                    value = v - 139;
                    p += 1;
                } else if (v <= 254) {
                    if (p + 1 >= program.size())
                        return fail(error, "a number is cut short");
                    auto w = uint8_t(program[p + 1]);
                    value = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
                    p += 2;
                } else {
                    if (p + 4 >= program.size())
                        return fail(error, "a number is cut short");
                    value = double(int32_t(uint32_t(uint8_t(program[p + 1])) << 24 |
                                           uint32_t(uint8_t(program[p + 2])) << 16 |
                                           uint32_t(uint8_t(program[p + 3])) << 8 | uint8_t(program[p + 4])));
                    p += 5;
                }
                if (_sp >= argumentDepth)
                    return fail(error, "too many arguments");
                _stack[_sp++] = value;
                continue;
            }
            int op = v;
            p++;
            if (op == 12) {
                if (p >= program.size())
                    return fail(error, "an operator is cut short");
                op = 0x0c00 | uint8_t(program[p++]);
            }
            if (op == 10) { // callsubr
                if (_sp < 1)
                    return fail(error, "callsubr without its number");
                double number = _stack[--_sp];
                if (number < 0 || number >= double(_parts.subroutines.size()) || number != std::floor(number))
                    return fail(error, "a call of a subroutine the program lacks");
                const std::string &sub = _parts.subroutines[size_t(number)];
                if (sub.empty())
                    return fail(error, "a call of a subroutine the program lacks");
                if (!execute(_parts.plainCharString(sub), depth + 1, error))
                    return false;
                continue;
            }
            if (op == 11) // return
                return true;
            if (!operate(op, error))
                return false;
        }
        return true;
    }

    double arg(int k) const { return _stack[k]; }

    bool need(int n, std::string &error)
    {
        if (_sp < n)
            return fail(error, "an operator lacks arguments");
        return true;
    }

    bool operate(int op, std::string &error)
    {
        bool clears = true;
        switch (op) {
        case 1: // hstem
            if (!need(2, error))
                return false;
            stem(false, _side.y + arg(0), arg(1));
            break;
        case 3: // vstem
            if (!need(2, error))
                return false;
            stem(true, _side.x + arg(0), arg(1));
            break;
        case 0x0c02: // hstem3
            if (!need(6, error))
                return false;
            for (int k = 0; k < 6; k += 2)
                stem(false, _side.y + arg(k), arg(k + 1));
            break;
        case 0x0c01: // vstem3
            if (!need(6, error))
                return false;
            for (int k = 0; k < 6; k += 2)
                stem(true, _side.x + arg(k), arg(k + 1));
            break;
        case 4: // vmoveto
            if (!need(1, error))
                return false;
            moveTo({_current.x, _current.y + arg(0)});
            break;
        case 22: // hmoveto
            if (!need(1, error))
                return false;
            moveTo({_current.x + arg(0), _current.y});
            break;
        case 21: // rmoveto
            if (!need(2, error))
                return false;
            moveTo({_current.x + arg(0), _current.y + arg(1)});
            break;
        case 5: // rlineto
            if (!need(2, error))
                return false;
            lineTo({_current.x + arg(0), _current.y + arg(1)});
            break;
        case 6: // hlineto
            if (!need(1, error))
                return false;
            lineTo({_current.x + arg(0), _current.y});
            break;
        case 7: // vlineto
            if (!need(1, error))
                return false;
            lineTo({_current.x, _current.y + arg(0)});
            break;
        case 8: { // rrcurveto
            if (!need(6, error))
                return false;
            Point a{_current.x + arg(0), _current.y + arg(1)};
            Point b{a.x + arg(2), a.y + arg(3)};
            Point c{b.x + arg(4), b.y + arg(5)};
            curveTo(a, b, c);
            break;
        }
        case 30: { // vhcurveto
            if (!need(4, error))
                return false;
            Point a{_current.x, _current.y + arg(0)};
            Point b{a.x + arg(1), a.y + arg(2)};
            Point c{b.x + arg(3), b.y};
            curveTo(a, b, c);
            break;
        }
        case 31: { // hvcurveto
            if (!need(4, error))
                return false;
            Point a{_current.x + arg(0), _current.y};
            Point b{a.x + arg(1), a.y + arg(2)};
            Point c{b.x, b.y + arg(3)};
            curveTo(a, b, c);
            break;
        }
        case 9:      // closepath: Type 2 contours close themselves
        case 0x0c00: // dotsection
            break;
        case 13: // hsbw
            if (!need(2, error))
                return false;
            _side = {arg(0), 0};
            _current = _side;
            _path.width = arg(1);
            break;
        case 0x0c07: // sbw
            if (!need(4, error))
                return false;
            _side = {arg(0), arg(1)};
            _current = _side;
            _path.width = arg(2);
            break;
        case 14: // endchar
            _ended = true;
            break;
        case 0x0c06: // seac
            if (!need(5, error))
                return false;
            if (_drawn)
                return fail(error, "an accented character that draws a path of its own");
            _path.isSeac = true;
            // Type 2 places the accent from the base character's origin.
            _path.accentX = arg(1) - arg(0) + _side.x;
            _path.accentY = arg(2);
            _path.baseCode = int(arg(3));
            _path.accentCode = int(arg(4));
            if (!standardEncodingName(_path.baseCode) || !standardEncodingName(_path.accentCode))
                return fail(error, "an accented character of codes outside the standard encoding");
            _ended = true;
            break;
        case 0x0c0c: // div
            if (!need(2, error))
                return false;
            if (arg(_sp - 1) == 0)
                return fail(error, "a division by zero");
            _stack[_sp - 2] /= _stack[_sp - 1];
            _sp--;
            clears = false;
            break;
        case 0x0c10: // callothersubr
            if (!otherSubroutine(error))
                return false;
            clears = false;
            break;
        case 0x0c11: // pop
            if (_results.empty())
                return fail(error, "pop with nothing to take");
            if (_sp >= argumentDepth)
                return fail(error, "too many arguments");
            _stack[_sp++] = _results.back();
            _results.pop_back();
            clears = false;
            break;
        case 0x0c21: // setcurrentpoint
            if (!need(2, error))
                return false;
            _current = {arg(0), arg(1)};
            break;
        default: return fail(error, "an operator Type 1 glyph programs do not have");
        }
        if (clears)
            _sp = 0;
        return true;
    }

    bool otherSubroutine(std::string &error)
    {
        if (!need(2, error))
            return false;
        double number = _stack[--_sp];
        double count = _stack[--_sp];
        if (count < 0 || count > _sp || count != std::floor(count))
            return fail(error, "callothersubr with too few arguments");
        auto n = int(count);
        std::vector<double> args(_stack + _sp - n, _stack + _sp);
        _sp -= n;
        _results.clear();
        switch (int(number)) {
        case 0: { // the end of a flex: two curves through its seven points
            if (!_flexing || _flex.size() != 7 || n != 3)
                return fail(error, "a flex without its seven points");
            _flexing = false;
            flexTo(args[0]);
            // Taken back by "pop pop setcurrentpoint": x, then y.
            _results = {args[2], args[1]};
            break;
        }
        case 1: // the start of a flex
            _flexing = true;
            _flex.clear();
            break;
        case 2: // a point of the flex
            if (!_flexing)
                return fail(error, "a flex point outside a flex");
            if (_flex.size() >= 7)
                return fail(error, "a flex with more than seven points");
            _flex.push_back(_current);
            break;
        case 3: // hint replacement: the stems that follow are the new set
            if (n != 1)
                return fail(error, "hint replacement without its subroutine");
            _path.hintSets.emplace_back();
            _newHints = true;
            _results = {args[0]};
            break;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: return fail(error, "a multiple master font");
        default:
            // Counter control and the like: the arguments come back as
            // they were given.
            _results.assign(args.rbegin(), args.rend());
            break;
        }
        return true;
    }

    const Type1CffProgram::Parts &_parts;
    GlyphPath &_path;
    double _stack[argumentDepth] = {};
    int _sp = 0;
    std::vector<double> _results;
    Point _current, _side;
    bool _flexing = false;
    std::vector<Point> _flex;
    bool _newHints = false;
    bool _drawn = false;
    bool _ended = false;
};

// The Type 2 glyph program of a path.
std::string type2Program(const GlyphPath &path)
{
    std::string out;
    bool widthGiven = false;
    auto width = [&] {
        if (!widthGiven) {
            appendCharStringNumber(out, path.width);
            widthGiven = true;
        }
    };
    if (path.isSeac) {
        width();
        appendCharStringNumber(out, path.accentX);
        appendCharStringNumber(out, path.accentY);
        appendCharStringNumber(out, path.baseCode);
        appendCharStringNumber(out, path.accentCode);
        out += char(14);
        return out;
    }
    // Every stem of every set, each once, in order.
    std::vector<Stem> horizontal, vertical;
    for (const auto &[h, v] : path.hintSets) {
        horizontal.insert(horizontal.end(), h.begin(), h.end());
        vertical.insert(vertical.end(), v.begin(), v.end());
    }
    std::sort(horizontal.begin(), horizontal.end());
    horizontal.erase(std::unique(horizontal.begin(), horizontal.end()), horizontal.end());
    std::sort(vertical.begin(), vertical.end());
    vertical.erase(std::unique(vertical.begin(), vertical.end()), vertical.end());
    bool hinted = horizontal.size() <= stemLimit && vertical.size() <= stemLimit;
    bool masks = false;
    for (const auto &s : path.segments)
        masks = masks || s.hintSet > 0;
    auto declare = [&](const std::vector<Stem> &stems, int op) {
        if (stems.empty())
            return;
        width();
        double edge = 0;
        for (const Stem &s : stems) {
            appendCharStringNumber(out, s.position - edge);
            appendCharStringNumber(out, s.width);
            edge = s.position + s.width;
        }
        out += char(op);
    };
    auto mask = [&](int set) {
        const auto &[h, v] = path.hintSets[size_t(set)];
        std::vector<uint8_t> bits((horizontal.size() + vertical.size() + 7) / 8, 0);
        for (const Stem &s : h) {
            size_t k = size_t(std::lower_bound(horizontal.begin(), horizontal.end(), s) - horizontal.begin());
            bits[k / 8] |= uint8_t(0x80 >> (k % 8));
        }
        for (const Stem &s : v) {
            size_t k =
                horizontal.size() + size_t(std::lower_bound(vertical.begin(), vertical.end(), s) - vertical.begin());
            bits[k / 8] |= uint8_t(0x80 >> (k % 8));
        }
        out += char(19);
        for (uint8_t b : bits)
            out += char(b);
    };
    if (hinted) {
        declare(horizontal, masks ? 18 : 1);
        declare(vertical, masks ? 23 : 3);
    }
    Point at;
    bool firstSegment = true;
    for (const auto &s : path.segments) {
        if (hinted && masks && (firstSegment || s.hintSet >= 0))
            mask(s.hintSet >= 0 ? s.hintSet : 0);
        firstSegment = false;
        switch (s.kind) {
        // The shorter operators where a move, line or curve end runs along
        // an axis.
        case GlyphPath::Segment::move: {
            width();
            double dx = s.points[0].x - at.x, dy = s.points[0].y - at.y;
            if (dx == 0) {
                appendCharStringNumber(out, dy);
                out += char(4);
            } else if (dy == 0) {
                appendCharStringNumber(out, dx);
                out += char(22);
            } else {
                appendCharStringNumber(out, dx);
                appendCharStringNumber(out, dy);
                out += char(21);
            }
            at = s.points[0];
            break;
        }
        case GlyphPath::Segment::line: {
            double dx = s.points[0].x - at.x, dy = s.points[0].y - at.y;
            if (dy == 0) {
                appendCharStringNumber(out, dx);
                out += char(6);
            } else if (dx == 0) {
                appendCharStringNumber(out, dy);
                out += char(7);
            } else {
                appendCharStringNumber(out, dx);
                appendCharStringNumber(out, dy);
                out += char(5);
            }
            at = s.points[0];
            break;
        }
        case GlyphPath::Segment::curve: {
            const Point &a = s.points[0], &b = s.points[1], &c = s.points[2];
            double d[6] = {a.x - at.x, a.y - at.y, b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y};
            if (d[0] == 0 && d[5] == 0) {
                for (int k : {1, 2, 3, 4})
                    appendCharStringNumber(out, d[k]);
                out += char(30);
            } else if (d[1] == 0 && d[4] == 0) {
                for (int k : {0, 2, 3, 5})
                    appendCharStringNumber(out, d[k]);
                out += char(31);
            } else {
                for (double v : d)
                    appendCharStringNumber(out, v);
                out += char(8);
            }
            at = c;
            break;
        }
        case GlyphPath::Segment::flex:
            for (const Point &p : s.points) {
                appendCharStringNumber(out, p.x - at.x);
                appendCharStringNumber(out, p.y - at.y);
                at = p;
            }
            appendCharStringNumber(out, s.flexHeight);
            out += char(12);
            out += char(35);
            break;
        }
    }
    width();
    out += char(14);
    return out;
}

} // namespace type1cffdetail

bool Type1CffProgram::Parts::interpret(const std::string &name, type1cffdetail::GlyphPath &path,
                                       std::string &error) const
{
    using namespace type1cffdetail;
    auto found = glyphPrograms.find(name);
    if (found == glyphPrograms.end()) {
        error = "the program has no glyph " + name;
        return false;
    }
    Interpreter interpreter(*this, path);
    if (!interpreter.run(plainCharString(found->second), error)) {
        error = "the glyph program of " + name + " cannot be converted: " + error;
        return false;
    }
    return true;
}

Type1CffProgram::Type1CffProgram() : _parts(std::make_unique<Parts>()) {}
Type1CffProgram::~Type1CffProgram() = default;

const std::string &Type1CffProgram::fontName() const
{
    return _parts->fontName;
}
double Type1CffProgram::italicAngle() const
{
    return _parts->italicAngle;
}
bool Type1CffProgram::isFixedPitch() const
{
    return _parts->fixedPitch;
}
bool Type1CffProgram::forceBold() const
{
    return _parts->forceBold;
}
const double *Type1CffProgram::boundingBox() const
{
    return _parts->bbox;
}
const double *Type1CffProgram::fontMatrix() const
{
    return _parts->fontMatrix;
}
bool Type1CffProgram::hasStdVW() const
{
    return _parts->privateValues.count("StdVW") != 0;
}
double Type1CffProgram::stdVW() const
{
    auto found = _parts->privateValues.find("StdVW");
    return found == _parts->privateValues.end() || found->second.empty() ? 0 : found->second[0];
}
const std::vector<std::string> &Type1CffProgram::encoding() const
{
    return _parts->encoding;
}
std::vector<std::string> Type1CffProgram::glyphNames() const
{
    return _parts->glyphNames;
}
bool Type1CffProgram::hasGlyph(const std::string &name) const
{
    return _parts->glyphPrograms.count(name) != 0;
}

bool Type1CffProgram::glyphMetrics(const std::string &name, double &width, double box[4], std::string &error) const
{
    using namespace type1cffdetail;
    GlyphPath path;
    if (!_parts->interpret(name, path, error))
        return false;
    width = path.width;
    if (path.isSeac) {
        // The box of the base character and the accent where it is put.
        for (int code : {path.baseCode, path.accentCode}) {
            GlyphPath part;
            std::string partName = standardEncodingName(code);
            if (!_parts->interpret(partName, part, error))
                return false;
            if (part.isSeac) {
                error = "the accented character " + name + " is made of another accented character";
                return false;
            }
            bool accent = code == path.accentCode;
            for (int k = 0; k < 4 && part.hasBox; k++)
                part.box[k] += accent ? (k % 2 ? path.accentY : path.accentX) : 0;
            if (part.hasBox) {
                path.include({part.box[0], part.box[1]});
                path.include({part.box[2], part.box[3]});
            }
        }
    }
    std::copy(path.box, path.box + 4, box);
    return true;
}

std::unique_ptr<Type1CffProgram> Type1CffProgram::read(std::string_view bytes, std::string &error, size_t clearLength)
{
    using namespace type1cffdetail;
    auto refuse = [&](const char *why) -> std::unique_ptr<Type1CffProgram> {
        error = std::string("not a Type 1 program that can be converted: ") + why;
        return nullptr;
    };
    std::string clear, encrypted;
    const auto *u = reinterpret_cast<const uint8_t *>(bytes.data());
    if (bytes.size() >= 6 && u[0] == 0x80 && u[1] == 1) {
        // PFB: text and binary segments up to the end mark.
        size_t at = 0;
        while (at + 2 <= bytes.size() && u[at] == 0x80 && u[at + 1] != 3) {
            if (at + 6 > bytes.size())
                return refuse("a PFB segment is cut short");
            uint32_t length = littleEndian32(u + at + 2);
            if (length > bytes.size() - at - 6)
                return refuse("a PFB segment is cut short");
            std::string_view data = bytes.substr(at + 6, length);
            if (u[at + 1] == 1 && encrypted.empty())
                clear.append(data);
            else if (u[at + 1] == 2)
                encrypted.append(data);
            else if (u[at + 1] != 1)
                return refuse("a PFB segment of an unknown kind");
            at += 6 + length;
        }
    } else {
        size_t split = clearLength;
        if (split == 0 || split > bytes.size()) {
            size_t e = findKey(bytes, "eexec");
            if (e == std::string_view::npos)
                return refuse("no eexec");
            split = e + 5;
            if (split < bytes.size() && bytes[split] == '\r')
                split++;
            if (split < bytes.size() && (bytes[split] == '\n' || bytes[split] == ' ' || bytes[split] == '\t'))
                split++;
        }
        clear.assign(bytes.substr(0, split));
        std::string_view rest = bytes.substr(split);
        // Hexadecimal digits (a PFA file) or the binary bytes themselves.
        bool hex = rest.size() >= 4;
        for (size_t i = 0; i < 4 && i < rest.size(); i++)
            hex = hex && hexValue(rest[i]) >= 0;
        if (hex) {
            int high = -1;
            for (char c : rest) {
                int h = hexValue(c);
                if (h < 0) {
                    if (isWhite(c))
                        continue;
                    break;
                }
                if (high < 0) {
                    high = h;
                } else {
                    encrypted += char(high << 4 | h);
                    high = -1;
                }
            }
        } else {
            encrypted.assign(rest);
        }
    }
    if (findKey(clear, "eexec") == std::string::npos || encrypted.size() < 4)
        return refuse("no encrypted part");

    std::unique_ptr<Type1CffProgram> result(new Type1CffProgram);
    Parts &parts = *result->_parts;
    std::string_view text = clear;
    parts.fontName = readWord(text, "/FontName", text.size());
    if (parts.fontName.empty())
        return refuse("no FontName");
    std::vector<double> values;
    if (readValues(text, "/FontMatrix", values, text.size())) {
        if (values.size() != 6 || (values[0] == 0 && values[1] == 0))
            return refuse("a FontMatrix that is not six numbers");
        std::copy(values.begin(), values.end(), parts.fontMatrix);
    }
    if (readValues(text, "/FontBBox", values, text.size()) && values.size() == 4)
        std::copy(values.begin(), values.end(), parts.bbox);
    if (readValues(text, "/ItalicAngle", values, text.size()) && values.size() == 1)
        parts.italicAngle = values[0];
    parts.fixedPitch = readWord(text, "/isFixedPitch", text.size()) == "true";
    if (readValues(text, "/UnderlinePosition", values, text.size()) && values.size() == 1) {
        parts.underlinePosition = values[0];
        parts.hasUnderline = true;
    }
    if (readValues(text, "/UnderlineThickness", values, text.size()) && values.size() == 1)
        parts.underlineThickness = values[0];
    parts.version = readWord(text, "/version", text.size());
    parts.notice = readWord(text, "/Notice", text.size());
    parts.fullName = readWord(text, "/FullName", text.size());
    parts.familyName = readWord(text, "/FamilyName", text.size());
    parts.weight = readWord(text, "/Weight", text.size());

    size_t encodingAt = findKey(text, "/Encoding");
    if (encodingAt == std::string_view::npos)
        return refuse("no Encoding");
    {
        Tokens t{text, encodingAt + 9};
        std::string_view token = t.next();
        if (token == "StandardEncoding") {
            parts.standardEncoding = true;
            for (int code = 0; code < 256; code++)
                if (const char *name = standardEncodingName(code))
                    parts.encoding[size_t(code)] = name;
        } else {
            // "dup CODE /NAME put" up to the array's "def".
            for (; !token.empty() && token != "def"; token = t.next()) {
                if (token != "dup")
                    continue;
                double code = 0;
                std::string_view name;
                if (!toNumber(t.next(), code) || (name = t.next()).size() < 2 || name[0] != '/')
                    continue;
                if (code >= 0 && code < 256 && code == std::floor(code))
                    parts.encoding[size_t(code)] = std::string(name.substr(1));
            }
        }
    }

    std::string priv = decrypt(encrypted, eexecKey, 4);
    std::string_view p = priv;
    size_t subrsAt = findKey(p, "/Subrs");
    size_t privateEnd = subrsAt;
    if (privateEnd == std::string_view::npos)
        privateEnd = findKey(p, "/CharStrings");
    if (privateEnd == std::string_view::npos)
        return refuse("no CharStrings");
    if (readValues(p, "/lenIV", values, privateEnd) && values.size() == 1) {
        if (values[0] < -1 || values[0] > 64)
            return refuse("a lenIV out of range");
        parts.lenIV = int(values[0]);
    }
    for (const char *key : {"BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues", "BlueScale", "BlueShift",
                            "BlueFuzz", "StdHW", "StdVW", "StemSnapH", "StemSnapV", "LanguageGroup", "ExpansionFactor"})
        if (readValues(p, std::string("/") + key, values, privateEnd))
            parts.privateValues[key] = values;
    parts.forceBold = readWord(p, "/ForceBold", privateEnd) == "true";

    // Reads "LENGTH RD <bytes>" at the tokens' place.
    auto readEntry = [&](Tokens &t, std::string &data) {
        double length = 0;
        if (!toNumber(t.next(), length) || length < 0 || length != std::floor(length))
            return false;
        std::string_view rd = t.next();
        if (rd.empty() || t.at + 1 + size_t(length) > p.size())
            return false;
        data.assign(p.substr(t.at + 1, size_t(length)));
        t.at += 1 + size_t(length);
        return true;
    };
    // The subroutines: "dup NUMBER LENGTH RD <bytes> NP" up to the
    // dictionary's next key.
    size_t afterSubroutines = 0;
    if (subrsAt != std::string_view::npos) {
        Tokens t{p, subrsAt + 6};
        double count = 0;
        if (!toNumber(t.next(), count) || count < 0 || count > 65536)
            return refuse("a Subrs array without its size");
        parts.subroutines.assign(size_t(count), std::string());
        for (std::string_view token = t.next(); !token.empty() && token[0] != '/'; token = t.next()) {
            if (token != "dup") {
                afterSubroutines = t.at;
                continue;
            }
            // "dup" before the next key: the array has ended.
            size_t dupEnd = t.at;
            double number = 0;
            std::string data;
            std::string_view numberToken = t.next();
            if (!numberToken.empty() && numberToken[0] == '/') {
                t.at = dupEnd;
                break;
            }
            if (!toNumber(numberToken, number) || number < 0 || number >= count || !readEntry(t, data))
                return refuse("a subroutine that cannot be read");
            parts.subroutines[size_t(number)] = std::move(data);
            afterSubroutines = t.at;
        }
    }
    size_t charStringsAt = findKey(p, "/CharStrings", afterSubroutines);
    if (charStringsAt == std::string_view::npos)
        return refuse("no CharStrings");
    {
        Tokens t{p, charStringsAt + 12};
        double count = 0;
        if (!toNumber(t.next(), count))
            return refuse("a CharStrings dictionary without its size");
        // Up to the first glyph's name.
        std::string_view token;
        for (token = t.next(); !token.empty() && token[0] != '/'; token = t.next()) {}
        while (!token.empty() && token[0] == '/') {
            std::string name(token.substr(1));
            std::string data;
            if (name.empty() || !readEntry(t, data))
                return refuse("a glyph program that cannot be read");
            if (!parts.glyphPrograms.emplace(name, std::move(data)).second)
                return refuse("two glyph programs of one name");
            parts.glyphNames.push_back(std::move(name));
            // "ND", "|-" or "noaccess def", then the next name or "end".
            for (token = t.next(); !token.empty() && token[0] != '/' && token != "end"; token = t.next()) {}
        }
    }
    if (parts.glyphNames.empty())
        return refuse("no glyph programs");
    return result;
}

std::string Type1CffProgram::cff(const std::vector<std::string> &glyphs, std::string &error) const
{
    using namespace type1cffdetail;
    const Parts &parts = *_parts;
    // The glyphs and their paths, the characters of accented ones added.
    std::vector<std::string> wanted = glyphs;
    std::map<std::string, GlyphPath> paths;
    for (size_t k = 0; k < wanted.size(); k++) {
        std::string name = wanted[k];
        if (paths.count(name))
            continue;
        GlyphPath path;
        if (name == ".notdef" && !hasGlyph(name)) {
            paths.emplace(name, path);
            continue;
        }
        if (!parts.interpret(name, path, error))
            return {};
        if (path.isSeac)
            for (int code : {path.baseCode, path.accentCode}) {
                std::string component = standardEncodingName(code);
                if (!hasGlyph(component)) {
                    error = "the accented character " + name + " is made of " + component + ", which the program lacks";
                    return {};
                }
                wanted.push_back(component);
            }
        paths.emplace(name, std::move(path));
    }
    // The order: .notdef, the encoded glyphs by their first codes, the rest.
    std::vector<std::string> order{".notdef"};
    std::map<std::string, std::vector<int>> codes;
    for (int code = 0; code < 256; code++) {
        const std::string &name = parts.encoding[size_t(code)];
        if (name.empty() || name == ".notdef" || !paths.count(name))
            continue;
        auto &list = codes[name];
        if (list.empty())
            order.push_back(name);
        list.push_back(code);
    }
    size_t encoded = order.size() - 1;
    for (const auto &[name, path] : paths)
        if (name != ".notdef" && !codes.count(name))
            order.push_back(name);
    if (order.size() > 65535) {
        error = "too many glyphs";
        return {};
    }

    // The strings of the program beyond the standard ones.
    std::unordered_map<std::string, int> standard;
    for (size_t i = 0; i < standardStringCount; i++)
        standard.emplace(standardStrings[i], int(i));
    std::vector<std::string> strings;
    std::unordered_map<std::string, int> own;
    auto sid = [&](const std::string &s) {
        if (auto found = standard.find(s); found != standard.end())
            return found->second;
        auto [entry, added] = own.try_emplace(s, firstOwnString + int(strings.size()));
        if (added)
            strings.push_back(s);
        return entry->second;
    };

    std::vector<std::string> charStrings;
    for (const std::string &name : order)
        charStrings.push_back(type2Program(paths[name]));
    std::string charset(1, char(0));
    for (size_t k = 1; k < order.size(); k++) {
        int id = sid(order[k]);
        charset += char((id >> 8) & 0xff);
        charset += char(id & 0xff);
    }
    std::string encoding;
    if (!parts.standardEncoding) {
        std::vector<std::pair<int, int>> supplements;
        std::string first;
        for (size_t k = 1; k <= encoded; k++) {
            const auto &list = codes[order[k]];
            first += char(list[0]);
            for (size_t i = 1; i < list.size(); i++)
                supplements.emplace_back(list[i], sid(order[k]));
        }
        encoding += char(supplements.empty() ? 0 : 0x80);
        encoding += char(encoded);
        encoding += first;
        if (!supplements.empty()) {
            encoding += char(supplements.size());
            for (const auto &[code, id] : supplements) {
                encoding += char(code);
                encoding += char((id >> 8) & 0xff);
                encoding += char(id & 0xff);
            }
        }
    }

    std::string privateDict;
    auto putValues = [&](const char *key, int op, bool deltas) {
        auto found = parts.privateValues.find(key);
        if (found == parts.privateValues.end() || found->second.empty())
            return;
        double previous = 0;
        for (double v : found->second) {
            appendDictNumber(privateDict, deltas ? v - previous : v);
            previous = v;
        }
        appendOperator(privateDict, op);
    };
    putValues("BlueValues", 6, true);
    putValues("OtherBlues", 7, true);
    putValues("FamilyBlues", 8, true);
    putValues("FamilyOtherBlues", 9, true);
    putValues("BlueScale", 0x0c09, false);
    putValues("BlueShift", 0x0c0a, false);
    putValues("BlueFuzz", 0x0c0b, false);
    {
        // One number each, though Type 1 writes them as arrays.
        for (auto [key, op] : {std::pair<const char *, int>{"StdHW", 10}, {"StdVW", 11}}) {
            auto found = parts.privateValues.find(key);
            if (found != parts.privateValues.end() && !found->second.empty()) {
                appendDictNumber(privateDict, found->second[0]);
                appendOperator(privateDict, op);
            }
        }
    }
    putValues("StemSnapH", 0x0c0c, true);
    putValues("StemSnapV", 0x0c0d, true);
    if (parts.forceBold) {
        appendDictNumber(privateDict, 1);
        appendOperator(privateDict, 0x0c0e);
    }
    putValues("LanguageGroup", 0x0c11, false);
    putValues("ExpansionFactor", 0x0c12, false);

    // The top dictionary, its offsets in five bytes each so that its size
    // is known before they are.
    auto topDict = [&](uint32_t charsetAt, uint32_t encodingAt, uint32_t charStringsAt, uint32_t privateAt) {
        std::string d;
        auto putString = [&](const std::string &s, int op) {
            if (s.empty())
                return;
            appendDictNumber(d, sid(s));
            appendOperator(d, op);
        };
        putString(parts.version, 0);
        putString(parts.notice, 1);
        putString(parts.fullName, 2);
        putString(parts.familyName, 3);
        putString(parts.weight, 4);
        if (parts.fixedPitch) {
            appendDictNumber(d, 1);
            appendOperator(d, 0x0c01);
        }
        if (parts.italicAngle != 0) {
            appendDictNumber(d, parts.italicAngle);
            appendOperator(d, 0x0c02);
        }
        if (parts.hasUnderline) {
            appendDictNumber(d, parts.underlinePosition);
            appendOperator(d, 0x0c03);
            appendDictNumber(d, parts.underlineThickness);
            appendOperator(d, 0x0c04);
        }
        static const double standardMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
        if (!std::equal(parts.fontMatrix, parts.fontMatrix + 6, standardMatrix)) {
            for (double v : parts.fontMatrix)
                appendDictNumber(d, v);
            appendOperator(d, 0x0c07);
        }
        for (double v : parts.bbox)
            appendDictNumber(d, v);
        appendOperator(d, 5);
        appendDictOffset(d, charsetAt);
        appendOperator(d, 15);
        if (!parts.standardEncoding) {
            appendDictOffset(d, encodingAt);
            appendOperator(d, 16);
        }
        appendDictOffset(d, charStringsAt);
        appendOperator(d, 17);
        appendDictOffset(d, uint32_t(privateDict.size()));
        appendDictOffset(d, privateAt);
        appendOperator(d, 18);
        return d;
    };
    // The strings are all known once the top dictionary has been made once.
    std::string header("\x01\x00\x04\x04", 4);
    std::string names = makeIndex({parts.fontName});
    std::string top = topDict(0, 0, 0, 0);
    std::string stringIndex = makeIndex(strings);
    std::string globalSubroutines = makeIndex({});
    std::string charStringIndex = makeIndex(charStrings);
    size_t topIndexSize = makeIndex({top}).size();
    size_t charsetAt = header.size() + names.size() + topIndexSize + stringIndex.size() + globalSubroutines.size();
    size_t encodingAt = charsetAt + charset.size();
    size_t charStringsAt = encodingAt + encoding.size();
    size_t privateAt = charStringsAt + charStringIndex.size();
    top = topDict(uint32_t(charsetAt), uint32_t(encodingAt), uint32_t(charStringsAt), uint32_t(privateAt));

    std::string out = header;
    out += names;
    out += makeIndex({top});
    out += stringIndex;
    out += globalSubroutines;
    out += charset;
    out += encoding;
    out += charStringIndex;
    out += privateDict;
    return out;
}

} // namespace zkt
