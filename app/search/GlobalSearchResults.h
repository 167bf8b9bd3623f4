#pragma once

#include "app/document/DocumentModelLocation.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qd {

class DocumentModel;
class GlobalSearchController;

// Options of a project search run; every result keeps a copy.
struct GlobalSearchConfiguration {
    bool caseSensitive = false;
    int64_t maximumResults = 500;
};

// One hit of a project search: a location in a document model that follows
// the model's edits, with what was found there when the search ran.
class GlobalSearchResult : public DocumentModelLocation {
public:
    // Attaches a new result to the model over (location, length) and reads
    // the matched text and line from the model.
    static std::shared_ptr<GlobalSearchResult> make(const std::shared_ptr<DocumentModel> &model, long long location,
                                                    unsigned long long length, bool caseSensitive,
                                                    int64_t maximumResults, std::vector<zkc::String> groups);
    // The same with the matched text and one-based line already known (the
    // search run reads them from its own copy of the text).
    static std::shared_ptr<GlobalSearchResult> makeKnown(const std::shared_ptr<DocumentModel> &model,
                                                         long long location, unsigned long long length,
                                                         const GlobalSearchConfiguration &configuration,
                                                         std::vector<zkc::String> groups, zkc::String matchedText,
                                                         int64_t lineNumber);

    std::shared_ptr<GlobalSearchController> controller() const;
    void setController(const std::shared_ptr<GlobalSearchController> &controller);

    std::vector<zkc::String> groups() const { return _groups; }
    bool isReplaced() const { return _replaced.load(std::memory_order_acquire); }
    // Stores the flag and tells the observers on the main queue.
    void setReplaced(bool replaced);
    int64_t lineNumber() const { return _lineNumber; }
    const zkc::String &matchedText() const { return _matchedText; }
    const GlobalSearchConfiguration &configuration() const { return _configuration; }
    // Whether `current` (the text now at the result's range) is still what
    // was found: compared exactly for a case-sensitive search, else after
    // lower-casing both.
    bool matchesCurrentText(const zkc::String &current) const;
    // The file name of the result's document, "Untitled" when it has none.
    zkc::String fileKey() const;

    // Up to 20 code points before and after the hit on the hit's own line,
    // and the two around the hit's current text.
    zkc::String textBeforeMatch() const;
    zkc::String textAfterMatch() const;
    zkc::String contextSnippet() const;

    void postChangeNotification();
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() const { return _changeObservable; }

private:
    std::vector<zkc::String> _groups;
    GlobalSearchConfiguration _configuration;
    zkc::String _matchedText;
    int64_t _lineNumber = 0;
    std::atomic<bool> _replaced{false};
    std::shared_ptr<zkc::BaseObservable<>> _changeObservable = std::make_shared<zkc::BaseObservable<>>();
    mutable std::mutex _controllerMutex;
    std::shared_ptr<GlobalSearchController> _controller;
};

// The results of one file (file key), sorted by line when read.
class GlobalSearchResultSet {
public:
    void setPath(const zkc::String &path) { _path = path; }
    const zkc::String &path() const { return _path; }
    zkc::String fileName() const { return _path.lastPathComponent(); }
    void addResult(const std::shared_ptr<GlobalSearchResult> &result);
    const std::vector<std::shared_ptr<GlobalSearchResult>> &sortedResults();
    // A new set with the same path and sorted flag over the same results.
    std::shared_ptr<GlobalSearchResultSet> copy() const;

private:
    bool _sorted = true;
    zkc::String _path;
    std::vector<std::shared_ptr<GlobalSearchResult>> _results;
};

// The results of one search run, grouped by file key. The run files into its
// own outcome on the search queue; the display reads snapshots of it.
class GlobalSearchOutcome {
public:
    void reset();
    std::shared_ptr<GlobalSearchController> controller() const { return _controller.lock(); }
    void setController(const std::shared_ptr<GlobalSearchController> &controller);
    void addResult(const std::shared_ptr<GlobalSearchResult> &result);
    void setLimitReached(bool reached) { _limitReached = reached; }
    bool limitReached() const { return _limitReached; }
    // Why the run found nothing when it could not search at all (an invalid
    // regular expression); empty otherwise. The summary shows it.
    const zkc::String &errorText() const { return _errorText; }
    void setErrorText(const zkc::String &text) { _errorText = text; }
    // The sets by lower-cased file name in code-point order.
    std::vector<std::shared_ptr<GlobalSearchResultSet>> resultSets() const;
    int64_t resultCount();
    // Calls the function with (result, set index, result index) in display
    // order until it returns false.
    void
    forEachResult(const std::function<bool(const std::shared_ptr<GlobalSearchResult> &, size_t, size_t)> &function);
    // The snapshot handed to the display: copied sets, shared results.
    std::shared_ptr<GlobalSearchOutcome> copy() const;
    zkc::String summaryText();

private:
    std::map<zkc::String, std::shared_ptr<GlobalSearchResultSet>> _sets;
    int64_t _cachedResultCount = -1;
    std::weak_ptr<GlobalSearchController> _controller;
    bool _limitReached = false;
    zkc::String _errorText;
};

zkc::String emptySummaryText();

} // namespace qd
