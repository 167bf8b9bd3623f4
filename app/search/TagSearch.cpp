#include "app/search/TagSearch.h"

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/resources/ImageCache.h"
#include "app/resources/LocalisationManager.h"
#include "core/text/Lines.h"

namespace qd {

namespace {

const zkc::CharacterSet &tagSearchCharacters()
{
    static const zkc::CharacterSet *set = new zkc::CharacterSet(
        zkc::CharacterSet::merged(zkc::CharacterSet::alphanumerics(), zkc::CharacterSet::decimalDigits()));
    return *set;
}

const zkc::ComparisonOptions &looseOptions()
{
    static const zkc::ComparisonOptions options{false, false, false};
    return options;
}

// The key walk of tagSearchTextMatches over code point arrays. The
// comparisons of ASCII key characters against each query character are
// looked up in a table made once per query.
class QueryMatcher {
public:
    explicit QueryMatcher(std::u32string query) : _query(std::move(query)), _ascii(_query.size() * 128)
    {
        for (size_t j = 0; j < _query.size(); ++j) {
            for (char32_t c = 0; c < 128; ++c) {
                _ascii[j * 128 + c] = zkc::codepointsEquivalent(looseOptions(), c, _query[j]);
            }
        }
    }

    bool matches(const std::u32string &key) const
    {
        if (key.empty()) {
            return false;
        }
        const char32_t *at = key.data();
        const char32_t *end = at + key.size();
        for (size_t j = 0; j < _query.size(); ++j) {
            const uint8_t *ascii = _ascii.data() + j * 128;
            while (at != end && !(*at < 128 ? ascii[*at] : equivalentBeyondAscii(*at, j))) {
                ++at;
            }
            if (at == end) {
                return false;
            }
        }
        return true;
    }

private:
    bool equivalentBeyondAscii(char32_t c, size_t j) const
    {
        return zkc::codepointsEquivalent(looseOptions(), c, _query[j]);
    }

    std::u32string _query;
    // One byte per ASCII character and query character: whether they match.
    std::vector<uint8_t> _ascii;
};

} // namespace

zkc::String normaliseTagSearchText(const zkc::String &text)
{
    return zkc::precomposedString(text.lowercaseString()).filteredByCharacterSet(tagSearchCharacters());
}

bool tagSearchTextMatches(const zkc::String &key, const zkc::String &query)
{
    return QueryMatcher(query.codepoints()).matches(key.codepoints());
}

// ---------------------------------------------------------------------------
// TagSearchResult

std::shared_ptr<TagSearchResult> TagSearchResult::make(const std::shared_ptr<DocumentModelLocation> &location,
                                                       const zkc::String &name, ETagSearchResultType type)
{
    auto result = std::make_shared<TagSearchResult>();
    result->init(location, name, type);
    return result;
}

void TagSearchResult::init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &name,
                           ETagSearchResultType type)
{
    _location = location;
    _name = name;
    _type = type;
    _searchKey = normaliseTagSearchText(name);
    _keyCodepoints = _searchKey.codepoints();
}

zkc::String TagSearchResult::locationText() const
{
    zkc::String file;
    long line = 0;
    if (_location) {
        if (auto model = _location->documentModel()) {
            if (auto document = model->documentCommon()) {
                file = document->fileName();
            }
        }
        line = (long)_location->lineNumber();
    }
    return zkc::String::format(zkc::String("%@:%ld"), file, line);
}

std::shared_ptr<Image> TagSearchResult::icon() const
{
    ImageCache *cache = ImageCache::shared();
    switch (_type) {
    case ETagSearchResultType::TableOfContentsItem: return cache->tagSearchResultSection();
    case ETagSearchResultType::Figure: return cache->tagSearchResultFigure();
    case ETagSearchResultType::Table: return cache->tagSearchResultTable();
    case ETagSearchResultType::Label: return cache->tagSearchResultLabel();
    case ETagSearchResultType::Citation: return cache->tagSearchResultBibliography();
    default: return cache->tagSearchResultFile();
    }
}

zkc::String TagSearchResult::typeName(ETagSearchResultType type)
{
    switch (type) {
    case ETagSearchResultType::File: return zkc::String("File");
    case ETagSearchResultType::TableOfContentsItem: return zkc::String("Table of Contents Item");
    case ETagSearchResultType::Figure: return zkc::String("Figure");
    case ETagSearchResultType::Table: return zkc::String("Table");
    case ETagSearchResultType::Label: return zkc::String("Label");
    case ETagSearchResultType::Citation: return zkc::String("Citation");
    }
    return zkc::String();
}

// ---------------------------------------------------------------------------
// TagSearchDatabase

std::shared_ptr<TagSearchDatabase> TagSearchDatabase::make(std::vector<std::shared_ptr<TagSearchResult>> tags,
                                                           std::shared_ptr<DocumentModel> lineModel)
{
    auto database = std::make_shared<TagSearchDatabase>();
    database->init(std::move(tags), std::move(lineModel));
    return database;
}

void TagSearchDatabase::init(std::vector<std::shared_ptr<TagSearchResult>> tags,
                             std::shared_ptr<DocumentModel> lineModel)
{
    _tags = std::move(tags);
    _lineModel = std::move(lineModel);
    _nonDigitCharacters = zkc::CharacterSet(zkc::String("0123456789")).invertedSet();
}

std::vector<std::shared_ptr<TagSearchResult>> TagSearchDatabase::matchingTags(const zkc::String &query) const
{
    std::vector<std::shared_ptr<TagSearchResult>> hits;
    zkc::String trimmed = query.stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
    if (_lineModel && !trimmed.isEmpty() &&
        trimmed.indexOfCharacterInSet(_nonDigitCharacters) == (unsigned long long)-1) {
        long wanted = trimmed.longValue();
        zkc::String text = _lineModel->text();
        long lines = text.lineNumberForIndex(text.length()) + 1;
        if (wanted >= 1 && wanted <= lines) {
            zkc::Range line = text.rangeOfLine((size_t)(wanted - 1));
            auto location = DocumentModelLocation::create(_lineModel, line);
            zkc::String name = zkc::String::format(zkc::String("%@ %ld"), LocalisationManager::shared().line(), wanted);
            hits.push_back(TagSearchResult::make(location, name, ETagSearchResultType::File));
        }
    }
    if (trimmed.length() > 1) {
        QueryMatcher matcher(normaliseTagSearchText(query).codepoints());
        for (const auto &tag : _tags) {
            if (tag && matcher.matches(tag->searchKeyCodepoints())) {
                hits.push_back(tag);
            }
        }
    }
    return hits;
}

} // namespace qd
