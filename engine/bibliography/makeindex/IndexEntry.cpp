#include "engine/bibliography/makeindex/IndexEntry.h"

#include <cstdlib>

#include "engine/bibliography/makeindex/IndexText.h"
#include "engine/bibliography/makeindex/IndexerStyle.h"

namespace zkt {

using indextext::codepoints;

namespace {

IndexEntry rejected(const zkc::String& message, uint64_t lineNumber) {
    IndexEntry entry;
    entry.error = IndexError(message, lineNumber, malformedIndex);
    return entry;
}

const zkc::String kQuote("\"");

}  // namespace

zkc::String splitEscaped(const zkc::String& key, const IndexerStyle& style, std::vector<IndexLevelPair>& levels) {
    levels.clear();
    levels.emplace_back();
    std::u32string sortKey, text, encapText;
    bool inText = false, inEncap = false, quoted = false, quoteAllowed = true;
    auto finishLevel = [&] {
        levels.back().sortKey = indextext::string(sortKey);
        levels.back().text = indextext::string(text);
        sortKey.clear();
        text.clear();
    };
    for (char32_t c : codepoints(key)) {
        std::u32string& target = inText ? text : sortKey;
        if (inEncap) {
            encapText.push_back(c);
        } else if (quoted) {
            target.push_back(c);
            quoted = false;
        } else if (c == style.quote && quoteAllowed) {
            quoted = true;
        } else if (!inText && c == style.actual) {
            inText = true;
            quoteAllowed = true;
        } else if (c == style.level) {
            finishLevel();
            levels.emplace_back();
            inText = false;
            quoteAllowed = true;
        } else if (c == style.encap) {
            inEncap = true;
            quoteAllowed = true;
        } else if (c == U'\\') {
            quoteAllowed = !quoteAllowed;
            target.push_back(c);
        } else {
            target.push_back(c);
            quoteAllowed = true;
        }
    }
    finishLevel();
    return indextext::string(encapText);
}

int64_t romanValue(const zkc::String& text) {
    auto valueOf = [](char32_t c) -> int64_t {
        switch (c) {
        case U'c': return 100;
        case U'd': return 500;
        case U'i': return 1;
        case U'l': return 50;
        case U'm': return 1000;
        case U'v': return 5;
        case U'x': return 10;
        default: return 1;
        }
    };
    std::u32string s = codepoints(text);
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

std::tuple<PageNumber, bool> parsePageNumber(const zkc::String& text) {
    static const std::u32string lowerRoman = U"ivxlcdm", upperRoman = U"IVXLCDM", digits = U"0123456789";
    auto allIn = [](const std::u32string& s, const std::u32string& set) {
        for (char32_t c : s)
            if (set.find(c) == std::u32string::npos) return false;
        return true;
    };
    // Split at every "-"; an empty piece (a leading, trailing or doubled "-")
    // makes the number unreadable.
    std::vector<std::u32string> pieces(1);
    for (char32_t c : codepoints(text)) {
        if (c == U'-')
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    PageNumber number;
    for (const std::u32string& p : pieces) {
        if (p.empty()) return {PageNumber(), false};
        zkc::String piece = indextext::string(p);
        PageNumberComponent component;
        if (allIn(p, lowerRoman)) {
            component.kind = pageRomanLower;
            component.value = romanValue(piece);
        } else if (!allIn(p, upperRoman)) {
            if (!allIn(p, digits)) return {PageNumber(), false};
            component.kind = pageArabic;
            component.value = piece.longValue();
        } else {
            component.kind = pageRomanUpper;
            component.value = romanValue(piece.lowercaseString());
        }
        number.push_back(component);
    }
    if (number.empty()) return {PageNumber(), false};
    return {number, true};
}

IndexEntry parseIndexEntry(const zkc::String& line, uint64_t n, const IndexerStyle& style) {
    if (!line.hasPrefix(style.keyword))
        return rejected("Line not an index entry: " + kQuote + line + kQuote + ", expecting prefix '" + style.keyword +
                            "'",
                        n);
    zkc::String rest = line.substringFromIndex(style.keyword.length());
    std::u32string r = codepoints(rest);
    if (r.size() < 6) return rejected("Line does not appear to be an index entry: " + kQuote + line + kQuote, n);
    if (r.back() != U'}')
        return rejected("Line must end with a '}' to be an index entry: " + kQuote + line + kQuote, n);
    size_t open = r.rfind(U'{');
    if (open == std::u32string::npos || open == 0)
        return rejected(
            "Line must contain a page number in the form of '{n}' to be an index entry: " + kQuote + line + kQuote, n);
    std::u32string page = r.substr(open + 1, r.size() - 1 - (open + 1));
    if (page.empty()) return rejected("Line does not contain a page number: " + kQuote + rest + kQuote, n);
    std::u32string keyPart = r.substr(0, open);
    if (keyPart.size() < 3 || keyPart.front() != U'{' || keyPart.back() != U'}')
        return rejected("Line does not contain a valid index entry keyword: " + kQuote + rest + kQuote, n);
    zkc::String key = indextext::string(keyPart.substr(1, keyPart.size() - 2));

    // The levels of the line are gathered in a list reused from line to line.
    thread_local std::vector<IndexLevelPair> scratch;
    zkc::String encapText = splitEscaped(key, style, scratch);
    if (scratch.empty() || scratch.front().sortKey.isEmpty())
        return rejected("Line contained no title components ", n);
    zkc::String pageText = indextext::string(page);
    auto [number, ok] = parsePageNumber(pageText);
    if (!ok) return rejected("Did not understand page number '" + pageText + "'", n);

    IndexPage indexPage;
    indexPage.number = std::move(number);
    indexPage.line = n;
    if (encapText.hasPrefix("(")) {
        indexPage.rangeKind = rangeOpen;
        indexPage.encap = encapText.substringFromIndex(1);
    } else if (encapText.hasPrefix(")")) {
        indexPage.rangeKind = rangeClose;
        indexPage.encap = encapText.substringFromIndex(1);
    } else {
        indexPage.encap = encapText;
    }
    IndexEntry entry;
    entry.levels = scratch;
    entry.pages.push_back(std::move(indexPage));
    return entry;
}

}  // namespace zkt
