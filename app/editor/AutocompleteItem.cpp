#include "app/editor/AutocompleteItem.h"

#include "app/core/Settings.h"
#include "app/resources/ImageCache.h"
#include "core/text/StringStorage.h"

#include <algorithm>
#include <mutex>

namespace qd {

namespace {

bool itemIsLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool itemIsBlankOrLineBreak(char32_t c)
{
    return c == ' ' || c == '\t' || itemIsLineBreak(c);
}

// -1, 0 or 1 as key cut to the prefix's length sorts before, equals or sorts
// after the prefix p (code point order, a proper beginning first). Keys are
// read directly when they hold code points, else in order (UTF-8).
int itemCompareCutKey(const zkc::String &key, const char32_t *p, size_t pn)
{
    const unsigned long long kn = key.length();
    const size_t n = std::min((size_t)kn, pn);
    const zkc::StringStorage *storage = key.storage.get();
    if (storage && storage->kind() == zkc::StringStorage::Kind::UTF32) {
        const char32_t *k = static_cast<const zkc::UTF32StringStorage *>(storage)->codepoints();
        for (size_t i = 0; i < n; ++i) {
            if (k[i] != p[i]) {
                return k[i] < p[i] ? -1 : 1;
            }
        }
    } else if (n > 0) {
        int result = 0;
        size_t i = 0;
        key.iterateOverCodepoints(zkc::Range(0, n), [&](unsigned long long, char32_t c) {
            if (c != p[i]) {
                result = c < p[i] ? -1 : 1;
                return false;
            }
            ++i;
            return true;
        });
        if (result != 0) {
            return result;
        }
    }
    return kn >= pn ? 0 : -1;
}

// The first index whose item satisfies the predicate (false for a run of
// items, then true to the end), -1 when none does.
template <typename Predicate>
int64_t itemFirstSatisfying(const std::vector<std::shared_ptr<AutocompleteItem>> &items, Predicate holds)
{
    const int64_t n = (int64_t)items.size();
    if (!holds(items[n - 1])) {
        return -1;
    }
    if (holds(items[0])) {
        return 0;
    }
    int64_t failing = 0;     // holds fails here
    int64_t holding = n - 1; // holds here
    while (holding - failing > 1) {
        int64_t middle = failing + (holding - failing) / 2;
        if (holds(items[middle])) {
            holding = middle;
        } else {
            failing = middle;
        }
    }
    return holding;
}

} // namespace

void appendCompletionPart(std::vector<CompletionPart> &parts, const zkc::String &text, int kind)
{
    parts.push_back(CompletionPart{kind, text});
}

void appendLabelledCompletionPart(std::vector<CompletionPart> &parts, const zkc::String &label,
                                  const zkc::String &value, bool force)
{
    if (value.length() >= 100 && !force) {
        return;
    }
    appendCompletionPart(parts, label + zkc::String(": "), 0);
    appendCompletionPart(parts, value + zkc::String("\n"), 1);
}

zkc::String completionPartsText(const std::vector<CompletionPart> &parts)
{
    zkc::String out;
    bool first = true;
    for (const auto &part : parts) {
        if (!first) {
            out.appendCodepoint('\n');
        }
        first = false;
        out.append(part.text);
    }
    return out;
}

zkc::String autocompletePriorityKey(const zkc::String &category, const zkc::String &name)
{
    if (category.isEmpty()) {
        return name;
    }
    std::u32string joined;
    joined.reserve(category.length() + 1 + name.length());
    auto add = [&](const zkc::String &part) {
        part.iterateOverCodepoints(zkc::Range(0, part.length()), [&](unsigned long long, char32_t c) {
            joined.push_back(c);
            return true;
        });
    };
    add(category);
    joined.push_back(U':');
    add(name);
    return zkc::String::fromCodepoints(joined);
}

zkc::String lastLine(const zkc::String &text)
{
    unsigned long long start = text.length();
    while (start > 0 && !itemIsLineBreak(text.codepointAtIndex(start - 1))) {
        --start;
    }
    return text.substringFromIndex(start);
}

zkc::String leadingWhitespace(const zkc::String &text)
{
    unsigned long long end = 0;
    const unsigned long long n = text.length();
    while (end < n) {
        char32_t c = text.codepointAtIndex(end);
        if (c != ' ' && c != '\t') {
            break;
        }
        ++end;
    }
    return text.substringToIndex(end);
}

zkc::String regexQuoted(const zkc::String &text)
{
    std::u32string out;
    out.reserve(text.length() * 2);
    text.iterateOverCodepoints(zkc::Range(0, text.length()), [&](unsigned long long, char32_t c) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
        if (!plain && c >= 0x20) {
            out.push_back(U'\\');
        }
        if (c < 0x20) {
            // A control character is written as its code, which PCRE2 reads
            // literally.
            const char *hex = "0123456789abcdef";
            out += U"\\x{";
            out.push_back((char32_t)hex[(c >> 4) & 0xF]);
            out.push_back((char32_t)hex[c & 0xF]);
            out.push_back(U'}');
            return true;
        }
        out.push_back(c);
        return true;
    });
    return zkc::String::fromCodepoints(out);
}

// ----- AutocompleteItem

std::shared_ptr<AutocompleteItem> AutocompleteItem::make()
{
    auto item = std::make_shared<AutocompleteItem>();
    item->reset();
    return item;
}

void AutocompleteItem::reset()
{
    _omitsClosingBrace = false;
    _level = 0;
    _priority = 0;
    _example = zkc::String();
}

void AutocompleteItem::copyInto(AutocompleteItem &other) const
{
    other._parts = _parts;
    other._displayText = _displayText;
    other._sortKey = _sortKey;
    other._kind = _kind;
    other._example = _example;
    other._level = _level;
    other._omitsClosingBrace = _omitsClosingBrace;
    other._priority = _priority;
}

std::shared_ptr<AutocompleteItem> AutocompleteItem::clone() const
{
    auto made = std::make_shared<AutocompleteItem>();
    copyInto(*made);
    return made;
}

AutocompleteItem::Completion AutocompleteItem::completionText(const zkc::String &textAfter,
                                                              const zkc::String &textBefore)
{
    if (!_generator) {
        return {_displayText, zkc::Range(-1, 0), -1};
    }
    return _generator(textBefore, textAfter, shared_from_this());
}

void AutocompleteItem::takeHigherPriority(const std::shared_ptr<AutocompleteItem> &other)
{
    if (other && other->_priority > _priority) {
        _priority = other->_priority;
    }
}

AutocompleteItem::Generator AutocompleteItem::closingParenGenerator()
{
    static std::once_flag once;
    static Generator shared;
    std::call_once(once, [] {
        shared = [](const zkc::String &, const zkc::String &textAfter,
                    const std::shared_ptr<AutocompleteItem> &item) -> Completion {
            zkc::String text = item->displayText();
            if (!textAfter.isEmpty() && textAfter.codepointAtIndex(0) == '}' && !text.isEmpty() &&
                text.codepointAtIndex(text.length() - 1) == '}') {
                text = text.substringToIndex(text.length() - 1);
            }
            return {text, zkc::Range(-1, 0), -1};
        };
    });
    return shared;
}

AutocompleteItem::Generator AutocompleteItem::closingEndGenerator()
{
    static std::once_flag once;
    static Generator shared;
    std::call_once(once, [] {
        shared = [](const zkc::String &textBefore, const zkc::String &textAfter,
                    const std::shared_ptr<AutocompleteItem> &item) -> Completion {
            zkc::String display = item->displayText();
            if (display.hasPrefix(zkc::String("\\end"))) {
                return {display, zkc::Range(-1, 0), -1};
            }
            const zkc::String name = item->sortKey();
            // The whole name is quoted: a user's environment may be named
            // with any character that means something in a pattern.
            const zkc::String quoted = regexQuoted(name);
            const zkc::Range begin =
                textAfter.firstRegexMatchRange(zkc::String("\\\\begin[\\s]*\\{") + quoted + zkc::String("\\}.*"));
            const zkc::Range end =
                textAfter.firstRegexMatchRange(zkc::String("\\\\end[\\s]*\\{") + quoted + zkc::String("\\}.*"));
            const bool beginFound = begin.location >= 0;
            const bool endFound = end.location >= 0;
            const bool writeBlock = (!beginFound && !endFound) || (beginFound && !endFound) ||
                                    (beginFound && endFound && begin.location < end.location);
            if (!writeBlock) {
                return closingParenGenerator()(textBefore, textAfter, item);
            }
            const zkc::String outer = leadingWhitespace(lastLine(textBefore));
            zkc::String inner = outer + Settings::shared().indentString();
            zkc::Range range(-1, 0);
            zkc::String folded = name.lowercaseString();
            unsigned long long a = 0, b = folded.length();
            while (a < b && itemIsBlankOrLineBreak(folded.codepointAtIndex(a))) {
                ++a;
            }
            while (b > a && itemIsBlankOrLineBreak(folded.codepointAtIndex(b - 1))) {
                --b;
            }
            folded = folded.substring(a, b - a);
            if (folded == "description" || folded == "itemize" || folded == "enumerate" || folded == "list") {
                inner.append(zkc::String("\\item "));
                range = zkc::Range((long long)name.length() + 9, inner.length());
            }
            zkc::String text = zkc::String("\\begin{") + name + zkc::String("}\n") + inner + zkc::String("\n") + outer +
                               zkc::String("\\end{") + name + zkc::String("}");
            return {text, range, (int64_t)(name.length() + inner.length() + 9)};
        };
    });
    return shared;
}

zkc::Range AutocompleteItem::rangeWithPrefix(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                             const zkc::String &prefix)
{
    if (items.empty()) {
        return zkc::Range(-1, 0);
    }
    if (prefix.isEmpty()) {
        return zkc::Range(0, items.size());
    }
    const std::u32string p = prefix.codepoints();
    int64_t lower = itemFirstSatisfying(items, [&](const std::shared_ptr<AutocompleteItem> &item) {
        return itemCompareCutKey(item->sortKey(), p.data(), p.size()) >= 0;
    });
    if (lower < 0) {
        return zkc::Range(-1, 0);
    }
    int64_t upper = itemFirstSatisfying(items, [&](const std::shared_ptr<AutocompleteItem> &item) {
        return itemCompareCutKey(item->sortKey(), p.data(), p.size()) > 0;
    });
    if (upper < 0) {
        return zkc::Range(lower, (unsigned long long)((int64_t)items.size() - lower));
    }
    return zkc::Range(lower, (unsigned long long)(upper - lower));
}

// ----- AutocompleteCiteItem

const std::vector<std::pair<zkc::String, zkc::String>> &bibliographyDisplayFields()
{
    static const std::vector<std::pair<zkc::String, zkc::String>> table = {
        {zkc::String("title"), zkc::String("Title")},
        {zkc::String("author"), zkc::String("Author")},
        {zkc::String("journal"), zkc::String("Journal")},
    };
    return table;
}

AutocompleteCiteItem::AutocompleteCiteItem(const zkc::String &key, const zkc::String &entryType,
                                           const std::shared_ptr<DocumentModelLocation> &location,
                                           const std::map<zkc::String, zkc::String> &fields)
{
    init(key, entryType, location, fields);
}

void AutocompleteCiteItem::init(const zkc::String &key, const zkc::String &entryType,
                                const std::shared_ptr<DocumentModelLocation> &location,
                                const std::map<zkc::String, zkc::String> &fields)
{
    reset();
    setSortKey(key);
    setKind(Citation);
    setLocation(location);
    _entryType = entryType;
    std::map<zkc::String, zkc::String> remaining = fields;
    std::vector<CompletionPart> parts;
    appendCompletionPart(parts, key + zkc::String("\n\n"), 0);
    appendLabelledCompletionPart(parts, zkc::String("Type"), entryType, true);
    for (const auto &[field, label] : bibliographyDisplayFields()) {
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            if (it->first.lowercaseString() == field) {
                appendLabelledCompletionPart(parts, label, it->second, true);
                remaining.erase(it);
                break;
            }
        }
    }
    std::vector<const std::pair<const zkc::String, zkc::String> *> rest;
    rest.reserve(remaining.size());
    for (const auto &entry : remaining) {
        rest.push_back(&entry);
    }
    std::sort(rest.begin(), rest.end(),
              [](const auto *a, const auto *b) { return a->first.isLexicographicallyBefore(b->first); });
    for (const auto *entry : rest) {
        appendLabelledCompletionPart(parts, entry->first, entry->second, false);
    }
    setParts(std::move(parts));
}

std::shared_ptr<AutocompleteItem> AutocompleteCiteItem::clone() const
{
    auto made = std::make_shared<AutocompleteCiteItem>();
    copyInto(*made);
    made->_entryType = _entryType;
    return made;
}

zkc::String autocompleteIconNameForItem(const std::shared_ptr<AutocompleteItem> &item)
{
    int64_t kind = item ? item->kind() : 2;
    if (kind == AutocompleteItem::Citation) {
        return zkc::String("modules/autocomplete/osx-autocompleteCellIconCitation");
    }
    if (kind == AutocompleteItem::Label) {
        return zkc::String("modules/autocomplete/osx-autocompleteCellIconLabel");
    }
    return zkc::String("modules/autocomplete/osx-autocompleteCellIconCommand");
}

std::shared_ptr<Image> autocompleteIconForItem(const std::shared_ptr<AutocompleteItem> &item)
{
    return ImageCache::shared()->imageNamed(autocompleteIconNameForItem(item));
}

} // namespace qd
