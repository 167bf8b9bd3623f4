#include "app/search/GlobalSearchController.h"

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/search/SearchScanner.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "core/text/CharacterSet.h"
#include "core/text/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace qd {

GlobalSearchController::GlobalSearchController(const std::shared_ptr<GlobalSearchControllerDelegate> &delegate,
                                               const std::shared_ptr<IGlobalSearchDisplay> &display)
    : _delegate(delegate), _display(display), _queue(zkc::Queue::createSerialQueue())
{}

void GlobalSearchController::setConfiguration(const GlobalSearchConfiguration &configuration)
{
    std::lock_guard<std::mutex> lock(_configurationMutex);
    _configuration = configuration;
}

GlobalSearchConfiguration GlobalSearchController::configuration() const
{
    std::lock_guard<std::mutex> lock(_configurationMutex);
    return _configuration;
}

void GlobalSearchController::startSearch(const GlobalSearchInput &input)
{
    if (input.text.isEmpty()) {
        if (auto display = _display.lock()) {
            display->clearSearchResults();
            display->searchCompleted();
        }
        return;
    }
    _searchGeneration.fetch_add(1, std::memory_order_relaxed);
    auto self = shared_from_this();
    _queue->async([self, input] {
        // A request queued behind a newer one runs as the newer generation.
        int64_t generation = self->searchGeneration();
        self->startSearchOperationForInput(generation, input, self->configuration());
    });
}

void GlobalSearchController::startSearchOperationForInput(int64_t generation, const GlobalSearchInput &input,
                                                          const GlobalSearchConfiguration &configuration)
{
    auto delegate = _delegate.lock();
    auto display = _display.lock();
    if (!delegate || !display) {
        return;
    }
    auto mainQueue = zkc::Queue::mainQueue();
    auto postCompletion = [&] {
        mainQueue->async([display, delegate] {
            display->searchCompleted();
            delegate->globalSearchDidFinish();
        });
    };

    auto outcome = std::make_shared<GlobalSearchOutcome>();
    outcome->reset();
    outcome->setController(shared_from_this());

    std::shared_ptr<zkc::Regex> regex;
    std::unique_ptr<LiteralPattern> literal;
    // A pattern that cannot run ends the run with an outcome that says why.
    auto postFailure = [&](const zkc::String &message) {
        zkc::error("Regular expression search aborted: '", input.text, "': ", message);
        outcome->setErrorText(message);
        auto snapshot = outcome->copy();
        mainQueue->async([display, delegate, snapshot] {
            display->updateSearchResults(snapshot);
            display->searchCompleted();
            delegate->globalSearchDidFinish();
        });
    };
    if (input.treatAsRegex) {
        if (input.text == "^" || input.text == "$") {
            postFailure(zkc::String("\"") + input.text +
                        zkc::String("\" alone matches only at the ends of each file: give it something to match"));
            return;
        }
        std::shared_ptr<zkc::BaseError<>> failure;
        regex = zkc::Regex::compile(input.text, failure, !configuration.caseSensitive);
        if (!regex) {
            zkc::String reason = failure ? failure->message : zkc::String();
            postFailure(zkc::String("Invalid regular expression") +
                        (reason.isEmpty() ? zkc::String() : zkc::String(": ") + reason));
            return;
        }
        // Machine code for the pattern when the engine offers it; the
        // interpreter serves otherwise.
        pcre2_jit_compile(static_cast<pcre2_code *>(regex->code()), PCRE2_JIT_COMPLETE);
    } else {
        zkc::ComparisonOptions options;
        options.caseSensitive = configuration.caseSensitive;
        options.diacriticSensitive = false;
        options.widthSensitive = false;
        literal = std::make_unique<LiteralPattern>(input.text, options);
    }

    int64_t counter = 0;
    int64_t threshold = 1;
    bool limitReached = false;
    auto sendUpdate = [&] {
        auto snapshot = outcome->copy();
        mainQueue->async([display, snapshot] { display->updateSearchResults(snapshot); });
    };

    std::vector<std::shared_ptr<DocumentCommon>> documents = delegate->documentsToSearch();
    for (size_t d = 0; d < documents.size(); ++d) {
        const auto &document = documents[d];
        auto model = document ? document->documentModel() : nullptr;
        bool superseded = false;
        if (model) {
            DocumentScanner scanner(model->text());
            std::vector<zkc::String> groups;
            bool found = true;
            while (found && !superseded && !limitReached && !scanner.isDone()) {
                SearchHit hit;
                found = regex ? scanner.findRegex(*regex, hit, groups) : scanner.findLiteral(*literal, hit);
                scanner.advance(found ? &hit : nullptr);
                if (!found) {
                    break;
                }
                if (searchGeneration() != generation) {
                    superseded = true;
                    break;
                }
                auto result = GlobalSearchResult::makeKnown(
                    model, hit.location, hit.length, configuration, std::move(groups),
                    scanner.textOfBytes(hit.byteStart, hit.byteEnd), scanner.lineBreaksBefore(hit.byteStart) + 1);
                groups = {};
                if (counter >= configuration.maximumResults) {
                    limitReached = true;
                    outcome->setLimitReached(true);
                }
                outcome->addResult(result);
                ++counter;
                if (counter >= threshold) {
                    sendUpdate();
                    threshold *= 2;
                }
            }
        }
        if (superseded || searchGeneration() != generation) {
            break;
        }
        sendUpdate();
        if (limitReached) {
            break;
        }
    }
    postCompletion();
}

// ---------------------------------------------------------------------------
// Replacing

void GlobalSearchController::replaceWithCompletion(const std::shared_ptr<GlobalSearchResult> &result,
                                                   const zkc::String &replacement, std::function<void(bool)> completion)
{
    auto delegate = _delegate.lock();
    if (!result || result->isReplaced() || !delegate) {
        if (completion) {
            completion(false);
        }
        return;
    }
    zkc::String text = substituteGroupReferences(replacement, result->groups());
    delegate->implementReplace(result, text, [result, completion](bool replaced) {
        result->setReplaced(replaced);
        if (completion) {
            completion(true);
        }
    });
}

void GlobalSearchController::replaceResultsWithCompletion(const std::shared_ptr<GlobalSearchOutcome> &outcome,
                                                          const zkc::String &replacement,
                                                          std::function<void(bool)> completion)
{
    std::vector<std::shared_ptr<GlobalSearchResult>> results;
    if (outcome) {
        outcome->forEachResult([&](const std::shared_ptr<GlobalSearchResult> &result, size_t, size_t) {
            results.push_back(result);
            return true;
        });
    }
    internalReplaceResultsWithSuccessSoFarCompletion(std::move(results), replacement, true, std::move(completion));
}

void GlobalSearchController::internalReplaceResultsWithSuccessSoFarCompletion(
    std::vector<std::shared_ptr<GlobalSearchResult>> results, const zkc::String &replacement, bool successSoFar,
    std::function<void(bool)> completion)
{
    if (results.empty()) {
        if (completion) {
            completion(successSoFar);
        }
        return;
    }
    auto first = results.front();
    auto self = shared_from_this();
    auto rest = std::make_shared<std::vector<std::shared_ptr<GlobalSearchResult>>>(results.begin() + 1, results.end());
    replaceWithCompletion(first, replacement, [self, rest, replacement, successSoFar, completion](bool ok) {
        self->internalReplaceResultsWithSuccessSoFarCompletion(std::move(*rest), replacement, successSoFar && ok,
                                                               completion);
    });
}

} // namespace qd
