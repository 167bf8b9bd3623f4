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
    _newlines = &zkc::CharacterSet::newlines();
}

const zkc::CharacterSet &Parser::identifierCharacterSet()
{
    // Letters of every script, the ASCII digits and ":-_./?+"; kept for the
    // whole run (never destroyed, so parses still running at exit may read it).
    static const zkc::CharacterSet &set = *new zkc::CharacterSet(
        zkc::CharacterSet::alphanumerics(), std::set<char32_t>{U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8',
                                                               U'9', U':', U'-', U'_', U'.', U'/', U'?', U'+'});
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

bool Parser::readName(zkc::String &name, zkc::Range &range)
{
    pushPosition();
    if (!readIdentifier(_identifier)) {
        popPosition();
        return false;
    }
    range = popPositionAsRange();
    std::u32string_view read(codepoints + range.location, range.length);
    auto found = _names.find(read);
    if (found == _names.end()) {
        bool keeps = _keepsAllValues;
        for (const zkc::String &kept : _keptNames) {
            keeps = keeps || kept == _identifier;
        }
        // The name keeps a copy of its own: the scratch buffer is reused.
        zkc::String made;
        made.loadDataToUTF32Storage(read.data(), read.size());
        found = _names.emplace(std::u32string(read), Name{made, keeps}).first;
    }
    name = found->second.name;
    _nameKeepsValue = found->second.keepsValue;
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
        skipWhitespace();
        if (atEnd()) {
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
    skipWhitespace();
    return atEnd();
}

bool Parser::skipLine()
{
    uint64_t skipped = 0;
    while (!atEnd() && !_newlines->contains(currentCharacter())) {
        advance(1);
        ++skipped;
    }
    // A last line without a line break ends the text: that is a skip too.
    return skipped > 0;
}

bool Parser::parseEntry(Entry &entry)
{
    skipWhitespace();
    // The entry's start, under the start of its type.
    pushPosition();
    auto fail = [&] {
        popPosition();
        return false;
    };
    pushPosition();
    zkc::Range typeRange;
    if (!consumeCharacter(U'@') || !readName(entry.type, typeRange)) {
        popPosition();
        return fail();
    }
    entry.typeRange = popPositionAsRange();
    skipWhitespace();
    // Braces or, as bibtex also reads them, parentheses.
    char32_t closing;
    if (consumeCharacter(U'{')) {
        closing = U'}';
    } else if (consumeCharacter(U'(')) {
        closing = U')';
    } else {
        return fail();
    }
    skipWhitespace();
    pushPosition();
    if (!readIdentifier(entry.key)) {
        popPosition();
        return fail();
    }
    entry.keyRange = popPositionAsRange();
    skipWhitespace();
    if (!consumeCharacter(U',')) {
        return fail();
    }
    entry.fields.clear();
    while (true) {
        skipWhitespace();
        if (atEnd()) {
            return fail();
        }
        Field field;
        if (parseField(field)) {
            entry.fields.push_back(std::move(field));
            continue;
        }
        if (consumeCharacter(U',')) {
            continue;
        }
        skipWhitespace();
        if (consumeCharacter(closing)) {
            entry.entryRange = popPositionAsRange();
            return true;
        }
        return fail();
    }
}

bool Parser::parseField(Field &field)
{
    pushPosition();
    if (!parseFieldName(field.name, field.nameRange)) {
        popPosition();
        return false;
    }
    skipWhitespace();
    if (!consumeCharacter(U'=')) {
        popPosition();
        return false;
    }
    skipWhitespace();
    if (!parseValue(field.value, field.valueRange)) {
        popPosition();
        return false;
    }
    skipWhitespace();
    popPositionAsRange();
    return true;
}

bool Parser::parseFieldName(zkc::String &name, zkc::Range &range)
{
    pushPosition();
    skipWhitespace();
    if (!readName(name, range)) {
        popPosition();
        return false;
    }
    popPositionAsRange();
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
    // The cursor after the last part read: a "#" without a part after it is
    // not part of the value.
    pushPosition();
    while (true) {
        skipWhitespace();
        if (!consumeCharacter(U'#')) {
            break;
        }
        skipWhitespace();
        zkc::Range part;
        if (!parseValuePart(text, part)) {
            break;
        }
        popPositionAsRange();
        pushPosition();
    }
    popPosition();
    // The value of the field whose name was read last.
    value = _nameKeepsValue ? fromCodepoints(text) : zkc::String();
    range = zkc::Range(first.location, cursor - (uint64_t)first.location);
    return true;
}

bool Parser::parseValuePart(std::u32string &text, zkc::Range &range)
{
    pushPosition();
    size_t kept = text.size();
    if (parseQuotedText(text) || parseBracedText(text)) {
        range = popPositionAsRange();
        return true;
    }
    text.resize(kept);
    skipWhitespace();
    pushPosition();
    if (!readIdentifier(_identifier)) {
        popPosition();
        popPosition();
        return false;
    }
    // A string macro name or a number, kept as written.
    zkc::Range bare = popPositionAsRange();
    text.append(codepoints + bare.location, bare.length);
    range = popPositionAsRange();
    return true;
}

bool Parser::parseQuotedText(std::u32string &text)
{
    pushPosition();
    size_t kept = text.size();
    auto fail = [&] {
        popPosition();
        text.resize(kept);
        return false;
    };
    skipWhitespace();
    if (!consumeCharacter(U'"')) {
        return fail();
    }
    int depth = 0;
    while (true) {
        if (atEnd()) {
            return fail();
        }
        char32_t c = currentCharacter();
        if (c == U'"' && depth == 0) {
            break;
        }
        if (c == U'{') {
            ++depth;
        } else if (c == U'}') {
            if (depth == 0) {
                // Unbalanced, as bibtex also refuses it: the entry fails here
                // instead of swallowing the entries after it.
                return fail();
            }
            --depth;
        } else {
            text.push_back(c);
        }
        advance(1);
    }
    advance(1);
    popPositionAsRange();
    return true;
}

bool Parser::parseBracedText(std::u32string &text)
{
    pushPosition();
    size_t kept = text.size();
    auto fail = [&] {
        popPosition();
        text.resize(kept);
        return false;
    };
    skipWhitespace();
    if (!consumeCharacter(U'{')) {
        return fail();
    }
    int depth = 0;
    while (true) {
        if (atEnd()) {
            return fail();
        }
        char32_t c = currentCharacter();
        if (c == U'}' && depth == 0) {
            break;
        }
        if (c == U'{') {
            ++depth;
        } else if (c == U'}') {
            --depth;
        } else if (c == U'\\') {
            advance(1);
            if (atEnd()) {
                return fail();
            }
            text.push_back(currentCharacter());
        } else {
            text.push_back(c);
        }
        advance(1);
    }
    advance(1);
    popPositionAsRange();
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
