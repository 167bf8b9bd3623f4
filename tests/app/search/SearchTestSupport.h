#pragma once

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/search/GlobalSearchController.h"
#include "app/search/GlobalSearchResults.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include "app/AppTestSupport.h"
#include "app/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qd::testing {

// A search pane that records what it was told, on the main thread.
class RecordingDisplay : public IGlobalSearchDisplay {
public:
    void updateSearchResults(const std::shared_ptr<GlobalSearchOutcome> &outcome) override
    {
        snapshots.push_back(outcome);
        events.push_back("update " + std::to_string(outcome->resultCount()));
    }
    void clearSearchResults() override { events.push_back("clear"); }
    void searchCompleted() override
    {
        events.push_back("completed");
        ++completions;
    }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<GlobalSearchOutcome>> snapshots;
    int completions = 0;
};

// A workspace controller as the search sees it: it lists documents (from the
// search queue, optionally held at a gate until the test opens it) and
// replaces results in their models when the text there still matches.
class FakeSearchDelegate : public GlobalSearchControllerDelegate {
public:
    std::vector<std::shared_ptr<DocumentCommon>> documentsToSearch() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++listings;
        changed.notify_all();
        changed.wait(lock, [&] { return !gateClosed; });
        return documents;
    }
    void globalSearchDidFinish() override { ++finishes; }
    void implementReplace(const std::shared_ptr<GlobalSearchResult> &result, const zkc::String &replacement,
                          std::function<void(bool)> completion) override
    {
        replacements.push_back(replacement.stdString());
        auto model = result->documentModel();
        zkc::Range range = result->range();
        bool ok = model && range.location >= 0 &&
                  (unsigned long long)range.location + range.length <= model->length() &&
                  result->matchesCurrentText(model->substringInRange(range));
        if (ok) {
            model->replaceCharactersInRange(range, replacement);
        }
        completion(ok);
    }

    void closeGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateClosed = true;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateClosed = false;
        changed.notify_all();
    }
    // Waits until the search queue has asked for the documents n times.
    bool waitForListings(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return listings >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gateClosed = false;
    int listings = 0;
    std::vector<std::shared_ptr<DocumentCommon>> documents;
    int finishes = 0;
    std::vector<std::string> replacements;
};

// An open document over a fake backend with the given path and text.
inline std::shared_ptr<DocumentCommon> openDocumentAt(const std::string &path, const std::string &text)
{
    auto document = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String(path)), nullptr, false);
    EXPECT_EQ(document->readFromData(bytesOf(text)), nullptr);
    return document;
}

class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        drain();
        delegate = std::make_shared<FakeSearchDelegate>();
        display = std::make_shared<RecordingDisplay>();
        controller = std::make_shared<GlobalSearchController>(delegate, display);
    }
    void TearDown() override
    {
        delegate->openGate();
        waitForCompletions(expectedCompletions);
        drain();
    }
    void drain()
    {
        for (int round = 0; round < 100 && loop->runDue() > 0; ++round) {}
    }
    // Runs the main loop until the display has seen n completions.
    bool waitForCompletions(int n)
    {
        for (int i = 0; i < 60000 && display->completions < n; ++i) {
            loop->runOnce(0.005);
        }
        drain();
        return display->completions >= n;
    }
    // One search to its end; the outcome the display saw last.
    std::shared_ptr<GlobalSearchOutcome> search(const std::string &text, bool regex = false)
    {
        int before = display->completions;
        controller->startSearch(GlobalSearchInput{zkc::String(text), regex});
        ++expectedCompletions;
        EXPECT_TRUE(waitForCompletions(before + 1));
        return display->snapshots.empty() ? nullptr : display->snapshots.back();
    }
    // (location, length) of every result, in text order (hits of one line
    // come in no defined order).
    static std::vector<std::pair<long long, unsigned long long>> hitsOf(const std::shared_ptr<GlobalSearchOutcome> &o)
    {
        std::vector<std::pair<long long, unsigned long long>> hits;
        if (o) {
            o->forEachResult([&](const std::shared_ptr<GlobalSearchResult> &r, size_t, size_t) {
                hits.emplace_back(r->range().location, r->range().length);
                return true;
            });
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    zkc::PollMainLoop *loop = nullptr;
    std::shared_ptr<FakeSearchDelegate> delegate;
    std::shared_ptr<RecordingDisplay> display;
    std::shared_ptr<GlobalSearchController> controller;
    int expectedCompletions = 0;
};

} // namespace qd::testing
