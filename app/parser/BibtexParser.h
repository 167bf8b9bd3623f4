#pragma once

#include "app/parser/Parser.h"
#include "core/json/ParserBase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qdb {

// One field of a bibliography entry.
struct Field {
    zkc::String name;
    zkc::Range nameRange;
    zkc::String value;
    // From the opening delimiter of the value's first part to the end of its last.
    zkc::Range valueRange;
};

// One entry: @type{key, name = value, ...} or @type(key, ...).
struct Entry {
    zkc::String type;     // as written
    zkc::Range typeRange; // from the "@" to the end of the type
    zkc::String key;
    zkc::Range keyRange;
    std::vector<Field> fields; // in text order, repeated names kept
    zkc::Range entryRange;     // from the "@" through the closing delimiter
};

// The entry grammar of a bibliography database. Every operation that fails
// leaves the cursor where it began.
class Parser : public zkc::ParserBase {
public:
    Parser(const zkc::String &text, zkc::Range range);

    const zkc::CharacterSet &identifierCharacterSet() override;

    // Only fields of these names get their values; the others keep their
    // names and ranges with an empty value. Set before the scan; without a
    // call every value is kept.
    void keepValuesOnlyOf(const std::vector<zkc::String> &names);

    // The whole scan; true when it reached the end of the text (always, once
    // a line that is not an entry may end the text).
    bool parseEntries(std::vector<Entry> &entries);
    // The same scan handing each entry over as it is read (the entry is
    // reused for the next one).
    bool parseEntries(const std::function<void(Entry &)> &found);
    bool parseEntry(Entry &entry);
    bool parseField(Field &field);
    bool parseFieldName(zkc::String &name, zkc::Range &range);
    bool parseValue(zkc::String &value, zkc::Range &range);
    bool parseValuePart(std::u32string &text, zkc::Range &range);
    bool parseQuotedText(std::u32string &text);
    bool parseBracedText(std::u32string &text);
    // Skips the rest of a line that is not an entry, up to its line break or
    // the end of the text; false when there was nothing to skip.
    bool skipLine();

private:
    // An identifier as a type or field name, each name made once.
    bool readName(zkc::String &name, zkc::Range &range);

    struct Name {
        zkc::String name;
        bool keepsValue;
    };
    // Type and field names met so far, shared by every entry that uses them.
    std::map<std::u32string, Name, std::less<>> _names;
    std::vector<zkc::String> _keptNames;
    bool _keepsAllValues = true;
    bool _nameKeepsValue = true; // of the name read last
    std::u32string _valueText;
    zkc::String _identifier; // what the last name or bare value read
    const zkc::CharacterSet *_newlines = nullptr;
};

} // namespace qdb

namespace qd {

// The parser of bibliography databases: one entry scope per entry, with the
// scopes of its key, its type and its values.
class BibtexParser : public Parser {
public:
    void parse(const std::shared_ptr<DocumentModel> &model) override;
    std::shared_ptr<ParserScope> rootScope() override;
    bool isComplete() override;
    uint64_t wordCount() override { return 0; }
    std::shared_ptr<ScopeTraits> tokenSourceTraits() override { return nullptr; }

    // Without a tree handed out yet, the results come straight from the
    // entries, and the tree is what pruning leaves of it: the bare root.
    void updateScopeTraits(const std::shared_ptr<ParseResults> &results) override;

protected:
    std::shared_ptr<ParserScope> parsedRootScope() override;

private:
    bool scan(const std::function<void(qdb::Entry &)> &found, bool citedFieldsOnly);
    void build();

    bool _needsBuild = false;
    std::shared_ptr<ParserScope> _root;
};

} // namespace qd
