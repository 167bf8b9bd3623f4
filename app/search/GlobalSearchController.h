#pragma once

#include "app/search/GlobalSearchResults.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {
class Queue;
}

namespace qd {

class DocumentCommon;

// What to look for: a literal text or a regular expression.
struct GlobalSearchInput {
    zkc::String text;
    bool treatAsRegex = false;
};

// Supplies the documents a search runs over and carries out replacements
// (the project's workspace controller).
class GlobalSearchControllerDelegate {
public:
    virtual ~GlobalSearchControllerDelegate() = default;
    // Called on the search queue: the root document, then the loaded
    // subfiles' documents.
    virtual std::vector<std::shared_ptr<DocumentCommon>> documentsToSearch() = 0;
    // Told on the main queue when a run has ended.
    virtual void globalSearchDidFinish() = 0;
    // Replaces the result's text in its document and completes with whether
    // it did.
    virtual void implementReplace(const std::shared_ptr<GlobalSearchResult> &result, const zkc::String &replacement,
                                  std::function<void(bool)> completion) = 0;
};

// The project window's search pane.
class IGlobalSearchDisplay {
public:
    virtual ~IGlobalSearchDisplay() = default;
    virtual void updateSearchResults(const std::shared_ptr<GlobalSearchOutcome> &outcome) = 0;
    virtual void clearSearchResults() = 0;
    virtual void searchCompleted() = 0;
};

// Project-wide find and replace of one project. Searches run one at a time on
// a serial queue of the controller's own; a newer search supersedes a running
// one (it files nothing more and only reports completion). Everything the
// runs report goes through the main queue. Always owned by a shared pointer.
class GlobalSearchController : public std::enable_shared_from_this<GlobalSearchController> {
public:
    GlobalSearchController(const std::shared_ptr<GlobalSearchControllerDelegate> &delegate,
                           const std::shared_ptr<IGlobalSearchDisplay> &display);

    // Applies to the runs that start afterwards.
    void setConfiguration(const GlobalSearchConfiguration &configuration);
    GlobalSearchConfiguration configuration() const;
    int64_t searchGeneration() const { return _searchGeneration.load(std::memory_order_relaxed); }

    // Starts a run, or clears the display at once for an empty text.
    void startSearch(const GlobalSearchInput &input);
    // Replaces one result (group references substituted); the completion
    // reports whether the result was handed to the delegate, the result's
    // replaced flag whether its text was really replaced.
    void replaceWithCompletion(const std::shared_ptr<GlobalSearchResult> &result, const zkc::String &replacement,
                               std::function<void(bool)> completion);
    // Replaces every result of the outcome in display order, each after the
    // previous one completed; completes false when some result could not be
    // handed over.
    void replaceResultsWithCompletion(const std::shared_ptr<GlobalSearchOutcome> &outcome,
                                      const zkc::String &replacement, std::function<void(bool)> completion);
    void internalReplaceResultsWithSuccessSoFarCompletion(std::vector<std::shared_ptr<GlobalSearchResult>> results,
                                                          const zkc::String &replacement, bool successSoFar,
                                                          std::function<void(bool)> completion);

    // The run itself (on the search queue).
    void startSearchOperationForInput(int64_t generation, const GlobalSearchInput &input,
                                      const GlobalSearchConfiguration &configuration);

private:
    std::weak_ptr<GlobalSearchControllerDelegate> _delegate;
    std::weak_ptr<IGlobalSearchDisplay> _display;
    mutable std::mutex _configurationMutex;
    GlobalSearchConfiguration _configuration;
    std::atomic<int64_t> _searchGeneration{0};
    std::shared_ptr<zkc::Queue> _queue;
};

} // namespace qd
