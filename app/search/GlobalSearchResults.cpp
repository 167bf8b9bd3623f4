#include "app/search/GlobalSearchResults.h"

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "core/queue/Queue.h"
#include "core/text/CharacterSet.h"

#include <algorithm>

namespace qd {

// ---------------------------------------------------------------------------
// GlobalSearchResult

std::shared_ptr<GlobalSearchResult> GlobalSearchResult::make(const std::shared_ptr<DocumentModel> &model,
                                                             long long location, unsigned long long length,
                                                             bool caseSensitive, int64_t maximumResults,
                                                             std::vector<zkc::String> groups)
{
    auto result = std::make_shared<GlobalSearchResult>();
    result->applyToModel(model, location, length);
    result->_groups = std::move(groups);
    result->_configuration = GlobalSearchConfiguration{caseSensitive, maximumResults};
    result->_matchedText = result->text();
    long line = model && location >= 0 ? model->text().lineNumberForIndex((size_t)location) : -1;
    result->_lineNumber = line < 0 ? 0 : (int64_t)line + 1;
    return result;
}

std::shared_ptr<GlobalSearchResult> GlobalSearchResult::makeKnown(const std::shared_ptr<DocumentModel> &model,
                                                                  long long location, unsigned long long length,
                                                                  const GlobalSearchConfiguration &configuration,
                                                                  std::vector<zkc::String> groups,
                                                                  zkc::String matchedText, int64_t lineNumber)
{
    auto result = std::make_shared<GlobalSearchResult>();
    result->applyToModel(model, location, length);
    result->_groups = std::move(groups);
    result->_configuration = configuration;
    result->_matchedText = std::move(matchedText);
    result->_lineNumber = lineNumber;
    return result;
}

std::shared_ptr<GlobalSearchController> GlobalSearchResult::controller() const
{
    std::lock_guard<std::mutex> lock(_controllerMutex);
    return _controller;
}

void GlobalSearchResult::setController(const std::shared_ptr<GlobalSearchController> &controller)
{
    std::lock_guard<std::mutex> lock(_controllerMutex);
    _controller = controller;
}

void GlobalSearchResult::setReplaced(bool replaced)
{
    _replaced.store(replaced, std::memory_order_release);
    postChangeNotification();
}

void GlobalSearchResult::postChangeNotification()
{
    auto self = std::static_pointer_cast<GlobalSearchResult>(shared_from_this());
    zkc::Queue::mainQueue()->async([self] { self->_changeObservable->notifyObservers(); });
}

bool GlobalSearchResult::matchesCurrentText(const zkc::String &current) const
{
    if (_configuration.caseSensitive) {
        return _matchedText == current;
    }
    return _matchedText.lowercaseString() == current.lowercaseString();
}

zkc::String GlobalSearchResult::fileKey() const
{
    zkc::String name;
    if (auto model = documentModel()) {
        if (auto document = model->documentCommon()) {
            name = document->fileName();
        }
    }
    return name.isEmpty() ? zkc::String("Untitled") : name;
}

zkc::String GlobalSearchResult::textBeforeMatch() const
{
    auto model = documentModel();
    zkc::Range here = range();
    if (!model || here.location <= 0) {
        return zkc::String();
    }
    unsigned long long textLength = model->length();
    unsigned long long at = std::min<unsigned long long>((unsigned long long)here.location, textLength);
    unsigned long long k = std::min<unsigned long long>(at, 20);
    zkc::String before = model->substringInRange(zkc::Range((long long)(at - k), k));
    unsigned long long lastBreak = before.lastIndexOfCharacterInSet(zkc::CharacterSet::newlines());
    if (lastBreak != (unsigned long long)-1) {
        before = before.substringFromIndex(lastBreak + 1);
    }
    return before;
}

zkc::String GlobalSearchResult::textAfterMatch() const
{
    auto model = documentModel();
    zkc::Range here = range();
    if (!model || here.location < 0) {
        return zkc::String();
    }
    unsigned long long textLength = model->length();
    unsigned long long end = (unsigned long long)here.location + here.length;
    if (end >= textLength) {
        return zkc::String();
    }
    unsigned long long k = std::min<unsigned long long>(20, textLength - end);
    zkc::String after = model->substringInRange(zkc::Range((long long)end, k));
    unsigned long long firstBreak = after.indexOfCharacterInSet(zkc::CharacterSet::newlines());
    if (firstBreak != (unsigned long long)-1) {
        after = after.substringToIndex(firstBreak);
    }
    return after;
}

zkc::String GlobalSearchResult::contextSnippet() const
{
    return textBeforeMatch() + text() + textAfterMatch();
}

// ---------------------------------------------------------------------------
// GlobalSearchResultSet

void GlobalSearchResultSet::addResult(const std::shared_ptr<GlobalSearchResult> &result)
{
    _results.push_back(result);
    _sorted = false;
}

const std::vector<std::shared_ptr<GlobalSearchResult>> &GlobalSearchResultSet::sortedResults()
{
    if (!_sorted) {
        std::sort(_results.begin(), _results.end(),
                  [](const auto &a, const auto &b) { return a->lineNumber() < b->lineNumber(); });
        _sorted = true;
    }
    return _results;
}

std::shared_ptr<GlobalSearchResultSet> GlobalSearchResultSet::copy() const
{
    auto set = std::make_shared<GlobalSearchResultSet>();
    set->_sorted = _sorted;
    set->_path = _path;
    set->_results = _results;
    return set;
}

// ---------------------------------------------------------------------------
// GlobalSearchOutcome

void GlobalSearchOutcome::reset()
{
    _sets.clear();
    _cachedResultCount = -1;
    _limitReached = false;
}

void GlobalSearchOutcome::setController(const std::shared_ptr<GlobalSearchController> &controller)
{
    _controller = controller;
    forEachResult([&](const std::shared_ptr<GlobalSearchResult> &result, size_t, size_t) {
        result->setController(controller);
        return true;
    });
}

void GlobalSearchOutcome::addResult(const std::shared_ptr<GlobalSearchResult> &result)
{
    result->setController(_controller.lock());
    _cachedResultCount = -1;
    zkc::String key = result->fileKey();
    auto &set = _sets[key];
    if (!set) {
        set = std::make_shared<GlobalSearchResultSet>();
        auto model = result->documentModel();
        set->setPath(model ? model->path() : zkc::String());
    }
    set->addResult(result);
}

std::vector<std::shared_ptr<GlobalSearchResultSet>> GlobalSearchOutcome::resultSets() const
{
    std::vector<std::pair<zkc::String, std::shared_ptr<GlobalSearchResultSet>>> keyed;
    keyed.reserve(_sets.size());
    for (const auto &entry : _sets) {
        keyed.emplace_back(entry.second->fileName().lowercaseString(), entry.second);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto &a, const auto &b) { return a.first.isLexicographicallyBefore(b.first); });
    std::vector<std::shared_ptr<GlobalSearchResultSet>> sets;
    sets.reserve(keyed.size());
    for (auto &entry : keyed) {
        sets.push_back(std::move(entry.second));
    }
    return sets;
}

int64_t GlobalSearchOutcome::resultCount()
{
    if (_cachedResultCount >= 0) {
        return _cachedResultCount;
    }
    int64_t count = 0;
    for (const auto &set : resultSets()) {
        count += (int64_t)set->sortedResults().size();
    }
    _cachedResultCount = count;
    return count;
}

void GlobalSearchOutcome::forEachResult(
    const std::function<bool(const std::shared_ptr<GlobalSearchResult> &, size_t, size_t)> &function)
{
    auto sets = resultSets();
    for (size_t s = 0; s < sets.size(); ++s) {
        const auto &results = sets[s]->sortedResults();
        for (size_t r = 0; r < results.size(); ++r) {
            if (!function(results[r], s, r)) {
                return;
            }
        }
    }
}

std::shared_ptr<GlobalSearchOutcome> GlobalSearchOutcome::copy() const
{
    auto outcome = std::make_shared<GlobalSearchOutcome>();
    outcome->_limitReached = _limitReached;
    outcome->_errorText = _errorText;
    outcome->_controller = _controller;
    outcome->_cachedResultCount = _cachedResultCount;
    for (const auto &entry : _sets) {
        outcome->_sets.emplace(entry.first, entry.second->copy());
    }
    return outcome;
}

zkc::String GlobalSearchOutcome::summaryText()
{
    if (!_errorText.isEmpty()) {
        return _errorText;
    }
    auto sets = resultSets();
    if (sets.empty()) {
        return emptySummaryText();
    }
    int64_t n = resultCount();
    size_t m = sets.size();
    std::string text = std::to_string(n) + (n == 1 ? " result in " : " results in ") + std::to_string(m) +
                       (m == 1 ? " file" : " files");
    return zkc::String(text);
}

zkc::String emptySummaryText()
{
    return zkc::String("No results found");
}

} // namespace qd
