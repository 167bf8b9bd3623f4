#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/DocumentModelLocation.h"
#include "app/workspace/Workspace.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qd {
namespace {

using namespace qd::testing;

std::vector<double> lines(const std::vector<EditorState> &states)
{
    std::vector<double> out;
    for (const auto &state : states) {
        out.push_back(state.line);
    }
    return out;
}

std::shared_ptr<DocumentModelLocation> parkedLocation(long long start, const std::string &path)
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    json->dictionary["range"] = zkc::Range(start, 1).jsonRepresentation();
    json->dictionary["model_path"] = std::make_shared<zkc::JSONString>(zkc::String(path));
    auto location = std::make_shared<DocumentModelLocation>();
    EXPECT_FALSE(location->initWithJSONRepresentation(json));
    return location;
}

std::shared_ptr<WorkspaceTabState> freshTab()
{
    auto tab = std::make_shared<WorkspaceTabState>();
    tab->reset();
    return tab;
}

TEST(WorkspaceTabState, HistoriesSkipARepeatOfTheNewestEntryAndKeepTwenty)
{
    auto location = parkedLocation(3, "/p/a.tex");
    auto other = parkedLocation(9, "/p/a.tex");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<EditorState> pushes;
        size_t stored;
    } cases[] = {
        {"same twice", {EditorState(1, location), EditorState(1, location)}, 1},
        {"A B A", {EditorState(1, location), EditorState(2, location), EditorState(1, location)}, 3},
        {"lines differ by a quarter", {EditorState(10, location), EditorState(10.25, location)}, 2},
        {"location and none", {EditorState(1, location), EditorState(1, nullptr)}, 2},
        {"other location", {EditorState(1, location), EditorState(1, other)}, 2},
        {"no locations", {EditorState(4, nullptr), EditorState(4, nullptr)}, 1},
        {"NaN equals nothing", {EditorState(nan, nullptr), EditorState(nan, nullptr)}, 2},
    };
    for (const Case &c : cases) {
        for (bool backward : {true, false}) {
            auto tab = freshTab();
            for (const auto &state : c.pushes) {
                backward ? tab->pushBackwardEditorState(state) : tab->pushForwardEditorState(state);
            }
            EXPECT_EQ((backward ? tab->backwardEditorStates() : tab->forwardEditorStates()).size(), c.stored) << c.name;
        }
    }

    auto tab = freshTab();
    for (int i = 0; i < 25; ++i) {
        tab->pushForwardEditorState(EditorState(i, nullptr));
    }
    std::vector<double> newest;
    for (int i = 5; i < 25; ++i) {
        newest.push_back(i);
    }
    EXPECT_EQ(lines(tab->forwardEditorStates()), newest);

    // A history read longer than 20 is kept until a push onto either list.
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(freshTab()->jsonRepresentation());
    auto history = std::make_shared<zkc::JSONArray>();
    for (int i = 0; i < 30; ++i) {
        history->array.push_back(EditorState(i, nullptr).jsonRepresentation());
    }
    json->dictionary["backward_editor_states"] = history;
    json->dictionary["forward_editor_states"] = history;
    auto read = freshTab();
    ASSERT_FALSE(read->initWithJSONRepresentation(json));
    EXPECT_EQ(read->backwardEditorStates().size(), 30u);
    read->pushForwardEditorState(EditorState(29, nullptr)); // equal to the newest: not appended
    EXPECT_EQ(read->forwardEditorStates().size(), 20u);
    ASSERT_EQ(read->backwardEditorStates().size(), 20u) << "a push onto either list cuts both";
    EXPECT_EQ(read->backwardEditorStates().front().line, 10.0);
}

TEST(WorkspaceTabState, HandlerRunsBeforeObserversAndPopsAreSilent)
{
    auto tab = freshTab();
    std::vector<std::string> calls;
    tab->setChangeHandler([&] { calls.push_back("handler"); });
    auto token = tab->observable()->addObserverBlock([&] { calls.push_back("observer"); });
    tab->setCurrentEditorState(EditorState(2, nullptr));
    tab->setCurrentEditorState(EditorState(2, nullptr));
    tab->setCurrentPDFState(PDFViewState());
    tab->pushBackwardEditorState(EditorState(1, nullptr));
    tab->pushBackwardEditorState(EditorState(1, nullptr));
    EXPECT_EQ(calls.size(), 10u) << "equal values are stored and announced as well";
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], i % 2 == 0 ? "handler" : "observer");
    }
    calls.clear();
    tab->pushForwardEditorState(EditorState(5, nullptr));
    calls.clear();
    tab->popBackwardEditorState();
    tab->popForwardEditorState();
    tab->popForwardEditorState();
    tab->clearForwardEditorStates();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(tab->backwardEditorStates().empty());

    // Reading neither calls the handler nor notifies; reset drops observers.
    auto json = tab->jsonRepresentation();
    ASSERT_FALSE(tab->initWithJSONRepresentation(json));
    tab->setCurrentEditorState(EditorState(3, nullptr));
    EXPECT_EQ(calls, std::vector<std::string>{"handler"});
}

TEST(WorkspaceTabState, TitlesAndToolTips)
{
    auto unsaved = documentModelForExtension(zkc::String("tex"));
    unsaved->safeInit();
    unsaved->setText("x");
    auto closed = documentModelForExtension(zkc::String("tex"));
    closed->safeInit();
    closed->setText("y");
    auto closedLocation = DocumentModelLocation::create(closed, 0, 1);
    closed.reset();
    struct Case {
        const char *name;
        std::shared_ptr<DocumentModelLocation> location;
        std::string title;
        std::string toolTip;
    } cases[] = {
        {"no location", nullptr, "", ""},
        {"a saved file", parkedLocation(0, "/a/b/thesis.tex"), "thesis.tex", "/a/b/thesis.tex"},
        {"never saved", DocumentModelLocation::create(unsaved, 0, 1), "(New Tab)", ""},
        {"document closed", closedLocation, "", ""},
    };
    for (const Case &c : cases) {
        auto tab = freshTab();
        tab->setCurrentEditorState(EditorState(0, c.location));
        EXPECT_EQ(tab->title().stdString(), c.title) << c.name;
        EXPECT_EQ(tab->toolTip().stdString(), c.toolTip) << c.name;
    }
}

// The tab's JSON follows its locations between saves: an edit that moves a
// location, and a document that closes, show in the next tree.
TEST(WorkspaceTabState, JSONFollowsLocationsThatMoveWithEdits)
{
    auto model = documentModelForExtension(zkc::String("tex"));
    model->safeInit();
    model->setText("0123456789");
    auto tab = freshTab();
    tab->setCurrentEditorState(EditorState(1, DocumentModelLocation::create(model, 5, 2)));
    tab->pushBackwardEditorState(EditorState(2, DocumentModelLocation::create(model, 8, 1)));
    auto rangeOf = [](const std::shared_ptr<zkc::JSONObject> &tree, bool current) {
        auto tab = std::dynamic_pointer_cast<zkc::JSONDictionary>(tree);
        std::shared_ptr<zkc::JSONObject> state = tab->dictionary["current_editor_state"];
        if (!current) {
            state = std::dynamic_pointer_cast<zkc::JSONArray>(tab->dictionary["backward_editor_states"])->array[0];
        }
        auto location = std::dynamic_pointer_cast<zkc::JSONDictionary>(
            std::dynamic_pointer_cast<zkc::JSONDictionary>(state)->dictionary["location"]);
        zkc::Range range;
        EXPECT_FALSE(range.initWithJSONRepresentation(location->dictionary["range"]));
        return range;
    };
    auto first = tab->jsonRepresentation();
    EXPECT_TRUE(rangeOf(first, true) == zkc::Range(5, 2));
    std::dynamic_pointer_cast<zkc::JSONDictionary>(first)->dictionary.erase("current_editor_state");
    EXPECT_TRUE(rangeOf(tab->jsonRepresentation(), true) == zkc::Range(5, 2)) << "each tree is the caller's own";

    model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("abc"));
    auto moved = tab->jsonRepresentation();
    EXPECT_TRUE(rangeOf(moved, true) == zkc::Range(8, 2));
    EXPECT_TRUE(rangeOf(moved, false) == zkc::Range(11, 1));

    // After a change of the tab itself, and with nothing moved, the same.
    tab->setCurrentPDFState(PDFViewState::at(1, zkc::Point(0, 0), 1, false, 0));
    EXPECT_TRUE(rangeOf(tab->jsonRepresentation(), false) == zkc::Range(11, 1));
    model->replaceCharactersInRange(zkc::Range(0, 3), zkc::String());
    EXPECT_TRUE(rangeOf(tab->jsonRepresentation(), false) == zkc::Range(8, 1));
}

TEST(WorkspaceTabState, DuplicateCopiesStatesButNotObserversOrHandler)
{
    auto tab = freshTab();
    auto location = parkedLocation(1, "/p/d.tex");
    tab->setCurrentEditorState(EditorState(6, location));
    tab->pushBackwardEditorState(EditorState(1, nullptr));
    tab->pushForwardEditorState(EditorState(2, nullptr));
    tab->setCurrentPDFState(PDFViewState::at(2, zkc::Point(1, 2), 1.5, false, 0));
    int handled = 0, observed = 0;
    tab->setChangeHandler([&] { ++handled; });
    auto token = tab->observable()->addObserverBlock([&] { ++observed; });
    auto copy = tab->duplicate();
    EXPECT_TRUE(copy->currentEditorState() == tab->currentEditorState());
    EXPECT_EQ(copy->currentEditorState().location, location) << "locations are shared";
    EXPECT_TRUE(copy->currentPDFState() == tab->currentPDFState());
    EXPECT_EQ(lines(copy->backwardEditorStates()), lines(tab->backwardEditorStates()));
    EXPECT_EQ(lines(copy->forwardEditorStates()), lines(tab->forwardEditorStates()));
    EXPECT_NE(copy->observable(), tab->observable());
    copy->setCurrentEditorState(EditorState(0, nullptr));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(observed, 0);
}

TEST(WorkspaceTabs, CreateCloseDuplicateMoveAndWrap)
{
    auto workspace = newWorkspace(nullptr);
    int notified = 0;
    auto token = workspace->observable()->addObserverBlock([&] { ++notified; });
    auto a = workspace->currentTabState();
    std::shared_ptr<WorkspaceTabState> b, c;
    workspace->createTab(parkedLocation(0, "/p/b.tex"), [&](auto tab) { b = tab; });
    workspace->createTab(nullptr, [&](auto tab) { c = tab; });
    EXPECT_EQ(notified, 2);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(b->currentEditorState().line, 0.5);
    EXPECT_EQ(workspace->currentTabState(), a) << "a new tab is not made current";
    notified = 0;
    c->setCurrentPDFState(PDFViewState());
    EXPECT_EQ(notified, 1) << "a created tab is observed";

    using Tabs = std::vector<std::shared_ptr<WorkspaceTabState>>;
    EXPECT_EQ(workspace->nextTabState(), b);
    EXPECT_EQ(workspace->previousTabState(), c);
    workspace->setCurrentTabState(c);
    EXPECT_EQ(workspace->nextTabState(), a);
    workspace->setCurrentTabState(nullptr);
    EXPECT_FALSE(workspace->nextTabState());
    EXPECT_FALSE(workspace->previousTabState());

    struct Move {
        int64_t from, to;
        bool result;
        Tabs order;
        int notifications;
    } moves[] = {
        {0, 2, true, {b, c, a}, 1},   {1, 1, true, {b, c, a}, 0}, {0, 3, false, {b, c, a}, 0},
        {-1, 0, false, {b, c, a}, 0}, {2, 0, true, {a, b, c}, 1},
    };
    for (const Move &m : moves) {
        notified = 0;
        bool result = !m.result;
        workspace->moveTab(m.from, m.to, [&](bool done) { result = done; });
        EXPECT_EQ(result, m.result) << m.from << "->" << m.to;
        EXPECT_EQ(workspace->tabStates(), m.order) << m.from << "->" << m.to;
        EXPECT_EQ(notified, m.notifications) << m.from << "->" << m.to;
        if (m.result && m.from != m.to) {
            EXPECT_EQ(workspace->currentTabState(), m.order[m.to]);
        }
    }
    workspace->moveTab(0, 1, nullptr); // an empty completion is skipped
    workspace->moveTab(1, 0, nullptr);

    // Closing: [a, b, c] each time, from the given current tab.
    struct Close {
        const char *name;
        std::function<std::shared_ptr<WorkspaceTabState>(const Tabs &)> tab;
        int current;
        bool result;
        int currentAfter; // index into the remaining list, -1 for none
    } closes[] = {
        {"current last", [](const Tabs &t) { return t[2]; }, 2, true, 1},
        {"current first", [](const Tabs &t) { return t[0]; }, 0, true, 0},
        {"not current", [](const Tabs &t) { return t[1]; }, 2, true, 1},
        {"not listed", [](const Tabs &) { return freshTab(); }, 0, false, 0},
        {"empty", [](const Tabs &) { return std::shared_ptr<WorkspaceTabState>(); }, 0, false, 0},
    };
    for (const Close &close : closes) {
        auto fresh = newWorkspace(nullptr);
        fresh->createTab(nullptr, nullptr);
        fresh->createTab(nullptr, nullptr);
        Tabs tabs = fresh->tabStates();
        fresh->setCurrentTabState(tabs[close.current]);
        auto victim = close.tab(tabs);
        int count = 0;
        auto watch = fresh->observable()->addObserverBlock([&] { ++count; });
        bool result = !close.result;
        fresh->closeTab(victim, [&](bool closed) { result = closed; });
        EXPECT_EQ(result, close.result) << close.name;
        EXPECT_EQ(count, 1) << close.name << ": written whether or not a tab closed";
        Tabs left = fresh->tabStates();
        ASSERT_EQ(left.size(), close.result ? 2u : 3u) << close.name;
        EXPECT_EQ(fresh->currentTabState(), left[close.currentAfter]) << close.name;
        if (close.result) {
            count = 0;
            victim->setCurrentEditorState(EditorState(9, nullptr));
            EXPECT_EQ(count, 0) << close.name << ": a closed tab is no longer observed";
        }
    }
    auto single = newWorkspace(nullptr);
    bool closed = true;
    single->closeTab(single->currentTabState(), [&](bool done) { closed = done; });
    EXPECT_FALSE(closed);
    EXPECT_EQ(single->tabStates().size(), 1u);
    EXPECT_EQ(single->nextTabState(), single->currentTabState());

    notified = 0;
    std::shared_ptr<WorkspaceTabState> copy = freshTab();
    workspace->duplicateTab(freshTab(), [&](auto made) { copy = made; });
    EXPECT_FALSE(copy);
    EXPECT_EQ(notified, 1) << "written even when nothing was copied";
    workspace->duplicateTab(b, [&](auto made) { copy = made; });
    ASSERT_TRUE(copy);
    EXPECT_EQ(workspace->tabStates().back(), copy) << "the copy goes to the end";
    EXPECT_TRUE(copy->currentEditorState() == b->currentEditorState());
}

TEST(EditorStateAndPDFViewState, JSONFormsAndMessages)
{
    auto location = parkedLocation(4, "/p/e.tex");
    EditorState state(10.5, location);
    EditorState back;
    ASSERT_FALSE(back.initWithJSONRepresentation(state.jsonRepresentation()));
    EXPECT_TRUE(back == state);
    EditorState none(3, nullptr);
    ASSERT_FALSE(back.initWithJSONRepresentation(none.jsonRepresentation()));
    EXPECT_TRUE(back == none);
    EXPECT_FALSE(EditorState(10, location) == EditorState(10.25, location));
    EXPECT_FALSE(EditorState(10, location) == EditorState(10, nullptr));

    auto dictionary = [](std::initializer_list<std::pair<const char *, std::shared_ptr<zkc::JSONObject>>> members) {
        auto json = std::make_shared<zkc::JSONDictionary>();
        for (const auto &[key, value] : members) {
            json->dictionary[key] = value;
        }
        return json;
    };
    auto null = std::make_shared<zkc::JSONNull>();
    auto twelve = std::make_shared<zkc::JSONNumber>(12);
    struct Case {
        std::shared_ptr<zkc::JSONObject> json;
        std::string message; // empty: success
    } cases[] = {
        {dictionary({{"location", null}, {"line", twelve}}), ""},
        {std::make_shared<zkc::JSONArray>(), "EditorState::initWithJSONRepresentation: was not passed a json"},
        {dictionary({{"line", twelve}}), "EditorState::initWithJSONRepresentation: no location found in dictionary"},
        {dictionary({}), "EditorState::initWithJSONRepresentation: no location found in dictionary"},
        {dictionary({{"location", twelve}, {"line", twelve}}),
         "EditorState::initWithJSONRepresentation: location was not a dictionary"},
        {dictionary({{"location", null}}),
         "EditorState::initWithJSONRepresentation: no line object found in the dictionary"},
        {dictionary({{"location", null}, {"line", null}}),
         "EditorState::initWithJSONRepresentation: line number object not a number object"},
    };
    for (const Case &c : cases) {
        EditorState read;
        auto error = read.initWithJSONRepresentation(c.json);
        EXPECT_EQ(error ? error->message.stdString() : std::string(), c.message);
    }
    EditorState integer;
    ASSERT_FALSE(integer.initWithJSONRepresentation(cases[0].json));
    EXPECT_EQ(integer.line, 12.0);
    EXPECT_FALSE(integer.location);

    PDFViewState place = PDFViewState::at(7, zkc::Point(3.5, -2), 2.25, true, 2);
    PDFViewState readPlace;
    EXPECT_TRUE(readPlace.isNull()) << "the default state holds no place";
    ASSERT_FALSE(readPlace.initWithJSONRepresentation(place.jsonRepresentation()));
    EXPECT_TRUE(readPlace == place);
    EXPECT_FALSE(readPlace.isNull());
    auto error = readPlace.initWithJSONRepresentation(dictionary({{"page_number", twelve}}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(),
              "PDFViewState::autogenInitWithJSONRepresentation: did not find field when deserialising point");
}

} // namespace
} // namespace qd
