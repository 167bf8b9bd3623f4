#pragma once

#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace qd {

class DocumentModelLocation;
class Image;

// One piece of a completion's information text: 0 a heading, 1 body text,
// 2 a single character (a symbol).
struct CompletionPart {
    int kind = 1;
    zkc::String text;
};
using AutocompletePart = CompletionPart;

void appendCompletionPart(std::vector<CompletionPart> &parts, const zkc::String &text, int kind);
// (0, "label: ") and (1, "value\n"); nothing when the value has 100 code
// points or more and force is false.
void appendLabelledCompletionPart(std::vector<CompletionPart> &parts, const zkc::String &label,
                                  const zkc::String &value, bool force);
// The texts of all parts joined by line feeds.
zkc::String completionPartsText(const std::vector<CompletionPart> &parts);
// The name alone for an empty category, else "category:name".
zkc::String autocompletePriorityKey(const zkc::String &category, const zkc::String &name);
inline zkc::String qualifiedCompletionKey(const zkc::String &group, const zkc::String &name)
{
    return autocompletePriorityKey(group, name);
}

// The text after the last line break of text (the whole text without one).
zkc::String lastLine(const zkc::String &text);
// The run of tabs and spaces that starts text.
zkc::String leadingWhitespace(const zkc::String &text);
// text with every ASCII character that is not a letter or a digit escaped,
// so that it matches itself literally inside a regular expression.
zkc::String regexQuoted(const zkc::String &text);

// One completion candidate: a command, a citation key, a label, an argument
// value or a file. Always held by a shared pointer.
class AutocompleteItem : public std::enable_shared_from_this<AutocompleteItem> {
public:
    enum Kind : int { Citation = 0, Label = 1, Command = 2 };
    // (text replacing the partial word, range inside text or (-1, 0), caret
    // offset inside text or -1 for its end).
    using Completion = std::tuple<zkc::String, zkc::Range, int64_t>;
    // (textBefore, textAfter, item) -> completion.
    using Generator =
        std::function<Completion(const zkc::String &, const zkc::String &, const std::shared_ptr<AutocompleteItem> &)>;

    AutocompleteItem() = default;
    AutocompleteItem(const AutocompleteItem &) = delete;
    AutocompleteItem &operator=(const AutocompleteItem &) = delete;
    virtual ~AutocompleteItem() = default;

    // A new empty item, reset.
    static std::shared_ptr<AutocompleteItem> make();

    virtual void reset();
    // A new item of the same class with the texts, numbers and parts; no
    // priority key, location, generator or preview.
    virtual std::shared_ptr<AutocompleteItem> clone() const;

    int64_t kind() const { return _kind; }
    void setKind(int64_t kind) { _kind = kind; }
    int64_t level() const { return _level; }
    void setLevel(int64_t level) { _level = level; }
    zkc::String displayText() const { return _displayText; }
    void setDisplayText(const zkc::String &text) { _displayText = text; }
    const zkc::String &sortKey() const { return _sortKey; }
    void setSortKey(const zkc::String &key) { _sortKey = key; }
    zkc::String example() const { return _example; }
    void setExample(const zkc::String &example) { _example = example; }
    // The parser's name for the example of a project command.
    zkc::String insertionText() const { return _example; }
    void setInsertionText(const zkc::String &text) { _example = text; }
    zkc::String priorityKey() const { return _priorityKey; }
    void setPriorityKey(const zkc::String &key) { _priorityKey = key; }
    const std::vector<CompletionPart> &parts() const { return _parts; }
    std::vector<CompletionPart> &parts() { return _parts; }
    void setParts(const std::vector<CompletionPart> &parts)
    {
        if (&parts != &_parts) {
            _parts = parts;
        }
    }
    void setParts(std::vector<CompletionPart> &&parts) { _parts = std::move(parts); }
    zkc::String informationText() const { return completionPartsText(_parts); }
    int64_t priority() const { return _priority; }
    void setPriority(int64_t priority) { _priority = priority; }
    bool omitsClosingBrace() const { return _omitsClosingBrace; }
    void setOmitsClosingBrace(bool omits) { _omitsClosingBrace = omits; }
    std::shared_ptr<DocumentModelLocation> location() const { return _location; }
    void setLocation(const std::shared_ptr<DocumentModelLocation> &location) { _location = location; }
    Generator generator() const { return _generator; }
    bool hasGenerator() const { return (bool)_generator; }
    void setGenerator(const Generator &generator) { _generator = generator; }
    std::shared_ptr<Image> previewImage() const { return _previewImage; }
    void setPreviewImage(const std::shared_ptr<Image> &image) { _previewImage = image; }

    bool hasInformation() const { return !_parts.empty() || _previewImage != nullptr; }
    // What accepting the item inserts; note the order of the texts.
    Completion completionText(const zkc::String &textAfter, const zkc::String &textBefore);
    void takeHigherPriority(const std::shared_ptr<AutocompleteItem> &other);

    // Drops the item's "}" when a "}" follows the cursor.
    static Generator closingParenGenerator();
    // Writes a whole \begin ... \end block for an environment name (the sort
    // key), unless an \end of it already follows the cursor.
    static Generator closingEndGenerator();
    // The range of the items, sorted by sort key, whose keys begin with the
    // prefix; (-1, 0) when none is at or after it.
    static zkc::Range rangeWithPrefix(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                      const zkc::String &prefix);
    static int64_t restrictedMinimumLevel() { return 1; }

protected:
    void copyInto(AutocompleteItem &other) const;

private:
    int64_t _kind = 0;
    int64_t _level = 0;
    zkc::String _displayText;
    zkc::String _sortKey;
    zkc::String _example;
    zkc::String _priorityKey;
    std::vector<CompletionPart> _parts;
    int64_t _priority = 0;
    bool _omitsClosingBrace = false;
    std::shared_ptr<DocumentModelLocation> _location;
    Generator _generator;
    std::shared_ptr<Image> _previewImage;
};

// The completion of one bibliography entry's key.
class AutocompleteCiteItem : public AutocompleteItem {
public:
    AutocompleteCiteItem() = default;
    AutocompleteCiteItem(const zkc::String &key, const zkc::String &entryType,
                         const std::shared_ptr<DocumentModelLocation> &location,
                         const std::map<zkc::String, zkc::String> &fields);
    void init(const zkc::String &key, const zkc::String &entryType,
              const std::shared_ptr<DocumentModelLocation> &location, const std::map<zkc::String, zkc::String> &fields);
    std::shared_ptr<AutocompleteItem> clone() const override;
    const zkc::String &entryType() const { return _entryType; }

private:
    zkc::String _entryType;
};

// (field name, label) of the fields a citation's information shows first.
const std::vector<std::pair<zkc::String, zkc::String>> &bibliographyDisplayFields();
inline const std::vector<std::pair<zkc::String, zkc::String>> &citeFieldLabels()
{
    return bibliographyDisplayFields();
}

// The popup's icon of an item, by its kind.
zkc::String autocompleteIconNameForItem(const std::shared_ptr<AutocompleteItem> &item);
std::shared_ptr<Image> autocompleteIconForItem(const std::shared_ptr<AutocompleteItem> &item);

} // namespace qd

#include "app/editor/AutocompleteItemContainer.h"
