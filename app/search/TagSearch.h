#pragma once

#include "core/text/CharacterSet.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qd {

class DocumentModel;
class DocumentModelLocation;
class Image;

enum class ETagSearchResultType : int32_t {
    File = 0,
    TableOfContentsItem = 1,
    Figure = 2,
    Table = 3,
    Label = 4,
    Citation = 5,
};

// A place of the project that the tag search can jump to.
class TagSearchResult {
public:
    static std::shared_ptr<TagSearchResult> make(const std::shared_ptr<DocumentModelLocation> &location,
                                                 const zkc::String &name, ETagSearchResultType type);
    void init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &name,
              ETagSearchResultType type);

    const std::shared_ptr<DocumentModelLocation> &location() const { return _location; }
    ETagSearchResultType type() const { return _type; }
    const zkc::String &name() const { return _name; }
    const zkc::String &searchKey() const { return _searchKey; }
    // The key's code points, for matching.
    const std::u32string &searchKeyCodepoints() const { return _keyCodepoints; }
    // "<file name>:<line>".
    zkc::String locationText() const;
    std::shared_ptr<Image> icon() const;
    static zkc::String typeName(ETagSearchResultType type);

private:
    std::shared_ptr<DocumentModelLocation> _location;
    zkc::String _name;
    zkc::String _searchKey;
    std::u32string _keyCodepoints;
    ETagSearchResultType _type = ETagSearchResultType::File;
};

// A snapshot of the project's tags, with the model that line numbers point
// into.
class TagSearchDatabase {
public:
    static std::shared_ptr<TagSearchDatabase> make(std::vector<std::shared_ptr<TagSearchResult>> tags,
                                                   std::shared_ptr<DocumentModel> lineModel);
    void init(std::vector<std::shared_ptr<TagSearchResult>> tags, std::shared_ptr<DocumentModel> lineModel);

    const std::vector<std::shared_ptr<TagSearchResult>> &tags() const { return _tags; }
    const std::shared_ptr<DocumentModel> &lineModel() const { return _lineModel; }
    // "Line n" first when the query is a line number of the line model, then
    // the tags whose keys hold the query's letters in order (queries of more
    // than one character).
    std::vector<std::shared_ptr<TagSearchResult>> matchingTags(const zkc::String &query) const;

private:
    std::vector<std::shared_ptr<TagSearchResult>> _tags;
    std::shared_ptr<DocumentModel> _lineModel;
    zkc::CharacterSet _nonDigitCharacters;
};

// Builds a fresh database from the project's current state.
class TagSearchDatabaseProvider {
public:
    virtual ~TagSearchDatabaseProvider() = default;
    virtual std::shared_ptr<TagSearchDatabase> tagSearchDatabase() = 0;
};

// Lower-cased, composed, letters and digits only.
zkc::String normaliseTagSearchText(const zkc::String &text);
// Whether the query's characters occur in the key in order (a key character
// may serve several query characters in a row), ignoring case, diacritics and
// width; both normalised. An empty key never matches, an empty query matches
// every other key.
bool tagSearchTextMatches(const zkc::String &key, const zkc::String &query);

} // namespace qd
