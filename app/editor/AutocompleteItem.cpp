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
    return group + zkc::String(":") + name;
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
    setKind(Citation);
    setSortKey(key);
    setDisplayText(key);
    setPriorityKey(qualifiedCompletionKey(zkc::String("cite"), key));
    setLocation(location);
    _entryType = entryType;
    std::vector<AutocompletePart> parts;
    for (const auto &[field, label] : citeFieldLabels()) {
        auto found = fields.find(field);
        if (found != fields.end() && !found->second.isEmpty()) {
            appendCompletionPart(parts, label, 0);
            appendCompletionPart(parts, found->second, 1);
        }
    }
    setParts(parts);
}

bool AutocompleteItemContainer::addItem(const std::shared_ptr<AutocompleteItem> &item)
{
    if (!item || item->kind() < 0 || item->kind() > 2) {
        return false;
    }
    auto &list = _lists[item->kind()];
    auto found = list.find(item->sortKey());
    if (found != list.end()) {
        if (item->priority() > found->second->priority()) {
            found->second->setPriority(item->priority());
        }
        return false;
    }
    list.emplace(item->sortKey(), item);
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
