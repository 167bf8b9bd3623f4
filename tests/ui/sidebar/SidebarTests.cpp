// The project sidebar on Qt's offscreen platform: its six panes and the rule
// that lists the file browser only for a project with a root file (the
// position survives a change of list, not the pane), pane switching, the
// Search pane's text search against GNU grep over a generated project,
// replacing against python's re.sub, the recent searches read back by
// python, and the tag search against python's own matching of the same
// entries.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QDirIterator>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>
#include <tuple>

#include "app/core/UserDefaults.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/search/GlobalSearchResults.h"
#include "app/search/TagSearch.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/platform/Button.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/SourceTextView.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarSearchView.h"
#include "ui/sidebar/QDOSXProjectTagSearchView.h"
#include "ui/sidebar/QDOSXProjectTagSearchResultsCellData.h"
#include "ui/sidebar/QDOSXProjectTextSearchView.h"
#include "ui/sidebar/QDOSXProjectTextSearchSearchField.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsHeaderCellData.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsCellData.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsCellView.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kSidebarTestFolders = uitest::isolateApplicationFolders();

QString oraclesScript()
{
    return QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/search_oracles.py");
}

// python3 with the oracle script; its standard output, or none when python
// is missing (a visible skip, a failure in CI).
std::optional<QByteArray> python(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    return uitest::runOracle(QStringLiteral("python3"), QStringList{oraclesScript()} + arguments, input);
}

#define ZK_NEED_ORACLE(found, what)                                                                                    \
    if (!(found)) {                                                                                                    \
        ZK_MISSING_ORACLE() << what << " is missing";                                                                  \
    }

std::vector<QString> tabTitles(QDOSXTabView *view)
{
    std::vector<QString> titles;
    for (auto *tab : view->tabs()) {
        titles.push_back(tab->title());
    }
    return titles;
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// ---------------------------------------------------------------------------
// The sidebar over a project's saved state, without a window.

struct SidebarOverWorkspace {
    SidebarOverWorkspace()
    {
        workspace = std::make_shared<qd::Workspace>();
        workspace->initForRootItem(nullptr);
        sidebar = new QDOSXProjectSidebar(pf::Rect(0, 0, 240, 500), nullptr, workspace, nullptr);
        sidebar->show();
        uitest::processEvents();
    }
    ~SidebarOverWorkspace() { delete sidebar; }
    std::shared_ptr<qd::Workspace> workspace;
    QDOSXProjectSidebar *sidebar;
};

TEST(Sidebar, PanesListedForUntitledAndTitledProjectsKeepThePosition)
{
    SidebarOverWorkspace fixture;
    QDOSXProjectSidebar *sidebar = fixture.sidebar;
    ASSERT_TRUE(fixture.workspace->lacksRootItem());
    const std::vector<QString> untitled{"Contents", "TODOs", "Vazovod", "Typeset Results", "Search"};
    const std::vector<QString> titled{"Contents", "TODOs", "Vazovod", "File Browser", "Typeset Results", "Search"};
    EXPECT_EQ(tabTitles(sidebar->tabContainerView()), untitled);
    EXPECT_EQ(sidebar->typesetResultViewTabIndex(), 3);
    EXPECT_EQ(sidebar->searchViewTabIndex(), 4);
    EXPECT_EQ(sidebar->fileBrowserViewTabIndex(), QDOSXProjectSidebar::notFound());
    EXPECT_EQ(accessibleName(sidebar), QStringLiteral("Project Sidebar"));

    // Every pane is a "Sidebar Pane" told apart by its identifier.
    const std::vector<std::pair<QWidget *, const char *>> panes{
        {sidebar->contentsView(), "Project Contents Pane"},     {sidebar->todoView(), "TODOs Pane"},
        {sidebar->connectView(), "Marqel Vazovod Pane"},        {sidebar->fileBrowserView(), "File Browser Pane"},
        {sidebar->typesetResultView(), "Typeset Results Pane"}, {sidebar->searchView(), "Search Pane"}};
    for (const auto &[pane, identifier] : panes) {
        EXPECT_EQ(accessibleName(pane), QStringLiteral("Sidebar Pane")) << identifier;
        EXPECT_EQ(pane->objectName(), QString::fromLatin1(identifier));
    }

    // The file browser is not listed: asking for it changes nothing.
    sidebar->showTODOsPane();
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), 1);
    sidebar->showFileBrowserPane();
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), 1);

    // The raw log and the issue list select the results pane first.
    sidebar->showRawLogTypesetErrorsPane();
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), 3);
    EXPECT_EQ(sidebar->typesetResultView()->innerTab(), 1);
    sidebar->showIssuesListTypesetErrorsPane();
    EXPECT_EQ(sidebar->typesetResultView()->innerTab(), 0);

    // The end of loading reaches the file browser even while it is unlisted.
    sidebar->documentLoadingDidComplete();
    EXPECT_EQ(sidebar->contentsView()->loadCompletions(), 1);
    EXPECT_EQ(sidebar->fileBrowserView()->loadCompletions(), 1);
    EXPECT_EQ(sidebar->connectDocumentMerger(), nullptr);

    // Saved to a file: the file browser comes in as the fourth tab, and the
    // selected position (3) stays, now on the file browser.
    QTemporaryDir dir;
    auto item =
        std::make_shared<qd::FileSystemItem>(zkc::stringFromQString(dir.filePath("saved.tex")), zkc::String("local"));
    fixture.workspace->setRootItem(item);
    uitest::processEvents();
    EXPECT_EQ(tabTitles(sidebar->tabContainerView()), titled);
    EXPECT_EQ(sidebar->fileBrowserViewTabIndex(), 3);
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), 3);
    EXPECT_EQ(sidebar->tabContainerView()->tabs()[3]->underlyingView(), sidebar->fileBrowserView());
    sidebar->showTypesetErrorsPane();
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), 4);
}

TEST(Sidebar, SearchPaneShowsItsTabsWithFocusOnlyOnRequest)
{
    SidebarOverWorkspace fixture;
    QDOSXProjectSidebar *sidebar = fixture.sidebar;
    QDOSXProjectSidebarSearchView *search = sidebar->searchView();
    QLineEdit *textField = search->textSearchView()->inputView()->searchField()->lineEdit();
    QLineEdit *tagField = search->tagSearchView()->searchField()->lineEdit();
    QApplication::setActiveWindow(sidebar);
    sidebar->showContentsPane();
    textField->setText(QStringLiteral("kept"));

    // The Search menu item: the text search, its field as it was, no focus.
    sidebar->showTagSearchPaneFocusingSearchField(false);
    EXPECT_EQ(search->tabContainerView()->currentTabIndex(), 1);
    sidebar->showTextSearchPaneFocusingSearchField(false, QString());
    EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), sidebar->searchViewTabIndex());
    EXPECT_EQ(search->tabContainerView()->currentTabIndex(), 0);
    EXPECT_EQ(textField->text(), QStringLiteral("kept"));
    EXPECT_FALSE(textField->hasFocus());

    // Bringing the search into focus: the term goes in, no search starts.
    int started = 0;
    sidebar->setGlobalSearchInitiator([&](const qd::GlobalSearchInput &) { ++started; });
    sidebar->showTextSearchPaneFocusingSearchField(true, QStringLiteral("selected words"));
    uitest::processEvents();
    EXPECT_EQ(textField->text(), QStringLiteral("selected words"));
    EXPECT_TRUE(textField->hasFocus());
    EXPECT_EQ(started, 0);

    // The jump command: the tag search with its field focused.
    sidebar->showTagSearchPaneFocusingSearchField(true);
    uitest::processEvents();
    EXPECT_EQ(search->tabContainerView()->currentTabIndex(), 1);
    EXPECT_TRUE(tagField->hasFocus());

    // Escape in either field calls its own handler, and only that one.
    int textEscapes = 0;
    int tagEscapes = 0;
    sidebar->setTextSearchEscapeKeyHandler([&] { ++textEscapes; });
    sidebar->setTagSearchEscapeKeyHandler([&] { ++tagEscapes; });
    QTest::keyClick(tagField, Qt::Key_Escape);
    EXPECT_EQ(std::make_pair(textEscapes, tagEscapes), std::make_pair(0, 1));
    QTest::keyClick(textField, Qt::Key_Escape);
    EXPECT_EQ(std::make_pair(textEscapes, tagEscapes), std::make_pair(1, 1));

    // Return and the Search button start a search with the field's text and
    // its regex option, once each.
    std::vector<std::pair<QString, bool>> inputs;
    sidebar->setGlobalSearchInitiator([&](const qd::GlobalSearchInput &input) {
        inputs.emplace_back(zkc::qStringFromString(input.text), input.treatAsRegex);
    });
    QTest::keyClick(textField, Qt::Key_Return);
    search->textSearchView()->inputView()->searchField()->searchFieldMenuItemSelected(102);
    search->textSearchView()->inputView()->searchButton()->click();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], std::make_pair(QStringLiteral("selected words"), false));
    EXPECT_EQ(inputs[1], std::make_pair(QStringLiteral("selected words"), true));

    // The ignore-case option tells the case setter the opposite.
    std::vector<bool> caseSensitive;
    search->setCaseSensitivitySetter([&](bool flag) { caseSensitive.push_back(flag); });
    auto *field = search->textSearchView()->inputView()->searchField();
    field->searchFieldMenuItemSelected(101);
    field->searchFieldMenuItemSelected(101);
    EXPECT_EQ(caseSensitive, (std::vector<bool>{true, false}));
}

// ---------------------------------------------------------------------------
// Projects opened through the application's road.

using Hits = std::multiset<std::pair<QString, long>>;

class SidebarProject : public uitest::ProjectWindowFixture {
protected:
    QDOSXProjectWindowController *open(const QString &path) { return openInWindow(path); }

    static qd::SidebarPane *paneOf(QDOSXProjectWindowController *controller)
    {
        return controller ? dynamic_cast<qd::SidebarPane *>(controller->qdWindow()->sidebarPane()) : nullptr;
    }

    // Opens the generated project and waits for its documents (the root and
    // its five inputs).
    QDOSXProjectWindowController *openGenerated(const QString &folder, size_t documents)
    {
        auto controller = open(QDir(folder).filePath(QStringLiteral("main.tex")));
        if (!controller) {
            return nullptr;
        }
        auto workspace = controller->workspaceController();
        EXPECT_TRUE(uitest::spinUntil([&] { return workspace->allDocuments().size() >= documents; }, 20000))
            << workspace->allDocuments().size();
        return controller;
    }

    // Runs a search from the text field as the user would and waits for its
    // end.
    static void search(qd::SidebarPane *pane, const QString &term, bool regex, bool ignoreCase)
    {
        auto *view = pane->sidebar()->searchView()->textSearchView();
        auto *field = view->inputView()->searchField();
        if (field->treatAsRegex() != regex) {
            field->searchFieldMenuItemSelected(
                QDOSXProjectTextSearchSearchField::searchFieldRegularExpressionMenuItemTag);
        }
        if (field->ignoreCase() != ignoreCase) {
            field->searchFieldMenuItemSelected(QDOSXProjectTextSearchSearchField::searchFieldIgnoreCaseMenuItemTag);
        }
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        // Typed as an input method would commit it (test keys are ASCII only).
        QInputMethodEvent commit;
        commit.setCommitString(term);
        QCoreApplication::sendEvent(field->lineEdit(), &commit);
        const int before = pane->completedSearches();
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(uitest::spinUntil([&] { return pane->completedSearches() > before; }, 20000)) << term.toStdString();
        uitest::processEvents();
    }

    static Hits rowsOf(QDOSXProjectTextSearchView *view)
    {
        Hits rows;
        for (const auto &group : view->table()->rootRow()->childRows()) {
            for (const auto &row : group->childRows()) {
                auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(row->primaryCell());
                if (match && match->result()) {
                    rows.emplace(match->fileName(), match->result()->lineNumber());
                }
            }
        }
        return rows;
    }

    // grep -rno with the flags over the .tex files: one hit per match.
    static std::optional<Hits> grep(const QString &flags, const QString &term, const QString &folder)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("grep")).isEmpty()) {
            return std::nullopt;
        }
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("grep"),
                      {flags, QStringLiteral("--include=*.tex"), QStringLiteral("--"), term, folder});
        if (!process.waitForFinished(60000)) {
            return std::nullopt;
        }
        Hits hits;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const int first = text.indexOf(QLatin1Char(':'), folder.size());
            const int second = text.indexOf(QLatin1Char(':'), first + 1);
            if (first < 0 || second < 0) {
                continue;
            }
            hits.emplace(QFileInfo(text.left(first)).fileName(), text.mid(first + 1, second - first - 1).toLong());
        }
        return hits;
    }
};

TEST_F(SidebarProject, TextSearchRowsEqualGrepForEachTermAndOption)
{
    const QString folder = _dir.filePath(QStringLiteral("search"));
    ZK_NEED_ORACLE(python({QStringLiteral("make"), folder}), "python3");
    auto *controller = openGenerated(folder, 6);
    ASSERT_NE(controller, nullptr);
    auto *pane = paneOf(controller);
    ASSERT_NE(pane, nullptr);
    auto *view = pane->sidebar()->searchView()->textSearchView();
    EXPECT_FALSE(view->placeholderView()->isHidden());

    struct Case {
        const char *term;
        bool regex;
        bool ignoreCase;
        const char *grepFlags;
    };
    const Case cases[] = {
        {"alpha", false, true, "-rnoiF"},
        {"Alpha", false, false, "-rnoF"},
        {"Th\u00e9or\u00e8me", false, true, "-rnoiF"},
        {"fin de ligne", false, true, "-rnoiF"},
        {"b[aeiou]t", true, true, "-rnoiP"},
        {"\\\\section\\{[^}]*\\}", true, false, "-rnoP"},
        {"@[a-z]+", true, false, "-rnoP"},
        {"needle", false, true, "-rnoiF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.term);
        const QString term = QString::fromUtf8(c.term);
        auto expected = grep(QString::fromLatin1(c.grepFlags), term, folder);
        ZK_NEED_ORACLE(expected, "grep");
        ASSERT_FALSE(expected->empty());
        search(pane, term, c.regex, c.ignoreCase);
        const Hits rows = rowsOf(view);
        auto outcome = view->outcome();
        ASSERT_NE(outcome, nullptr);
        if (expected->size() <= 500) {
            EXPECT_EQ(rows, *expected);
            EXPECT_FALSE(outcome->limitReached());
        } else {
            // The controller stops one result past its limit of 500, and
            // every row it shows is one of grep's.
            EXPECT_EQ(rows.size(), 501u);
            EXPECT_TRUE(outcome->limitReached());
            EXPECT_TRUE(std::includes(expected->begin(), expected->end(), rows.begin(), rows.end()));
        }
        std::set<QString> files;
        for (const auto &[file, line] : rows) {
            files.insert(file);
        }
        const QString summary = QStringLiteral("%1 result%2 in %3 file%4")
                                    .arg(rows.size())
                                    .arg(rows.size() == 1 ? "" : "s")
                                    .arg(files.size())
                                    .arg(files.size() == 1 ? "" : "s");
        EXPECT_EQ(view->summaryLabel()->text(), summary);
        EXPECT_EQ(view->summaryLabel()->objectName(), QStringLiteral("%1,%2").arg(rows.size()).arg(files.size()));
        EXPECT_TRUE(view->placeholderView()->isHidden());
        EXPECT_FALSE(view->tableContainer()->isHidden());
    }

    // The running index counts across files; a match row's identifier is
    // its file and line.
    uint64_t expectedIndex = 1;
    for (const auto &group : view->table()->rootRow()->childRows()) {
        auto header = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsHeaderCellData>(group->primaryCell());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->badge(), QString::number(group->childRows().size()));
        for (const auto &row : group->childRows()) {
            auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(row->primaryCell());
            EXPECT_EQ(match->resultIndex(), expectedIndex++);
            EXPECT_EQ(match->accessibilityIdentifier(),
                      QStringLiteral("%1:%2").arg(match->fileName()).arg(match->result()->lineNumber()));
        }
    }

    // A click jumps the editor to the match's file and line.
    auto firstGroup = view->table()->rootRow()->childRows().back();
    auto target = firstGroup->childRows().at(3);
    view->table()->selectRow(target);
    auto result = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(target->primaryCell())->result();
    auto editor = controller->workspaceController()->editorController();
    ASSERT_TRUE(uitest::spinUntil([&] {
        return editor && editor->documentModel() == result->documentModel() &&
               editor->selectedRange().location == result->range().location;
    }));

    // Bad patterns say why in the summary, in place of a count.
    search(pane, QStringLiteral("^"), true, true);
    EXPECT_TRUE(view->summaryLabel()->text().contains(QStringLiteral("alone matches only")))
        << view->summaryLabel()->text().toStdString();
    search(pane, QStringLiteral("("), true, true);
    EXPECT_TRUE(view->summaryLabel()->text().startsWith(QStringLiteral("Invalid regular expression")))
        << view->summaryLabel()->text().toStdString();
    search(pane, QString(10000, QLatin1Char('q')), false, true);
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("No results found"));

    // Escape gives the editor the keyboard back.
    controller->qdWindow()->activateWindow();
    QApplication::setActiveWindow(controller->qdWindow());
    auto *field = view->inputView()->searchField()->lineEdit();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    uitest::processEvents();
    QWidget *editorWidget = controller->qdWindow()->editorPane()->widget();
    EXPECT_TRUE(QApplication::focusWidget() && editorWidget->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(SidebarProject, ReplaceOneByOneThenAllIsUndoneInEveryFileAndEqualsPythonReSub)
{
    const QString folder = _dir.filePath(QStringLiteral("replace"));
    const QString expectedFolder = _dir.filePath(QStringLiteral("expected"));
    ZK_NEED_ORACLE(python({QStringLiteral("make-spread"), folder}), "python3");
    ZK_NEED_ORACLE(python({QStringLiteral("replace"), folder, expectedFolder}), "python3");
    auto *controller = openGenerated(folder, 6);
    ASSERT_NE(controller, nullptr);
    auto *pane = paneOf(controller);
    auto *view = pane->sidebar()->searchView()->textSearchView();
    auto *input = view->inputView();

    search(pane, QStringLiteral("(\\w+)@(\\w+)"), true, true);
    ASSERT_EQ(rowsOf(view).size(), 8u);
    // No replacement: nothing to replace with.
    EXPECT_FALSE(input->replaceButton()->isEnabled());
    EXPECT_FALSE(input->replaceAllButton()->isEnabled());
    QTest::keyClicks(input->replacementField()->underlyingTextField(), QStringLiteral("$2 at $1"));
    EXPECT_TRUE(input->replaceButton()->isEnabled());
    EXPECT_TRUE(input->replaceAllButton()->isEnabled());

    // The documents' texts before anything is replaced.
    std::map<QString, QString> before;
    for (const auto &document : controller->workspaceController()->allDocuments()) {
        if (document && document->documentModel()) {
            before[zkc::qStringFromString(document->path())] =
                zkc::qStringFromString(document->documentModel()->text());
        }
    }
    std::vector<std::shared_ptr<qd::GlobalSearchResult>> results;
    std::vector<QDOSXTableRowPtr> rows;
    for (const auto &group : view->table()->rootRow()->childRows()) {
        for (const auto &row : group->childRows()) {
            rows.push_back(row);
            results.push_back(
                std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(row->primaryCell())->result());
        }
    }
    auto replacedCount = [&] {
        return std::count_if(results.begin(), results.end(), [](const auto &r) { return r->isReplaced(); });
    };
    // One by one: each press takes the first match not yet replaced.
    view->table()->underlyingOutlineView()->clearSelection();
    for (int pressed = 1; pressed <= 2; ++pressed) {
        input->replaceButton()->click();
        ASSERT_TRUE(uitest::spinUntil([&] { return replacedCount() == pressed; }));
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(results[i]->isReplaced(), i < pressed) << i;
        }
        view->table()->underlyingOutlineView()->clearSelection();
    }
    input->replaceAllButton()->click();
    ASSERT_TRUE(uitest::spinUntil([&] { return replacedCount() == 8; }));
    uitest::processEvents();
    for (size_t i = 0; i < rows.size(); ++i) {
        auto *cell = dynamic_cast<QDOSXProjectTextSearchResultsCellView *>(
            view->table()->cellViewFor(rows[i], rows[i]->primaryCell()));
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->ticked()) << i;
    }

    // Undo (Ctrl+Z) takes the replacements back in every file they
    // changed, each shown in the editor in turn, the file on screen and those
    // replaced before it; Redo (Ctrl+Shift+Z) puts them again.
    auto workspace = controller->workspaceController();
    std::map<QString, QString> replaced;
    for (const auto &document : workspace->allDocuments()) {
        if (document && document->documentModel()) {
            const QString path = zkc::qStringFromString(document->path());
            const QString text = zkc::qStringFromString(document->documentModel()->text());
            if (text != before[path]) {
                replaced[path] = text;
            }
        }
    }
    ASSERT_EQ(replaced.size(), 3u);
    auto *editorPane = dynamic_cast<qd::EditorPane *>(controller->qdWindow()->editorPane());
    ASSERT_NE(editorPane, nullptr);
    qd::SourceTextView *textView = editorPane->editorView()->textView();
    controller->qdWindow()->show();
    QApplication::setActiveWindow(controller->qdWindow());
    auto showAndPress = [&](const QString &path, Qt::KeyboardModifiers modifiers) {
        workspace->jumpToFileLine(1, zkc::stringFromQString(path));
        ASSERT_TRUE(uitest::spinUntil([&] {
            auto shown = workspace->currentDocumentCommon();
            return shown && zkc::qStringFromString(shown->path()) == path;
        })) << path.toStdString();
        controller->qdWindow()->editorPane()->focus();
        uitest::processEvents();
        auto *stack = textView->undoStack();
        const bool undoing = !(modifiers & Qt::ShiftModifier);
        EXPECT_TRUE(undoing ? stack->canUndo() : stack->canRedo()) << path.toStdString();
        for (int step = 0; step < 20 && (undoing ? stack->canUndo() : stack->canRedo()); ++step) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : textView, Qt::Key_Z, modifiers);
            uitest::processEvents();
        }
    };
    auto textOf = [&](const QString &path) {
        auto document = workspace->documentForPath(zkc::stringFromQString(path));
        return document && document->documentModel() ? zkc::qStringFromString(document->documentModel()->text())
                                                     : QString();
    };
    // The file on screen first, then the others.
    const QString onScreen = zkc::qStringFromString(workspace->currentDocumentCommon()->path());
    ASSERT_TRUE(replaced.count(onScreen));
    std::vector<QString> order{onScreen};
    for (const auto &[path, text] : replaced) {
        if (path != onScreen) {
            order.push_back(path);
        }
    }
    for (const QString &path : order) {
        showAndPress(path, Qt::ControlModifier);
        EXPECT_EQ(textOf(path), before[path]) << path.toStdString();
    }
    for (const auto &[path, text] : replaced) {
        EXPECT_EQ(textOf(path), before[path]) << "after every undo: " << path.toStdString();
    }
    for (const QString &path : order) {
        showAndPress(path, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(textOf(path), replaced[path]) << path.toStdString();
    }

    // Closing the window saves the documents: byte for byte python's.
    controller->qdWindow()->close();
    ASSERT_TRUE(uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }));
    for (const QString &name : QDir(expectedFolder).entryList({QStringLiteral("*.tex")}, QDir::Files)) {
        QFile saved(QDir(folder).filePath(name));
        QFile wanted(QDir(expectedFolder).filePath(name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && wanted.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(saved.readAll(), wanted.readAll()) << name.toStdString();
    }
}

TEST_F(SidebarProject, ElevenSearchesLeaveTenRecentsReadByPython)
{
    const QString folder = _dir.filePath(QStringLiteral("recents"));
    ZK_NEED_ORACLE(python({QStringLiteral("make"), folder}), "python3");
    auto *controller = openGenerated(folder, 6);
    ASSERT_NE(controller, nullptr);
    auto *pane = paneOf(controller);
    pane->sidebar()->searchView()->textSearchView()->inputView()->searchField()->clearRecentSearches();
    for (int i = 0; i < 11; ++i) {
        search(pane, QStringLiteral("term %1").arg(i), false, true);
    }
    qd::UserDefaults::shared().waitForPendingWrites();
    QString file = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Marqel/userdefaults.json"));
    QDirIterator it(qEnvironmentVariable("XDG_DATA_HOME"), {QStringLiteral("userdefaults.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext()) {
        file = it.next();
    }
    auto read = python({QStringLiteral("recents"), file});
    ZK_NEED_ORACLE(read, "python3");
    QJsonArray recents = QJsonDocument::fromJson(*read).array();
    ASSERT_EQ(recents.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(recents[i].toString(), QStringLiteral("term %1").arg(10 - i));
    }
    // The menu lists them under the two options.
    QMenu *menu = pane->sidebar()->searchView()->textSearchView()->inputView()->searchField()->menu();
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles << action->text().trimmed();
    }
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Ignoring Case", "Treat search term as a regex"}));
    EXPECT_TRUE(titles.contains(QStringLiteral("term 10")));
    EXPECT_FALSE(titles.contains(QStringLiteral("term 0")));
    EXPECT_EQ(titles.last(), QStringLiteral("Clear Recent Searches"));
}

TEST_F(SidebarProject, TagSearchRowsFollowPythonsMatchingAndTheKeys)
{
    const QString folder = _dir.filePath(QStringLiteral("tags"));
    QDir().mkpath(folder);
    QFile main(QDir(folder).filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    const QByteArray source("\\documentclass{article}\n\\begin{document}\n"
                            "\\section{Introduction}\\label{sec:intro}\nSome text.\n"
                            "\\subsection{Inline xylophones}\n"
                            "\\begin{figure}\\caption{Tin figure}\\label{fig:tin}\\end{figure}\n"
                            "\\begin{table}\\caption{Index of things}\\label{tab:index}\\end{table}\n"
                            "See \\cite{knuth1984} and \\ref{sec:intro}.\n\n\n\n\n\n"
                            "\\section{Final words}\nMore.\n"
                            "\\begin{thebibliography}{9}\\bibitem{knuth1984} Knuth.\\end{thebibliography}\n"
                            "\\end{document}\n");
    main.write(source);
    main.close();
    auto *controller = open(main.fileName());
    ASSERT_NE(controller, nullptr);
    auto workspace = controller->workspaceController();
    // The structure and the labels come from the parsers a moment later.
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            auto database = workspace->tagSearchDatabase();
            int sections = 0;
            int labels = 0;
            for (const auto &tag : database->tags()) {
                sections += tag->type() == qd::ETagSearchResultType::TableOfContentsItem;
                labels += tag->type() == qd::ETagSearchResultType::Label;
            }
            return sections >= 3 && labels >= 3;
        },
        20000));
    auto *pane = paneOf(controller);
    auto *view = pane->sidebar()->searchView()->tagSearchView();
    pane->showTagSearchPaneFocusingSearchField(true);

    QJsonArray entries;
    const auto database = workspace->tagSearchDatabase();
    for (const auto &tag : database->tags()) {
        entries.append(QJsonArray{zkc::qStringFromString(tag->name()), static_cast<int>(tag->type())});
    }
    const QStringList queries{"in", "12", "7", "x", ""};
    QJsonObject request{{"entries", entries},
                        {"lineBreaks", static_cast<int>(source.count('\n'))},
                        {"queries", QJsonArray::fromStringList(queries)}};
    auto answer = python({QStringLiteral("tags")}, QJsonDocument(request).toJson());
    ZK_NEED_ORACLE(answer, "python3");
    const QJsonObject expected = QJsonDocument::fromJson(*answer).object();
    // The cases the table means to cover: matches in order, a line number
    // before tags, a line number alone, one letter, nothing.
    EXPECT_GE(expected.value("in").toArray().size(), 3);
    EXPECT_EQ(expected.value("12").toArray().first(), (QJsonArray{"Line 12", 0}));
    EXPECT_EQ(expected.value("7").toArray(), (QJsonArray{QJsonArray{"Line 7", 0}}));
    EXPECT_TRUE(expected.value("x").toArray().isEmpty());
    QLineEdit *field = view->searchField()->lineEdit();
    for (const QString &query : queries) {
        SCOPED_TRACE(query.toStdString());
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, query);
        QJsonArray shown;
        for (const auto &row : view->table()->rootRow()->childRows()) {
            auto tag = std::dynamic_pointer_cast<QDOSXProjectTagSearchResultsCellData>(row->primaryCell());
            shown.append(
                QJsonArray{zkc::qStringFromString(tag->result()->name()), static_cast<int>(tag->result()->type())});
        }
        EXPECT_EQ(shown, expected.value(query).toArray());
        EXPECT_EQ(view->summaryLabel()->objectName(), QString::number(shown.size()));
        // The placeholder stays for fewer than two characters and no rows.
        EXPECT_EQ(view->placeholderView()->isHidden(), !shown.isEmpty() || query.size() >= 2);
    }

    // Down selects the first row and jumps there; Up at the top does
    // nothing; Escape calls its handler.
    QTest::keyClicks(field, QStringLiteral("in"));
    ASSERT_FALSE(view->table()->rootRow()->childRows().empty());
    QTest::keyClick(field, Qt::Key_Down);
    auto first = std::dynamic_pointer_cast<QDOSXProjectTagSearchResultsCellData>(
        view->table()->rootRow()->childRows().front()->primaryCell());
    EXPECT_EQ(view->table()->indexOfSelectedRow(), 0);
    auto editor = workspace->editorController();
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return editor->selectedRange().location == first->result()->location()->range().location; }));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(view->table()->indexOfSelectedRow(), 0);
    int escapes = 0;
    pane->sidebar()->setTagSearchEscapeKeyHandler([&] { ++escapes; });
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

TEST_F(SidebarProject, TheMenusPaneCommandsReachTheSidebarFromTheEditor)
{
    const QString folder = _dir.filePath(QStringLiteral("menus"));
    ZK_NEED_ORACLE(python({QStringLiteral("make"), folder}), "python3");
    auto *controller = openGenerated(folder, 6);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    auto *sidebar = paneOf(controller)->sidebar();
    window->setSidebarVisible(false);
    QApplication::setActiveWindow(window);
    window->editorPane()->focus();
    uitest::processEvents();

    // The View menu's pane items: the sidebar shows, then the tag's pane.
    struct Case {
        int tag;
        int64_t index;
    };
    for (const Case &c : {Case{2, 1}, Case{4, 3}, Case{5, 4}, Case{1, 0}, Case{6, 5}}) {
        pf::Action item("selectProjectMetadataPane:", QStringLiteral("pane"), window);
        item.setTag(c.tag);
        EXPECT_TRUE(item.updateEnabled()) << c.tag;
        EXPECT_TRUE(item.send()) << c.tag;
        EXPECT_TRUE(window->sidebarVisible());
        EXPECT_EQ(sidebar->tabContainerView()->currentTabIndex(), c.index) << c.tag;
    }

    // Bringing the search into focus takes the editor's selection along.
    auto editor = controller->workspaceController()->editorController();
    ASSERT_NE(editor, nullptr);
    editor->setSelectedRange(zkc::Range(0, 14));
    const QString selected = zkc::qStringFromString(editor->selectedText().first);
    ASSERT_FALSE(selected.isEmpty());
    window->setSidebarVisible(false);
    pf::Action focus("bringGlobalSearchToFocus:", QStringLiteral("Global Search"), window);
    EXPECT_TRUE(focus.send());
    uitest::processEvents();
    auto *field = sidebar->searchView()->textSearchView()->inputView()->searchField()->lineEdit();
    EXPECT_TRUE(window->sidebarVisible());
    EXPECT_EQ(field->text(), selected);
    EXPECT_TRUE(field->hasFocus());
}

} // namespace
