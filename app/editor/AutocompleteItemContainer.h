#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class AutocompleteItem;

// The completion candidates of one source (a definition file, the base
// database, one parsed document, a project's working set): items by kind
// with unique sort keys, argument items per command, and the command-name
// sets by role derived from identity lines. No lock: one thread at a time
// (the accessors rebuild derived data).
class AutocompleteItemContainer : public std::enable_shared_from_this<AutocompleteItemContainer> {
public:
    using ItemPtr = std::shared_ptr<AutocompleteItem>;
    using ItemList = std::vector<ItemPtr>;

    AutocompleteItemContainer() { reset(); }
    AutocompleteItemContainer(const AutocompleteItemContainer &) = delete;
    AutocompleteItemContainer &operator=(const AutocompleteItemContainer &) = delete;

    static std::shared_ptr<AutocompleteItemContainer> make();

    void reset();
    // Kind 0, 1 or 2 into its list unless the sort key is there (the kept
    // item then takes a higher priority); other kinds refused.
    bool addItem(const ItemPtr &item);
    // The item under the command unless its sort key is there already.
    bool addArgumentItem(const ItemPtr &item, const zkc::String &command);
    bool addItemToGroup(const ItemPtr &item, const zkc::String &group) { return addArgumentItem(item, group); }

    // Parses a definition text ("autocompleted_commands.txt") into this
    // container; always succeeds (bad lines are logged or skipped).
    std::shared_ptr<zkc::BaseError<>> loadFileContents(const zkc::String &contents);
    // Adds what this container lacks of other; never replaces anything.
    void merge(const std::shared_ptr<AutocompleteItemContainer> &other);

    const ItemList &citationItems();
    const ItemList &labelItems();
    const ItemList &commandItems() const { return _commandItemList; }
    const ItemList &sortedCommandItems();
    // The argument items of a command, its identity resolved once.
    ItemList argumentItemsForCommand(const zkc::String &name);

    const std::set<zkc::String> &refCommands();
    const std::set<zkc::String> &citeCommands();
    const std::set<zkc::String> &fileCommands();
    const std::set<zkc::String> &includeCommands();
    const std::set<zkc::String> &bibliographyCommands();
    const std::set<zkc::String> &includegraphicsCommands();
    const std::set<zkc::String> &usepackageCommands();
    const std::set<zkc::String> &documentclassCommands();

    const std::map<zkc::String, zkc::String> &commandIdentities() const { return _commandIdentities; }
    void setCommandIdentity(const zkc::String &name, const zkc::String &target);
    const std::map<zkc::String, std::map<zkc::String, ItemPtr>> &argumentItemsByCommand() const
    {
        return _argumentItemsByCommand;
    }
    const std::map<zkc::String, std::map<zkc::String, ItemPtr>> &groups() const { return _argumentItemsByCommand; }
    // The raw list of a kind keyed by sort key (no rebuild runs).
    const std::map<zkc::String, ItemPtr> &itemsOfKind(int kind) const;

    // Internal steps, public for tests.
    void _rebuildCommandSets();
    void _rebuildArgumentLists();
    static void _promoteSingleCharacterPart(const ItemPtr &item);

private:
    bool _addToGroup(const ItemPtr &item, std::set<zkc::String> &keys, ItemList &list);
    void _ensureRebuilt();

    std::set<zkc::String> _citationKeys;
    std::set<zkc::String> _labelKeys;
    std::set<zkc::String> _commandKeys;
    ItemList _citationItemList;
    ItemList _labelItemList;
    ItemList _commandItemList;
    ItemList _sortedCommandItemList;
    bool _sortedCommandsCurrent = false;
    std::set<zkc::String> _refCommandSet;
    std::set<zkc::String> _citeCommandSet;
    std::set<zkc::String> _fileCommandSet;
    std::set<zkc::String> _includeCommandSet;
    std::set<zkc::String> _bibliographyCommandSet;
    std::set<zkc::String> _includegraphicsCommandSet;
    std::set<zkc::String> _usepackageCommandSet;
    std::set<zkc::String> _documentclassCommandSet;
    bool _commandSetsStale = true;
    bool _argumentListsStale = true;
    std::set<zkc::String> _argumentCommandNames;
    std::map<zkc::String, std::map<zkc::String, ItemPtr>> _argumentItemsByCommand;
    std::map<zkc::String, zkc::String> _commandIdentities;
    std::map<zkc::String, ItemList> _argumentItemLists;

    // The keyed views of itemsOfKind, made when asked for.
    mutable std::map<zkc::String, ItemPtr> _keyedViews[3];
    mutable uint64_t _keyedViewVersions[3] = {~0ull, ~0ull, ~0ull};
    uint64_t _listVersions[3] = {0, 0, 0};
};

} // namespace qd
