#include "app/editor/AutocompleteItemContainer.h"

#include "app/editor/AutocompleteItem.h"

#include <algorithm>

namespace qd {

std::shared_ptr<AutocompleteItemContainer> AutocompleteItemContainer::make()
{
    return std::make_shared<AutocompleteItemContainer>();
}

void AutocompleteItemContainer::reset()
{
    _citationKeys.clear();
    _labelKeys.clear();
    _commandKeys.clear();
    _citationItemList.clear();
    _labelItemList.clear();
    _commandItemList.clear();
    _commandIdentities.clear();
    _argumentItemsByCommand.clear();
    _commandSetsStale = true;
    _argumentListsStale = true;
    _sortedCommandsCurrent = false;
    for (auto &version : _listVersions) {
        ++version;
    }
}

bool AutocompleteItemContainer::_addToGroup(const ItemPtr &item, std::set<zkc::String> &keys, ItemList &list)
{
    const zkc::String &key = item->sortKey();
    if (keys.insert(key).second) {
        list.push_back(item);
        return true;
    }
    for (const auto &listed : list) {
        if (listed->sortKey() == key) {
            listed->takeHigherPriority(item);
            break;
        }
    }
    return false;
}

bool AutocompleteItemContainer::addItem(const ItemPtr &item)
{
    if (!item) {
        return false;
    }
    bool added = false;
    switch (item->kind()) {
    case AutocompleteItem::Citation:
        added = _addToGroup(item, _citationKeys, _citationItemList);
        ++_listVersions[0];
        break;
    case AutocompleteItem::Label:
        added = _addToGroup(item, _labelKeys, _labelItemList);
        ++_listVersions[1];
        break;
    case AutocompleteItem::Command:
        added = _addToGroup(item, _commandKeys, _commandItemList);
        ++_listVersions[2];
        if (added) {
            _sortedCommandsCurrent = false;
        }
        break;
    default: return false;
    }
    return added;
}

bool AutocompleteItemContainer::addArgumentItem(const ItemPtr &item, const zkc::String &command)
{
    if (!item) {
        return false;
    }
    auto &items = _argumentItemsByCommand[command];
    if (!items.emplace(item->sortKey(), item).second) {
        return false;
    }
    _argumentListsStale = true;
    return true;
}

void AutocompleteItemContainer::setCommandIdentity(const zkc::String &name, const zkc::String &target)
{
    _commandIdentities[name] = target;
    _commandSetsStale = true;
    _argumentListsStale = true;
}

void AutocompleteItemContainer::_ensureRebuilt()
{
    if (_argumentListsStale) {
        _rebuildArgumentLists();
    }
    if (_commandSetsStale) {
        _rebuildCommandSets();
    }
}

const AutocompleteItemContainer::ItemList &AutocompleteItemContainer::citationItems()
{
    _ensureRebuilt();
    return _citationItemList;
}

const AutocompleteItemContainer::ItemList &AutocompleteItemContainer::labelItems()
{
    _ensureRebuilt();
    return _labelItemList;
}

const AutocompleteItemContainer::ItemList &AutocompleteItemContainer::sortedCommandItems()
{
    if (!_sortedCommandsCurrent) {
        _sortedCommandItemList = _commandItemList;
        std::sort(_sortedCommandItemList.begin(), _sortedCommandItemList.end(), [](const ItemPtr &a, const ItemPtr &b) {
            return a->sortKey().isLexicographicallyBefore(b->sortKey());
        });
        _sortedCommandsCurrent = true;
    }
    return _sortedCommandItemList;
}

AutocompleteItemContainer::ItemList AutocompleteItemContainer::argumentItemsForCommand(const zkc::String &name)
{
    if (_argumentListsStale) {
        _rebuildArgumentLists();
    }
    zkc::String target = name;
    auto identity = _commandIdentities.find(name);
    if (identity != _commandIdentities.end()) {
        target = identity->second;
    }
    auto found = _argumentItemLists.find(target);
    return found == _argumentItemLists.end() ? ItemList() : found->second;
}

#define QD_COMMAND_SET_ACCESSOR(name, member)                                                                          \
    const std::set<zkc::String> &AutocompleteItemContainer::name()                                                     \
    {                                                                                                                  \
        if (_commandSetsStale) {                                                                                       \
            _rebuildCommandSets();                                                                                     \
        }                                                                                                              \
        return member;                                                                                                 \
    }
QD_COMMAND_SET_ACCESSOR(refCommands, _refCommandSet)
QD_COMMAND_SET_ACCESSOR(citeCommands, _citeCommandSet)
QD_COMMAND_SET_ACCESSOR(fileCommands, _fileCommandSet)
QD_COMMAND_SET_ACCESSOR(includeCommands, _includeCommandSet)
QD_COMMAND_SET_ACCESSOR(bibliographyCommands, _bibliographyCommandSet)
QD_COMMAND_SET_ACCESSOR(includegraphicsCommands, _includegraphicsCommandSet)
QD_COMMAND_SET_ACCESSOR(usepackageCommands, _usepackageCommandSet)
QD_COMMAND_SET_ACCESSOR(documentclassCommands, _documentclassCommandSet)
#undef QD_COMMAND_SET_ACCESSOR

void AutocompleteItemContainer::merge(const std::shared_ptr<AutocompleteItemContainer> &other)
{
    if (!other || other.get() == this) {
        return;
    }
    for (const auto &item : other->citationItems()) {
        addItem(item);
    }
    for (const auto &item : other->labelItems()) {
        addItem(item);
    }
    for (const auto &item : other->_commandItemList) {
        addItem(item);
    }
    for (const auto &[name, target] : other->_commandIdentities) {
        if (_commandIdentities.emplace(name, target).second) {
            _commandSetsStale = true;
            _argumentListsStale = true;
        }
    }
    for (const auto &[command, items] : other->_argumentItemsByCommand) {
        auto here = _argumentItemsByCommand.find(command);
        if (here == _argumentItemsByCommand.end()) {
            _argumentItemsByCommand.emplace(command, items);
            _argumentListsStale = true;
            continue;
        }
        for (const auto &[key, item] : items) {
            if (here->second.emplace(key, item).second) {
                _argumentListsStale = true;
            }
        }
    }
}

void AutocompleteItemContainer::_rebuildCommandSets()
{
    std::set<zkc::String> *seeded[] = {&_includeCommandSet,    &_includegraphicsCommandSet, &_bibliographyCommandSet,
                                       &_usepackageCommandSet, &_documentclassCommandSet,   &_citeCommandSet,
                                       &_refCommandSet};
    const char *seeds[] = {"include", "includegraphics", "bibliography", "usepackage", "documentclass", "cite", "ref"};
    for (size_t i = 0; i < 7; ++i) {
        *seeded[i] = {zkc::String(seeds[i])};
    }
    for (const auto &[name, target] : _commandIdentities) {
        for (auto *set : seeded) {
            if (set->count(target)) {
                set->insert(name);
            }
        }
    }
    _fileCommandSet.clear();
    _fileCommandSet.insert(_includeCommandSet.begin(), _includeCommandSet.end());
    _fileCommandSet.insert(_includegraphicsCommandSet.begin(), _includegraphicsCommandSet.end());
    _fileCommandSet.insert(_bibliographyCommandSet.begin(), _bibliographyCommandSet.end());
    _commandSetsStale = false;
}

void AutocompleteItemContainer::_rebuildArgumentLists()
{
    _argumentItemLists.clear();
    for (const auto &[command, items] : _argumentItemsByCommand) {
        ItemList &list = _argumentItemLists[command];
        list.reserve(items.size());
        for (const auto &[key, item] : items) {
            list.push_back(item);
        }
    }
    _argumentCommandNames.clear();
    for (const auto &[command, list] : _argumentItemLists) {
        _argumentCommandNames.insert(command);
    }
    for (const auto &[name, target] : _commandIdentities) {
        _argumentCommandNames.insert(name);
        _argumentCommandNames.insert(target);
    }
    std::set<zkc::String> working = _argumentCommandNames;
    const ItemList workingList = _commandItemList;
    const zkc::String brace("{");
    for (const auto &item : workingList) {
        const zkc::String oldKey = item->sortKey();
        if (!working.count(oldKey)) {
            continue;
        }
        if (!oldKey.isEmpty() && !oldKey.hasSuffix(brace)) {
            const zkc::String newKey = oldKey + brace;
            item->setSortKey(newKey);
            item->setDisplayText(zkc::String("\\") + oldKey + brace);
            item->setExample(zkc::String());
            auto at = std::find(_commandItemList.begin(), _commandItemList.end(), item);
            if (at != _commandItemList.end()) {
                _commandItemList.erase(at);
            }
            _commandKeys.erase(newKey);
            _sortedCommandsCurrent = false;
            ++_listVersions[2];
            addItem(item);
        }
        working.erase(oldKey);
    }
    for (const auto &name : working) {
        auto item = AutocompleteItem::make();
        item->setSortKey(name + brace);
        item->setDisplayText(zkc::String("\\") + name + brace);
        item->setKind(AutocompleteItem::Command);
        addItem(item);
    }
    _argumentListsStale = false;
}

void AutocompleteItemContainer::_promoteSingleCharacterPart(const ItemPtr &item)
{
    auto &parts = item->parts();
    if (parts.size() == 1 && parts[0].text.length() == 1) {
        parts[0].kind = 2;
    }
}

const std::map<zkc::String, AutocompleteItemContainer::ItemPtr> &AutocompleteItemContainer::itemsOfKind(int kind) const
{
    static const std::map<zkc::String, ItemPtr> none;
    if (kind < 0 || kind > 2) {
        return none;
    }
    if (_keyedViewVersions[kind] != _listVersions[kind]) {
        const ItemList &list = kind == 0 ? _citationItemList : kind == 1 ? _labelItemList : _commandItemList;
        auto &view = _keyedViews[kind];
        view.clear();
        for (const auto &item : list) {
            view.emplace(item->sortKey(), item);
        }
        _keyedViewVersions[kind] = _listVersions[kind];
    }
    return _keyedViews[kind];
}

} // namespace qd
