// The sidebar's contents, TODO and typeset results panes in a project window
// over a fixture that python3 writes and pdflatex typesets (-recorder): the
// issue list at each level against the lines pdflatex printed, the editor
// following every Down key to the file and line, the log button selecting
// the exact log line, the subfiles in the order pdflatex read them, the
// outline's counts and copied entries, and the TODO list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorController.h"
#include "app/parser/Markers.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperationOutcome.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarContentsView.h"
#include "ui/sidebar/QDOSXProjectSidebarDocumentStructureCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarSubfilesCellData.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/sidebar/QDOSXProjectSidebarTODOsView.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

const bool kSidebarPanesOracleFolders = uitest::isolateApplicationFolders();

// What python3 and pdflatex said of the fixture.
struct FixtureFacts {
    QStringList inputs;
    QJsonArray issues;
    QJsonObject counts;
    QString log;
};

bool runFixture(const QString &folder, FixtureFacts &facts, std::string &why)
{
    QProcess python;
    python.start(uitest::systemPython(),
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/sidebar_panes_fixture.py"), folder});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        why = python.readAllStandardError().toStdString();
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const auto &input : object.value("inputs").toArray()) {
        facts.inputs << input.toString();
    }
    facts.issues = object.value("issues").toArray();
    facts.counts = object.value("counts").toObject();
    QFile log(QDir(folder).filePath(QStringLiteral("main.stdout")));
    if (!log.open(QIODevice::ReadOnly) || log.size() == 0) {
        why = "pdflatex printed nothing";
        return false;
    }
    facts.log = QString::fromUtf8(log.readAll());
    return true;
}

// The log as the TeX Live typesetter hands it over: the command and a blank
// line, then what pdflatex printed, parsed by the log's own parser.
const char kCommand[] = "pdflatex -recorder -interaction=nonstopmode main.tex\n\n";
const int kCommandLines = 2;

std::shared_ptr<qd::TypesetLog> typesetLogOf(const QString &text, int64_t level)
{
    auto outcome = qd::TypesetOperationOutcome::make(1);
    outcome->addCommandMessage(kCommand);
    outcome->addOutputMessage(stringFromQString(text));
    outcome->addOutputMessage("\n\n");
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(level);
    log->addOperationOutcome(outcome);
    log->setDuration(0.5);
    return log;
}

// The editor's file (relative to the project folder) and 1-based line.
std::pair<QString, int> editorPlace(const std::shared_ptr<qd::WorkspaceController> &controller, const QDir &folder)
{
    auto document = controller->currentDocumentCommon();
    auto editor = controller->editorController();
    if (!document || !editor || !document->documentModel()) {
        return {QString(), 0};
    }
    const QString text = qStringFromString(document->documentModel()->text());
    const int64_t at = editor->selectedRange().location;
    return {folder.relativeFilePath(qStringFromString(document->path())),
            static_cast<int>(text.left(static_cast<int>(at)).count(u'\n')) + 1};
}

QKeyEvent key(int code)
{
    return QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier);
}

class SidebarPanesOracle : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
            ZK_MISSING_ORACLE() << "pdflatex is missing";
        }
        _folder = QDir(_dir.filePath(QStringLiteral("project")));
        QDir().mkpath(_folder.path());
        std::string why;
        ASSERT_TRUE(runFixture(_folder.path(), _facts, why)) << why;
        _window = openInWindow(_folder.filePath(QStringLiteral("main.tex")));
        ASSERT_NE(_window, nullptr);
        _controller = _window->workspaceController();
        ASSERT_TRUE(uitest::spinUntil([&] { return _controller->allDocuments().size() >= 3; }));
        _window->qdWindow()->setSidebarVisible(true);
        auto *pane = dynamic_cast<qd::SidebarPane *>(_window->qdWindow()->sidebarPane());
        ASSERT_NE(pane, nullptr);
        _sidebar = pane->sidebar();
    }

    QDOSXProjectSidebarTypesetResultView *results() const
    {
        return _sidebar->typesetResultView()->findChild<QDOSXProjectSidebarTypesetResultView *>();
    }

    QDir _folder;
    FixtureFacts _facts;
    QDOSXProjectWindowController *_window = nullptr;
    std::shared_ptr<qd::WorkspaceController> _controller;
    QDOSXProjectSidebar *_sidebar = nullptr;
};

TEST_F(SidebarPanesOracle, IssuesAtEachLevelFollowPdflatexAndTheEditorFollowsTheRows)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    // The error, the overfull box and the four warnings (the undefined
    // reference and citation, and LaTeX's two closing ones), in the list's
    // order: errors, warnings, layout alerts, each as pdflatex printed them.
    std::vector<QJsonObject> printed;
    for (const auto &issue : _facts.issues) {
        printed.push_back(issue.toObject());
    }
    ASSERT_EQ(printed.size(), 6u);
    std::stable_sort(printed.begin(), printed.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("type").toInt() < b.value("type").toInt();
    });
    // Each level lists the issues of its types and below, in the order
    // errors, warnings, layout alerts.
    struct Level {
        int64_t level;
        std::vector<int> types;
        const char *summary;
    };
    const Level levels[] = {{0, {0}, "1 error and 0 warnings"},
                            {1, {0, 1, 1, 1, 1}, "1 error and 4 warnings"},
                            {2, {0, 1, 1, 1, 1, 2}, "1 error and 5 warnings"}};
    auto *view = results();
    ASSERT_NE(view, nullptr);
    for (const Level &level : levels) {
        _controller->display()->displayTypesetLog(typesetLogOf(_facts.log, level.level), zkc::String());
        _sidebar->showIssuesListTypesetErrorsPane();
        auto *list = view->issueListView();
        EXPECT_EQ(list->summaryLabel()->text().toStdString(), level.summary);
        const auto rows = list->table()->rootRow()->childRows();
        ASSERT_EQ(rows.size(), level.types.size()) << "level " << level.level;
        auto *outline = list->table()->underlyingOutlineView();
        outline->setFocus();
        list->table()->selectRow(nullptr);
        for (size_t i = 0; i < rows.size(); ++i) {
            auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(rows[i]->primaryCell());
            ASSERT_TRUE(cell && cell->issue());
            EXPECT_EQ(cell->issue()->type(), level.types[i]);
            EXPECT_EQ(cell->index(), i + 1);
            const QJsonObject expected = printed[i];
            EXPECT_EQ(cell->issue()->line(), expected.value("line").toInt()) << "type " << level.types[i];
            EXPECT_EQ(cell->issue()->logLine(), expected.value("logLine").toInt() + kCommandLines)
                << "type " << level.types[i];
            // The Down key moves the selection, and the editor follows.
            QKeyEvent down = key(Qt::Key_Down);
            QApplication::sendEvent(outline, &down);
            ASSERT_EQ(list->table()->selectedRow(), rows[i]);
            // A warning without a line opens its file at the start.
            const QString file = expected.value("file").toString();
            const int line = std::max(1, expected.value("line").toInt());
            ASSERT_TRUE(uitest::spinUntil(
                [&] { return editorPlace(_controller, _folder) == std::make_pair(file, line); }, 5000))
                << "row " << i + 1 << ": the editor is at " << editorPlace(_controller, _folder).first.toStdString()
                << ":" << editorPlace(_controller, _folder).second << ", pdflatex says " << file.toStdString() << ":"
                << line;
        }
    }

    // The log button of each row, pressed from the keyboard (Ctrl+Return on
    // the selected row), selects the log line python read there (the tab
    // chosen first, so the new text is in).
    auto *list = view->issueListView();
    view->showIssuesPane();
    const QStringList logLines = (QString::fromLatin1(kCommand) + _facts.log).split(u'\n');
    for (const auto &row : list->table()->rootRow()->childRows()) {
        auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell());
        view->showIssuesPane();
        list->table()->selectRow(row);
        QKeyEvent ctrlReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QApplication::sendEvent(list->table()->underlyingOutlineView(), &ctrlReturn);
        EXPECT_EQ(view->tabContainerView()->currentTabIndex(), view->logViewTabIndex());
        const QString selected = view->logView()->textView()->selectedText().remove(u'\n');
        EXPECT_EQ(selected.toStdString(), logLines.value(static_cast<int>(cell->issue()->logLine()) - 1).toStdString());
    }
}

TEST_F(SidebarPanesOracle, SubfilesFollowTheRecorderOrderAndTheOutlineCountsAndCopies)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    auto *contents = _sidebar->contentsView()->findChild<QDOSXProjectSidebarContentsView *>();
    ASSERT_NE(contents, nullptr);
    _sidebar->showContentsPane();
    // Subfiles: the files the root includes, in pdflatex's order of reading,
    // numbered from 1.
    auto *files = contents->filesView();
    // The two chapters and the bibliography the root names.
    ASSERT_TRUE(uitest::spinUntil([&] { return files->documentTreeRow()->childRows().size() == 3; }))
        << files->documentTreeRow()->childRows().size() << " rows; the tree holds "
        << (_controller->projectMetadata()->documentStructure()->documentTree()
                ? _controller->projectMetadata()->documentStructure()->documentTree()->rootNode()->nodeCount()
                : -1);
    QStringList rows;
    std::function<void(const QDOSXTableRowPtr &)> walk = [&](const QDOSXTableRowPtr &row) {
        for (const auto &child : row->childRows()) {
            auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(child->primaryCell());
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->index(), static_cast<uint64_t>(rows.size() + 1));
            rows << cell->title();
            walk(child);
        }
    };
    walk(files->documentTreeRow());
    EXPECT_EQ(rows.filter(QStringLiteral(".bib")), QStringList{QStringLiteral("refs.bib")});
    rows = rows.filter(QStringLiteral(".tex"));
    QStringList expected;
    for (const QString &input : _facts.inputs.mid(1)) {
        expected << QFileInfo(input).fileName();
    }
    EXPECT_EQ(rows, expected);
    EXPECT_FALSE(files->placeholderView()->isVisibleTo(files));

    // Typing in a subfile tints its row's icon; saving clears it.
    const QString introPath = _folder.filePath(QStringLiteral("chapters/intro.tex"));
    auto introCell = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(
        files->documentTreeRow()->childRows().front()->primaryCell());
    ASSERT_TRUE(introCell);
    ASSERT_EQ(introCell->title(), QStringLiteral("intro.tex"));
    EXPECT_FALSE(introCell->dirty());
    auto introModel = introCell->marker()->documentModel();
    ASSERT_TRUE(introModel);
    // The edit may rebuild the tree, so each look takes the row shown now.
    auto introShown = [&] {
        auto rows = files->documentTreeRow()->childRows();
        auto cell = rows.empty()
                        ? nullptr
                        : std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(rows.front()->primaryCell());
        return cell && cell->title() == QStringLiteral("intro.tex") ? cell : nullptr;
    };
    // Typed where no editor shows the file.
    introModel->documentCommon()->replaceTextInRange(zkc::String("Typed. "), zkc::Range(0, 0));
    EXPECT_TRUE(uitest::spinUntil(
        [&] {
            auto cell = introShown();
            return cell && cell->dirty();
        },
        5000))
        << "the edited subfile is not marked";
    if (auto *document = QDOSXDocumentController::shared()->documentForPath(introPath)) {
        EXPECT_TRUE(document->save());
        EXPECT_TRUE(uitest::spinUntil(
            [&] {
                auto cell = introShown();
                return cell && !cell->dirty();
            },
            5000))
            << "the saved subfile stays marked";
    } else {
        ADD_FAILURE() << "chapters/intro.tex has no document";
    }

    // Counts: one row per file and a section per kind of entry.
    EXPECT_EQ(contents->statsView()->entry(0).value, _facts.inputs.size() + 1) << "the .tex files and the .bib";
    EXPECT_TRUE(contents->statsView()->rowView(0)->isVisibleTo(contents));

    auto *structure = contents->structureView();
    _controller->projectWorkspace()->setShowSubSectionsInOutline(true);
    const std::pair<int, const char *> sections[] = {{1, "figures"}, {2, "tables"}, {3, "labels"}};
    ASSERT_TRUE(uitest::spinUntil([&] {
        return structure->sectionRow(3)->childRows().size() ==
               static_cast<size_t>(_facts.counts.value("labels").toInt());
    })) << structure->sectionRow(0)->childRows().size()
        << " " << structure->sectionRow(1)->childRows().size() << " " << structure->sectionRow(2)->childRows().size()
        << " " << structure->sectionRow(3)->childRows().size() << " " << structure->sectionRow(4)->childRows().size();
    for (const auto &[section, name] : sections) {
        EXPECT_EQ(structure->sectionRow(section)->childRows().size(),
                  static_cast<size_t>(_facts.counts.value(name).toInt()))
            << name;
    }
    // The table of contents at subsection depth: the two sections, with the
    // subsections beneath them, between the document's begin, bibliography
    // and end.
    auto sectionsOf = [](const QDOSXTableRowPtr &row) {
        std::vector<QDOSXTableRowPtr> found;
        for (const auto &child : row->childRows()) {
            auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(child->primaryCell());
            if (cell && std::dynamic_pointer_cast<qd::ScopeStructureMarker>(cell->marker())) {
                found.push_back(child);
            }
        }
        return found;
    };
    ASSERT_TRUE(uitest::spinUntil([&] {
        size_t subsections = 0;
        for (const auto &section : sectionsOf(structure->sectionRow(0))) {
            subsections += sectionsOf(section).size();
        }
        return sectionsOf(structure->sectionRow(0)).size() ==
                   static_cast<size_t>(_facts.counts.value("sections").toInt()) &&
               subsections == static_cast<size_t>(_facts.counts.value("subsections").toInt());
    }));
    QStringList titles;
    for (const auto &row : structure->sectionRow(0)->childRows()) {
        titles << row->primaryCell()->title();
    }
    EXPECT_EQ(titles, (QStringList{"Begin Document", "Intro", "Method", "Bibliography: refs", "End Document"}));

    // Three selected rows copied: two section commands and the figure.
    auto toc = sectionsOf(structure->sectionRow(0));
    auto intro = toc.at(0);
    auto data = sectionsOf(toc.at(1)).at(0);
    auto figure = structure->sectionRow(1)->childRows().at(0);
    structure->table()->expandRow(structure->sectionRow(1), false);
    structure->table()->selectRow(intro);
    auto *selection = structure->table()->underlyingOutlineView()->selectionModel();
    for (const auto &row : {data, figure}) {
        const QModelIndex index = structure->table()->model()->indexOfRow(row.get());
        ASSERT_TRUE(index.isValid());
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_EQ(structure->table()->selectedRows().size(), 3u);
    structure->copyRowToClipboardPressed(
        std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(figure->primaryCell()));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "\\section{Intro}\n\\subsection{Data}\nSample figure caption");

    // The detail menu's rules: subsubsections need subsections; paragraphs
    // need subsubsections.
    auto workspace = _controller->projectWorkspace();
    struct Rule {
        bool sub, subsub, paragraphs;
        int tag;
        bool sub2, subsub2, paragraphs2;
    };
    const Rule rules[] = {{false, false, false, 2, false, false, false}, {true, false, false, 2, true, true, false},
                          {true, true, false, 1, true, true, true},      {true, true, true, 3, false, false, true},
                          {false, false, true, 1, false, false, false},  {true, true, true, 2, true, false, false}};
    for (const Rule &rule : rules) {
        workspace->setShowSubSectionsInOutline(rule.sub);
        workspace->setShowSubSubSectionsInOutline(rule.subsub);
        workspace->setShowParagraphsInOutline(rule.paragraphs);
        structure->outlineConfigurationMenuClicked(rule.tag);
        EXPECT_EQ(workspace->showSubSectionsInOutline(), rule.sub2);
        EXPECT_EQ(workspace->showSubSubSectionsInOutline(), rule.subsub2);
        EXPECT_EQ(workspace->showParagraphsInOutline(), rule.paragraphs2);
    }
}

TEST_F(SidebarPanesOracle, TodosCountJumpOnAClickAndNotOnReturn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    auto *todos = _sidebar->todoView()->findChild<QDOSXProjectSidebarTODOsView *>();
    ASSERT_NE(todos, nullptr);
    _sidebar->showTODOsPane();
    const int expected = _facts.counts.value("todos").toInt();
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return todos->table()->rootRow()->childRows().size() == static_cast<size_t>(expected); }));
    EXPECT_EQ(todos->summaryLabel()->text(), QDOSXProjectSidebarTODOsView::summaryText(expected));
    EXPECT_EQ(todos->summaryLabel()->text(), QStringLiteral("1 TODO"));
    EXPECT_FALSE(todos->placeholderView()->isVisibleTo(todos));
    // The TODO sits on line 7 of main.tex.
    auto *outline = todos->table()->underlyingOutlineView();
    outline->setFocus();
    QKeyEvent down = key(Qt::Key_Down);
    QApplication::sendEvent(outline, &down);
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return editorPlace(_controller, _folder) == std::make_pair(QStringLiteral("main.tex"), 7); }, 5000))
        << editorPlace(_controller, _folder).first.toStdString() << ":" << editorPlace(_controller, _folder).second;
    // Return on the selected row moves nothing.
    auto editor = _controller->editorController();
    editor->setSelectedRange(zkc::Range(0, 0));
    QKeyEvent ret = key(Qt::Key_Return);
    QApplication::sendEvent(outline, &ret);
    uitest::spinUntil([] { return false; }, 200);
    EXPECT_EQ(editorPlace(_controller, _folder).second, 1);
}

} // namespace
