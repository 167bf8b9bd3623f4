#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/UserFiles.h"
#include "app/document/DocumentModelLocation.h"
#include "app/typeset/TypesetDigests.h"
#include "app/workspace/Workspace.h"
#include "core/base/File.h"
#include "core/queue/Queue.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONText.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <limits>
#include <set>
#include <thread>
#include <unistd.h>

namespace qd {
namespace {

using namespace qd::testing;

std::string workspacesFolder()
{
    return Workspace::workspacesStorageDirectory().stdString();
}

std::set<std::string> filesIn(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

std::shared_ptr<DocumentModelLocation> parkedLocation(long long start, unsigned long long length,
                                                      const std::string &path)
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    json->dictionary["range"] = zkc::Range(start, length).jsonRepresentation();
    json->dictionary["model_path"] = std::make_shared<zkc::JSONString>(zkc::String(path));
    auto location = std::make_shared<DocumentModelLocation>();
    EXPECT_FALSE(location->initWithJSONRepresentation(json));
    return location;
}

// A workspace with every kind of state changed from its defaults.
std::shared_ptr<Workspace> editedWorkspace(const std::shared_ptr<FileSystemItem> &item)
{
    auto workspace = newWorkspace(item);
    workspace->setTitle("Notes \xe2\x80\x94 2026");
    workspace->setOsxOutlineWidth(0.0);
    workspace->setOsxWindowRect(zkc::Rect(1, 2, 300, 400));
    workspace->setPaneLayout(2);
    workspace->setDarkModeImageGradingType(2);
    workspace->setShowParagraphsInOutline(!workspace->showParagraphsInOutline());
    workspace->setFileHashes({{"/p/main.tex", std::string(128, 'e')}}, true);
    workspace->createTab(parkedLocation(5, 2, "/p/chapter.tex"), nullptr);
    auto tab = workspace->tabStates().back();
    tab->pushBackwardEditorState(EditorState(7, parkedLocation(1, 1, "/p/main.tex")));
    tab->pushForwardEditorState(EditorState(8.75, nullptr));
    tab->setCurrentPDFState(PDFViewState::at(4, zkc::Point(12.5, 80), 1.25, true, 1));
    workspace->setCurrentTabState(tab);
    auto params = workspace->typesetSettings()->params();
    params->setBibliographyRuns({BibliographyRun::make("a"), BibliographyRun::make("b")});
    params->addIndexerRun(IndexerRun::glossariesRun());
    params->setTypesetEngine(7);
    return workspace;
}

TEST(WorkspaceStateFile, FileNameComesFromTheRootItem)
{
    QD_REQUIRE_PROGRAM("python3");
    struct Case {
        std::string fileSystem;
        std::string path;
    } cases[] = {
        {"local", "home/ana/thesis/main.tex"},
        {"shared-1", "home/ana/thesis/main.tex"},
        {"local", ""},
        {"local", "caf\xc3\xa9/\xe6\x96\x87\xe6\xa1\xa3 one.tex"},
        {"vazovod", "projects/42/root.md"},
        // Paths differing in case only are different files: two projects
        // that never share tabs and settings.
        {"local", "home/ana/thesis/Thesis.tex"},
        {"local", "home/ana/thesis/thesis.tex"},
        {"local", "home/ana/Thesis/thesis.tex"},
    };
    std::set<std::string> names;
    for (const Case &c : cases) {
        auto item = rootItem(c.path, c.fileSystem);
        std::string name = Workspace::workspaceFileNameForItem(item).stdString();
        EXPECT_EQ(name, workspaceOracle("name " + quote(c.fileSystem) + " " + quote(c.path))) << c.path;
        EXPECT_EQ(Workspace::workspacePathForItem(item).stdString(), workspacesFolder() + "/" + name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(cases));
    EXPECT_EQ(workspacesFolder(), applicationSupportDirectory().stdString() + "/Workspaces");
    EXPECT_TRUE(Workspace::workspacePathForItem(nullptr).isEmpty());
}

TEST(WorkspaceStateFile, WrittenFilesHaveTheKeysAndTypesOfTheFormat)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string fullFile = scratch / "full.json";
    auto fullItem = rootItem("home/ana/full/main.tex");
    ASSERT_EQ(workspaceOracle("write-full " + quote(fullFile) + " test-fs " + quote(fullItem->path.stdString())), "");

    struct Scenario {
        const char *name;
        std::function<std::shared_ptr<Workspace>()> make;
    } scenarios[] = {
        {"new", [] { return newWorkspace(rootItem("home/ana/new/main.tex")); }},
        {"edited", [] { return editedWorkspace(rootItem("home/ana/edited/main.tex")); }},
        {"re-read",
         [&] {
             auto [workspace, error] = Workspace::deserialiseFromPath(zkc::String(fullFile));
             EXPECT_FALSE(error) << error->message.stdString();
             if (workspace) {
                 workspace->setRootItem(fullItem);
             }
             return workspace;
         }},
        {"re-read and edited",
         [&] {
             auto workspace = Workspace::loadForRootItem(fullItem);
             // The loop asserts the workspace came.
             if (!workspace || workspace->tabStates().empty()) {
                 return std::shared_ptr<Workspace>();
             }
             workspace->tabStates().front()->pushBackwardEditorState(EditorState(99, nullptr));
             workspace->closeTab(workspace->currentTabState(), nullptr);
             return workspace;
         }},
    };
    // The rich file is the re-read scenarios' source: it sits where its root
    // item's file belongs.
    ASSERT_EQ(workspaceOracle("write-full " + quote(Workspace::workspacePathForItem(fullItem).stdString()) +
                              " test-fs " + quote(fullItem->path.stdString())),
              "");
    for (const Scenario &scenario : scenarios) {
        auto workspace = scenario.make();
        ASSERT_TRUE(workspace) << scenario.name;
        std::string file = writtenFile(workspace);
        ASSERT_FALSE(file.empty()) << scenario.name;
        EXPECT_EQ(workspaceOracle("check " + quote(file)), "ok") << scenario.name;
        EXPECT_EQ(memberOf(file, "[\"thumbnail_data\"]"), "null") << scenario.name;
    }

    // A workspace without a root item has no file; its form, written
    // elsewhere, has "item": null.
    auto untitled = newWorkspace(nullptr);
    std::string elsewhere = scratch / "untitled.json";
    untitled->serialiseToPathInBackground(zkc::String(elsewhere));
    waitForPathQueue(zkc::String(elsewhere));
    EXPECT_EQ(workspaceOracle("check " + quote(elsewhere)), "ok");
    EXPECT_EQ(memberOf(elsewhere, "[\"item\"]"), "null");
}

TEST(WorkspaceStateFile, NewWorkspaceIsWrittenAtOnceWithTheSettingsDefaults)
{
    QD_REQUIRE_PROGRAM("python3");
    Settings &settings = Settings::shared();
    bool hide = settings.hideOutlineOnDocumentOpen();
    int64_t grading = settings.defaultDarkModeImageGradingType();
    bool subSections = settings.showSubSectionsInOutlineOfNewProjects();
    for (bool hidden : {false, true}) {
        settings.setHideOutlineOnDocumentOpen(hidden);
        settings.setDefaultDarkModeImageGradingType(hidden ? 2 : 1);
        settings.setShowSubSectionsInOutlineOfNewProjects(hidden);
        auto workspace = newWorkspace(rootItem(hidden ? "home/a/hidden.tex" : "home/a/shown.tex"));
        std::string file = writtenFile(workspace);
        EXPECT_EQ(memberOf(file, "[\"osx_outline_width\"]"), hidden ? "0.0" : "200.0");
        EXPECT_EQ(memberOf(file, "[\"current_tab_state_index\"]"), "0");
        EXPECT_EQ(memberOf(file, "[\"pane_layout\"]"), "1");
        EXPECT_EQ(memberOf(file, "[\"dark_mode_image_grading_type\"]"), hidden ? "2" : "1");
        EXPECT_EQ(memberOf(file, "[\"show_sub_sections_in_outline\"]"), hidden ? "true" : "false");
        EXPECT_EQ(memberOf(file, "[\"osx_window_rect\"]"), "{\"h\": 0.0, \"w\": 0.0, \"x\": 0.0, \"y\": 0.0}");
        EXPECT_EQ(memberOf(file, "[\"tab_states\", 0, \"current_editor_state\"]"),
                  "{\"line\": 0.0, \"location\": null}");
        ASSERT_EQ(workspace->tabStates().size(), 1u);
        EXPECT_EQ(workspace->currentTabState(), workspace->tabStates().front());
    }
    settings.setHideOutlineOnDocumentOpen(hide);
    settings.setDefaultDarkModeImageGradingType(grading);
    settings.setShowSubSectionsInOutlineOfNewProjects(subSections);
}

TEST(WorkspaceStateFile, RoundTripOfAFileThatPythonWrote)
{
    QD_REQUIRE_PROGRAM("python3");
    auto item = rootItem("home/ana/round/main.tex");
    std::string path = Workspace::workspacePathForItem(item).stdString();
    ASSERT_EQ(workspaceOracle("write-full " + quote(path) + " test-fs " + quote(item->path.stdString())), "");
    ScratchFolder scratch;
    std::string original = scratch / "original.json";
    ASSERT_EQ(workspaceOracle("write-full " + quote(original) + " test-fs " + quote(item->path.stdString())), "");

    auto workspace = Workspace::loadForRootItem(item);
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->title().stdString(), "Th\xc3\xa8se \xe2\x80\x94 \xe6\x96\x87");
    EXPECT_EQ(workspace->displayTitle(), workspace->title());
    EXPECT_EQ(workspace->osxOutlineWidth(), 317.5);
    EXPECT_TRUE(workspace->osxWindowRect() == zkc::Rect(10, 20.5, 1024, 768));
    EXPECT_EQ(workspace->paneLayout(), 2);
    EXPECT_EQ(workspace->darkModeImageGradingType(), 1);
    EXPECT_TRUE(workspace->showSubSectionsInOutline());
    EXPECT_FALSE(workspace->showSubSubSectionsInOutline());
    EXPECT_TRUE(workspace->thumbnail()) << "the PNG of \"thumbnail_data\" is kept in memory";
    ASSERT_EQ(workspace->tabStates().size(), 2u);
    EXPECT_EQ(workspace->currentTabState(), workspace->tabStates()[1]);
    auto first = workspace->tabStates()[0];
    EXPECT_EQ(first->backwardEditorStates().size(), 30u) << "reading keeps a history longer than 20";
    EXPECT_EQ(first->currentEditorState().line, 12.25);
    ASSERT_TRUE(first->currentEditorState().location);
    EXPECT_TRUE(first->currentEditorState().location->range() == zkc::Range(40, 7));
    EXPECT_TRUE(first->currentPDFState() == PDFViewState::at(3, zkc::Point(10.5, 700.25), 1.5, true, 1));
    EXPECT_TRUE(first->backwardPDFStates()[1].isNull());
    EXPECT_EQ(workspace->fileHashes().size(), 2u);
    auto settings = workspace->typesetSettings();
    EXPECT_FALSE(settings->autosenseRequirementsOn());
    auto params = settings->params();
    EXPECT_EQ(params->typesetEngine(), 4);
    EXPECT_EQ(params->indexOrdering(), 3);
    EXPECT_EQ(params->xindyLanguage().stdString(), "german");
    ASSERT_EQ(params->bibliographyRuns().size(), 2u);
    EXPECT_EQ(params->bibliographyRuns()[1]->bibliographyName().stdString(), "extra");
    ASSERT_EQ(params->indexerRuns().size(), 2u);
    EXPECT_EQ(params->indexerRuns()[1]->subIndexIdentifier().stdString(), "names");

    // Saved again, every value and every JSON type comes back, runs in order.
    workspace->notifyAndSave();
    std::string written = writtenFile(workspace);
    EXPECT_EQ(written, path);
    EXPECT_EQ(workspaceOracle("same " + quote(original) + " " + quote(written)), "ok");
    EXPECT_EQ(memberOf(written, "[\"thumbnail_data\"]"), "null");
}

TEST(WorkspaceStateFile, OlderTypesetSettingsFormReadsAndIsWrittenInTheCurrentForm)
{
    QD_REQUIRE_PROGRAM("python3");
    auto item = rootItem("home/ana/old/main.tex");
    std::string path = Workspace::workspacePathForItem(item).stdString();
    ASSERT_EQ(workspaceOracle("write-old " + quote(path) + " test-fs " + quote(item->path.stdString())), "");
    auto workspace = Workspace::loadForRootItem(item);
    ASSERT_TRUE(workspace);
    EXPECT_TRUE(workspace->typesetSettings()->autosenseRequirementsOn());
    EXPECT_EQ(workspace->typesetSettings()->params()->behaviour(), 1);
    EXPECT_EQ(workspace->typesetSettings()->params()->typesetEngine(), 4);
    workspace->typesetSettings()->params()->setBehaviour(2);
    std::string written = writtenFile(workspace);
    EXPECT_EQ(workspaceOracle("check " + quote(written)), "ok");
    EXPECT_EQ(memberOf(written, "[\"typeset_settings\", \"params\", \"typeset_engine\"]"), "1");
    EXPECT_EQ(memberOf(written, "[\"typeset_settings\", \"params\", \"behaviour\"]"), "2");
}

TEST(WorkspaceStateFile, DamagedFilesGiveTheMessageChainAndAreSetAside)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string source = scratch / "source.json";
    ASSERT_EQ(workspaceOracle("write-full " + quote(source) + " test-fs home/x/main.tex"), "");

    const std::string auto_ = "Workspace::initWithJSONRepresentation: failed to deserialise auto data: "
                              "Workspace::autogenInitWithJSONRepresentation: ";
    const std::string reader = "Workspace::initWithJSONRepresentation: ";
    const std::string tabs = auto_ + "failed to deserialise array instance tabStates: "
                                     "WorkspaceTabState::autogenInitWithJSONRepresentation: ";
    const std::string settings = auto_ + "failed to deserialise typesetSettings: ";
    const std::string params = settings + "TypesetSettings::autogenInitWithJSONRepresentation: failed to "
                                          "deserialise params: TypesetParams::autogenInitWithJSONRepresentation: ";
    auto missing = [](const std::string &key) { return "JSON data does not contain key '" + key + "'."; };
    auto notA = [](const std::string &key, const std::string &type) {
        return "Could not parse value for " + key + " into a " + type + ".";
    };
    auto itemMessage = [] {
        FileSystemItem probe;
        return probe.initWithJSONRepresentation(std::make_shared<zkc::JSONString>(zkc::String("x")))
            ->message.stdString();
    }();

    struct Case {
        std::string op;
        std::string path; // a JSON list
        std::string value;
        std::string expected;
    } cases[] = {
        {"remove", R"(["show_sub_sections_in_outline"])", "null",
         auto_ + "failed to deserialise showSubSectionsInOutline: " + missing("show_sub_sections_in_outline")},
        {"set", R"(["show_sub_sections_in_outline"])", "1",
         auto_ + "failed to deserialise showSubSectionsInOutline: " + notA("show_sub_sections_in_outline", "bool")},
        {"remove", R"(["show_sub_sub_sections_in_outline"])", "null",
         auto_ + "failed to deserialise showSubSubSectionsInOutline: " + missing("show_sub_sub_sections_in_outline")},
        {"set", R"(["show_paragraphs_in_outline"])", "\"yes\"",
         auto_ + "failed to deserialise showParagraphsInOutline: " + notA("show_paragraphs_in_outline", "bool")},
        {"remove", R"(["tab_states"])", "null", auto_ + "did not find field when deserialising tabStates"},
        {"set", R"(["tab_states"])", "{}", auto_ + "did not find array for tabStates"},
        {"set", R"(["tab_states", 0])", "5", tabs + "required dictionary"},
        {"remove", R"(["tab_states", 0, "current_editor_state"])", "null",
         tabs + "did not find field when deserialising currentEditorState"},
        {"set", R"(["tab_states", 0, "current_editor_state", "line"])", "\"3\"",
         tabs + "failed to deserialise currentEditorState: EditorState::initWithJSONRepresentation: line number "
                "object not a number object"},
        {"remove", R"(["tab_states", 0, "current_editor_state", "line"])", "null",
         tabs + "failed to deserialise currentEditorState: EditorState::initWithJSONRepresentation: no line object "
                "found in the dictionary"},
        {"remove", R"(["tab_states", 0, "current_editor_state", "location"])", "null",
         tabs + "failed to deserialise currentEditorState: EditorState::initWithJSONRepresentation: no location "
                "found in dictionary"},
        {"set", R"(["tab_states", 0, "current_editor_state", "location"])", "[]",
         tabs + "failed to deserialise currentEditorState: EditorState::initWithJSONRepresentation: location was "
                "not a dictionary"},
        {"remove", R"(["tab_states", 0, "current_editor_state", "location", "model_path"])", "null",
         tabs + "failed to deserialise currentEditorState: EditorState::initWithJSONRepresentation: location did "
                "not deserialise: DocumentModelLocation::initWithJSONRepresentation: dictionary did not contain a "
                "model path"},
        {"remove", R"(["tab_states", 0, "forward_editor_states"])", "null",
         tabs + "did not find field when deserialising forwardEditorStates"},
        {"set", R"(["tab_states", 0, "forward_editor_states"])", "\"x\"",
         tabs + "did not find array for forwardEditorStates"},
        {"set", R"(["tab_states", 0, "forward_editor_states", 0])", "[]",
         tabs + "failed to deserialise array instance forwardEditorStates: EditorState::initWithJSONRepresentation: "
                "was not passed a json"},
        {"remove", R"(["tab_states", 0, "backward_editor_states"])", "null",
         tabs + "did not find field when deserialising backwardEditorStates"},
        {"set", R"(["tab_states", 0, "backward_editor_states"])", "null",
         tabs + "did not find array for backwardEditorStates"},
        {"set", R"(["tab_states", 0, "backward_editor_states", 29, "line"])", "true",
         tabs + "failed to deserialise array instance backwardEditorStates: EditorState::initWithJSONRepresentation: "
                "line number object not a number object"},
        {"remove", R"(["tab_states", 0, "current_p_d_f_state"])", "null",
         tabs + "did not find field when deserialising currentPDFState"},
        {"set", R"(["tab_states", 0, "current_p_d_f_state", "gridded"])", "1",
         tabs +
             "failed to deserialise currentPDFState: PDFViewState::autogenInitWithJSONRepresentation: failed to "
             "deserialise gridded: " +
             notA("gridded", "bool")},
        {"remove", R"(["tab_states", 0, "current_p_d_f_state", "point"])", "null",
         tabs + "failed to deserialise currentPDFState: PDFViewState::autogenInitWithJSONRepresentation: did not "
                "find field when deserialising point"},
        {"remove", R"(["tab_states", 0, "forward_p_d_f_states"])", "null",
         tabs + "did not find field when deserialising forwardPDFStates"},
        {"set", R"(["tab_states", 0, "forward_p_d_f_states"])", "{}", tabs + "did not find array for forwardPDFStates"},
        {"remove", R"(["tab_states", 0, "backward_p_d_f_states"])", "null",
         tabs + "did not find field when deserialising backwardPDFStates"},
        {"set", R"(["tab_states", 0, "backward_p_d_f_states", 1])", "null",
         tabs +
             "failed to deserialise array instance backwardPDFStates: PDFViewState::autogenInitWithJSONRepresentation: "
             "required dictionary"},
        {"set", R"(["tab_states", 0, "backward_p_d_f_states", 0, "page_number"])", "\"2\"",
         tabs +
             "failed to deserialise array instance backwardPDFStates: PDFViewState::autogenInitWithJSONRepresentation: "
             "failed to deserialise pageNumber: " +
             notA("page_number", "number")},
        {"remove", R"(["typeset_settings"])", "null", auto_ + "did not find field when deserialising typesetSettings"},
        {"set", R"(["typeset_settings"])", "[]",
         settings + "TypesetSettings::initWithJSONRepresentation: required dictionary"},
        {"remove", R"(["typeset_settings", "autosense_requirements_on"])", "null",
         settings +
             "TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise autosenseRequirementsOn: " +
             missing("autosense_requirements_on")},
        {"set", R"(["typeset_settings", "params"])", "7",
         settings + "TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise params: Cannot init "
                    "typeset params off non-dic JSON object."},
        {"remove", R"(["typeset_settings", "params", "index_ordering"])", "null",
         params + "failed to deserialise indexOrdering: " + missing("index_ordering")},
        {"set", R"(["typeset_settings", "params", "shell_escape"])", "0",
         params + "failed to deserialise shellEscape: " + notA("shell_escape", "bool")},
        {"set", R"(["typeset_settings", "params", "bibliography_runs"])", "{}",
         params + "did not find array for bibliographyRuns"},
        {"remove", R"(["typeset_settings", "params", "indexer_runs"])", "null",
         params + "did not find field when deserialising indexerRuns"},
        {"remove", R"(["osx_outline_width"])", "null",
         auto_ + "failed to deserialise osxOutlineWidth: " + missing("osx_outline_width")},
        {"set", R"(["osx_outline_width"])", "\"wide\"",
         auto_ + "failed to deserialise osxOutlineWidth: " + notA("osx_outline_width", "number")},
        {"remove", R"(["osx_window_rect"])", "null", auto_ + "did not find field when deserialising osxWindowRect"},
        {"set", R"(["osx_window_rect", "h"])", "true",
         auto_ + "failed to deserialise osxWindowRect: Rect::initWithJSONRepresentation: failed to deserialise h: " +
             notA("h", "number")},
        {"remove", R"(["title"])", "null", reader + "failed to deserialise title: " + missing("title")},
        {"set", R"(["title"])", "3", reader + "failed to deserialise title: " + notA("title", "string")},
        {"remove", R"(["current_tab_state_index"])", "null",
         reader + "failed to deserialise current tab state index: " + missing("current_tab_state_index")},
        {"set", R"(["current_tab_state_index"])", "\"0\"",
         reader + "failed to deserialise current tab state index: " + notA("current_tab_state_index", "number")},
        {"remove", R"(["file_hashes"])", "null", reader + "failed to find file_hashes table"},
        {"set", R"(["file_hashes"])", "[]", reader + "file_hashes table is of wrong type"},
        {"set", R"(["file_hashes", "/projects/thesis/refs.bib"])", "12",
         reader + "file_hashes hash string is of wrong type"},
        {"remove", R"(["item"])", "null",
         "Workspace::autogenInitWithJSONRepresentation: did not find field when deserialising item"},
        {"set", R"(["item"])", "\"x\"",
         "Workspace::autogenInitWithJSONRepresentation: failed to deserialise item: " + itemMessage},
        {"remove", R"(["pane_layout"])", "null",
         reader + "failed to deserialise pane layout: " + missing("pane_layout")},
        {"set", R"(["pane_layout"])", "false",
         reader + "failed to deserialise pane layout: " + notA("pane_layout", "number")},
    };

    std::string listing = "[";
    for (size_t i = 0; i < std::size(cases); ++i) {
        listing += (i ? "," : "") + std::string("[\"case") + std::to_string(i) + "\",\"" + cases[i].op + "\"," +
                   cases[i].path + "," + cases[i].value + "]";
    }
    listing += "]";
    zkc::testing::writeFile(scratch / "cases.json", listing);
    ASSERT_EQ(
        workspaceOracle("damage " + quote(source) + " " + quote(scratch / "cases.json") + " " + quote(scratch.path())),
        "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string file = scratch / ("case" + std::to_string(i) + ".json");
        auto [workspace, error] = Workspace::deserialiseFromPath(zkc::String(file));
        EXPECT_FALSE(workspace) << cases[i].path;
        ASSERT_TRUE(error) << cases[i].path;
        EXPECT_EQ(error->message.stdString(),
                  "deserialiseFromPath: failed to init model from path: " + file + ": " + cases[i].expected)
            << cases[i].op << " " << cases[i].path;
    }

    // Whole-file damage.
    struct Text {
        std::string text;
        std::string expected; // empty: any parse failure of the reader
    } texts[] = {
        {"{}", auto_ + "failed to deserialise showSubSectionsInOutline: " + missing("show_sub_sections_in_outline")},
        {"[1, 2]", reader + "Did not get passed a dictionary"},
        {"{\"show_sub_sections_in_outline\": tr", ""},
        {"", ""},
        {"\xff\xfe{}", ""},
    };
    for (const Text &t : texts) {
        std::string file = scratch / "whole.json";
        zkc::testing::writeFile(file, t.text);
        auto [workspace, error] = Workspace::deserialiseFromPath(zkc::String(file));
        EXPECT_FALSE(workspace);
        ASSERT_TRUE(error) << t.text;
        if (t.expected.empty()) {
            EXPECT_EQ(error->message.stdString().rfind("deserialiseFromPath: ", 0), 0u) << error->message.stdString();
        } else {
            EXPECT_EQ(error->message.stdString(),
                      "deserialiseFromPath: failed to init model from path: " + file + ": " + t.expected);
        }
    }

    // A damaged file in a project's place is set aside, whole, by the
    // failed read, and the new workspace's first save writes a new one.
    auto item = rootItem("home/x/main.tex");
    std::string path = Workspace::workspacePathForItem(item).stdString();
    std::string damaged = *zkc::testing::readFile(scratch / "case0.json");
    zkc::testing::writeFile(path, damaged);
    EXPECT_FALSE(Workspace::loadForRootItem(item));
    EXPECT_FALSE(zkc::testing::readFile(path));
    std::string aside;
    for (const std::string &name : filesIn(workspacesFolder())) {
        if (name.rfind(zkc::String(path).lastPathComponent().stdString() + ".bad-", 0) == 0) {
            aside = workspacesFolder() + "/" + name;
        }
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(*zkc::testing::readFile(aside), damaged);
    ::unlink(aside.c_str());
    auto fresh = newWorkspace(item);
    writtenFile(fresh);
    EXPECT_EQ(workspaceOracle("check " + quote(path)), "ok");
    EXPECT_TRUE(Workspace::loadForRootItem(item));
}

TEST(WorkspaceStateFile, ConversionsOfOutOfRangeValues)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string source = scratch / "source.json";
    ASSERT_EQ(workspaceOracle("write-full " + quote(source) + " test-fs home/y/main.tex"), "");
    struct Case {
        std::string op;
        std::string path;
        std::string value;
        std::function<void(const Workspace &)> check;
    } cases[] = {
        {"set", R"(["pane_layout"])", "7", [](const Workspace &w) { EXPECT_EQ(w.paneLayout(), 1); }},
        {"set", R"(["pane_layout"])", "-1", [](const Workspace &w) { EXPECT_EQ(w.paneLayout(), 1); }},
        {"set", R"(["pane_layout"])", "0", [](const Workspace &w) { EXPECT_EQ(w.paneLayout(), 0); }},
        {"set", R"(["dark_mode_image_grading_type"])", "5",
         [](const Workspace &w) { EXPECT_EQ(w.darkModeImageGradingType(), 0); }},
        {"set", R"(["dark_mode_image_grading_type"])", "2",
         [](const Workspace &w) { EXPECT_EQ(w.darkModeImageGradingType(), 2); }},
        {"set", R"(["dark_mode_image_grading_type"])", "\"2\"",
         [](const Workspace &w) { EXPECT_EQ(w.darkModeImageGradingType(), 0); }},
        {"remove", R"(["dark_mode_image_grading_type"])", "null",
         [](const Workspace &w) { EXPECT_EQ(w.darkModeImageGradingType(), 0); }},
        {"set", R"(["current_tab_state_index"])", "-1", [](const Workspace &w) { EXPECT_FALSE(w.currentTabState()); }},
        {"set", R"(["current_tab_state_index"])", "2", [](const Workspace &w) { EXPECT_FALSE(w.currentTabState()); }},
        {"set", R"(["current_tab_state_index"])", "1e30",
         [](const Workspace &w) { EXPECT_FALSE(w.currentTabState()); }},
        {"set", R"(["current_tab_state_index"])", "0",
         [](const Workspace &w) { EXPECT_EQ(w.currentTabState(), w.tabStates().front()); }},
        {"remove", R"(["thumbnail_data"])", "null", [](const Workspace &w) { EXPECT_FALSE(w.thumbnail()); }},
        {"set", R"(["thumbnail_data"])", "null", [](const Workspace &w) { EXPECT_FALSE(w.thumbnail()); }},
        {"set", R"(["thumbnail_data"])", "\"!!not base64\"", [](const Workspace &w) { EXPECT_FALSE(w.thumbnail()); }},
        {"set", R"(["thumbnail_data"])", "\"aGVsbG8=\"", [](const Workspace &w) { EXPECT_FALSE(w.thumbnail()); }},
        {"set", R"(["thumbnail_data"])", "[]", [](const Workspace &w) { EXPECT_FALSE(w.thumbnail()); }},
        {"set", R"(["item"])", "null", [](const Workspace &w) { EXPECT_TRUE(w.lacksRootItem()); }},
        {"set", R"(["typeset_settings", "params", "format"])", "7",
         [](const Workspace &w) { EXPECT_EQ(w.typesetSettings()->params()->format(), 0); }},
        {"set", R"(["typeset_settings", "params", "build_script"])", "null",
         [](const Workspace &w) { EXPECT_TRUE(w.typesetSettings()->params()->buildScript().isEmpty()); }},
        {"set", R"(["tab_states", 0, "current_editor_state", "line"])", "12",
         [](const Workspace &w) { EXPECT_EQ(w.tabStates()[0]->currentEditorState().line, 12.0); }},
    };
    std::string listing = "[";
    for (size_t i = 0; i < std::size(cases); ++i) {
        listing += (i ? "," : "") + std::string("[\"case") + std::to_string(i) + "\",\"" + cases[i].op + "\"," +
                   cases[i].path + "," + cases[i].value + "]";
    }
    listing += "]";
    zkc::testing::writeFile(scratch / "cases.json", listing);
    ASSERT_EQ(
        workspaceOracle("damage " + quote(source) + " " + quote(scratch / "cases.json") + " " + quote(scratch.path())),
        "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto [workspace, error] =
            Workspace::deserialiseFromPath(zkc::String(scratch / ("case" + std::to_string(i) + ".json")));
        ASSERT_TRUE(workspace) << cases[i].path << " " << cases[i].value << ": " << error->message.stdString();
        cases[i].check(*workspace);
    }

    // A number too large for a double: the text is refused as a whole, and
    // the new workspace's save replaces it.
    std::string text = *zkc::testing::readFile(source);
    text.replace(text.find("317.5"), 5, "1e400");
    auto item = rootItem("home/y/main.tex");
    std::string path = Workspace::workspacePathForItem(item).stdString();
    zkc::testing::writeFile(path, text);
    auto [refused, error] = Workspace::deserialiseFromPath(zkc::String(path));
    EXPECT_FALSE(refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString().rfind("deserialiseFromPath: ", 0), 0u) << error->message.stdString();
    EXPECT_FALSE(Workspace::loadForRootItem(item));
    writtenFile(newWorkspace(item));
    EXPECT_EQ(workspaceOracle("check " + quote(path)), "ok");

    // A tree that holds infinities (made in memory) keeps only the finite
    // values, so the workspace stays writable.
    auto good = Workspace::loadForRootItem(item);
    ASSERT_TRUE(good);
    auto tree = std::dynamic_pointer_cast<zkc::JSONDictionary>(good->jsonRepresentation());
    const double infinity = std::numeric_limits<double>::infinity();
    tree->dictionary["osx_outline_width"] = std::make_shared<zkc::JSONNumber>(infinity);
    tree->dictionary["osx_window_rect"] = zkc::Rect(0, 0, infinity, 5).jsonRepresentation();
    auto workspace = std::make_shared<Workspace>();
    ASSERT_FALSE(workspace->initWithJSONRepresentation(tree));
    EXPECT_TRUE(std::isfinite(workspace->osxOutlineWidth()));
    EXPECT_TRUE(workspace->osxWindowRect() == zkc::Rect());
    workspace->setTitle("after");
    writtenFile(workspace);
    EXPECT_EQ(memberOf(path, "[\"title\"]"), "\"after\"");
    EXPECT_EQ(workspaceOracle("check " + quote(path)), "ok");
}

// Whatever stands in a project's place that cannot be read as its state is
// set aside with a log line naming it, and the state written anew is a plain
// file of the usual mode that reads back.
TEST(WorkspaceStateFile, EveryUnusableFileIsLoggedSetAsideAndWrittenAnew)
{
    auto item = rootItem("home/damaged/main.tex");
    const std::string path = Workspace::workspacePathForItem(item).stdString();
    const std::string name = zkc::String(path).lastPathComponent().stdString();
    ASSERT_FALSE(path.empty());
    const std::string valid = [&] {
        auto written = newWorkspace(item);
        std::string text = *zkc::testing::readFile(writtenFile(written));
        ::unlink(path.c_str());
        return text;
    }();
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Case {
        const char *what;
        std::function<void()> make;
        bool folder;
    } cases[] = {
        {"garbage", [&] { zkc::testing::writeFile(path, "{\"item\": tr\x01\x02"); }, false},
        {"another type", [&] { zkc::testing::writeFile(path, "[1, 2, 3]"); }, false},
        {"unreadable",
         [&] {
             zkc::testing::writeFile(path, valid);
             ::chmod(path.c_str(), 0);
         },
         false},
        {"a folder", [&] { ::mkdir(path.c_str(), 0755); }, true},
        {"too large",
         [&] {
             // Sparse: larger than the most read, without taking the disk.
             zkc::testing::writeFile(path, valid);
             ASSERT_EQ(::truncate(path.c_str(), (off_t)(kStateFileLimit + 1)), 0);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        zkc::testing::LogCapture capture;
        EXPECT_FALSE(Workspace::loadForRootItem(item));
        size_t naming = 0;
        for (const std::string &message : capture.messages()) {
            naming += message.find(path) != std::string::npos && message.find("set aside") != std::string::npos;
        }
        EXPECT_EQ(naming, 1u);
        std::vector<std::string> aside;
        for (const std::string &entry : filesIn(workspacesFolder())) {
            if (entry.rfind(name + ".bad-", 0) == 0) {
                aside.push_back(workspacesFolder() + "/" + entry);
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        struct stat status {};
        ASSERT_EQ(::stat(aside[0].c_str(), &status), 0);
        EXPECT_EQ(S_ISDIR(status.st_mode), c.folder);
        auto fresh = newWorkspace(item);
        ASSERT_EQ(writtenFile(fresh), path);
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
        EXPECT_TRUE(Workspace::loadForRootItem(item));
        runCommand("rm -rf " + quote(aside[0]));
        ::unlink(path.c_str());
    }
}

TEST(WorkspaceStateFile, OnlyTheSameRootItemsFileIsUsed)
{
    QD_REQUIRE_PROGRAM("python3");
    auto mine = rootItem("home/z/main.tex");
    std::string path = Workspace::workspacePathForItem(mine).stdString();
    struct Case {
        std::string fileSystem;
        std::string path;
        bool used;
    } cases[] = {
        {"test-fs", "home/z/main.tex", true},
        {"other-fs", "home/z/main.tex", false},
        {"test-fs", "home/z/Main.tex", false},
        {"test-fs", "home/z/main.tex/", false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(workspaceOracle("write-full " + quote(path) + " " + quote(c.fileSystem) + " " + quote(c.path)), "");
        EXPECT_EQ(Workspace::loadForRootItem(mine) != nullptr, c.used) << c.fileSystem << " " << c.path;
    }
    EXPECT_FALSE(Workspace::loadForRootItem(nullptr));
    EXPECT_FALSE(Workspace::loadForRootItem(rootItem("home/z/never-saved.tex")));
}

TEST(WorkspaceStateFile, ChangeOnlySettersNotifyAndWriteOnlyRealChanges)
{
    QD_REQUIRE_PROGRAM("python3");
    auto workspace = newWorkspace(rootItem("home/s/main.tex"));
    int notified = 0;
    auto token = workspace->observable()->addObserverBlock([&] { ++notified; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::function<void()> change;
        int notifications;
        const char *member; // checked in the file when not empty
        const char *written;
    } cases[] = {
        {"same title", [&] { workspace->setTitle(""); }, 0, nullptr, nullptr},
        {"title", [&] { workspace->setTitle("A"); }, 1, "[\"title\"]", "\"A\""},
        {"same title again", [&] { workspace->setTitle("A"); }, 0, nullptr, nullptr},
        {"same width", [&] { workspace->setOsxOutlineWidth(workspace->osxOutlineWidth()); }, 0, nullptr, nullptr},
        {"width", [&] { workspace->setOsxOutlineWidth(150.25); }, 1, "[\"osx_outline_width\"]", "150.25"},
        {"NaN width", [&] { workspace->setOsxOutlineWidth(nan); }, 0, "[\"osx_outline_width\"]", "150.25"},
        {"infinite frame", [&] { workspace->setOsxWindowRect(zkc::Rect(0, 0, infinity, 1)); }, 0, nullptr, nullptr},
        {"same frame", [&] { workspace->setOsxWindowRect(zkc::Rect()); }, 0, nullptr, nullptr},
        {"frame", [&] { workspace->setOsxWindowRect(zkc::Rect(0, 0, 0, 1)); }, 1, "[\"osx_window_rect\", \"h\"]",
         "1.0"},
        {"same pane", [&] { workspace->setPaneLayout(1); }, 0, nullptr, nullptr},
        {"pane", [&] { workspace->setPaneLayout(0); }, 1, "[\"pane_layout\"]", "0"},
        {"grading", [&] { workspace->setDarkModeImageGradingType(2); }, 1, "[\"dark_mode_image_grading_type\"]", "2"},
        {"same grading", [&] { workspace->setDarkModeImageGradingType(2); }, 0, nullptr, nullptr},
        {"flag", [&] { workspace->setShowSubSubSectionsInOutline(!workspace->showSubSubSectionsInOutline()); }, 1,
         nullptr, nullptr},
        {"same flag", [&] { workspace->setShowParagraphsInOutline(workspace->showParagraphsInOutline()); }, 0, nullptr,
         nullptr},
        {"current tab, always", [&] { workspace->setCurrentTabState(workspace->currentTabState()); }, 1, nullptr,
         nullptr},
        {"digests without saving",
         [&] {
             workspace->setFileHashes({{"a", "b"}}, false);
         },
         0, "[\"file_hashes\"]", "{}"},
        {"digests saved",
         [&] {
             workspace->setFileHashes({{"a", "b"}}, true);
         },
         1, "[\"file_hashes\"]", "{\"a\": \"b\"}"},
        {"title after a NaN", [&] { workspace->setTitle("B"); }, 1, "[\"title\"]", "\"B\""},
    };
    std::string file = writtenFile(workspace);
    for (const Case &c : cases) {
        notified = 0;
        c.change();
        EXPECT_EQ(notified, c.notifications) << c.name;
        if (c.member) {
            writtenFile(workspace);
            EXPECT_EQ(memberOf(file, c.member), c.written) << c.name;
        }
    }
    EXPECT_EQ(workspaceOracle("check " + quote(file)), "ok");
}

TEST(WorkspaceStateFile, TabAndTypesetSettingsChangesWriteTheFile)
{
    QD_REQUIRE_PROGRAM("python3");
    auto workspace = newWorkspace(rootItem("home/t/main.tex"));
    std::string file = writtenFile(workspace);
    int notified = 0;
    auto token = workspace->observable()->addObserverBlock([&] { ++notified; });

    workspace->currentTabState()->setCurrentEditorState(EditorState(42.5, nullptr));
    EXPECT_EQ(notified, 1);
    writtenFile(workspace);
    EXPECT_EQ(memberOf(file, "[\"tab_states\", 0, \"current_editor_state\", \"line\"]"), "42.5");

    std::shared_ptr<WorkspaceTabState> copy;
    workspace->duplicateTab(workspace->currentTabState(), [&](auto made) { copy = made; });
    ASSERT_TRUE(copy);
    notified = 0;
    copy->pushBackwardEditorState(EditorState(3, nullptr));
    EXPECT_EQ(notified, 1) << "a duplicated tab is observed like every other";
    writtenFile(workspace);
    EXPECT_EQ(memberOf(file, "[\"tab_states\", 1, \"backward_editor_states\", 0, \"line\"]"), "3.0");

    // A NaN line never reaches the file; the file stays writable.
    copy->setCurrentEditorState(EditorState(std::numeric_limits<double>::quiet_NaN(), nullptr));
    writtenFile(workspace);
    EXPECT_EQ(memberOf(file, "[\"tab_states\", 1, \"current_editor_state\", \"line\"]"), "0.0");

    auto settings = workspace->typesetSettings();
    notified = 0;
    settings->params()->setTypesetEngine(4);
    EXPECT_GE(notified, 1);
    writtenFile(workspace);
    EXPECT_EQ(memberOf(file, "[\"typeset_settings\", \"params\", \"typeset_engine\"]"), "4");
    notified = 0;
    settings->performWithNotificationsSuspended([&] {
        settings->params()->setBehaviour(1);
        settings->params()->setShellEscape(true);
        settings->setAutosenseRequirementsOn(false);
    });
    EXPECT_EQ(notified, 1) << "a suspended batch saves once";
    writtenFile(workspace);
    EXPECT_EQ(memberOf(file, "[\"typeset_settings\", \"autosense_requirements_on\"]"), "false");

    // Once the workspace has gone, its old objects write nothing.
    auto tab = workspace->currentTabState();
    token.reset();
    workspace.reset();
    std::string before = *zkc::testing::readFile(file);
    settings->params()->setTypesetEngine(2);
    tab->setCurrentEditorState(EditorState(1, nullptr));
    waitForPathQueue(zkc::String(file));
    EXPECT_EQ(*zkc::testing::readFile(file), before);
}

TEST(WorkspaceStateFile, ReadWaitsForPendingWrites)
{
    auto item = rootItem("home/q/main.tex");
    auto workspace = newWorkspace(item);
    for (int i = 0; i < 300; ++i) {
        workspace->setTitle(zkc::String("title " + std::to_string(i)));
        workspace->currentTabState()->setCurrentEditorState(EditorState(i, nullptr));
    }
    auto read = Workspace::loadForRootItem(item);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title().stdString(), "title 299");
    EXPECT_EQ(read->currentTabState()->currentEditorState().line, 299.0);
}

// A project's state whose first write is still waiting on its file's queue
// (a project made and closed at once) is read once that write has run, not
// taken for a project never opened.
TEST(WorkspaceStateFile, AReadWaitsForTheFirstWriteOfANewProject)
{
    auto item = rootItem("home/held/main.tex");
    const zkc::String path = Workspace::workspacePathForItem(item);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    zkc::queueForPath(path)->async([released] { released.wait(); });
    {
        auto workspace = newWorkspace(item);
        workspace->setTitle(zkc::String("held back"));
    }
    ASSERT_FALSE(zkc::fileExistsAtPath(path)) << "the write was to wait behind the held task";
    auto reading = std::async(std::launch::async, [item] { return Workspace::loadForRootItem(item); });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the read did not wait for the queued write";
    release.set_value();
    auto read = reading.get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title().stdString(), "held back");
}

// Projects confined to threads of their own save side by side: each file
// ends with its own project's last state.
TEST(WorkspaceStateFile, ProjectsOnSeveralThreadsKeepTheirOwnFiles)
{
    constexpr int kProjects = 4;
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<FileSystemItem>> items;
    for (int p = 0; p < kProjects; ++p) {
        items.push_back(rootItem("home/threads/project" + std::to_string(p) + ".tex"));
    }
    for (int p = 0; p < kProjects; ++p) {
        threads.emplace_back([p, item = items[p]] {
            auto workspace = newWorkspace(item);
            for (int i = 0; i < 60; ++i) {
                workspace->setTitle(zkc::String(std::to_string(p) + ":" + std::to_string(i)));
                workspace->currentTabState()->pushBackwardEditorState(EditorState(i, nullptr));
                workspace->typesetSettings()->params()->setShellEscape(i % 2 == 0);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (int p = 0; p < kProjects; ++p) {
        auto read = Workspace::loadForRootItem(items[p]);
        ASSERT_TRUE(read) << p;
        EXPECT_EQ(read->title().stdString(), std::to_string(p) + ":59");
        EXPECT_EQ(read->currentTabState()->backwardEditorStates().size(), 20u);
        EXPECT_FALSE(read->typesetSettings()->params()->shellEscape());
    }
}

TEST(WorkspaceStateFile, UntitledAndMovedRootItems)
{
    std::string folder = workspacesFolder();
    auto before = filesIn(folder);
    auto workspace = newWorkspace(nullptr);
    workspace->setTitle("x");
    workspace->createTab(nullptr, nullptr);
    EXPECT_EQ(filesIn(folder), before) << "an untitled workspace is never written";
    EXPECT_EQ(workspace->displayTitle().stdString(), "x");
    workspace->setTitle("");
    EXPECT_EQ(workspace->displayTitle().stdString(), "Unsaved");

    int callbacks = 0;
    workspace->setChangeCallback([&] { ++callbacks; });
    auto first = rootItem("home/m/thesis.tex");
    workspace->setFileHashes({{"k", "v"}}, false);
    workspace->setRootItem(first);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(workspace->fileHashes().empty());
    EXPECT_EQ(workspace->displayTitle().stdString(), "thesis.tex");
    std::string firstFile = writtenFile(workspace);
    EXPECT_TRUE(zkc::fileExistsAtPath(zkc::String(firstFile)));
    workspace->setRootItem(first);
    EXPECT_EQ(callbacks, 1) << "the same item object changes nothing";

    auto moved = rootItem("home/m/moved/thesis.tex");
    workspace->setRootItem(moved);
    std::string movedFile = writtenFile(workspace);
    EXPECT_NE(movedFile, firstFile);
    EXPECT_TRUE(zkc::fileExistsAtPath(zkc::String(movedFile)));
    EXPECT_TRUE(zkc::fileExistsAtPath(zkc::String(firstFile))) << "the old file stays";
    EXPECT_TRUE(Workspace::loadForRootItem(moved));
}

TEST(WorkspaceStateFile, NothingIsWrittenWhenTheFolderCannotBeMade)
{
    std::string folder = applicationSupportDirectory().stdString() + "/Workspaces";
    ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
    zkc::testing::writeFile(folder, "in the way");
    {
        zkc::testing::LogCapture log;
        EXPECT_TRUE(Workspace::workspacesStorageDirectory().isEmpty());
        auto messages = log.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("Workspace::workspacesStorageDirectory(): found a file in place of the "
                                       "workspace storage folder"),
                  std::string::npos);
    }
    auto item = rootItem("home/b/main.tex");
    auto bare = Workspace::workspaceFileNameForItem(item).stdString();
    auto workspace = newWorkspace(item);
    workspace->setTitle("kept in memory");
    EXPECT_TRUE(workspace->workspaceFilePath().isEmpty());
    EXPECT_FALSE(Workspace::loadForRootItem(item));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_FALSE(zkc::fileExistsAtPath(zkc::String(std::string(cwd) + "/" + bare)));
    EXPECT_EQ(*zkc::testing::readFile(folder), "in the way");
    ASSERT_EQ(unlink(folder.c_str()), 0);
    EXPECT_EQ(Workspace::workspacesStorageDirectory().stdString(), folder);
}

TEST(WorkspaceStateFile, TemporaryTypesetFoldersAreNeverShared)
{
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        auto workspace = newWorkspace(nullptr);
        std::string path = workspace->temporaryTypesetPath().stdString();
        EXPECT_EQ(workspace->temporaryTypesetPath().stdString(), path);
        EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(path)));
        std::string name = path.substr(path.rfind('/') + 1);
        ASSERT_EQ(name.rfind("workspace_temporary_path_", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789", 25), std::string::npos) << name;
        EXPECT_TRUE(seen.insert(path).second) << "a workspace at a reused address got " << path << " again";
    }
}

TEST(WorkspaceStateFile, FileDigestsAreCurrentWhileTheFilesAreUnchanged)
{
    ScratchFolder scratch;
    std::string present = scratch / "a.tex";
    zkc::testing::writeFile(present, "hello\n");
    auto [digest, error] = runCommand("sha512sum '" + present + "' | cut -d' ' -f1");
    std::string sha = trimmed(digest);
    ASSERT_EQ(sha.size(), 128u);
    std::string gone = scratch / "gone.tex";
    auto workspace = newWorkspace(nullptr);
    struct Case {
        std::map<zkc::String, zkc::String> hashes;
        bool current;
    } cases[] = {
        {{}, true},
        {{{zkc::String(present), zkc::String(sha)}}, true},
        {{{zkc::String(present), zkc::String(std::string(128, '0'))}}, false},
        {{{zkc::String(gone), missingFileMarker()}}, true},
        {{{zkc::String(gone), zkc::String(sha)}}, false},
        {{{zkc::String(present), zkc::String(sha)}, {zkc::String(gone), zkc::String(sha)}}, false},
    };
    for (const Case &c : cases) {
        workspace->setFileHashes(c.hashes, false);
        EXPECT_EQ(workspace->fileHashesAreCurrent(), c.current);
    }
}

TEST(WorkspaceStateFile, LongHistoriesReadAndSaveWithoutLoss)
{
    auto item = rootItem("home/h/main.tex");
    auto workspace = newWorkspace(item);
    writtenFile(workspace); // its own first save must not land after the file below
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(workspace->jsonRepresentation());
    auto tab = std::dynamic_pointer_cast<zkc::JSONDictionary>(
        std::dynamic_pointer_cast<zkc::JSONArray>(json->dictionary["tab_states"])->array[0]);
    auto history = std::make_shared<zkc::JSONArray>();
    for (int i = 0; i < 10000; ++i) {
        history->array.push_back(EditorState(i, nullptr).jsonRepresentation());
    }
    tab->dictionary["backward_editor_states"] = history;
    auto [text, textError] = zkc::serialiseJSONObjectToString(json);
    ASSERT_FALSE(textError);
    zkc::testing::writeFile(Workspace::workspacePathForItem(item).stdString(), text.stdString());
    auto read = Workspace::loadForRootItem(item);
    ASSERT_TRUE(read);
    auto readTab = read->currentTabState();
    EXPECT_EQ(readTab->backwardEditorStates().size(), 10000u);
    readTab->pushBackwardEditorState(EditorState(-1, nullptr));
    ASSERT_EQ(readTab->backwardEditorStates().size(), 20u);
    EXPECT_EQ(readTab->backwardEditorStates().back().line, -1.0);
    EXPECT_EQ(readTab->backwardEditorStates().front().line, 9981.0);
}

} // namespace
} // namespace qd
