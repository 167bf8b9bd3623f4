#include "app/editor/BaseAutocompleteDatabase.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/Symbols.h"
#include "app/core/UserFiles.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/parser/IncludeKinds.h"
#include "app/resources/LocalisationManager.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <map>
#include <mutex>
#include <string>

namespace qd {

namespace {

using definitionsText = std::u32string;

definitionsText definitionsTrimBlanks(const definitionsText &text)
{
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == U' ' || text[a] == U'\t')) {
        ++a;
    }
    while (b > a && (text[b - 1] == U' ' || text[b - 1] == U'\t')) {
        --b;
    }
    return text.substr(a, b - a);
}

// The start of the last of the non-overlapping matches of needle found
// from the start, or npos.
size_t definitionsLastNonOverlapping(const definitionsText &text, const definitionsText &needle)
{
    size_t last = definitionsText::npos;
    size_t from = 0;
    while (true) {
        size_t at = text.find(needle, from);
        if (at == definitionsText::npos) {
            return last;
        }
        last = at;
        from = at + needle.size();
    }
}

zkc::String definitionsStr(const definitionsText &text)
{
    return zkc::String::fromCodepoints(text);
}

definitionsText definitionsLowered(const definitionsText &text)
{
    definitionsText out = text;
    for (char32_t &c : out) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        } else if (c >= 0x80) {
            c = zkc::String(c).lowercaseString().codepointAtIndex(0);
        }
    }
    return out;
}

void definitionsAddSymbolItems(AutocompleteItemContainer &container, const std::shared_ptr<SymbolTable> &symbols)
{
    if (!symbols) {
        return;
    }
    for (const auto &category : symbols->categories()) {
        for (const auto &symbol : category->symbols()) {
            const zkc::String &command = symbol->command();
            if (command.isEmpty() || command.codepointAtIndex(0) != '\\') {
                continue;
            }
            auto item = AutocompleteItem::make();
            zkc::String name = command.substringFromIndex(1);
            item->setSortKey(name);
            item->setPriorityKey(name);
            item->setDisplayText(command);
            item->setKind(AutocompleteItem::Command);
            item->setPreviewImage(symbol->image());
            AutocompleteItemContainer::_promoteSingleCharacterPart(item);
            container.addItem(item);
        }
    }
}

void definitionsHandleCommandLine(AutocompleteItemContainer &container, const definitionsText &line,
                                  const std::map<zkc::String, int> &stored,
                                  const std::shared_ptr<AutocompleteLookup> &lookup)
{
    definitionsText rest = line;
    definitionsText redefinedIn, definedIn, description, head;
    size_t at = definitionsLastNonOverlapping(rest, U"@@");
    if (at != definitionsText::npos) {
        redefinedIn = definitionsTrimBlanks(rest.substr(at + 2));
        rest.resize(at);
    }
    at = rest.rfind(U'@');
    if (at != definitionsText::npos) {
        definedIn = definitionsTrimBlanks(rest.substr(at + 1));
        rest.resize(at);
    }
    at = rest.find(U'|');
    if (at != definitionsText::npos) {
        description = definitionsTrimBlanks(rest.substr(at + 1));
        head = definitionsTrimBlanks(rest.substr(0, at));
    } else {
        head = definitionsTrimBlanks(rest);
    }
    definitionsText category, name = head;
    at = head.find(U':');
    if (at != definitionsText::npos) {
        category = head.substr(0, at);
        name = head.substr(at + 1);
    }
    int stars = 0;
    while (!name.empty() && name[0] == U'*') {
        name.erase(0, 1);
        ++stars;
    }
    definitionsText example;
    if (!description.empty()) {
        size_t marker = definitionsLowered(description).find(U"e.g.");
        if (marker != definitionsText::npos) {
            example = definitionsTrimBlanks(description.substr(marker + 4));
        }
    }

    auto item = AutocompleteItem::make();
    const zkc::String nameText = definitionsStr(name);
    const zkc::String categoryText = definitionsStr(category);
    const zkc::String priorityKey = autocompletePriorityKey(categoryText, nameText);
    item->setSortKey(nameText);
    item->setPriorityKey(priorityKey);
    if (category == U"begin") {
        item->setGenerator(AutocompleteItem::closingEndGenerator());
    }
    auto found = stored.find(priorityKey);
    if (found != stored.end()) {
        item->setPriority(found->second);
    } else if (stars > 0) {
        item->setPriority(10 * stars);
        if (lookup) {
            lookup->setIntegerForKey(10 * stars, priorityKey);
        }
    }
    item->setKind(AutocompleteItem::Command);
    if (category.empty()) {
        item->setDisplayText(zkc::String("\\") + nameText);
    }
    if (!example.empty()) {
        item->setExample(definitionsStr(example));
    }
    zkc::String information = definitionsStr(description);
    if (!definedIn.empty()) {
        information.append(zkc::String("\n\n") + LocalisationManager::shared().definedIn() + zkc::String(": ") +
                           definitionsStr(definedIn));
    }
    if (!redefinedIn.empty()) {
        information.append(zkc::String("\n\n") + LocalisationManager::shared().redefinedIn() + zkc::String(": ") +
                           definitionsStr(redefinedIn));
    }
    if (!information.isEmpty()) {
        std::vector<CompletionPart> parts;
        appendCompletionPart(parts, information, 1);
        item->setParts(std::move(parts));
    }
    if (!category.empty()) {
        container.addArgumentItem(item, categoryText);
    } else {
        AutocompleteItemContainer::_promoteSingleCharacterPart(item);
        container.addItem(item);
    }
}

} // namespace

void loadAutocompleteDefinitions(AutocompleteItemContainer &container, const zkc::String &contents,
                                 const std::shared_ptr<AutocompleteLookup> &lookup,
                                 const std::shared_ptr<SymbolTable> &symbols)
{
    std::map<zkc::String, int> stored;
    if (lookup && !lookup->lookupKeys(stored)) {
        zkc::error("AutocompleteItemContainer::loadFileContents(): Error looking up all keys");
    }
    definitionsAddSymbolItems(container, symbols);
    const definitionsText text = contents.codepoints();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(U'\n', start);
        if (end == definitionsText::npos) {
            end = text.size();
        }
        definitionsText line = text.substr(start, end - start);
        // A file saved with CR LF line ends: the CR ends the line too, so
        // that no name, description or target carries it into the editor.
        if (!line.empty() && line.back() == U'\r') {
            line.pop_back();
        }
        start = end + 1;
        line = definitionsTrimBlanks(line);
        if (line.empty() || line[0] == U'%') {
            continue;
        }
        if (line[0] == U'=') {
            size_t colon = line.find(U':');
            if (colon == definitionsText::npos) {
                zkc::error("Autocomplete item container init: couldn't find separator in the identity line: ",
                           definitionsStr(line));
                continue;
            }
            container.setCommandIdentity(definitionsStr(line.substr(1, colon - 1)),
                                         definitionsStr(line.substr(colon + 1)));
            continue;
        }
        definitionsHandleCommandLine(container, line, stored, lookup);
    }
}

std::shared_ptr<zkc::BaseError<>> AutocompleteItemContainer::loadFileContents(const zkc::String &contents)
{
    loadAutocompleteDefinitions(*this, contents, AutocompleteLookup::shared(), SymbolTable::shared());
    return nullptr;
}

std::shared_ptr<BaseAutocompleteDatabase>
BaseAutocompleteDatabase::createFromPaths(const std::vector<zkc::String> &paths,
                                          const std::shared_ptr<AutocompleteLookup> &lookup,
                                          const std::shared_ptr<SymbolTable> &symbols)
{
    auto database = std::make_shared<BaseAutocompleteDatabase>();
    database->_container = AutocompleteItemContainer::make();
    for (const auto &path : paths) {
        if (path.isEmpty()) {
            continue;
        }
        // A file too large to be a list of commands, or a device, FIFO or
        // socket in its place, is skipped like one that cannot be read, and
        // said once.
        zkc::ReadRefusal why = zkc::ReadRefusal::none;
        auto data = zkc::readDataFromPath(path, kUserTextFileLimit, &why);
        if (!data) {
            if (why == zkc::ReadRefusal::tooLarge) {
                zkc::error("The autocompletion file '", path, "' is larger than ",
                           static_cast<long long>(kUserTextFileLimit), " bytes, the most read; skipped");
            } else if (why == zkc::ReadRefusal::notRegular) {
                zkc::error("The autocompletion file '", path, "' is ", zkc::notRegularFileReason(path), "; skipped");
            }
            continue;
        }
        auto [text, ok] = zkc::String::decodeData(*data, 0);
        if (!ok) {
            continue;
        }
        auto container = AutocompleteItemContainer::make();
        loadAutocompleteDefinitions(*container, text, lookup, symbols);
        database->_container->merge(container);
    }
    return database;
}

std::shared_ptr<BaseAutocompleteDatabase> BaseAutocompleteDatabase::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<BaseAutocompleteDatabase> instance;
    std::lock_guard<std::mutex> lock(mutex);
    if (!instance) {
        const zkc::String name("autocompleted_commands.txt");
        zkc::String folder = applicationSupportDirectory();
        std::vector<zkc::String> paths = {folder.isEmpty() ? zkc::String()
                                                           : folder.stringByAppendingPathComponent(name),
                                          zkc::pathForResourceFile(name)};
        instance = createFromPaths(paths, AutocompleteLookup::shared(), SymbolTable::shared());
        // The identity lines decide which commands the parsers read as
        // naming files, packages and classes.
        for (const auto &[name, target] : instance->_container->commandIdentities()) {
            declareIncludeCommandForm(target, name);
        }
    }
    return instance;
}

} // namespace qd
