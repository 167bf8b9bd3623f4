#include "app/editor/AutocompleteManager.h"
#include "app/document/DocumentModel.h"

#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/parser/FileKinds.h"
#include "app/resources/Image.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/text/CharacterSet.h"

#include <algorithm>
#include <string>

namespace qd {

namespace {

bool partialIsIdentifierCharacter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
           c == '.' || c == '/';
}

bool partialIsTerminator(char32_t c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '}':
    case ']':
    case '\n':
    case '\r':
    case '$':
    case '\\':
    case '(':
    case ')': return true;
    default: return false;
    }
}

bool partialIsLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

zkc::String partialJoinPath(const zkc::String &folder, const zkc::String &name)
{
    if (folder.isEmpty()) {
        return name;
    }
    return folder.stringByAppendingPathComponent(name);
}

} // namespace

// Whether text is head, key and (when brace) "}".
static bool displayTextIs(const zkc::String &text, const zkc::String &head, const zkc::String &key, bool brace)
{
    const unsigned long long hn = head.length(), kn = key.length();
    if (text.length() != hn + kn + (brace ? 1 : 0)) {
        return false;
    }
    // Read in order: keys are often UTF-8, where a position costs a walk.
    unsigned long long at = 0;
    bool same = true;
    auto compare = [&](unsigned long long, char32_t c) {
        same = text.codepointAtIndex(at++) == c;
        return same;
    };
    head.iterateOverCodepoints(zkc::Range(0, hn), compare);
    if (same) {
        key.iterateOverCodepoints(zkc::Range(0, kn), compare);
    }
    return same && (!brace || text.codepointAtIndex(hn + kn) == U'}');
}

// ----- AutocompletePartial

// The partial command before the index in a text read through `text`:
// length(), at(i), find(c, from, to) (the index of c in [from, to), or -1) and
// substring(location, length).
template <typename Text>
std::shared_ptr<AutocompletePartial> AutocompletePartial::partialAtIndexIn(int64_t index, const Text &text)
{
    const int64_t n = (int64_t)text.length();
    if (index < 0 || index > n) {
        return nullptr;
    }
    auto at = [&text](int64_t i) { return text.at(i); };
    auto partial = std::make_shared<AutocompletePartial>();
    partial->_atWordEnd = index == n || partialIsTerminator(at(index));
    int64_t p = -1;
    // A command being typed starts a little before the cursor: the search
    // for its backslash stops there, so that a cursor in a line of megabytes
    // does not read the whole line at each move.
    const int64_t nearest = index > partialReach ? index - partialReach : 0;
    for (int64_t i = index - 1; i >= nearest; --i) {
        char32_t c = at(i);
        if (c == '\\') {
            p = i;
            break;
        }
        if (partialIsLineBreak(c)) {
            return nullptr;
        }
    }
    if (p < 0) {
        return nullptr;
    }
    partial->_range = zkc::Range(p, (unsigned long long)(index - p));
    partial->_cursorOffset = index - p;

    int state = 0;
    int64_t nameEnd = p + 1;
    int64_t argStart = 0;
    bool afterComma = false;
    bool skipBlanks = false;
    for (int64_t j = p + 1; j < index; ++j) {
        const char32_t c = at(j);
        switch (state) {
        case 0:
        case 1:
            if (c == '[') {
                argStart = j + 1;
                skipBlanks = false;
                state = 3;
            } else if (c == '{') {
                argStart = j + 1;
                skipBlanks = false;
                state = 2;
            } else if (state == 0 && partialIsIdentifierCharacter(c)) {
                ++nameEnd;
            } else {
                return nullptr;
            }
            break;
        default: {
            if (afterComma) {
                argStart = j;
                skipBlanks = true;
            }
            const char32_t opening = state == 2 ? '{' : '[';
            const char32_t closing = state == 2 ? '}' : ']';
            if (c == ',') {
                afterComma = true;
            } else if (c == opening) {
                afterComma = false;
            } else if (c == closing) {
                if (state == 2) {
                    ++partial->_closedBraceCount;
                }
                state = 1;
                skipBlanks = false;
                afterComma = false;
            } else {
                afterComma = false;
                if ((c == '\t' || c == ' ') && skipBlanks) {
                    ++argStart;
                } else {
                    skipBlanks = false;
                }
            }
            break;
        }
        }
    }

    // The rest of the command after the cursor is looked for as far again.
    const int64_t limit = n - index > partialReach ? index + partialReach : n;
    int64_t end = limit;
    int after = state;
    for (int64_t j = index; j < limit; ++j) {
        const char32_t c = at(j);
        bool stop = false;
        switch (after) {
        case 0:
        case 1:
            if (c == '{') {
                after = 2;
            } else if (c == '[') {
                after = 3;
            } else if (!(after == 0 && partialIsIdentifierCharacter(c))) {
                stop = true;
            }
            break;
        case 2:
        default: {
            const char32_t closing = after == 2 ? U'}' : U']';
            if (c != closing) {
                const int64_t found = text.find(closing, j, limit);
                if (found < 0) {
                    j = limit - 1;
                    break;
                }
                j = found;
            }
            after = 1;
            break;
        }
        }
        if (stop) {
            end = j;
            break;
        }
    }

    partial->_typedText = text.substring((unsigned long long)p, (unsigned long long)(index - p));
    partial->_argumentHead = partial->_typedText;
    partial->_commandText = text.substring((unsigned long long)p, (unsigned long long)(end - p));
    if (state == 1) {
        return nullptr;
    }
    partial->_commandWord = text.substring((unsigned long long)(p + 1), (unsigned long long)(nameEnd - p - 1));
    partial->_valid = state != 3;
    if (state == 2 || state == 3) {
        partial->_argumentPrefix = text.substring((unsigned long long)argStart, (unsigned long long)(index - argStart));
        partial->_insideArgument = true;
        partial->_argumentHead = text.substring((unsigned long long)p, (unsigned long long)(argStart - p));
    }
    return partial;
}

namespace {

// A string's code points read in place (a command left open runs to the end
// of the text, a whole document).
struct StringPartialText {
    explicit StringPartialText(const zkc::String &text)
        : storage(text.utf32Storage()), raw(storage->codepoints()), text(text), n((int64_t)text.length())
    {}
    int64_t length() const { return n; }
    char32_t at(int64_t i) const { return raw[i]; }
    int64_t find(char32_t c, int64_t from, int64_t to) const
    {
        const char32_t *found = std::char_traits<char32_t>::find(raw + from, (size_t)(to - from), c);
        return found ? found - raw : -1;
    }
    zkc::String substring(unsigned long long location, unsigned long long length) const
    {
        return text.substring(location, length);
    }
    std::shared_ptr<zkc::UTF32StringStorage> storage;
    const char32_t *raw;
    const zkc::String &text;
    int64_t n;
};

// A document model's text read in place, without a copy of the whole.
struct ModelPartialText {
    explicit ModelPartialText(const DocumentModel &model) : model(model), n((int64_t)model.length()) {}
    int64_t length() const { return n; }
    char32_t at(int64_t i) const { return model.codepointAtIndex((unsigned long long)i); }
    int64_t find(char32_t c, int64_t from, int64_t to) const
    {
        const unsigned long long found = model.indexOfCodepoint(c, (unsigned long long)from, (unsigned long long)to);
        return found == ~0ULL ? -1 : (int64_t)found;
    }
    zkc::String substring(unsigned long long location, unsigned long long length) const
    {
        return model.substringInRange(zkc::Range((long long)location, length));
    }
    const DocumentModel &model;
    int64_t n;
};

} // namespace

std::shared_ptr<AutocompletePartial> AutocompletePartial::partialAtIndex(int64_t index, const zkc::String &text)
{
    return partialAtIndexIn(index, StringPartialText(text));
}

std::shared_ptr<AutocompletePartial> AutocompletePartial::partialAtIndex(int64_t index, const DocumentModel &model)
{
    return partialAtIndexIn(index, ModelPartialText(model));
}

zkc::Range AutocompletePartial::commandRange() const
{
    return zkc::Range(_range.location, _commandText.length());
}

zkc::String AutocompletePartial::commandName() const
{
    zkc::String name = _commandText;
    if (name.length() > 1) {
        name = name.substringFromIndex(1);
        unsigned long long cut = name.length();
        for (unsigned long long i = 0; i < name.length(); ++i) {
            char32_t c = name.codepointAtIndex(i);
            if (c == '{' || c == '[') {
                cut = i;
                break;
            }
        }
        name = name.substringToIndex(cut);
    }
    name.trimWhitespaceAndNewlines();
    return name;
}

zkc::String AutocompletePartial::argumentWordAtCursor() const
{
    // word(s, a, step) moves its probe a until a delimiter stands before it
    // (blank, "{" or ",") and one at or after it (blank, "}" or ","); both
    // exist exactly for the probes after the first opening delimiter and up
    // to the last closing one, so the probe is found without walking.
    const zkc::String &s = _commandText;
    const int64_t n = (int64_t)s.length();
    int64_t firstOpening = -1, lastClosing = -1;
    for (int64_t i = 0; i < n; ++i) {
        char32_t c = s.codepointAtIndex((unsigned long long)i);
        if (firstOpening < 0 && (c == ' ' || c == '\t' || c == '{' || c == ',')) {
            firstOpening = i;
        }
        if (c == ' ' || c == '\t' || c == '}' || c == ',') {
            lastClosing = i;
        }
    }
    auto wordAt = [&](int64_t a) {
        int64_t b = a - 1;
        while (true) {
            char32_t c = s.codepointAtIndex((unsigned long long)b);
            if (c == ' ' || c == '\t' || c == '{' || c == ',') {
                break;
            }
            --b;
        }
        int64_t e = a;
        while (true) {
            char32_t c = s.codepointAtIndex((unsigned long long)e);
            if (c == ' ' || c == '\t' || c == '}' || c == ',') {
                break;
            }
            ++e;
        }
        return s.substring((unsigned long long)(b + 1), (unsigned long long)(e - b - 1));
    };
    const int64_t a = _cursorOffset;
    if (a < 0 || a > n || firstOpening < 0 || lastClosing < 0) {
        return zkc::String();
    }
    int64_t forward = std::max(a, firstOpening + 1);
    if (forward <= lastClosing && forward <= n) {
        return wordAt(forward);
    }
    int64_t backward = std::min(a, lastClosing);
    if (backward >= firstOpening + 1 && backward >= 0) {
        return wordAt(backward);
    }
    return zkc::String();
}

void AutocompleteSuggestions::setPartialAndItems(const std::shared_ptr<AutocompletePartial> &partial,
                                                 const std::vector<std::shared_ptr<AutocompleteItem>> &items)
{
    _partial = partial;
    if (&items != &_items) {
        _items = items;
    }
}

// ----- AutocompleteManager

const zkc::String &AutocompleteManager::placeholderPath()
{
    static const zkc::String path("QDAutocompleteManager#Placeholderpath");
    return path;
}

void AutocompleteManager::initialise(const std::weak_ptr<IAutocompleteManagerDelegate> &delegate)
{
    initialise(delegate, BaseAutocompleteDatabase::shared()->container());
}

void AutocompleteManager::initialise(const std::weak_ptr<IAutocompleteManagerDelegate> &delegate,
                                     const std::shared_ptr<AutocompleteItemContainer> &base)
{
    _container = AutocompleteItemContainer::make();
    if (base) {
        _container->merge(base);
    }
    _documentContainers.clear();
    _fileItemCache.clear();
    _graphicsFolders.clear();
    _delegate = delegate;
}

void AutocompleteManager::setDocumentContainer(const std::shared_ptr<AutocompleteItemContainer> &documentContainer,
                                               const std::set<zkc::String> &documentGraphicsFolders,
                                               const zkc::String &path)
{
    if (!documentContainer) {
        return;
    }
    zkc::String key = path;
    if (key.isEmpty()) {
        key = placeholderPath();
    } else {
        _documentContainers.erase(placeholderPath());
    }
    _documentContainers[key] = documentContainer;
    _graphicsFolders.insert(documentGraphicsFolders.begin(), documentGraphicsFolders.end());
}

void AutocompleteManager::recordUse(const ItemPtr &item)
{
    if (!item) {
        return;
    }
    item->setPriority(item->priority() + 1);
    if (!item->priorityKey().isEmpty()) {
        AutocompleteLookup::shared()->setIntegerForKey((int)item->priority(), item->priorityKey());
    }
}

void AutocompleteManager::_appendCommandItems(const std::shared_ptr<AutocompleteItemContainer> &container,
                                              const zkc::String &prefix, int64_t minimumLevel, ItemList &out)
{
    const ItemList &sorted = container->sortedCommandItems();
    zkc::Range range = AutocompleteItem::rangeWithPrefix(sorted, prefix);
    if (range.location < 0) {
        return;
    }
    for (unsigned long long i = 0; i < range.length; ++i) {
        const ItemPtr &item = sorted[(size_t)range.location + i];
        if (item->level() >= minimumLevel) {
            out.push_back(item);
        }
    }
}

AutocompleteManager::ItemList
AutocompleteManager::candidatesForPartial(const std::shared_ptr<AutocompletePartial> &partial, int64_t minimumLevel)
{
    ItemList result;
    if (!partial || !partial->valid() || partial->closedBraceCount() >= 1 || !_container) {
        return result;
    }
    if (partial->insideArgument()) {
        const zkc::String &head = partial->argumentHead();
        for (const auto &item : argumentItems(partial->commandWord(), partial->argumentPrefix())) {
            if (!item->omitsClosingBrace()) {
                if (!item->hasGenerator()) {
                    item->setGenerator(AutocompleteItem::closingParenGenerator());
                }
            }
            const zkc::String &key = item->sortKey();
            const bool brace = !item->omitsClosingBrace();
            if (displayTextIs(item->displayText(), head, key, brace)) {
                if (item->level() >= minimumLevel) {
                    result.push_back(item);
                }
                continue;
            }
            std::u32string text;
            text.reserve(head.length() + key.length() + 1);
            auto add = [&text](const zkc::String &part) {
                part.iterateOverCodepoints(zkc::Range(0, part.length()), [&text](unsigned long long, char32_t c) {
                    text.push_back(c);
                    return true;
                });
            };
            add(head);
            add(key);
            if (!item->omitsClosingBrace()) {
                text.push_back(U'}');
            }
            item->setDisplayText(zkc::String::fromCodepoints(text));
            if (item->level() >= minimumLevel) {
                result.push_back(item);
            }
        }
    } else {
        _appendCommandItems(_container, partial->commandWord(), minimumLevel, result);
        for (const auto &[path, container] : _documentContainers) {
            _appendCommandItems(container, partial->commandWord(), minimumLevel, result);
        }
    }
    const zkc::String &typed = partial->typedText();
    for (size_t i = result.size(); i-- > 0;) {
        if (!result[i]->displayText().hasPrefix(typed)) {
            result.erase(result.begin() + (long)i);
        }
    }
    return result;
}

AutocompleteManager::ItemList AutocompleteManager::argumentItems(const zkc::String &command,
                                                                 const zkc::String &argumentPrefix)
{
    ItemList candidates;
    if (!_container) {
        return candidates;
    }
    bool filter = true;
    bool sorted = false;
    const ItemList *kindItems = nullptr;
    if (_container->citeCommands().count(command)) {
        kindItems = &_sortedKindItems(0);
    } else if (_container->fileCommands().count(command)) {
        candidates = fileItems(command, argumentPrefix);
        filter = false;
    } else if (_container->refCommands().count(command)) {
        kindItems = &_sortedKindItems(1);
    } else {
        candidates = argumentListItems(command);
    }
    if (kindItems) {
        sorted = true;
        if (kindItems->empty()) {
            candidates.clear();
        } else {
            zkc::Range range = AutocompleteItem::rangeWithPrefix(*kindItems, argumentPrefix);
            if (range.location < 0) {
                candidates.clear();
            } else {
                candidates.assign(kindItems->begin() + range.location,
                                  kindItems->begin() + range.location + (long)range.length);
            }
        }
    }
    for (const auto &item : candidates) {
        if (item->level() == 0) {
            item->setLevel(1);
        }
    }
    if (!sorted) {
        std::sort(candidates.begin(), candidates.end(), [](const ItemPtr &a, const ItemPtr &b) {
            return a->sortKey().isLexicographicallyBefore(b->sortKey());
        });
        if (filter) {
            zkc::Range range = AutocompleteItem::rangeWithPrefix(candidates, argumentPrefix);
            if (range.location < 0) {
                return ItemList();
            }
            candidates =
                ItemList(candidates.begin() + range.location, candidates.begin() + range.location + (long)range.length);
        }
    }
    if (command == "begin" && candidates.empty()) {
        auto item = AutocompleteItem::make();
        item->setSortKey(argumentPrefix);
        item->setOmitsClosingBrace(true);
        item->setLevel(1);
        item->setGenerator(AutocompleteItem::closingEndGenerator());
        candidates.push_back(item);
    }
    return candidates;
}

const AutocompleteManager::ItemList &AutocompleteManager::_sortedKindItems(int kind)
{
    SortedCandidates &cache = _sortedByKind[kind];
    std::vector<std::pair<const AutocompleteItemContainer *, uint64_t>> sources;
    std::vector<std::shared_ptr<AutocompleteItemContainer>> containers;
    containers.push_back(_container);
    for (const auto &[path, container] : _documentContainers) {
        containers.push_back(container);
    }
    for (const auto &container : containers) {
        // The accessors run pending rebuilds first.
        kind == 0 ? container->citationItems() : container->labelItems();
        sources.emplace_back(container.get(), container->listVersion(kind));
    }
    if (sources != cache.sources) {
        cache.items.clear();
        for (const auto &container : containers) {
            const ItemList &items = kind == 0 ? container->citationItems() : container->labelItems();
            cache.items.insert(cache.items.end(), items.begin(), items.end());
        }
        std::sort(cache.items.begin(), cache.items.end(), [](const ItemPtr &a, const ItemPtr &b) {
            return a->sortKey().isLexicographicallyBefore(b->sortKey());
        });
        for (const auto &item : cache.items) {
            if (item->level() == 0) {
                item->setLevel(1);
            }
        }
        cache.sources = std::move(sources);
    }
    return cache.items;
}

AutocompleteManager::ItemList AutocompleteManager::argumentListItems(const zkc::String &command)
{
    ItemList out;
    if (_container) {
        out = _container->argumentItemsForCommand(command);
    }
    for (const auto &[path, container] : _documentContainers) {
        auto items = container->argumentItemsForCommand(command);
        out.insert(out.end(), items.begin(), items.end());
    }
    return out;
}

AutocompleteManager::ItemList AutocompleteManager::fileItems(const zkc::String &command,
                                                             const zkc::String &argumentPrefix)
{
    ItemList result;
    auto delegate = _delegate.lock();
    if (!delegate || !_container) {
        return result;
    }
    auto projectFolder = delegate->autocompleteProjectFolderItem();
    if (!projectFolder) {
        return result;
    }
    auto fileSystem = FileSystemManager::shared()->fileSystemForIdentifier(projectFolder->fileSystem);
    if (!fileSystem) {
        // The project's file system went away: nothing can be listed.
        return result;
    }
    std::set<zkc::String> extensions;
    bool searchSubfiles = false;
    bool graphics = false;
    if (_container->includeCommands().count(command)) {
        extensions = {zkc::String("tex")};
        searchSubfiles = true;
    } else if (_container->bibliographyCommands().count(command)) {
        extensions = {zkc::String("bib")};
    } else if (_container->includegraphicsCommands().count(command)) {
        extensions = imageFileExtensions();
        graphics = true;
    }
    zkc::String folderPart;
    if (!argumentPrefix.isEmpty() && argumentPrefix.hasSuffix(zkc::String("/"))) {
        folderPart = argumentPrefix;
        while (folderPart.hasSuffix(zkc::String("/")) && folderPart.length() > 1) {
            folderPart = folderPart.substringToIndex(folderPart.length() - 1);
        }
    } else {
        unsigned long long slash = argumentPrefix.length();
        for (unsigned long long i = argumentPrefix.length(); i-- > 0;) {
            if (argumentPrefix.codepointAtIndex(i) == '/') {
                slash = i;
                break;
            }
        }
        if (slash < argumentPrefix.length()) {
            folderPart = argumentPrefix.substringToIndex(slash);
        }
    }
    auto listFolder = [&](const zkc::String &folderPath, const zkc::String &candidateFolder) {
        auto folderItem = std::make_shared<FileSystemItem>(folderPath, projectFolder->fileSystem);
        auto [entries, error] = fileSystem->contentsOfDirectory(folderItem);
        if (error) {
            return;
        }
        for (const auto &entry : entries) {
            const zkc::String name = entry->path.lastPathComponent();
            if (name.isEmpty() || name.codepointAtIndex(0) == '.') {
                continue;
            }
            auto [exists, isFolder] = fileSystem->itemExists(entry);
            if (!exists) {
                continue;
            }
            if (!isFolder && !extensions.count(entry->path.pathExtension().lowercaseString())) {
                continue;
            }
            const zkc::String candidate = partialJoinPath(candidateFolder, name);
            if (!candidate.hasPrefix(argumentPrefix)) {
                continue;
            }
            auto item = includeItemForFileSystemItem(entry);
            if (!item) {
                continue;
            }
            zkc::String text = isFolder ? candidate + zkc::String("/") : candidate;
            item->setSortKey(text);
            item->setDisplayText(text);
            if (isFolder) {
                item->setOmitsClosingBrace(true);
            }
            item->setLevel(text.pathComponents().empty() ? 0 : 1);
            result.push_back(item);
        }
    };
    const zkc::String base = partialJoinPath(projectFolder->path, folderPart);
    if (graphics) {
        for (const auto &folder : _graphicsFolders) {
            listFolder(partialJoinPath(base, folder), partialJoinPath(folderPart, folder));
        }
    }
    if (folderPart.isEmpty()) {
        if (graphics) {
            listFolder(partialJoinPath(projectFolder->path, defaultImagesFolderName()), defaultImagesFolderName());
        }
        if (searchSubfiles) {
            listFolder(partialJoinPath(projectFolder->path, defaultSubfilesFolderName()), defaultSubfilesFolderName());
        }
    }
    listFolder(base, folderPart);
    return result;
}

AutocompleteManager::ItemPtr
AutocompleteManager::includeItemForFileSystemItem(const std::shared_ptr<FileSystemItem> &fileSystemItem)
{
    if (!fileSystemItem) {
        return nullptr;
    }
    auto fileSystem = FileSystemManager::shared()->fileSystemForIdentifier(fileSystemItem->fileSystem);
    if (!fileSystem) {
        return nullptr;
    }
    const zkc::String key = fileSystemItem->description();
    auto cached = _fileItemCache.find(key);
    if (cached != _fileItemCache.end()) {
        return cached->second;
    }
    auto [exists, isFolder] = fileSystem->itemExists(fileSystemItem);
    (void)exists;
    auto item = AutocompleteItem::make();
    if (fileSystem->identifier() == "local") {
        const zkc::String extension = fileSystemItem->path.pathExtension().lowercaseString();
        if (imageFileExtensions().count(extension) && !isFolder) {
            std::shared_ptr<zkc::Data> data;
            std::shared_ptr<zkc::BaseError<>> error;
            bool answered = false;
            // The local file system answers before its read returns.
            fileSystem->readData(fileSystemItem->path, [&](std::shared_ptr<zkc::Data> d, FileSystem::Error e) {
                data = std::move(d);
                error = std::move(e);
                answered = true;
            });
            if (answered && error) {
                zkc::error("Image at ", key, " could not be read: ", error->description());
            } else if (answered && data) {
                item->setPreviewImage(Image::createFromData(data));
            }
        } else {
            item->setPreviewImage(FileSystemItem::icon(fileSystemItem));
        }
    }
    if (!item->previewImage()) {
        std::vector<CompletionPart> parts;
        appendCompletionPart(parts, zkc::String("Image not displayable"), 1);
        item->setParts(std::move(parts));
    }
    _fileItemCache[key] = item;
    return item;
}

std::shared_ptr<AutocompleteItemContainer> AutocompleteManager::combinedContainer()
{
    auto combined = AutocompleteItemContainer::make();
    if (_container) {
        combined->merge(_container);
    }
    for (const auto &[path, container] : _documentContainers) {
        combined->merge(container);
    }
    return combined;
}

AutocompleteManager::ItemPtr AutocompleteManager::citationItemForKey(const zkc::String &key)
{
    auto search = [&](const std::shared_ptr<AutocompleteItemContainer> &container) -> ItemPtr {
        for (const auto &item : container->citationItems()) {
            if (item->sortKey() == key) {
                return item;
            }
        }
        return nullptr;
    };
    if (_container) {
        if (auto found = search(_container)) {
            return found;
        }
    }
    for (const auto &[path, container] : _documentContainers) {
        if (auto found = search(container)) {
            return found;
        }
    }
    return nullptr;
}

AutocompleteManager::ItemPtr AutocompleteManager::labelItemForKey(const zkc::String &key)
{
    auto search = [&](const std::shared_ptr<AutocompleteItemContainer> &container) -> ItemPtr {
        for (const auto &item : container->labelItems()) {
            if (item->sortKey() == key) {
                return item;
            }
        }
        return nullptr;
    };
    if (_container) {
        if (auto found = search(_container)) {
            return found;
        }
    }
    for (const auto &[path, container] : _documentContainers) {
        if (auto found = search(container)) {
            return found;
        }
    }
    return nullptr;
}

std::set<zkc::String> AutocompleteManager::includegraphicsCommands()
{
    return _container ? _container->includegraphicsCommands() : std::set<zkc::String>();
}

std::set<zkc::String> AutocompleteManager::citeCommands()
{
    return _container ? _container->citeCommands() : std::set<zkc::String>();
}

std::set<zkc::String> AutocompleteManager::refCommands()
{
    return _container ? _container->refCommands() : std::set<zkc::String>();
}

} // namespace qd
