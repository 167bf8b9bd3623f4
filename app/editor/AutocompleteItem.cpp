#include "app/editor/AutocompleteItem.h"

#include <mutex>

namespace qd {

void appendCompletionPart(std::vector<AutocompletePart> &parts, const zkc::String &text, int kind)
{
    parts.push_back(AutocompletePart{kind, text});
}

zkc::String qualifiedCompletionKey(const zkc::String &group, const zkc::String &name)
{
    if (group.isEmpty()) {
        return name;
    }
    // One buffer, one string: completions are made by the ten thousand.
    thread_local std::u32string joined;
    joined.clear();
    joined.reserve(group.length() + 1 + name.length());
    auto add = [&](const zkc::String &part) {
        part.iterateOverCodepoints(zkc::Range(0, part.length()), [&](unsigned long long, char32_t c) {
            joined.push_back(c);
            return true;
        });
    };
    add(group);
    joined.push_back(U':');
    add(name);
    zkc::String made;
    made.loadDataToUTF32Storage(joined.data(), joined.size());
    return made;
}

AutocompleteItem::Generator AutocompleteItem::closingEndGenerator()
{
    static const Generator shared = [](const zkc::String &textBefore, const zkc::String &, const AutocompleteItem &item) {
        zkc::String name = item.sortKey();
        unsigned long long lineStart = textBefore.length();
        while (lineStart > 0) {
            char32_t c = textBefore.codepointAtIndex(lineStart - 1);
            if (c == '\n' || c == '\r') {
                break;
            }
            --lineStart;
        }
        zkc::String outer;
        for (unsigned long long at = lineStart; at < textBefore.length(); ++at) {
            char32_t c = textBefore.codepointAtIndex(at);
            if (c != ' ' && c != '\t') {
                break;
            }
            outer.appendCodepoint(c);
        }
        bool list = name == "itemize" || name == "enumerate" || name == "description";
        zkc::String body = outer + zkc::String(list ? "\\item " : "");
        return zkc::String("\\begin{") + name + zkc::String("}\n") + body + zkc::String("\n") + outer +
               zkc::String("\\end{") + name + zkc::String("}");
    };
    return shared;
}

zkc::String AutocompleteItem::informationText() const
{
    std::vector<zkc::String> texts;
    for (const auto &part : _parts) {
        texts.push_back(part.text);
    }
    return zkc::String::join(texts, zkc::String("\n"));
}

const std::vector<std::pair<zkc::String, zkc::String>> &citeFieldLabels()
{
    static const std::vector<std::pair<zkc::String, zkc::String>> table = {
        {zkc::String("title"), zkc::String("Title")},
        {zkc::String("author"), zkc::String("Author")},
        {zkc::String("journal"), zkc::String("Journal")},
    };
    return table;
}

void AutocompleteCiteItem::init(const zkc::String &key, const zkc::String &entryType,
                                const std::shared_ptr<DocumentModelLocation> &location,
                                const std::map<zkc::String, zkc::String> &fields)
{
    init(key, entryType, location, [&fields](const zkc::String &name) -> const zkc::String * {
        auto found = fields.find(name);
        return found == fields.end() ? nullptr : &found->second;
    });
}

void AutocompleteCiteItem::init(const zkc::String &key, const zkc::String &entryType,
                                const std::shared_ptr<DocumentModelLocation> &location, const FieldLookup &field)
{
    static const zkc::String group("cite");
    setKind(Citation);
    setSortKey(key);
    setDisplayText(key);
    setPriorityKey(qualifiedCompletionKey(group, key));
    setLocation(location);
    _entryType = entryType;
    std::vector<AutocompletePart> parts;
    for (const auto &[name, label] : citeFieldLabels()) {
        const zkc::String *value = field(name);
        if (value && !value->isEmpty()) {
            if (parts.empty()) {
                parts.reserve(2 * citeFieldLabels().size());
            }
            appendCompletionPart(parts, label, 0);
            appendCompletionPart(parts, *value, 1);
        }
    }
    setParts(std::move(parts));
}

bool AutocompleteItemContainer::addItem(const std::shared_ptr<AutocompleteItem> &item)
{
    if (!item || item->kind() < 0 || item->kind() > 2) {
        return false;
    }
    auto &list = _lists[item->kind()];
    auto found = list.lower_bound(item->sortKey());
    if (found != list.end() && !(item->sortKey() < found->first)) {
        if (item->priority() > found->second->priority()) {
            found->second->setPriority(item->priority());
        }
        return false;
    }
    list.emplace_hint(found, item->sortKey(), item);
    return true;
}

bool AutocompleteItemContainer::addItemToGroup(const std::shared_ptr<AutocompleteItem> &item, const zkc::String &group)
{
    if (!item) {
        return false;
    }
    return _groups[group].emplace(item->sortKey(), item).second;
}

const std::map<zkc::String, std::shared_ptr<AutocompleteItem>> &AutocompleteItemContainer::itemsOfKind(int kind) const
{
    static const std::map<zkc::String, std::shared_ptr<AutocompleteItem>> none;
    return kind >= 0 && kind <= 2 ? _lists[kind] : none;
}

} // namespace qd
