#pragma once

#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class AutocompleteItem;
class DocumentModel;
class AutocompleteItemContainer;
class FileSystem;
class FileSystemItem;

// The piece of LaTeX around the cursor being completed: from the backslash
// before the cursor (on its line) over the command's name and its argument
// groups. Immutable once made.
class AutocompletePartial : public std::enable_shared_from_this<AutocompletePartial> {
public:
    // The partial of the command at index of text, or null when no command
    // is being typed there.
    static std::shared_ptr<AutocompletePartial> partialAtIndex(int64_t index, const zkc::String &text);
    // The same read in a document model's text in place.
    static std::shared_ptr<AutocompletePartial> partialAtIndex(int64_t index, const DocumentModel &model);
    // How far from the cursor a command's backslash, and the end of its
    // arguments, are looked for.
    static constexpr int64_t partialReach = 16384;

    zkc::Range range() const { return _range; }
    const zkc::String &typedText() const { return _typedText; }
    const zkc::String &commandText() const { return _commandText; }
    int64_t closedBraceCount() const { return _closedBraceCount; }
    bool atWordEnd() const { return _atWordEnd; }
    bool valid() const { return _valid; }
    bool insideArgument() const { return _insideArgument; }
    const zkc::String &argumentHead() const { return _argumentHead; }
    const zkc::String &commandWord() const { return _commandWord; }
    const zkc::String &argumentPrefix() const { return _argumentPrefix; }
    int64_t cursorOffset() const { return _cursorOffset; }

    // (location of range, length of commandText).
    zkc::Range commandRange() const;
    // The name of commandText, cut before its first "{" or "[", trimmed.
    zkc::String commandName() const;
    // The argument value at the cursor, or empty.
    zkc::String argumentWordAtCursor() const;

private:
    template <typename Text>
    static std::shared_ptr<AutocompletePartial> partialAtIndexIn(int64_t index, const Text &text);

    zkc::String _commandWord;
    zkc::String _argumentPrefix;
    zkc::String _commandText;
    zkc::String _argumentHead;
    zkc::String _typedText;
    bool _atWordEnd = false;
    bool _valid = false;
    bool _insideArgument = false;
    int64_t _closedBraceCount = 0;
    int64_t _cursorOffset = 0;
    zkc::Range _range{-1, 0};
};

// The latest partial with its candidates (the completion behaviour's record).
class AutocompleteSuggestions {
public:
    void setPartialAndItems(const std::shared_ptr<AutocompletePartial> &partial,
                            const std::vector<std::shared_ptr<AutocompleteItem>> &items);
    std::shared_ptr<AutocompletePartial> partial() const { return _partial; }
    const std::vector<std::shared_ptr<AutocompleteItem>> &items() const { return _items; }

private:
    std::shared_ptr<AutocompletePartial> _partial;
    std::vector<std::shared_ptr<AutocompleteItem>> _items;
};

// What the completion engine asks of its project.
class IAutocompleteManagerDelegate {
public:
    virtual ~IAutocompleteManagerDelegate() = default;
    // The project folder (the root document's folder), or null.
    virtual std::shared_ptr<FileSystemItem> autocompleteProjectFolderItem() = 0;
};

// The completion engine of one project: a working copy of the base
// definitions, one container per parsed document, and the project's files.
// No lock: one caller at a time.
class AutocompleteManager : public std::enable_shared_from_this<AutocompleteManager> {
public:
    using ItemPtr = std::shared_ptr<AutocompleteItem>;
    using ItemList = std::vector<ItemPtr>;

    static const zkc::String &placeholderPath(); // "QDAutocompleteManager#Placeholderpath"

    // Waits for the base database and copies it.
    void initialise(const std::weak_ptr<IAutocompleteManagerDelegate> &delegate);
    // The same over a given base container (tests, tools).
    void initialise(const std::weak_ptr<IAutocompleteManagerDelegate> &delegate,
                    const std::shared_ptr<AutocompleteItemContainer> &base);

    void setDocumentContainer(const std::shared_ptr<AutocompleteItemContainer> &documentContainer,
                              const std::set<zkc::String> &documentGraphicsFolders, const zkc::String &path);
    // The user accepted the item: its priority grows by one and is stored.
    void recordUse(const ItemPtr &item);

    ItemList candidatesForPartial(const std::shared_ptr<AutocompletePartial> &partial, int64_t minimumLevel);
    ItemList argumentItems(const zkc::String &command, const zkc::String &argumentPrefix);
    ItemList fileItems(const zkc::String &command, const zkc::String &argumentPrefix);
    ItemList argumentListItems(const zkc::String &command);
    // The cached candidate of one file or folder, with its preview.
    ItemPtr includeItemForFileSystemItem(const std::shared_ptr<FileSystemItem> &fileSystemItem);

    std::shared_ptr<AutocompleteItemContainer> combinedContainer();
    ItemPtr citationItemForKey(const zkc::String &key);
    ItemPtr labelItemForKey(const zkc::String &key);
    std::set<zkc::String> includegraphicsCommands();
    std::set<zkc::String> citeCommands();
    std::set<zkc::String> refCommands();

    std::shared_ptr<AutocompleteItemContainer> container() const { return _container; }
    const std::map<zkc::String, std::shared_ptr<AutocompleteItemContainer>> &documentContainers() const
    {
        return _documentContainers;
    }
    const std::set<zkc::String> &graphicsFolders() const { return _graphicsFolders; }

private:
    void _appendCommandItems(const std::shared_ptr<AutocompleteItemContainer> &container, const zkc::String &prefix,
                             int64_t minimumLevel, ItemList &out);

    // The citation or label candidates of every container, sorted, kept
    // while no container's list changes (a bibliography of thousands of
    // entries is sorted once, not at every keystroke).
    struct SortedCandidates {
        std::vector<std::pair<const AutocompleteItemContainer *, uint64_t>> sources;
        ItemList items;
    };
    const ItemList &_sortedKindItems(int kind);
    SortedCandidates _sortedByKind[2];

    std::shared_ptr<AutocompleteItemContainer> _container;
    std::map<zkc::String, std::shared_ptr<AutocompleteItemContainer>> _documentContainers;
    std::weak_ptr<IAutocompleteManagerDelegate> _delegate;
    std::map<zkc::String, ItemPtr> _fileItemCache;
    std::set<zkc::String> _graphicsFolders;
};

} // namespace qd
