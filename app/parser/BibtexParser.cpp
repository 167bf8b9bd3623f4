#include "app/parser/BibtexParser.h"

#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItem.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/parser/ScopePool.h"

#include <map>

namespace qdb {

namespace {

zkc::String fromCodepoints(const std::u32string &text)
{
    zkc::String made;
    made.loadDataToUTF32Storage(text.data(), text.size());
    return made;
}

} // namespace

Parser::Parser(const zkc::String &text, zkc::Range range) : zkc::ParserBase(text, range)
{
    static const char32_t none[1] = {0};
    auto storage = this->text.utf32Storage();
    _codepoints = storage ? storage->codepoints() : none;
    _identifiers = &identifierCharacterSet();
    _whitespace = &zkc::CharacterSet::whitespaceAndNewlines();
    _newlines = &zkc::CharacterSet::newlines();
}

const zkc::CharacterSet &Parser::identifierCharacterSet()
{
    // Letters of every script, the ASCII digits and ":-_./?+"; kept for the
    // whole run (never destroyed, so parses still running at exit may read it).
    static const zkc::CharacterSet &set = *new zkc::CharacterSet(
        zkc::CharacterSet::alphanumerics(),
        std::set<char32_t>{U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U'-', U'_', U'.', U'/',
                           U'?', U'+'});
    return set;
}

void Parser::keepValuesOnlyOf(const std::vector<zkc::String> &names)
{
    _keptNames = names;
    _keepsAllValues = false;
    for (auto &[read, known] : _names) {
        known.keepsValue = false;
        for (const zkc::String &kept : _keptNames) {
            known.keepsValue = known.keepsValue || kept == known.name;
        }
    }
}

void Parser::skipBlanks()
{
    while (cursor < end && _whitespace->contains(_codepoints[cursor])) {
        ++cursor;
    }
}

bool Parser::readName(zkc::String &name, zkc::Range &range)
{
    uint64_t start = cursor;
    while (cursor < end && _identifiers->contains(_codepoints[cursor])) {
        ++cursor;
    }
    if (cursor == start) {
        return false;
    }
    std::u32string_view read(_codepoints + start, cursor - start);
    auto found = _names.find(read);
    if (found == _names.end()) {
        zkc::String made;
        made.loadDataToUTF32Storage(read.data(), read.size());
        bool keeps = _keepsAllValues;
        for (const zkc::String &kept : _keptNames) {
            keeps = keeps || kept == made;
        }
        found = _names.emplace(std::u32string(read), Name{made, keeps}).first;
    }
    name = found->second.name;
    _nameKeepsValue = found->second.keepsValue;
    range = zkc::Range((long long)start, cursor - start);
    return true;
}

bool Parser::parseEntries(std::vector<Entry> &entries)
{
    entries.clear();
    return parseEntries([&entries](Entry &entry) { entries.push_back(std::move(entry)); });
}

bool Parser::parseEntries(const std::function<void(Entry &)> &found)
{
    Entry entry;
    while (true) {
        skipBlanks();
        if (cursor >= end) {
            break;
        }
        if (parseEntry(entry)) {
            found(entry);
            continue;
        }
        if (!skipLine()) {
            break;
        }
    }
    skipBlanks();
    return cursor >= end;
}

bool Parser::skipLine()
{
    uint64_t start = cursor;
    while (cursor < end && !_newlines->contains(_codepoints[cursor])) {
        ++cursor;
    }
    // A last line without a line break ends the text: that is a skip too.
    return cursor > start;
}

bool Parser::parseEntry(Entry &entry)
{
    skipBlanks();
    uint64_t start = cursor;
    auto fail = [&] {
        cursor = start;
        return false;
    };
    if (at(cursor) != U'@') {
        return false;
    }
    ++cursor;
    zkc::Range typeRange;
    if (!readName(entry.type, typeRange)) {
        return fail();
    }
    entry.typeRange = zkc::Range((long long)start, cursor - start);
    skipBlanks();
    // Braces or, as bibtex also reads them, parentheses.
    char32_t closing;
    if (at(cursor) == U'{') {
        closing = U'}';
    } else if (at(cursor) == U'(') {
        closing = U')';
    } else {
        return fail();
    }
    ++cursor;
    skipBlanks();
    uint64_t keyStart = cursor;
    while (cursor < end && _identifiers->contains(_codepoints[cursor])) {
        ++cursor;
    }
    if (cursor == keyStart) {
        return fail();
    }
    entry.key = zkc::String();
    entry.key.loadDataToUTF32Storage(_codepoints + keyStart, cursor - keyStart);
    entry.keyRange = zkc::Range((long long)keyStart, cursor - keyStart);
    skipBlanks();
    if (at(cursor) != U',') {
        return fail();
    }
    ++cursor;
    entry.fields.clear();
    while (true) {
        skipBlanks();
        if (cursor >= end) {
            return fail();
        }
        Field field;
        if (parseField(field)) {
            entry.fields.push_back(std::move(field));
            continue;
        }
        if (at(cursor) == U',') {
            ++cursor;
            continue;
        }
        skipBlanks();
        if (at(cursor) == closing) {
            ++cursor;
            entry.entryRange = zkc::Range((long long)start, cursor - start);
            return true;
        }
        return fail();
    }
}

bool Parser::parseField(Field &field)
{
    uint64_t start = cursor;
    if (!parseFieldName(field.name, field.nameRange)) {
        cursor = start;
        return false;
    }
    skipBlanks();
    if (at(cursor) != U'=') {
        cursor = start;
        return false;
    }
    ++cursor;
    skipBlanks();
    if (!parseValue(field.value, field.valueRange)) {
        cursor = start;
        return false;
    }
    skipBlanks();
    return true;
}

bool Parser::parseFieldName(zkc::String &name, zkc::Range &range)
{
    uint64_t start = cursor;
    skipBlanks();
    if (!readName(name, range)) {
        cursor = start;
        return false;
    }
    return true;
}

bool Parser::parseValue(zkc::String &value, zkc::Range &range)
{
    std::u32string &text = _valueText;
    text.clear();
    zkc::Range first;
    if (!parseValuePart(text, first)) {
        return false;
    }
    uint64_t valueEnd = cursor;
    while (true) {
        skipBlanks();
        if (at(cursor) != U'#') {
            break;
        }
        ++cursor;
        skipBlanks();
        zkc::Range part;
        if (!parseValuePart(text, part)) {
            break;
        }
        valueEnd = cursor;
    }
    cursor = valueEnd;
    // The value of the field whose name was read last.
    value = _nameKeepsValue ? fromCodepoints(text) : zkc::String();
    range = zkc::Range(first.location, valueEnd - (uint64_t)first.location);
    return true;
}

bool Parser::parseValuePart(std::u32string &text, zkc::Range &range)
{
    uint64_t start = cursor;
    size_t kept = text.size();
    if (parseQuotedText(text) || parseBracedText(text)) {
        range = zkc::Range((long long)start, cursor - start);
        return true;
    }
    text.resize(kept);
    skipBlanks();
    uint64_t bareStart = cursor;
    while (cursor < end && _identifiers->contains(_codepoints[cursor])) {
        ++cursor;
    }
    if (cursor == bareStart) {
        cursor = start;
        return false;
    }
    // A string macro name or a number, kept as written.
    text.append(_codepoints + bareStart, cursor - bareStart);
    range = zkc::Range((long long)start, cursor - start);
    return true;
}

bool Parser::parseQuotedText(std::u32string &text)
{
    uint64_t start = cursor;
    size_t kept = text.size();
    skipBlanks();
    if (at(cursor) != U'"') {
        cursor = start;
        return false;
    }
    ++cursor;
    int depth = 0;
    while (true) {
        if (cursor >= end) {
            cursor = start;
            text.resize(kept);
            return false;
        }
        char32_t c = _codepoints[cursor];
        if (c == U'"' && depth == 0) {
            break;
        }
        if (c == U'{') {
            ++depth;
        } else if (c == U'}') {
            if (depth == 0) {
                // Unbalanced, as bibtex also refuses it: the entry fails here
                // instead of swallowing the entries after it.
                cursor = start;
                text.resize(kept);
                return false;
            }
            --depth;
        } else {
            text.push_back(c);
        }
        ++cursor;
    }
    ++cursor;
    return true;
}

bool Parser::parseBracedText(std::u32string &text)
{
    uint64_t start = cursor;
    size_t kept = text.size();
    skipBlanks();
    if (at(cursor) != U'{') {
        cursor = start;
        return false;
    }
    ++cursor;
    int depth = 0;
    while (true) {
        if (cursor >= end) {
            cursor = start;
            text.resize(kept);
            return false;
        }
        char32_t c = _codepoints[cursor];
        if (c == U'}' && depth == 0) {
            break;
        }
        if (c == U'{') {
            ++depth;
        } else if (c == U'}') {
            --depth;
        } else if (c == U'\\') {
            ++cursor;
            if (cursor >= end) {
                cursor = start;
                text.resize(kept);
                return false;
            }
            text.push_back(_codepoints[cursor]);
        } else {
            text.push_back(c);
        }
        ++cursor;
    }
    ++cursor;
    return true;
}

} // namespace qdb

namespace qd {

void BibtexParser::parse(const std::shared_ptr<DocumentModel> &model)
{
    Parser::parse(model);
    _needsBuild = true;
}

std::shared_ptr<ParserScope> BibtexParser::parsedRootScope()
{
    if (_needsBuild) {
        _needsBuild = false;
        build();
    }
    return _root;
}

std::shared_ptr<ParserScope> BibtexParser::rootScope()
{
    auto root = parsedRootScope();
    registerMadeLocations();
    return root;
}

bool BibtexParser::isComplete()
{
    parsedRootScope();
    registerMadeLocations();
    return true;
}

bool BibtexParser::scan(const std::function<void(qdb::Entry &)> &found, bool citedFieldsOnly)
{
    auto model = documentModel();
    if (!model) {
        return false;
    }
    zkc::String text = model->text();
    qdb::Parser scanner(text, zkc::Range(0, text.length()));
    if (citedFieldsOnly) {
        std::vector<zkc::String> names;
        for (const auto &[name, label] : citeFieldLabels()) {
            names.push_back(name);
        }
        scanner.keepValuesOnlyOf(names);
    }
    return scanner.parseEntries(found);
}

void BibtexParser::build()
{
    std::vector<qdb::Entry> entries;
    if (!scan([&entries](qdb::Entry &entry) { entries.push_back(std::move(entry)); }, false)) {
        return;
    }
    auto root = makePooled<ParserScope>();
    root->initWithLocation(_location);
    std::vector<std::shared_ptr<ParserScope>> entryScopes;
    entryScopes.reserve(entries.size());
    auto plain = [&](zkc::Range range) {
        auto scope = makePooled<ParserScope>();
        scope->initWithLocation(makeLocation((uint64_t)range.location, range.length));
        return scope;
    };
    for (const qdb::Entry &entry : entries) {
        auto entryLocation = makeLocation((uint64_t)entry.entryRange.location, entry.entryRange.length);
        std::vector<std::shared_ptr<ParserScope>> children;
        children.reserve(2 + entry.fields.size());
        children.push_back(plain(entry.keyRange));
        children.push_back(plain(entry.typeRange));
        std::map<zkc::String, zkc::String> fields;
        for (const qdb::Field &field : entry.fields) {
            fields[field.name] = field.value;
            children.push_back(plain(field.valueRange));
        }
        auto scope = makePooled<ParserBibitemScope>();
        scope->init(entryLocation, entry.key, entry.type, std::move(fields));
        scope->adoptChildren(std::move(children));
        entryScopes.push_back(scope);
    }
    root->adoptChildren(std::move(entryScopes));
    _root = root;
}

void BibtexParser::updateScopeTraits(const std::shared_ptr<ParseResults> &results)
{
    if (!_needsBuild) {
        Parser::updateScopeTraits(results);
        return;
    }
    // Every scope below the root would be pruned away once its entry has
    // contributed: only the entry's location outlives the walk (in its
    // citation completion).
    _needsBuild = false;
    if (results->modelPath() == 0) {
        results->setModelPath(_modelPath);
    }
    auto root = makePooled<ParserScope>();
    root->initWithLocation(_location);
    // The citation completion is the only reader of field values here; its
    // information lists every field.
    std::map<zkc::String, zkc::String> fields;
    bool scanned = scan(
        [&](qdb::Entry &entry) {
            auto location = makeLocation((uint64_t)entry.entryRange.location, entry.entryRange.length);
            auto item = makePooled<AutocompleteCiteItem>();
            // The last of equal names holds, as in the entry scope's map.
            fields.clear();
            for (const qdb::Field &field : entry.fields) {
                fields[field.name] = field.value;
            }
            item->init(entry.key, entry.type, location, fields);
            addBibliographyEntryResults(results, location, entry.key, item);
        },
        false);
    if (scanned) {
        _root = root;
    }
    registerMadeLocations();
    results->addWords(wordCount());
}

} // namespace qd
