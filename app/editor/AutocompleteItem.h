#pragma once

#include "core/text/String.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qd {

class DocumentModelLocation;

struct AutocompletePart {
    int kind = 1; // 0 caption (a field name), 1 body text
    zkc::String text;
};

void appendCompletionPart(std::vector<AutocompletePart> &parts, const zkc::String &text, int kind);
// The group, ":" and the name; the name alone for an empty group.
zkc::String qualifiedCompletionKey(const zkc::String &group, const zkc::String &name);

// One completion candidate.
class AutocompleteItem {
public:
    enum Kind : int { Citation = 0, Label = 1, Command = 2 };
    using Generator = std::function<zkc::String(const zkc::String &, const zkc::String &, const AutocompleteItem &)>;

    static std::shared_ptr<AutocompleteItem> make() { return std::make_shared<AutocompleteItem>(); }
    virtual ~AutocompleteItem() = default;

    void setKind(int kind) { _kind = kind; }
    int kind() const { return _kind; }
    void setSortKey(const zkc::String &key) { _sortKey = key; }
    const zkc::String &sortKey() const { return _sortKey; }
    void setDisplayText(const zkc::String &text) { _displayText = text; }
    const zkc::String &displayText() const { return _displayText; }
    void setInsertionText(const zkc::String &text) { _insertionText = text; }
    const zkc::String &insertionText() const { return _insertionText; }
    void setPriorityKey(const zkc::String &key) { _priorityKey = key; }
    const zkc::String &priorityKey() const { return _priorityKey; }
    void setPriority(long long priority) { _priority = priority; }
    long long priority() const { return _priority; }
    void setLocation(const std::shared_ptr<DocumentModelLocation> &location) { _location = location; }
    std::shared_ptr<DocumentModelLocation> location() const { return _location; }
    void setParts(const std::vector<AutocompletePart> &parts) { _parts = parts; }
    void setParts(std::vector<AutocompletePart> &&parts) { _parts = std::move(parts); }
    const std::vector<AutocompletePart> &parts() const { return _parts; }
    zkc::String informationText() const;
    void setGenerator(const Generator &generator) { _generator = generator; }
    const Generator &generator() const { return _generator; }
    // The shared generator that completes an environment name (the item's
    // sort key) into "\begin{name}", a body line and "\end{name}", indented
    // as the line before the cursor (the text before); list environments
    // start their body with "\item ".
    static Generator closingEndGenerator();

private:
    int _kind = 0;
    zkc::String _sortKey;
    zkc::String _displayText;
    zkc::String _insertionText;
    zkc::String _priorityKey;
    long long _priority = 0;
    std::shared_ptr<DocumentModelLocation> _location;
    std::vector<AutocompletePart> _parts;
    Generator _generator;
};

// The completion candidate of one citation key.
class AutocompleteCiteItem : public AutocompleteItem {
public:
    void init(const zkc::String &key, const zkc::String &entryType,
              const std::shared_ptr<DocumentModelLocation> &location, const std::map<zkc::String, zkc::String> &fields);
    // The same with the fields looked up by name (empty pointer: no such field).
    using FieldLookup = std::function<const zkc::String *(const zkc::String &)>;
    void init(const zkc::String &key, const zkc::String &entryType,
              const std::shared_ptr<DocumentModelLocation> &location, const FieldLookup &field);
    const zkc::String &entryType() const { return _entryType; }

private:
    zkc::String _entryType;
};

// The field table shown in a citation's description: (field, label) pairs.
const std::vector<std::pair<zkc::String, zkc::String>> &citeFieldLabels();

// The completion candidates of one parse, by kind and by named group.
class AutocompleteItemContainer {
public:
    static std::shared_ptr<AutocompleteItemContainer> make() { return std::make_shared<AutocompleteItemContainer>(); }

    // Adds the item to its kind's list unless that list holds its sort key;
    // the listed item then only takes over a higher priority. Items of other
    // kinds are refused. True when added.
    bool addItem(const std::shared_ptr<AutocompleteItem> &item);
    bool addItemToGroup(const std::shared_ptr<AutocompleteItem> &item, const zkc::String &group);

    const std::map<zkc::String, std::shared_ptr<AutocompleteItem>> &itemsOfKind(int kind) const;
    const std::map<zkc::String, std::map<zkc::String, std::shared_ptr<AutocompleteItem>>> &groups() const
    {
        return _groups;
    }

private:
    std::map<zkc::String, std::shared_ptr<AutocompleteItem>> _lists[3];
    std::map<zkc::String, std::map<zkc::String, std::shared_ptr<AutocompleteItem>>> _groups;
};

} // namespace qd
