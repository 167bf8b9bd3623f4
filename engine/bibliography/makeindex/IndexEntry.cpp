#include "engine/bibliography/makeindex/IndexEntry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/bibliography/makeindex/IndexText.h"
#include "engine/bibliography/makeindex/IndexerStyle.h"

namespace zkt {

using indextext::codepoints;

namespace {

const zkc::String kQuote("\"");

} // namespace

IndexLevelKey::IndexLevelKey(const IndexLevelPair &levelPair)
    : sortCodes(codepoints(levelPair.sortKey)), textCodes(codepoints(levelPair.text))
{}

IndexLevelPair IndexLevelKey::pair() const
{
    return {indextext::string(sortCodes), indextext::string(textCodes)};
}

namespace {

// The number of bytes the code points take in UTF-8.
size_t utf8Length(std::u32string_view text)
{
    size_t bytes = 0;
    for (char32_t c : text)
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return bytes;
}

std::string utf8(char32_t c)
{
    return indextext::string(std::u32string(1, c)).stdString();
}

// Why a key's braces or page command make no entry, as makeindex reads the
// first argument: its braces nest (those quoted or escaped do not count),
// and a character of the page command that must be quoted is not.
struct KeyProblem {
    // A character that must be quoted, at a position in bytes of UTF-8
    // from 1.
    char32_t extra = 0;
    size_t position = 0;
    // The argument goes on past the key's closing brace (a brace left
    // open, or a quote that takes the closing one).
    bool incomplete = false;
    // The index in the key of a closing brace that ends the argument early.
    size_t closedAt = std::u32string_view::npos;

    bool any() const { return extra != 0 || incomplete || closedAt != std::u32string_view::npos; }
    // makeindex's words for it; `rest` is what follows the brace at
    // `closedAt` on the line.
    zkc::String message(std::u32string_view rest) const
    {
        if (extra)
            return zkc::String("Extra `" + utf8(extra) + "' at position " + std::to_string(position) +
                               " of first argument.");
        if (incomplete)
            return zkc::String("Incomplete first argument (premature LFD).");
        // The page is read from the next brace to the first closing one,
        // and the line must end there.
        auto blank = [&](size_t i) {
            while (i < rest.size() && (rest[i] == U' ' || rest[i] == U'\t'))
                ++i;
            return i;
        };
        size_t i = blank(0);
        if (i < rest.size() && rest[i] != U'{')
            return zkc::String("No opening delimiter for second argument (illegal character `" + utf8(rest[i]) + "').");
        size_t close = i < rest.size() ? rest.find(U'}', i) : std::u32string_view::npos;
        size_t after = close == std::u32string_view::npos ? rest.size() : blank(close + 1);
        if (after < rest.size())
            return zkc::String("No closing delimiter for second argument (illegal character `" + utf8(rest[after]) +
                               "').");
        return zkc::String("Incomplete second argument (premature LFD).");
    }
};

// The characters a key's reading stops at: the style's, the escape
// character and the braces.
struct KeySpecials {
    char32_t chars[7] = {};
    bool ascii[128] = {};

    // Made again only when the style's characters change.
    void use(const IndexerStyle &style)
    {
        if (chars[4] == U'\\' && chars[0] == style.quote && chars[1] == style.actual && chars[2] == style.level &&
            chars[3] == style.encap)
            return;
        for (char32_t c : chars)
            if (c < 128)
                ascii[c] = false;
        const char32_t wanted[] = {style.quote, style.actual, style.level, style.encap, U'\\', U'{', U'}'};
        std::copy(std::begin(wanted), std::end(wanted), chars);
        for (char32_t c : chars)
            if (c < 128)
                ascii[c] = true;
    }
};

// Splits a key at its level characters into levels; returns the
// encapsulator. A key that makes no entry is told in `problem` (the levels
// and encapsulator are then what came before the fault).
std::u32string splitKey(std::u32string_view key, const IndexerStyle &style, const KeySpecials &specials,
                        std::vector<IndexLevelKey> &levels, KeyProblem &problem)
{
    // The levels' strings are reused from the last entry read into `levels`,
    // and each level is written straight into its own strings.
    size_t used = 0;
    std::u32string encapText;
    bool inText = false, quoted = false, quoteAllowed = true, encapSeen = false;
    auto level = [&]() -> IndexLevelKey & {
        if (used == levels.size())
            levels.emplace_back();
        IndexLevelKey &k = levels[used];
        return k;
    };
    auto startLevel = [&] {
        IndexLevelKey &k = level();
        k.sortCodes.clear();
        k.textCodes.clear();
        k.sortClass = k.textClass = -1;
        k.sortValue = k.textValue = 0;
    };
    startLevel();
    // The depth of the braces that count (neither quoted nor escaped); a
    // closing one below the key's depth ends the argument.
    int depth = 0;
    const bool *asciiSpecial = specials.ascii;
    auto isSpecial = [&](char32_t c) {
        if (c < 128)
            return asciiSpecial[c];
        for (char32_t s : specials.chars)
            if (c == s)
                return true;
        return false;
    };
    size_t i = 0;
    const size_t n = key.size();
    while (i < n) {
        std::u32string &target = inText ? levels[used].textCodes : levels[used].sortCodes;
        if (quoted) {
            target.push_back(key[i++]);
            quoted = false;
            continue;
        }
        // A run of ordinary characters is copied at once.
        size_t end = i;
        while (end < n && !isSpecial(key[end]))
            ++end;
        if (end > i) {
            target.append(key.data() + i, end - i);
            quoteAllowed = true;
            i = end;
            continue;
        }
        char32_t c = key[i++];
        if (c == style.quote && quoteAllowed) {
            quoted = true;
        } else if (!inText && c == style.actual) {
            inText = true;
            quoteAllowed = true;
        } else if (c == style.level) {
            ++used;
            startLevel();
            inText = false;
            quoteAllowed = true;
        } else if (c == style.encap) {
            // Everything after the encapsulator character is the page
            // command. In it a quote character is dropped and the character
            // after it taken as it is, unless an escape character comes
            // right before the quote (both then stay); the level, actual and
            // encapsulator characters may not come unquoted, and braces
            // count as in the rest of the key.
            bool allowed = true;
            encapText.reserve(n - i);
            while (i < n) {
                size_t end = i;
                while (end < n && !isSpecial(key[end]))
                    ++end;
                if (end > i) {
                    encapText.append(key.data() + i, end - i);
                    allowed = true;
                    i = end;
                    continue;
                }
                char32_t e = key[i];
                if (e == style.quote && allowed) {
                    if (i + 1 == n) {
                        // The quote takes the brace that closes the key.
                        problem.incomplete = true;
                        break;
                    }
                    encapText.push_back(key[i + 1]);
                    i += 2;
                } else if (e == U'\\') {
                    encapText.push_back(e);
                    allowed = !allowed;
                    ++i;
                    continue;
                } else if (e == style.level || e == style.actual || e == style.encap) {
                    problem.extra = e;
                    problem.position = utf8Length(key.substr(0, i)) + 1;
                    break;
                } else if ((e == U'{' || e == U'}') && allowed) {
                    depth += e == U'{' ? 1 : -1;
                    if (depth < 0) {
                        problem.closedAt = i;
                        break;
                    }
                    encapText.push_back(e);
                    ++i;
                } else {
                    encapText.push_back(e);
                    ++i;
                }
                allowed = true;
            }
            // An escape character last escapes the key's closing brace.
            if (!allowed && !problem.any())
                problem.incomplete = true;
            encapSeen = true;
            break;
        } else if (c == U'\\') {
            quoteAllowed = !quoteAllowed;
            target.push_back(c);
        } else {
            if ((c == U'{' || c == U'}') && quoteAllowed) {
                depth += c == U'{' ? 1 : -1;
                if (depth < 0) {
                    problem.closedAt = i - 1;
                    break;
                }
            }
            target.push_back(c);
            quoteAllowed = true;
        }
    }
    if (!problem.any() && (quoted || depth > 0 || (!encapSeen && !quoteAllowed)))
        problem.incomplete = true;
    levels.resize(used + 1);
    return encapText;
}

} // namespace

zkc::String splitEscaped(const zkc::String &key, const IndexerStyle &style, std::vector<IndexLevelPair> &levels,
                         zkc::String *problem)
{
    std::vector<IndexLevelKey> keys;
    KeyProblem fault;
    std::u32string keyCodes = codepoints(key);
    KeySpecials specials;
    specials.use(style);
    std::u32string encap = splitKey(keyCodes, style, specials, keys, fault);
    if (problem && fault.any()) {
        // The key as the first argument of an entry without a page.
        std::u32string rest =
            fault.closedAt < keyCodes.size() ? keyCodes.substr(fault.closedAt + 1) + U"}" : std::u32string();
        *problem = fault.message(rest);
    }
    levels.clear();
    for (const IndexLevelKey &k : keys)
        levels.push_back(k.pair());
    return indextext::string(encap);
}

namespace {

// 32-bit arithmetic that wraps, as makeindex's int does.
int32_t wrapped(uint32_t value)
{
    return static_cast<int32_t>(value);
}

int32_t romanDigit(char32_t c)
{
    switch (c) {
    case U'i':
    case U'I': return 1;
    case U'v':
    case U'V': return 5;
    case U'x':
    case U'X': return 10;
    case U'l':
    case U'L': return 50;
    case U'c':
    case U'C': return 100;
    case U'd':
    case U'D': return 500;
    case U'm':
    case U'M': return 1000;
    default: return 0;
    }
}

bool isRomanLower(char32_t c)
{
    return c < 128 && std::strchr("ivxlcdm", static_cast<int>(c)) && c != 0;
}
bool isRomanUpper(char32_t c)
{
    return c < 128 && std::strchr("IVXLCDM", static_cast<int>(c)) && c != 0;
}

} // namespace

bool readPageNumber(std::u32string_view text, const IndexerStyle &style, PageNumber &number, zkc::String &problem)
{
    number.clear();
    // The text in UTF-8: a page is nearly always ASCII, copied as it is.
    number.text.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0x80) {
            number.text.clear();
            indextext::appendUtf8(number.text, text);
            break;
        }
        number.text[i] = static_cast<char>(text[i]);
    }
    const std::u32string_view compositor = style.compositorCodes;
    const std::string &precedence = style.precedenceText;
    auto allows = [&](char kind) { return precedence.find(kind) != std::string::npos; };
    // Whether the compositor starts at position i of the part read.
    std::u32string_view rest = text;
    auto compositorAt = [&](size_t i) { return i <= rest.size() && rest.substr(i).starts_with(compositor); };
    auto shown = [&] { return indextext::string(std::u32string(rest)); };
    // Each part is read from the start of what is left: its first character
    // says its kind. A lone roman letter right before the compositor is a
    // letter when letters are allowed.
    for (;;) {
        const char32_t first = rest.empty() ? 0 : rest.front();
        int32_t kind;
        int32_t value = 0;
        size_t end = 0; // where the part ends
        if (first >= U'0' && first <= U'9') {
            kind = pageArabic;
            uint32_t digits = 0;
            for (; end < rest.size() && !compositorAt(end); ++end) {
                const char32_t c = rest[end];
                if (c < U'0' || c > U'9') {
                    problem = "Illegal Arabic digit: position " + zkc::String(std::to_string(end + 1)) + " in " +
                              shown() + ".";
                    return false;
                }
                digits = digits * 10 + static_cast<uint32_t>(c - U'0');
            }
            value = wrapped(digits);
        } else if ((isRomanLower(first) && allows('r') && (!allows('a') || !compositorAt(1))) ||
                   (isRomanUpper(first) && allows('R') && (!allows('A') || !compositorAt(1)))) {
            const bool upper = isRomanUpper(first);
            kind = upper ? pageRomanUpper : pageRomanLower;
            // Each digit is added, but one smaller than the next is taken
            // from it.
            int32_t total = 0, pending = 0;
            for (; end < rest.size() && !compositorAt(end); ++end) {
                const char32_t c = rest[end];
                const int32_t digit = (upper ? isRomanUpper(c) : isRomanLower(c)) ? romanDigit(c) : 0;
                if (digit == 0) {
                    problem = "Illegal Roman number: position " + zkc::String(std::to_string(end + 1)) + " in " +
                              shown() + ".";
                    return false;
                }
                if (pending == 0) {
                    pending = digit;
                } else if (pending < digit) {
                    total += digit - pending;
                    pending = 0;
                } else {
                    total += pending;
                    pending = digit;
                }
            }
            value = total + pending;
        } else if (first >= U'a' && first <= U'z' && allows('a')) {
            // A letter is one character: what follows it up to the
            // compositor is not read.
            kind = pageAlphaLower;
            value = static_cast<int32_t>(first - U'a');
            end = compositorAt(1) ? 1 : rest.size();
        } else if (first >= U'A' && first <= U'Z' && allows('A')) {
            kind = pageAlphaUpper;
            value = static_cast<int32_t>(first - U'A');
            end = compositorAt(1) ? 1 : rest.size();
        } else {
            problem = "Illegal page number " + shown() + " or page_precedence " + style.page_precedence + ".";
            return false;
        }
        if (number.size() == kPageNumberParts) {
            // makeindex ends this message without a line end.
            problem = "Page number " + shown() + " has too many fields (max. " +
                      zkc::String(std::to_string(kPageNumberParts)) + ").";
            return false;
        }
        number.push_back(PageNumberComponent{
            kind, wrapped(static_cast<uint32_t>(value) + static_cast<uint32_t>(style.pageOffset[kind]))});
        if (!compositorAt(end))
            return true;
        rest = rest.substr(end + compositor.size());
    }
}

std::tuple<PageNumber, bool> parsePageNumber(const zkc::String &text)
{
    static const IndexerStyle plain = [] {
        IndexerStyle style;
        style.reset();
        return style;
    }();
    PageNumber number;
    zkc::String problem;
    bool ok = readPageNumber(codepoints(text), plain, number, problem);
    return {ok ? number : PageNumber(), ok};
}

IndexEntry parseIndexEntry(const zkc::String &line, uint64_t n, const IndexerStyle &style)
{
    return parseIndexEntry(codepoints(line), n, style);
}

IndexEntry parseIndexEntry(const std::u32string &lineCodes, uint64_t n, const IndexerStyle &style)
{
    IndexEntry entry;
    readIndexEntry(lineCodes, n, style, entry);
    return entry;
}

void readIndexEntry(std::u32string_view lineCodes, uint64_t n, const IndexerStyle &style, IndexEntry &entry)
{
    entry.pages.clear();
    entry.error = IndexError();
    entry.takesNextLine = false;
    auto rejected = [&](const zkc::String &message, uint64_t lineNumber) {
        entry.levels.clear();
        entry.error = IndexError(message, lineNumber, malformedIndex);
    };
    // The keyword's code points, kept from line to line.
    thread_local zkc::String keywordText;
    thread_local std::u32string keyword;
    if (keywordText != style.keyword) {
        keywordText = style.keyword;
        keyword = codepoints(keywordText);
    }
    // makeindex's reading, with its words for each fault: the keyword is
    // what comes before the first brace (blanks at its end aside), then the
    // first argument to the brace that closes it, then the second in braces
    // of its own, with nothing but blanks around it.
    const size_t brace = lineCodes.find(U'{');
    if (brace == std::u32string_view::npos) {
        rejected("Missing arguments -- need two (premature LFD).", n);
        return;
    }
    size_t keywordEnd = brace;
    while (keywordEnd > 0 && (lineCodes[keywordEnd - 1] == U' ' || lineCodes[keywordEnd - 1] == U'\t'))
        --keywordEnd;
    if (lineCodes.substr(0, keywordEnd) != std::u32string_view(keyword)) {
        rejected("Unknown index keyword " + indextext::string(std::u32string(lineCodes.substr(0, keywordEnd))) + ".",
                 n);
        return;
    }
    // The first argument: the key runs to the brace that closes it.
    std::u32string_view r = lineCodes.substr(brace);
    KeyProblem problem;
    // The characters of the key's reading, kept from line to line.
    thread_local KeySpecials specials;
    KeySpecials &keySpecials = specials;
    keySpecials.use(style);
    std::u32string encapText = splitKey(r.substr(1), style, keySpecials, entry.levels, problem);
    if (problem.extra != 0 || problem.incomplete || problem.closedAt == std::u32string_view::npos) [[unlikely]] {
        problem.incomplete = problem.incomplete || problem.extra == 0;
        rejected(problem.message({}), n);
        return;
    }
    // The second argument.
    std::u32string_view rest = r.substr(problem.closedAt + 2);
    auto blank = [&](size_t i) {
        while (i < rest.size() && (rest[i] == U' ' || rest[i] == U'\t'))
            ++i;
        return i;
    };
    size_t open = blank(0);
    if (open == rest.size()) {
        rejected("Missing arguments -- need two (premature LFD).", n);
        return;
    }
    if (rest[open] != U'{') {
        rejected("No opening delimiter for second argument (illegal character `" + utf8(rest[open]) + "').", n);
        return;
    }
    // The page: blanks before it are skipped, those after it dropped, and
    // one inside it makes no entry; it runs to the first closing brace and
    // has fewer than kPageTextLimit bytes.
    size_t close = open + 1;
    while (close < rest.size() && (rest[close] == U' ' || rest[close] == U'\t'))
        ++close;
    const size_t pageStart = close;
    size_t pageEnd = close, kept = 0;
    bool blankSeen = false;
    for (;; ++close) {
        if (kept >= kPageTextLimit) {
            rejected("Second argument too long (max " + zkc::String(std::to_string(kPageTextLimit)) + ").", n);
            entry.takesNextLine = close == rest.size();
            return;
        }
        if (close == rest.size()) {
            rejected("Incomplete second argument (premature LFD).", n);
            return;
        }
        const char32_t c = rest[close];
        if (c == U'}')
            break;
        if (c == U' ' || c == U'\t') {
            blankSeen = true;
            continue;
        }
        if (blankSeen) {
            rejected("Illegal space within numerals in second argument.", n);
            return;
        }
        kept += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        pageEnd = close + 1;
    }
    if (size_t after = blank(close + 1); after < rest.size()) {
        rejected("No closing delimiter for second argument (illegal character `" + utf8(rest[after]) + "').", n);
        return;
    }
    std::u32string_view page = rest.substr(pageStart, pageEnd - pageStart);
    // Every level but a last one must have a sort key.
    bool nullField = entry.levels.empty() || entry.levels.front().sortCodes.empty();
    for (size_t i = 0; i + 1 < entry.levels.size(); ++i)
        nullField = nullField || entry.levels[i].sortCodes.empty();
    if (nullField) {
        rejected("Illegal null field.", n);
        return;
    }
    IndexPage indexPage;
    zkc::String pageProblem;
    if (!readPageNumber(page, style, indexPage.number, pageProblem)) [[unlikely]] {
        rejected(pageProblem, n);
        return;
    }

    indexPage.line = n;
    if (!encapText.empty() && encapText.front() == U'(') {
        indexPage.rangeKind = rangeOpen;
        indexPage.encap = indextext::string(encapText.substr(1));
    } else if (!encapText.empty() && encapText.front() == U')') {
        indexPage.rangeKind = rangeClose;
        indexPage.encap = indextext::string(encapText.substr(1));
    } else {
        indexPage.encap = indextext::string(encapText);
    }
    entry.pages.push_back(std::move(indexPage));
}

} // namespace zkt
