#include "engine/output/Type1ProgramSubset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace zkt {

namespace type1subsetdetail {

constexpr size_t npos = std::string::npos;
constexpr uint16_t eexecKey = 55665;
constexpr uint16_t charStringKey = 4330;
// The Type 1 argument stack, and how deep subroutine calls are followed.
constexpr int stackDepth = 24;
constexpr int callDepth = 64;

// The glyph names of the PostScript standard encoding, by code: the
// characters an accented character (seac) is built from.
const char *standardEncodingName(int code)
{
    // clang-format off
    static const char *const printable[] = {
        "space",      "exclam",      "quotedbl",    "numbersign", "dollar",     "percent",   "ampersand",
        "quoteright", "parenleft",   "parenright",  "asterisk",   "plus",       "comma",     "hyphen",
        "period",     "slash",       "zero",        "one",        "two",        "three",     "four",
        "five",       "six",         "seven",       "eight",      "nine",       "colon",     "semicolon",
        "less",       "equal",       "greater",     "question",   "at",         "A",         "B",
        "C",          "D",           "E",           "F",          "G",          "H",         "I",
        "J",          "K",           "L",           "M",          "N",          "O",         "P",
        "Q",          "R",           "S",           "T",          "U",          "V",         "W",
        "X",          "Y",           "Z",           "bracketleft", "backslash", "bracketright", "asciicircum",
        "underscore", "quoteleft",   "a",           "b",          "c",          "d",         "e",
        "f",          "g",           "h",           "i",          "j",          "k",         "l",
        "m",          "n",           "o",           "p",          "q",          "r",         "s",
        "t",          "u",           "v",           "w",          "x",          "y",         "z",
        "braceleft",  "bar",         "braceright",  "asciitilde"};
    // clang-format on
    // clang-format off
    static const std::unordered_map<int, const char *> upper = {
        {161, "exclamdown"},   {162, "cent"},           {163, "sterling"},       {164, "fraction"},
        {165, "yen"},          {166, "florin"},         {167, "section"},        {168, "currency"},
        {169, "quotesingle"},  {170, "quotedblleft"},   {171, "guillemotleft"},  {172, "guilsinglleft"},
        {173, "guilsinglright"}, {174, "fi"},           {175, "fl"},             {177, "endash"},
        {178, "dagger"},       {179, "daggerdbl"},      {180, "periodcentered"}, {182, "paragraph"},
        {183, "bullet"},       {184, "quotesinglbase"}, {185, "quotedblbase"},   {186, "quotedblright"},
        {187, "guillemotright"}, {188, "ellipsis"},     {189, "perthousand"},    {191, "questiondown"},
        {193, "grave"},        {194, "acute"},          {195, "circumflex"},     {196, "tilde"},
        {197, "macron"},       {198, "breve"},          {199, "dotaccent"},      {200, "dieresis"},
        {202, "ring"},         {203, "cedilla"},        {205, "hungarumlaut"},   {206, "ogonek"},
        {207, "caron"},        {208, "emdash"},         {225, "AE"},             {227, "ordfeminine"},
        {232, "Lslash"},       {233, "Oslash"},         {234, "OE"},             {235, "ordmasculine"},
        {241, "ae"},           {245, "dotlessi"},       {248, "lslash"},         {249, "oslash"},
        {250, "oe"},           {251, "germandbls"}};
    // clang-format on
    if (code >= 32 && code <= 126)
        return printable[code - 32];
    auto found = upper.find(code);
    return found == upper.end() ? nullptr : found->second;
}

// White space and delimiters as the subsetter tells them.
bool isWhite(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= 9 && u <= 13);
}

bool isWordEnd(char c)
{
    return c == '\0' || std::strchr("()[]{}<>/% \t\r\n", c) != nullptr;
}

// The first place of `token` in text[from, to) as the subsetter finds it: a
// delimiter (or `from`) before it unless it begins with a slash, and a
// delimiter (or `to`) after it.
size_t findWord(std::string_view text, size_t from, size_t to, std::string_view token)
{
    if (to > text.size() || from > to || to - from < token.size())
        return npos;
    std::string_view range = text.substr(0, to);
    for (size_t at = range.find(token, from); at != npos; at = range.find(token, at + 1)) {
        bool before = at == from || token[0] == '/' || isWordEnd(text[at - 1]);
        bool after = at + token.size() == to || isWordEnd(text[at + token.size()]);
        if (before && after)
            return at;
    }
    return npos;
}

// Past the white space and the word at `at`; npos at the end of the text.
size_t skipWord(const std::string &text, size_t at, size_t end)
{
    while (at < end && isWhite(text[at]))
        at++;
    while (at < end && !isWhite(text[at]))
        at++;
    return at >= end ? npos : at;
}

size_t skipWhite(const std::string &text, size_t at, size_t end)
{
    while (at < end && isWhite(text[at]))
        at++;
    return at;
}

// The decimal integer at `at` (after white space); false when there is none.
bool readInteger(const std::string &text, size_t at, long &value, size_t &after)
{
    const char *start = text.c_str() + at;
    char *end = nullptr;
    value = std::strtol(start, &end, 10);
    after = at + size_t(end - start);
    return end != start;
}

uint32_t segmentLength(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void appendSegmentLength(std::string &out, uint32_t n)
{
    for (int k = 0; k < 4; k++)
        out += char((n >> (8 * k)) & 0xFF);
}

} // namespace type1subsetdetail

using namespace type1subsetdetail;

// One subroutine ("dup N LENGTH RD <bytes> NP") or glyph program ("/NAME
// LENGTH RD <bytes> ND") of the private dictionary: its place in the clear
// text up to the next one, and its encrypted bytes.
struct Type1Entry {
    size_t begin = 0, end = 0;
    size_t data = 0, length = 0;
    long number = 0;
    std::string_view name;
    // Holds a word the subsetter looks for in the whole clear text.
    bool alwaysKept = false;
};

namespace {

// Reads "LENGTH RD <bytes> WORD" from `at` into the entry's bytes; answers
// where the closing word ends, npos when the text is not of that form.
size_t readEntryBytes(const std::string &text, size_t at, size_t n, Type1Entry &entry)
{
    long size = 0;
    size_t afterSize = 0;
    if (!readInteger(text, at, size, afterSize) || size < 0)
        return npos;
    size_t rd = skipWord(text, afterSize, n);
    if (rd == npos || rd + 1 + size_t(size) > n)
        return npos;
    entry.data = rd + 1;
    entry.length = size_t(size);
    return skipWord(text, entry.data + entry.length, n);
}

} // namespace

struct Type1ProgramSubset::Layout {
    size_t wholeLength = 0;
    std::string header;
    // The segments after the encrypted one, up to and with the end mark.
    std::string tail;
    // The decrypted private part, its first four bytes made spaces.
    std::string clear;
    int lenIV = 4;
    bool hasSubroutines = false;
    long subroutineSlots = 0;
    size_t arrayStart = 0, arrayEnd = 0;
    std::vector<Type1Entry> subroutines;
    // The subroutine each number calls: the last one given that number.
    std::vector<long> subroutineByNumber;
    size_t dictStart = 0, dictEnd = 0;
    std::vector<Type1Entry> glyphs;
    std::unordered_map<std::string_view, size_t> glyphByName;
    // Where the subsetter finds "cleartomark", from the start of the tail.
    size_t cleartomarkInTail = npos;
};

namespace type1subsetdetail {

// Follows the glyph programs as the subsetter does, to learn which glyphs
// and subroutines it copies: the same stack, the same calls, the same
// refusals.
class ProgramWalk {
public:
    explicit ProgramWalk(const Type1ProgramSubset::Layout &layout)
        : _layout(layout), _subroutineUsed(size_t(std::max(layout.subroutineSlots, 0L)), 0),
          _glyphUsed(layout.glyphs.size(), 0), _followsCalls(layout.hasSubroutines)
    {}

    // False when the subsetter would refuse the glyphs, or would stop
    // following subroutine calls (and copy all of them).
    bool walk(const std::vector<size_t> &glyphs)
    {
        for (size_t glyph : glyphs)
            use(glyph);
        for (size_t k = 0; k < _order.size(); k++) {
            const Type1Entry &entry = _layout.glyphs[_order[k]];
            _sp = 0;
            _psp = 0;
            if (!parse(entry.data, entry.length, 0))
                return false;
            if (_layout.hasSubroutines && !_followsCalls)
                return false;
        }
        return true;
    }

    bool subroutineUsed(long number) const
    {
        return number >= 0 && size_t(number) < _subroutineUsed.size() && _subroutineUsed[size_t(number)];
    }
    bool glyphUsed(size_t glyph) const { return _glyphUsed[glyph] != 0; }

private:
    void use(size_t glyph)
    {
        if (!_glyphUsed[glyph]) {
            _glyphUsed[glyph] = 1;
            _order.push_back(glyph);
        }
    }

    bool useStandardGlyph(int code)
    {
        if (code < 0 || code > 255)
            return true;
        const char *name = standardEncodingName(code);
        if (!name)
            return true;
        auto found = _layout.glyphByName.find(std::string_view(name));
        if (found == _layout.glyphByName.end())
            return false;
        use(found->second);
        return true;
    }

    bool parse(size_t data, size_t length, int depth)
    {
        if (depth > callDepth)
            return false;
        std::vector<uint8_t> plain(length);
        uint16_t r = charStringKey;
        for (size_t i = 0; i < length; i++) {
            auto c = static_cast<uint8_t>(_layout.clear[data + i]);
            plain[i] = uint8_t(c ^ (r >> 8));
            r = uint16_t((c + r) * 52845u + 22719u);
        }
        size_t p = size_t(_layout.lenIV);
        while (p < length) {
            if (plain[p] < 32) {
                int command = plain[p++];
                if (command == 12) {
                    if (p >= length)
                        return false;
                    command = command << 8 | plain[p++];
                }
                switch (command) {
                case 10: { // callsubr
                    if (_followsCalls && _sp > 0) {
                        double value = _stack[--_sp], whole = 0;
                        if (std::modf(value, &whole) == 0.0 && whole >= 0 && whole < double(_layout.subroutineSlots)) {
                            auto number = long(whole);
                            _subroutineUsed[size_t(number)] = 1;
                            long index = _layout.subroutineByNumber[size_t(number)];
                            if (index >= 0) {
                                const Type1Entry &subroutine = _layout.subroutines[size_t(index)];
                                if (!parse(subroutine.data, subroutine.length, depth + 1))
                                    return false;
                            }
                            break;
                        }
                    }
                    _followsCalls = false;
                    break;
                }
                case 13: // hsbw
                    if (_sp < 2)
                        return false;
                    _sp = 0;
                    break;
                case 0x0c06: // seac
                    if (_sp < 5)
                        return false;
                    if (!useStandardGlyph(int(_stack[3])) || !useStandardGlyph(int(_stack[4])))
                        return false;
                    _sp = 0;
                    break;
                case 0x0c07: // sbw
                    if (_sp < 4)
                        return false;
                    _sp = 0;
                    break;
                case 0x0c0c: // div
                    if (_sp < 2 || _stack[_sp - 1] == 0.0)
                        return false;
                    _stack[_sp - 2] /= _stack[_sp - 1];
                    _sp--;
                    break;
                case 0x0c10: // callothersubr: its arguments go to the PostScript stack
                    if (_sp < 1)
                        return false;
                    _sp--;
                    _psp = 0;
                    while (_sp) {
                        double value = _stack[--_sp];
                        if (!(std::fabs(value) < 2147483647.0))
                            return false;
                        _ps[_psp++] = int(value);
                    }
                    break;
                case 0x0c11: // pop
                    if (_psp < 1 || _sp >= stackDepth)
                        return false;
                    _stack[_sp++] = _ps[--_psp];
                    break;
                default: _sp = 0; break;
                }
                continue;
            }
            if (_sp >= stackDepth)
                return false;
            int value = 0;
            uint8_t v = plain[p];
            if (v <= 246) {
                value = v - 139;
                p += 1;
            } else if (v <= 254) {
                if (p + 1 >= length)
                    return false;
                value = v <= 250 ? (v - 247) * 256 + plain[p + 1] + 108 : -(v - 251) * 256 - plain[p + 1] - 108;
                p += 2;
            } else {
                if (p + 4 >= length)
                    return false;
                value = int32_t(uint32_t(plain[p + 1]) << 24 | uint32_t(plain[p + 2]) << 16 |
                                uint32_t(plain[p + 3]) << 8 | plain[p + 4]);
                p += 5;
            }
            _stack[_sp++] = value;
        }
        return true;
    }

    const Type1ProgramSubset::Layout &_layout;
    std::vector<uint8_t> _subroutineUsed;
    std::vector<uint8_t> _glyphUsed;
    std::vector<size_t> _order;
    bool _followsCalls;
    double _stack[stackDepth] = {};
    int _sp = 0;
    int _ps[stackDepth] = {};
    int _psp = 0;
};

} // namespace type1subsetdetail

Type1ProgramSubset::Type1ProgramSubset() : _layout(std::make_unique<Layout>()) {}

Type1ProgramSubset::~Type1ProgramSubset() = default;

size_t Type1ProgramSubset::glyphCount() const
{
    return _layout->glyphs.size();
}

size_t Type1ProgramSubset::subroutineCount() const
{
    return _layout->subroutines.size();
}

std::unique_ptr<Type1ProgramSubset> Type1ProgramSubset::make(const uint8_t *bytes, size_t length)
{
    // PFB: a clear-text segment, an encrypted binary one, then the trailer's
    // segments up to the end mark.
    if (!bytes || length < 12 || bytes[0] != 0x80 || bytes[1] != 1)
        return nullptr;
    size_t headerLength = segmentLength(bytes + 2);
    if (headerLength > length - 12)
        return nullptr;
    const uint8_t *second = bytes + 6 + headerLength;
    if (second[0] != 0x80 || second[1] != 2)
        return nullptr;
    size_t encryptedLength = segmentLength(second + 2);
    size_t tailStart = 12 + headerLength;
    if (encryptedLength > length - tailStart)
        return nullptr;
    size_t end = tailStart + encryptedLength;
    if (end + 6 > length || bytes[end] != 0x80 || bytes[end + 1] != 1)
        return nullptr;
    while (end + 1 < length && bytes[end + 1] != 3) {
        if (end + 6 > length)
            return nullptr;
        size_t size = segmentLength(bytes + end + 2);
        if (size > length - end - 6)
            return nullptr;
        end += 6 + size;
    }
    if (end + 1 >= length || bytes[end] != 0x80)
        return nullptr;

    std::unique_ptr<Type1ProgramSubset> result(new Type1ProgramSubset);
    Layout &l = *result->_layout;
    l.wholeLength = length;
    l.header.assign(reinterpret_cast<const char *>(bytes + 6), headerLength);
    l.tail.assign(reinterpret_cast<const char *>(bytes + tailStart + encryptedLength),
                  end + 2 - tailStart - encryptedLength);
    l.clear.resize(encryptedLength);
    uint16_t r = eexecKey;
    for (size_t i = 0; i < encryptedLength; i++) {
        uint8_t c = second[6 + i];
        l.clear[i] = char(c ^ (r >> 8));
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    for (size_t i = 0; i < 4 && i < l.clear.size(); i++)
        l.clear[i] = ' ';
    const std::string &text = l.clear;
    const size_t n = text.size();

    // Where the first subroutine or glyph program begins: what comes before
    // is kept as it is.
    size_t lenIV = findWord(text, 0, n, "/lenIV"), lenIVEnd = npos;
    if (lenIV != npos) {
        lenIVEnd = findWord(text, lenIV + 6, n, "def");
        long value = 0;
        size_t after = 0;
        if (lenIVEnd == npos || !readInteger(text.substr(0, lenIVEnd), lenIV + 6, value, after) || value < 0 ||
            value > 64)
            return nullptr;
        l.lenIV = int(value);
    }

    size_t p = 0;
    size_t subrs = findWord(text, 0, n, "/Subrs");
    if (subrs != npos) {
        l.hasSubroutines = true;
        size_t countEnd = 0;
        if (!readInteger(text, subrs + 6, l.subroutineSlots, countEnd) || l.subroutineSlots <= 0 ||
            l.subroutineSlots > 1000000)
            return nullptr;
        l.arrayStart = findWord(text, countEnd, n, "dup");
        if (l.arrayStart == npos)
            return nullptr;
        l.subroutineByNumber.assign(size_t(l.subroutineSlots), -1);
        p = l.arrayStart;
        while (p + 3 < n && text.compare(p, 3, "dup") == 0) {
            Type1Entry entry;
            entry.begin = p;
            p = skipWord(text, p, n);
            if (p == npos || !readInteger(text, p, entry.number, p) || entry.number < 0 ||
                entry.number >= l.subroutineSlots)
                return nullptr;
            p = readEntryBytes(text, p, n, entry);
            if (p == npos)
                return nullptr;
            p = skipWhite(text, p, n);
            if (p + 3 < n && text.compare(p, 3, "put") == 0) {
                p = skipWord(text, p, n);
                if (p == npos)
                    return nullptr;
                p = skipWhite(text, p, n);
            }
            entry.end = p;
            l.subroutineByNumber[size_t(entry.number)] = long(l.subroutines.size());
            l.subroutines.push_back(entry);
        }
        l.arrayEnd = p;
    }

    size_t charStrings = findWord(text, p, n, "/CharStrings");
    if (charStrings == npos)
        return nullptr;
    long declared = 0;
    size_t countEnd = 0;
    if (!readInteger(text, charStrings + 12, declared, countEnd))
        return nullptr;
    p = text.find('/', countEnd);
    if (p == npos)
        return nullptr;
    l.dictStart = p;
    while (p < n && text[p] == '/') {
        Type1Entry entry;
        entry.begin = p;
        size_t name = p + 1;
        p = skipWord(text, p, n);
        if (p == npos)
            return nullptr;
        entry.name = std::string_view(text).substr(name, p - name);
        p = readEntryBytes(text, p, n, entry);
        if (p == npos)
            return nullptr;
        p = skipWhite(text, p, n);
        if (p == n)
            return nullptr;
        entry.end = p;
        // Glyphs are known by name: a program naming two alike is used whole.
        if (!l.glyphByName.emplace(entry.name, l.glyphs.size()).second)
            return nullptr;
        l.glyphs.push_back(entry);
    }
    l.dictEnd = p;
    if (l.glyphs.empty() || findWord(text, l.dictEnd, n, "closefile") == npos)
        return nullptr;
    // The length of the first glyph program's hidden bytes must be read
    // before any part that may be left out.
    size_t firstCut = l.hasSubroutines ? l.arrayStart : l.dictStart;
    if (lenIV != npos && lenIVEnd + 3 > firstCut)
        return nullptr;
    // The subsetter asks whether these words occur anywhere in the clear
    // text: a part holding one stays, so that the answer is the same.
    auto holdsSearchedWord = [&](const Type1Entry &entry) {
        std::string_view part = std::string_view(text).substr(entry.begin, entry.end - entry.begin);
        return part.find("/-|") != npos || part.find("/RD") != npos;
    };
    for (auto &entry : l.subroutines)
        entry.alwaysKept = holdsSearchedWord(entry);
    for (auto &entry : l.glyphs)
        entry.alwaysKept = holdsSearchedWord(entry);

    // The trailer the subsetter copies starts at the first "cleartomark" of
    // the whole program; it must be the tail's.
    std::string_view whole(reinterpret_cast<const char *>(bytes), end);
    size_t mark = findWord(whole, 0, whole.size(), "cleartomark");
    size_t tailAt = tailStart + encryptedLength;
    if (mark == npos || mark < tailAt)
        return nullptr;
    l.cleartomarkInTail = mark - tailAt;
    return result;
}

std::string Type1ProgramSubset::programFor(const std::vector<std::string> &glyphNames) const
{
    const Layout &l = *_layout;
    std::vector<size_t> glyphs;
    glyphs.reserve(glyphNames.size());
    for (const std::string &name : glyphNames) {
        auto found = l.glyphByName.find(std::string_view(name));
        if (found == l.glyphByName.end())
            return {};
        glyphs.push_back(found->second);
    }
    ProgramWalk walk(l);
    if (!walk.walk(glyphs))
        return {};

    const std::string &text = l.clear;
    std::string clear;
    clear.reserve(l.dictStart + text.size() / 8);
    if (l.hasSubroutines) {
        clear.append(text, 0, l.arrayStart);
        for (const Type1Entry &entry : l.subroutines)
            if (entry.alwaysKept || entry.number < 5 || walk.subroutineUsed(entry.number))
                clear.append(text, entry.begin, entry.end - entry.begin);
        clear.append(text, l.arrayEnd, l.dictStart - l.arrayEnd);
    } else {
        clear.append(text, 0, l.dictStart);
    }
    for (size_t k = 0; k < l.glyphs.size(); k++)
        if (l.glyphs[k].alwaysKept || walk.glyphUsed(k))
            clear.append(text, l.glyphs[k].begin, l.glyphs[k].end - l.glyphs[k].begin);
    clear.append(text, l.dictEnd, npos);

    std::string program;
    program.reserve(l.header.size() + clear.size() + l.tail.size() + 12);
    program += char(0x80);
    program += char(1);
    appendSegmentLength(program, uint32_t(l.header.size()));
    program += l.header;
    program += char(0x80);
    program += char(2);
    appendSegmentLength(program, uint32_t(clear.size()));
    uint16_t r = eexecKey;
    for (char plain : clear) {
        auto c = uint8_t(uint8_t(plain) ^ (r >> 8));
        program += char(c);
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    size_t tailAt = program.size();
    program += l.tail;
    if (program.size() > l.wholeLength)
        return {};
    // The encrypted bytes must not hold a "cleartomark" of their own.
    std::string_view made(program.data(), program.size() - 2);
    size_t mark = findWord(made, 0, made.size(), "cleartomark");
    if (mark == npos || mark != tailAt + l.cleartomarkInTail)
        return {};
    return program;
}

} // namespace zkt
