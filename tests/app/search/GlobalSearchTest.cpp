#include "app/search/SearchScanner.h"
#include "app/search/SearchTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The run, its matching rules and its reports are tested through the
// controller over real document models, with the search queue and the main
// queue of a real run. The fixtures' names hold "Queue" so that the
// ThreadSanitizer rounds repeat them.

namespace qd::testing {
namespace {

using Hits = std::vector<std::pair<long long, unsigned long long>>;

class ProjectSearchQueueTest : public SearchFixture {};

TEST_F(ProjectSearchQueueTest, LiteralAndRegularExpressionHits)
{
    struct Case {
        const char *text;
        const char *pattern;
        bool regex;
        bool caseSensitive;
        Hits hits;
    };
    const Case cases[] = {
        // Literal: case per the flag, diacritics and width always folded.
        {"TeX TEX tex", "tex", false, false, {{0, 3}, {4, 3}, {8, 3}}},
        {"TeX TEX tex", "tex", false, true, {{8, 3}}},
        {"r\xc3\xa9sum\xc3\xa9", "resume", false, false, {{0, 6}}},
        {"resume", "r\xc3\xa9sum\xc3\xa9", false, false, {{0, 6}}},
        {"\xef\xbc\xb4\xef\xbd\x85\xef\xbc\xb8 and tex", "tex", false, false, {{0, 3}, {8, 3}}},
        {"\xef\xbd\x94\xef\xbd\x85\xef\xbd\x98 TEX", "tex", false, true, {{0, 3}}},
        {"aaaa", "aa", false, false, {{0, 2}, {2, 2}}},
        {"x\xf0\x9d\x90\x80y \xf0\x9d\x90\x80", "\xf0\x9d\x90\x80", false, false, {{1, 1}, {4, 1}}},
        // Regular expressions match bytes: no folding beyond ASCII case.
        {"r\xc3\xa9sum\xc3\xa9", "resume", true, false, {}},
        {"TEX", "tex", true, false, {{0, 3}}},
        {"TEX", "tex", true, true, {}},
        {"\xc3\x89", "\xc3\xa9", true, false, {}},
        // A dot takes one byte: the match ends inside "é" and the document's
        // search ends there, before "cafe".
        {"caf\xc3\xa9 cafe", "caf.", true, false, {}},
        {"\xc3\xa9"
         "b\xc3\xa9 b",
         "b",
         true,
         false,
         {{1, 1}, {4, 1}}},
        // "^" anchors at the search start, "$" at the end of the document.
        {"aab", "^a", true, false, {{0, 1}, {1, 1}}},
        {"bab", "^a", true, false, {}},
        {"abab", "b$", true, false, {{3, 1}}},
        {"aa", "(?<=a)a", true, false, {{1, 1}}},
        // Empty hits move on by one, up to and including the end.
        {"bab", "a*", true, false, {{0, 0}, {1, 1}, {2, 0}, {3, 0}}},
        {"x\\section{A} \\section{B}", "\\\\section\\{([^}]*)\\}", true, false, {{1, 11}, {13, 11}}},
    };
    for (const auto &c : cases) {
        delegate->documents = {openDocumentAt("/p/t.tex", c.text)};
        controller->setConfiguration(GlobalSearchConfiguration{c.caseSensitive, 500});
        auto outcome = search(c.pattern, c.regex);
        ASSERT_NE(outcome, nullptr) << c.text << " / " << c.pattern;
        EXPECT_EQ(hitsOf(outcome), c.hits) << c.text << " / " << c.pattern << (c.regex ? " (regex)" : "");
    }
}

TEST_F(ProjectSearchQueueTest, ResultsCarryGroupsTextAndLine)
{
    delegate->documents = {openDocumentAt("/p/t.tex", "one\r\ntwo \\begin{x}\r\r\\Begin{yy}")};
    auto outcome = search("[Bb]egin\\{(\\w+)\\}", true);
    std::vector<std::string> seen;
    outcome->forEachResult([&](const std::shared_ptr<GlobalSearchResult> &r, size_t, size_t) {
        seen.push_back(r->matchedText().stdString() + "|" + r->groups().at(0).stdString() + "|" +
                       std::to_string(r->lineNumber()));
        return true;
    });
    std::sort(seen.begin(), seen.end());
    // CR LF is one break, a lone CR another.
    EXPECT_EQ(seen, (std::vector<std::string>{"Begin{yy}|yy|4", "begin{x}|x|2"}));
    // A literal hit has no groups.
    outcome = search("two");
    ASSERT_EQ(outcome->resultCount(), 1);
    outcome->forEachResult([&](const std::shared_ptr<GlobalSearchResult> &r, size_t, size_t) {
        EXPECT_TRUE(r->groups().empty());
        EXPECT_EQ(r->lineNumber(), 2);
        return true;
    });
}

TEST_F(ProjectSearchQueueTest, SnapshotsFollowDoublingResultsAndDocumentEnds)
{
    struct Case {
        std::vector<std::string> texts;
        int64_t maximum;
        std::vector<std::string> events;
        int64_t results;
        bool limited;
    };
    std::string many;
    for (int i = 0; i < 600; ++i) {
        many += "x ";
    }
    // clang-format off
    const Case cases[] = {
        // After results 1, 2, 4 and after every document, hits or not.
        {{"x x x", "none", "x"}, 500, {"update 1", "update 2", "update 3", "update 3", "update 4", "update 4", "completed"}, 4, false},
        // N + 1 results are kept; no later document is searched.
        {{"x x x x x x x x", "x"}, 5, {"update 1", "update 2", "update 4", "update 6", "completed"}, 6, true},
        {{many, "x"}, 500,
         {"update 1", "update 2", "update 4", "update 8", "update 16", "update 32", "update 64", "update 128",
          "update 256", "update 501", "completed"},
         501, true},
        // No documents at all: only the completion.
        {{}, 500, {"completed"}, 0, false},
    };
    // clang-format on
    for (const auto &c : cases) {
        delegate->documents.clear();
        for (size_t i = 0; i < c.texts.size(); ++i) {
            delegate->documents.push_back(openDocumentAt("/p/d" + std::to_string(i) + ".tex", c.texts[i]));
        }
        controller->setConfiguration(GlobalSearchConfiguration{false, c.maximum});
        display->events.clear();
        display->snapshots.clear();
        int finishes = delegate->finishes;
        search("x");
        EXPECT_EQ(display->events, c.events) << c.texts.size() << " documents, limit " << c.maximum;
        EXPECT_EQ(delegate->finishes, finishes + 1);
        if (!display->snapshots.empty()) {
            auto last = display->snapshots.back();
            EXPECT_EQ(last->resultCount(), c.results);
            EXPECT_EQ(last->limitReached(), c.limited);
            if (c.limited) {
                EXPECT_EQ(last->resultSets().size(), 1u) << "a document after the limit was searched";
            }
        }
    }
}

TEST_F(ProjectSearchQueueTest, EndsWithoutResultsForAnchorsAloneBadPatternsAndEmptyText)
{
    delegate->documents = {openDocumentAt("/p/t.tex", "abc\ndef")};
    {
        LogCapture log;
        auto outcome = search("^", true);
        EXPECT_EQ(display->events, (std::vector<std::string>{"update 0", "completed"}));
        EXPECT_EQ(delegate->finishes, 1);
        EXPECT_FALSE(log.messages().empty());
        // The outcome says why it holds nothing; its summary shows that.
        ASSERT_NE(outcome, nullptr);
        EXPECT_FALSE(outcome->errorText().isEmpty());
        EXPECT_EQ(outcome->summaryText(), outcome->errorText());
    }
    display->events.clear();
    auto dollar = search("$", true);
    EXPECT_EQ(display->events, (std::vector<std::string>{"update 0", "completed"}));
    ASSERT_NE(dollar, nullptr);
    EXPECT_FALSE(dollar->errorText().isEmpty());

    // A pattern that does not compile: an outcome that says so, and the log.
    display->events.clear();
    {
        LogCapture log;
        auto outcome = search("(unclosed", true);
        auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string &m) {
            return m.find("Regular expression search aborted") != std::string::npos;
        }));
        ASSERT_NE(outcome, nullptr);
        EXPECT_TRUE(outcome->errorText().hasPrefix(zkc::String("Invalid regular expression: ")))
            << outcome->errorText().stdString();
        EXPECT_EQ(outcome->resultCount(), 0);
    }
    EXPECT_EQ(display->events, (std::vector<std::string>{"update 0", "completed"}));
    EXPECT_EQ(delegate->finishes, 3);

    // A later search that runs has no error text.
    auto fine = search("abc", true);
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(fine->errorText().isEmpty());
    EXPECT_EQ(delegate->finishes, 4);

    // An empty text clears the display at once, on this thread, and starts
    // no run.
    display->events.clear();
    int64_t generation = controller->searchGeneration();
    controller->startSearch(GlobalSearchInput{zkc::String(), true});
    EXPECT_EQ(display->events, (std::vector<std::string>{"clear", "completed"}));
    EXPECT_EQ(controller->searchGeneration(), generation);
    drain();
    EXPECT_EQ(delegate->finishes, 4);
}

TEST_F(ProjectSearchQueueTest, NewerSearchSupersedesRunningOneWhichStillCompletes)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "x y ";
    }
    delegate->documents = {openDocumentAt("/p/a.tex", text), openDocumentAt("/p/b.tex", "x y")};

    // The first run is inside the delegate when the second request comes:
    // it files nothing and reports only its completion.
    delegate->closeGate();
    controller->startSearch(GlobalSearchInput{zkc::String("x"), false});
    ASSERT_TRUE(delegate->waitForListings(1));
    controller->startSearch(GlobalSearchInput{zkc::String("y"), false});
    delegate->openGate();
    expectedCompletions += 2;
    ASSERT_TRUE(waitForCompletions(2));
    ASSERT_GE(display->events.size(), 2u);
    EXPECT_EQ(display->events.front(), "completed");
    EXPECT_EQ(display->events.back(), "completed");
    // The default limit: 500 + 1 of the 2,001 hits.
    EXPECT_EQ(display->snapshots.back()->resultCount(), 501);
    EXPECT_TRUE(display->snapshots.back()->limitReached());
    EXPECT_EQ(delegate->finishes, 2);

    // A request queued behind a newer one runs as the newer generation, to
    // its end, and the newer one follows.
    display->events.clear();
    display->snapshots.clear();
    delegate->documents = {openDocumentAt("/p/c.tex", "x y")};
    delegate->closeGate();
    controller->startSearch(GlobalSearchInput{zkc::String("x"), false});
    ASSERT_TRUE(delegate->waitForListings(3));
    controller->startSearch(GlobalSearchInput{zkc::String("x"), false});
    controller->startSearch(GlobalSearchInput{zkc::String("y"), false});
    delegate->openGate();
    expectedCompletions += 3;
    ASSERT_TRUE(waitForCompletions(5));
    EXPECT_EQ(display->events, (std::vector<std::string>{"completed", "update 1", "update 1", "completed", "update 1",
                                                         "update 1", "completed"}));
    ASSERT_EQ(display->snapshots.size(), 4u);
    EXPECT_EQ(hitsOf(display->snapshots[1]), (Hits{{0, 1}}));
    EXPECT_EQ(hitsOf(display->snapshots[3]), (Hits{{2, 1}}));

    // The case flag changed while a run waits applies to the next run only.
    display->snapshots.clear();
    delegate->documents = {openDocumentAt("/p/d.tex", "TeX TEX tex")};
    controller->setConfiguration(GlobalSearchConfiguration{false, 500});
    delegate->closeGate();
    controller->startSearch(GlobalSearchInput{zkc::String("tex"), false});
    ASSERT_TRUE(delegate->waitForListings(6));
    controller->setConfiguration(GlobalSearchConfiguration{true, 500});
    delegate->openGate();
    ++expectedCompletions;
    ASSERT_TRUE(waitForCompletions(6));
    EXPECT_EQ(display->snapshots.back()->resultCount(), 3);
    EXPECT_EQ(search("tex")->resultCount(), 1);
}

TEST_F(ProjectSearchQueueTest, GoneDisplayEndsRunSilently)
{
    delegate->documents = {openDocumentAt("/p/a.tex", "x")};
    auto display2 = std::make_shared<RecordingDisplay>();
    auto controller2 = std::make_shared<GlobalSearchController>(delegate, display2);
    display2.reset();
    int finishes = delegate->finishes, listings = delegate->listings;
    controller2->startSearch(GlobalSearchInput{zkc::String("x"), false});
    // The queued task holds the controller: it goes once the run has ended.
    std::weak_ptr<GlobalSearchController> weak = controller2;
    controller2.reset();
    for (int i = 0; i < 12000 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(weak.expired());
    for (int i = 0; i < 20; ++i) {
        loop->runOnce(0.005);
    }
    EXPECT_EQ(delegate->finishes, finishes);
    EXPECT_EQ(delegate->listings, listings);
}

// ---------------------------------------------------------------------------
// Results

class GlobalSearchResultsQueueTest : public SearchFixture {};

TEST_F(GlobalSearchResultsQueueTest, SetsByFileNameResultsByLineAndSummaries)
{
    delegate->documents = {openDocumentAt("/p/b.tex", "one\nfoo two\nfoo"), openDocumentAt("/q/A.tex", "foo"),
                           openDocumentAt("/r/main.tex", "x\nfoo"), openDocumentAt("/p/main.tex", "foo")};
    auto outcome = search("foo");
    auto sets = outcome->resultSets();
    std::vector<std::string> names;
    for (const auto &set : sets) {
        names.push_back(set->fileName().stdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.tex", "b.tex", "main.tex"}));
    // Same name in two folders: one set, the first document's path, hits
    // merged in line order.
    EXPECT_EQ(sets[2]->path().stdString(), "/r/main.tex");
    std::vector<int64_t> lines;
    for (const auto &r : sets[2]->sortedResults()) {
        lines.push_back(r->lineNumber());
    }
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(outcome->summaryText().stdString(), "5 results in 3 files");

    delegate->documents = {openDocumentAt("/p/one.tex", "foo")};
    EXPECT_EQ(search("foo")->summaryText().stdString(), "1 result in 1 file");
    delegate->documents = {openDocumentAt("/p/one.tex", "foo foo")};
    EXPECT_EQ(search("foo")->summaryText().stdString(), "2 results in 1 file");
    EXPECT_EQ(std::make_shared<GlobalSearchOutcome>()->summaryText().stdString(), "No results found");
    EXPECT_EQ(emptySummaryText().stdString(), "No results found");

    // A document without a path files under "Untitled"; its set's name is
    // empty and sorts first.
    delegate->documents = {openDocumentAt("/p/a.tex", "foo"), openDocumentAt("", "foo")};
    outcome = search("foo");
    sets = outcome->resultSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->fileName().stdString(), "");
    EXPECT_EQ(sets[0]->sortedResults().at(0)->fileKey().stdString(), "Untitled");
}

TEST_F(GlobalSearchResultsQueueTest, ContextIsCutAtTwentyCodePointsAndLineBreaks)
{
    struct Case {
        const char *text;
        const char *needle;
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"0123456789abcdefghijKLMneedlexyz\nmore", "needle", "3456789abcdefghijKLM", "xyz"},
        {"needle", "needle", "", ""},
        {"abc\nneedle then twenty-one chars!", "needle", "", " then twenty-one cha"},
        {"x\r\nneedle\r\ny", "needle", "", ""},
        {"\xc3\xa9t\xc3\xa9 needle \xe2\x80\xa8tail", "needle", "\xc3\xa9t\xc3\xa9 ", " "},
    };
    for (const auto &c : cases) {
        delegate->documents = {openDocumentAt("/p/t.tex", c.text)};
        auto outcome = search(c.needle);
        ASSERT_EQ(outcome->resultCount(), 1) << c.text;
        outcome->forEachResult([&](const std::shared_ptr<GlobalSearchResult> &r, size_t, size_t) {
            EXPECT_EQ(r->textBeforeMatch().stdString(), c.before) << c.text;
            EXPECT_EQ(r->textAfterMatch().stdString(), c.after) << c.text;
            EXPECT_EQ(r->contextSnippet().stdString(), std::string(c.before) + c.needle + c.after);
            return true;
        });
    }
}

TEST_F(GlobalSearchResultsQueueTest, SnapshotsCopySetsShareResultsAndCountLazily)
{
    auto document = openDocumentAt("/p/t.tex", "a\nb\nc");
    auto model = document->documentModel();
    auto outcome = std::make_shared<GlobalSearchOutcome>();
    outcome->setController(controller);
    auto third = GlobalSearchResult::make(model, 4, 1, false, 500, {});
    auto first = GlobalSearchResult::make(model, 0, 1, false, 500, {});
    outcome->addResult(third);
    outcome->addResult(first);
    EXPECT_EQ(third->lineNumber(), 3);
    EXPECT_EQ(third->matchedText().stdString(), "c");
    EXPECT_EQ(first->controller(), controller);

    auto snapshot = outcome->copy();
    EXPECT_EQ(snapshot->resultCount(), 2);
    const auto &sorted = snapshot->resultSets().at(0)->sortedResults();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0], first);
    EXPECT_EQ(sorted[1], third);
    // Filing more into the run's outcome leaves the snapshot as it was.
    outcome->addResult(GlobalSearchResult::make(model, 2, 1, false, 500, {}));
    EXPECT_EQ(snapshot->resultCount(), 2);
    EXPECT_EQ(outcome->resultCount(), 3);

    // The case rule of the replacement check.
    struct Case {
        bool caseSensitive;
        const char *current;
        bool matches;
    };
    auto other = openDocumentAt("/p/u.tex", "Foo");
    auto found = GlobalSearchResult::make(other->documentModel(), 0, 3, false, 500, {});
    auto exact = GlobalSearchResult::make(found->documentModel(), 0, 3, true, 500, {});
    for (const Case &c :
         {Case{false, "foo", true}, Case{true, "foo", false}, Case{true, "Foo", true}, Case{false, "bar", false}}) {
        EXPECT_EQ((c.caseSensitive ? exact : found)->matchesCurrentText(zkc::String(c.current)), c.matches)
            << c.caseSensitive << " " << c.current;
    }
}

// ---------------------------------------------------------------------------
// Replacing

TEST(GroupReferenceTest, OnePassFromLeftToRight)
{
    struct Case {
        const char *replacement;
        std::vector<const char *> groups;
        const char *expected;
    };
    const Case cases[] = {
        {"[$1]", {"x"}, "[x]"},
        {"$0 stays", {"x"}, "$0 stays"},
        {"$12 is group 1 then 2", {"a", "b"}, "a2 is group 1 then 2"},
        // A group text holding a reference is not read again.
        {"$1|$2", {"$2x", "y"}, "$2x|y"},
        {"$3 and $", {"a"}, "$3 and $"},
        {"$$1", {"5"}, "$5"},
        {"$1", {}, "$1"},
        {"\xc3\xa9$1\xc3\xa9", {"\xe2\x82\xac"}, "\xc3\xa9\xe2\x82\xac\xc3\xa9"},
    };
    for (const auto &c : cases) {
        std::vector<zkc::String> groups;
        for (const char *g : c.groups) {
            groups.emplace_back(g);
        }
        EXPECT_EQ(substituteGroupReferences(zkc::String(c.replacement), groups).stdString(), c.expected)
            << c.replacement;
    }
}

class SearchReplaceQueueTest : public SearchFixture {};

TEST_F(SearchReplaceQueueTest, ReplacesOneResultWithItsGroups)
{
    auto document = openDocumentAt("/p/t.tex", "see \\ref{$2x}y here");
    delegate->documents = {document};
    auto outcome = search("\\\\ref\\{([^}]*)\\}(\\w)", true);
    ASSERT_EQ(outcome->resultCount(), 1);
    std::shared_ptr<GlobalSearchResult> result = outcome->resultSets()[0]->sortedResults()[0];
    EXPECT_EQ(result->controller(), controller);
    int notifications = 0;
    auto token = result->changeObservable()->addObserverBlock([&] { ++notifications; });

    std::vector<bool> completions;
    controller->replaceWithCompletion(result, zkc::String("<$1|$2>"), [&](bool ok) { completions.push_back(ok); });
    EXPECT_EQ(document->documentModel()->text().stdString(), "see <$2x|y> here");
    EXPECT_TRUE(result->isReplaced());
    EXPECT_EQ(notifications, 0); // told on the main queue
    drain();
    EXPECT_EQ(notifications, 1);

    // Once replaced, a result is never handed to the delegate again.
    controller->replaceWithCompletion(result, zkc::String("again"), [&](bool ok) { completions.push_back(ok); });
    EXPECT_EQ(completions, (std::vector<bool>{true, false}));
    EXPECT_EQ(delegate->replacements, (std::vector<std::string>{"<$2x|y>"}));
}

TEST_F(SearchReplaceQueueTest, ChangedTextIsNotReplacedButMayBeTriedAgain)
{
    auto document = openDocumentAt("/p/t.tex", "a foo b");
    delegate->documents = {document};
    auto result = search("foo")->resultSets()[0]->sortedResults()[0];
    auto model = document->documentModel();
    model->replaceCharactersInRange(zkc::Range(2, 1), zkc::String("g"));
    std::vector<bool> completions;
    controller->replaceWithCompletion(result, zkc::String("bar"), [&](bool ok) { completions.push_back(ok); });
    // Handed over (true), yet not replaced.
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_FALSE(result->isReplaced());
    EXPECT_EQ(model->text().stdString(), "a goo b");
    // The user puts the word back: the same result is handed over again.
    model->replaceCharactersInRange(zkc::Range(2, 1), zkc::String("F"));
    controller->replaceWithCompletion(result, zkc::String("bar"), [&](bool ok) { completions.push_back(ok); });
    EXPECT_TRUE(result->isReplaced());
    EXPECT_EQ(model->text().stdString(), "a bar b");
    EXPECT_EQ(delegate->replacements.size(), 2u);
}

TEST_F(SearchReplaceQueueTest, ReplaceAllRunsInDisplayOrderAndReportsEarlierReplacements)
{
    auto b = openDocumentAt("/p/b.tex", "foo\nfoo");
    auto a = openDocumentAt("/p/a.tex", "x foo");
    delegate->documents = {b, a};
    auto outcome = search("foo");
    ASSERT_EQ(outcome->resultCount(), 3);

    // Every result at once, with no earlier replacement.
    std::vector<bool> done;
    controller->replaceResultsWithCompletion(outcome, zkc::String("bar$1"), [&](bool ok) { done.push_back(ok); });
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(a->documentModel()->text().stdString(), "x bar$1");
    EXPECT_EQ(b->documentModel()->text().stdString(), "bar$1\nbar$1");

    // One result replaced before: the others are still handed over, the end
    // reports false.
    auto c = openDocumentAt("/p/c.tex", "foo\nfoo\nfoo");
    delegate->documents = {c};
    outcome = search("foo");
    auto results = outcome->resultSets()[0]->sortedResults();
    controller->replaceWithCompletion(results[1], zkc::String("X"), nullptr);
    size_t handed = delegate->replacements.size();
    controller->replaceResultsWithCompletion(outcome, zkc::String("Y"), [&](bool ok) { done.push_back(ok); });
    EXPECT_EQ(done, (std::vector<bool>{true, false}));
    EXPECT_EQ(delegate->replacements.size(), handed + 2);
    EXPECT_EQ(c->documentModel()->text().stdString(), "Y\nX\nY");

    // The delegate gone: nothing is handed over.
    auto d = openDocumentAt("/p/d.tex", "foo");
    delegate->documents = {d};
    outcome = search("foo");
    // The search queue lets its reference go just after the run reports.
    std::weak_ptr<FakeSearchDelegate> gone = delegate;
    delegate.reset();
    for (int i = 0; i < 12000 && !gone.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    controller->replaceResultsWithCompletion(outcome, zkc::String("Z"), [&](bool ok) { done.push_back(ok); });
    EXPECT_EQ(done, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(d->documentModel()->text().stdString(), "foo");
    delegate = std::make_shared<FakeSearchDelegate>();
}

} // namespace
} // namespace qd::testing
