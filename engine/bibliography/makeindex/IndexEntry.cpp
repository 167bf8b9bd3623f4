#include "engine/bibliography/makeindex/IndexEntry.h"

#include <cstdlib>

#include "engine/bibliography/makeindex/IndexText.h"
#include "engine/bibliography/makeindex/IndexerStyle.h"

namespace zkt {

using indextext::codepoints;

namespace {

const zkc::String kQuote("\"");

}  // namespace

IndexLevelKey::IndexLevelKey(const IndexLevelPair& levelPair)
    : sortCodes(codepoints(levelPair.sortKey)), textCodes(codepoints(levelPair.text)) {}

IndexLevelPair IndexLevelKey::pair() const { return {indextext::string(sortCodes), indextext::string(textCodes)}; }

namespace {

// The number of bytes the code points take in UTF-8.
size_t utf8Length(std::u32string_view text) {
    size_t bytes = 0;
    for (char32_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return bytes;
}

// Why a page command cannot be: a character that must be quoted (at a
// position in bytes of UTF-8 from 1), or a quote before the key's end.
struct PageCommandProblem {
    char32_t extra = 0;
    size_t position = 0;
    bool incomplete = false;

    bool any() const { return extra != 0 || incomplete; }
    // makeindex's words for it.
    zkc::String message() const {
        if (incomplete) return zkc::String("Incomplete first argument (premature LFD).");
        return zkc::String("Extra `" + indextext::string(std::u32string(1, extra)).stdString() + "' at position " +
                           std::to_string(position) + " of first argument.");
    }
};

// Splits a key at its level characters into levels; returns the
// encapsulator. A page command the entry cannot have is told in `problem`
// (the encapsulator is then what came before the fault).
std::u32string splitKey(std::u32string_view key, const IndexerStyle& style, std::vector<IndexLevelKey>& levels,
                        PageCommandProblem& problem) {
    // The levels' strings are reused from the last entry read into `levels`,
    // and each level is written straight into its own strings.
    size_t used = 0;
    std::u32string encapText;
    bool inText = false, quoted = false, quoteAllowed = true;
    auto level = [&]() -> IndexLevelKey& {
        if (used == levels.size()) levels.emplace_back();
        IndexLevelKey& k = levels[used];
        return k;
    };
    auto startLevel = [&] {
        IndexLevelKey& k = level();
        k.sortCodes.clear();
        k.textCodes.clear();
        k.sortClass = k.textClass = -1;
        k.sortValue = k.textValue = 0;
    };
    startLevel();
    const char32_t specials[] = {style.quote, style.actual, style.level, style.encap, U'\\'};
    bool asciiSpecial[128] = {};
    for (char32_t c : specials)
        if (c < 128) asciiSpecial[c] = true;
    auto isSpecial = [&](char32_t c) {
        if (c < 128) return asciiSpecial[c];
        for (char32_t s : specials)
            if (c == s) return true;
        return false;
    };
    size_t i = 0;
    const size_t n = key.size();
    while (i < n) {
        std::u32string& target = inText ? levels[used].textCodes : levels[used].sortCodes;
        if (quoted) {
            target.push_back(key[i++]);
            quoted = false;
            continue;
        }
        // A run of ordinary characters is copied at once.
        size_t end = i;
        while (end < n && !isSpecial(key[end])) ++end;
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
            // encapsulator characters may not come unquoted.
            bool allowed = true;
            encapText.reserve(n - i);
            while (i < n) {
                size_t end = i;
                while (end < n && !isSpecial(key[end])) ++end;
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
                } else {
                    encapText.push_back(e);
                    ++i;
                }
                allowed = true;
            }
            break;
        } else if (c == U'\\') {
            quoteAllowed = !quoteAllowed;
            target.push_back(c);
        } else {
            target.push_back(c);
            quoteAllowed = true;
        }
    }
    levels.resize(used + 1);
    return encapText;
}

int64_t romanCodesValue(std::u32string_view s) {
    auto valueOf = [](char32_t c) -> int64_t {
        switch (c) {
        case U'c': case U'C': return 100;
        case U'd': case U'D': return 500;
        case U'i': case U'I': return 1;
        case U'l': case U'L': return 50;
        case U'm': case U'M': return 1000;
        case U'v': case U'V': return 5;
        case U'x': case U'X': return 10;
        default: return 1;
        }
    };
    int64_t total = 0;
    for (size_t i = 0; i < s.size();) {
        int64_t current = valueOf(s[i]);
        if (i + 1 < s.size() && valueOf(s[i + 1]) > current) {
            total += valueOf(s[i + 1]) - current;
            i += 2;
        } else {
            total += current;
            i += 1;
        }
    }
    return total;
}

// The value of a run of decimal digits, held at the largest int64_t.
int64_t decimalComponent(std::u32string_view digits) {
    int64_t value = 0;
    for (char32_t c : digits) {
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
        value = value * 10 + (c - U'0');
    }
    return value;
}

bool allIn(std::u32string_view s, std::u32string_view set) {
    for (char32_t c : s)
        if (set.find(c) == std::u32string_view::npos) return false;
    return true;
}

}  // namespace

zkc::String splitEscaped(const zkc::String& key, const IndexerStyle& style, std::vector<IndexLevelPair>& levels,
                         zkc::String* problem) {
    std::vector<IndexLevelKey> keys;
    PageCommandProblem fault;
    std::u32string encap = splitKey(codepoints(key), style, keys, fault);
    if (problem && fault.any()) *problem = fault.message();
    levels.clear();
    for (const IndexLevelKey& k : keys) levels.push_back(k.pair());
    return indextext::string(encap);
}

int64_t romanValue(const zkc::String& text) {
    std::u32string s = codepoints(text);
    for (char32_t& c : s) c = indextext::foldLower(c);
    return romanCodesValue(s);
}

std::tuple<PageNumber, bool> parsePageNumber(const zkc::String& text) { return parsePageNumber(codepoints(text)); }

std::tuple<PageNumber, bool> parsePageNumber(std::u32string_view text) {
    static constexpr std::u32string_view lowerRoman = U"ivxlcdm", upperRoman = U"IVXLCDM";
    // Split at every "-"; an empty piece (a leading, trailing or doubled "-")
    // makes the number unreadable.
    PageNumber number;
    size_t start = 0;
    for (;;) {
        size_t dash = text.find(U'-', start);
        std::u32string_view p = text.substr(start, dash == std::u32string_view::npos ? std::u32string_view::npos
                                                                                    : dash - start);
        if (p.empty()) return {PageNumber(), false};
        PageNumberComponent component;
        // Digits first (the common case): the three alphabets share no
        // character, so the order of the tests changes no result.
        bool decimal = true;
        for (char32_t c : p) decimal = decimal && c >= U'0' && c <= U'9';
        if (decimal) {
            component.kind = pageArabic;
            component.value = decimalComponent(p);
        } else if (allIn(p, lowerRoman)) {
            component.kind = pageRomanLower;
            component.value = romanCodesValue(p);
        } else if (!allIn(p, upperRoman)) {
            return {PageNumber(), false};
        } else {
            component.kind = pageRomanUpper;
            component.value = romanCodesValue(p);
        }
        number.push_back(component);
        if (dash == std::u32string_view::npos) break;
        start = dash + 1;
    }
    return {number, true};
}

IndexEntry parseIndexEntry(const zkc::String& line, uint64_t n, const IndexerStyle& style) {
    return parseIndexEntry(codepoints(line), n, style);
}

IndexEntry parseIndexEntry(const std::u32string& lineCodes, uint64_t n, const IndexerStyle& style) {
    IndexEntry entry;
    readIndexEntry(lineCodes, n, style, entry);
    return entry;
}

void readIndexEntry(std::u32string_view lineCodes, uint64_t n, const IndexerStyle& style, IndexEntry& entry) {
    entry.pages.clear();
    entry.error = IndexError();
    auto rejected = [&](const zkc::String& message, uint64_t lineNumber) {
        entry.levels.clear();
        entry.error = IndexError(message, lineNumber, malformedIndex);
    };
    auto whole = [&] { return kQuote + indextext::string(std::u32string(lineCodes)) + kQuote; };
    // The keyword's code points, kept from line to line.
    thread_local zkc::String keywordText;
    thread_local std::u32string keyword;
    if (keywordText != style.keyword) {
        keywordText = style.keyword;
        keyword = codepoints(keywordText);
    }
    if (lineCodes.compare(0, keyword.size(), keyword) != 0) {
        rejected("Line not an index entry: " + whole() + ", expecting prefix '" + style.keyword + "'", n);
        return;
    }
    std::u32string_view r(lineCodes);
    r.remove_prefix(keyword.size());
    auto restText = [&] { return kQuote + indextext::string(std::u32string(r)) + kQuote; };
    if (r.size() < 6) {
        rejected("Line does not appear to be an index entry: " + whole(), n);
        return;
    }
    if (r.back() != U'}') {
        rejected("Line must end with a '}' to be an index entry: " + whole(), n);
        return;
    }
    size_t open = r.rfind(U'{');
    if (open == std::u32string_view::npos || open == 0) {
        rejected("Line must contain a page number in the form of '{n}' to be an index entry: " + whole(), n);
        return;
    }
    std::u32string_view page = r.substr(open + 1, r.size() - 1 - (open + 1));
    if (page.empty()) {
        rejected("Line does not contain a page number: " + restText(), n);
        return;
    }
    std::u32string_view keyPart = r.substr(0, open);
    if (keyPart.size() < 3 || keyPart.front() != U'{' || keyPart.back() != U'}') {
        rejected("Line does not contain a valid index entry keyword: " + restText(), n);
        return;
    }

    PageCommandProblem problem;
    std::u32string encapText = splitKey(keyPart.substr(1, keyPart.size() - 2), style, entry.levels, problem);
    if (problem.any()) {
        rejected(problem.message(), n);
        return;
    }
    if (entry.levels.empty() || entry.levels.front().sortCodes.empty()) {
        rejected("Line contained no title components ", n);
        return;
    }
    auto [number, ok] = parsePageNumber(page);
    if (!ok) {
        rejected("Did not understand page number '" + indextext::string(std::u32string(page)) + "'", n);
        return;
    }

    IndexPage indexPage;
    indexPage.number = std::move(number);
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

}  // namespace zkt
