// The sidebar's typeset results, TODO and contents panes on their own: the
// issue list's rows, counts, colours, filter, copies and jumps (a line-less
// issue opens its file at the start, a file-less one jumps nowhere, Return
// never jumps), the raw log's line lookup (line ends of every kind, text
// before it outside the Basic Multilingual Plane, lines past the end, the
// tab not yet shown), hostile logs, and the statistics' rows and heights.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperationOutcome.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/sidebar/QDOSXProjectSidebarStatsView.h"
#include "ui/sidebar/QDOSXProjectSidebarTODOsView.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTile.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"

using zkc::stringFromQString;

namespace {

const bool kSidebarPanesFolders = uitest::isolateApplicationFolders();

class RecordingJumps : public qd::JumpDelegate {
public:
    void jumpToLocation(const std::shared_ptr<qd::DocumentModelLocation> &, bool, bool,
                        std::function<void(bool)>) override
    {
        ++locations;
    }
    void jumpToFileLine(long line, zkc::String path) override
    {
        lines.emplace_back(line, zkc::qStringFromString(path));
    }
    void jumpToFileSystemItem(const std::shared_ptr<qd::FileSystemItem> &) override {}
    void focusEditor() override { ++focuses; }
    void revealDocumentModel(const std::shared_ptr<qd::DocumentModel> &) override {}

    int locations = 0;
    int focuses = 0;
    std::vector<std::pair<long, QString>> lines;
};

// A log of one TeX run: the command on a line of its own (unless the text
// is empty), then what TeX printed.
std::shared_ptr<qd::TypesetLog> logWithText(const QString &text, int64_t level = 2,
                                            const qd::TypesetIssueList &added = {})
{
    auto outcome = qd::TypesetOperationOutcome::make(1);
    if (!text.isEmpty()) {
        outcome->addCommandMessage("pdflatex main.tex\n");
        outcome->addOutputMessage(stringFromQString(text));
    }
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(level);
    log->addOperationOutcome(outcome);
    log->addIssue(added);
    return log;
}

std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> cellAt(QDOSXProjectSidebarTypesetIssueListView *list,
                                                                    size_t row)
{
    return std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(
        list->table()->rootRow()->childRows().at(row)->primaryCell());
}

TEST(SidebarPanesIssues, RowsCountsColoursFilterAndCopies)
{
    auto jumps = std::make_shared<RecordingJumps>();
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 400), jumps);
    auto *style = qd::InterfaceStyle::shared();
    // Before any log, and for a log without issues: the placeholder, green.
    EXPECT_EQ(list.summaryLabel()->text(), QStringLiteral("0 errors and 0 warnings"));
    list.updateIssues(logWithText(QStringLiteral("This is pdfTeX\nOutput written on main.pdf.\n")));
    EXPECT_FALSE(list.placeholderView()->isHidden());
    EXPECT_TRUE(list.table()->isHidden());
    EXPECT_EQ(list.summaryLabel()->accessibilityValue(), QStringLiteral("0 errors and 0 warnings"));

    struct Case {
        std::vector<int32_t> types;
        const char *summary;
        std::shared_ptr<qd::QDColour> colour;
    };
    const Case cases[] = {{{1}, "0 errors and 1 warning", style->orangeColour()},
                          {{0, 1, 1}, "1 error and 2 warnings", style->redColour()},
                          {{0, 0, 2}, "2 errors and 1 warning", style->redColour()},
                          {{2}, "0 errors and 1 warning", style->orangeColour()}};
    for (const Case &c : cases) {
        qd::TypesetIssueList issues;
        for (int32_t type : c.types) {
            issues.push_back(qd::MarqelTypesetIssue::make(type, "Undefined control sequence.", 3, -1, "./a.tex"));
        }
        list.updateIssues(logWithText(QString(), 2, issues));
        EXPECT_EQ(list.summaryLabel()->text().toStdString(), c.summary);
        EXPECT_EQ(pf::qColorFromColour(list.summaryLabel()->textColour()), pf::qColorFromColour(c.colour)) << c.summary;
        EXPECT_TRUE(list.placeholderView()->isHidden());
        ASSERT_EQ(list.table()->rootRow()->childRows().size(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(cellAt(&list, i)->index(), i + 1);
        }
    }

    // The filter looks at the title and the message, whatever the case; an
    // issue without a message is found by its title alone.
    auto undefined = qd::MarqelTypesetIssue::make(0, "Undefined control sequence.", 7, 49, "chapters/intro.tex");
    auto silent = qd::MarqelTypesetIssue::make(1, "", 2, 10, "main.tex");
    QDOSXProjectSidebarTypesetIssueListCellData a(undefined, 1), b(silent, 2);
    EXPECT_EQ(a.title(), QStringLiteral("intro.tex (line 7)"));
    EXPECT_TRUE(a.survivesFilter(QStringLiteral("UNDEFINED")));
    EXPECT_TRUE(a.survivesFilter(QStringLiteral("intro")));
    EXPECT_FALSE(a.survivesFilter(QStringLiteral("overfull")));
    EXPECT_TRUE(b.survivesFilter(QStringLiteral("main")));
    EXPECT_FALSE(b.survivesFilter(QStringLiteral("undefined")));

    // Copies: title and message on two lines; nothing known: a fixed text.
    list.copyRowToClipboardPressed(std::make_shared<QDOSXProjectSidebarTypesetIssueListCellData>(undefined, 1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("intro.tex (line 7)\nUndefined control sequence."));
    list.copyRowToClipboardPressed(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Unknown typeset issue"));

    // The buttons by type.
    const std::pair<int32_t, int> buttons[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 0}, {9, 0}};
    for (const auto &[type, kind] : buttons) {
        QDOSXProjectSidebarTypesetIssueListCellData cell(qd::MarqelTypesetIssue::make(type, "m", 1, 1, "f.tex"), 1);
        EXPECT_EQ(cell.buttonKind(), kind) << type;
    }
}

TEST(SidebarPanesIssues, JumpsByFileAndLineOnlyOnKindOne)
{
    auto jumps = std::make_shared<RecordingJumps>();
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 400), jumps);
    list.updateIssues(
        logWithText(QString(), 2,
                    {qd::MarqelTypesetIssue::make(0, "With a line.", 7, 49, "./chapters/intro.tex"),
                     qd::MarqelTypesetIssue::make(1, "No line.", -1, 50, "main.tex"),
                     qd::MarqelTypesetIssue::make(1, "No file.", 4, 51, ""),
                     qd::MarqelTypesetIssue::make(1, "In TeX Live.", 120, 52,
                                                  "/usr/share/texlive/texmf-dist/tex/latex/base/article.cls")}));
    auto click = list.table()->clickHandler();
    const auto rows = list.table()->rootRow()->childRows();
    ASSERT_EQ(rows.size(), 4u);
    for (const auto &row : rows) {
        click(row, row->primaryCell(), 2);
    }
    EXPECT_TRUE(jumps->lines.empty()) << "a double click or Return does not jump";
    for (const auto &row : rows) {
        click(row, row->primaryCell(), 1);
    }
    // The line-less issue opens its file at the start; the file-less one
    // jumps nowhere; a file outside the project is the delegate's to refuse.
    const std::vector<std::pair<long, QString>> expected{
        {7, QStringLiteral("./chapters/intro.tex")},
        {1, QStringLiteral("main.tex")},
        {120, QStringLiteral("/usr/share/texlive/texmf-dist/tex/latex/base/article.cls")}};
    EXPECT_EQ(jumps->lines, expected);

    // A bundle the list does not know: logged, nothing else.
    auto missing = qd::MarqelTypesetIssue::make(3, "", -1, -1, "");
    missing->setBundleIdentifier("no.such.bundle.anywhere");
    EXPECT_FALSE(QDOSXProjectSidebarTypesetIssueListView::jumpToBundleDownload(missing));
    list.pressButtonOfRow(std::make_shared<QDOSXProjectSidebarTypesetIssueListCellData>(missing, 1));
}

TEST(SidebarPanesRawLog, LinesAreFoundWhateverTheLineEndsAndTheCharactersBefore)
{
    struct Case {
        const char *name;
        QString text;
        int64_t line;
        QString expected; // the selected line without its end; empty: not found
    };
    const QString emoji = QString::fromUtf8("Package \xF0\x9F\x98\x80 says hello \xF0\x9F\x98\x80\xF0\x9F\x98\x80\n");
    const Case cases[] = {
        {"line feeds", QStringLiteral("one\ntwo\nthree\n"), 2, QStringLiteral("two")},
        {"CR LF", QStringLiteral("one\r\ntwo\r\nthree\r\n"), 3, QStringLiteral("three")},
        {"lone CR", QStringLiteral("one\rtwo\rthree"), 3, QStringLiteral("three")},
        {"emoji before", emoji + emoji + QStringLiteral("! Undefined control sequence.\nl.7 \\undefinedmacro\n"), 3,
         QStringLiteral("! Undefined control sequence.")},
        {"past the end", QStringLiteral("one\ntwo\n"), 3, QString()},
        {"line 0", QStringLiteral("one\ntwo\n"), 0, QString()},
        {"empty section", QString(), 1, QString()},
    };
    for (const Case &c : cases) {
        QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 300, 300));
        view.setLog(logWithText(c.text));
        // Hidden: the text is kept, not put in.
        EXPECT_TRUE(view.textView()->toPlainText().isEmpty()) << c.name;
        EXPECT_EQ(view.logRangeInLogView(c.line).first, QDOSXProjectSidebarTypesetLogView::notFound) << c.name;
        view.setViewCurrentlyVisibile(true);
        EXPECT_EQ(view.textView()->toPlainText().isEmpty(), c.text.isEmpty()) << c.name;
        // Log lines count from the command's line, as the parser counts.
        auto issue = qd::MarqelTypesetIssue::make(0, "m", 1, c.line > 0 ? c.line + 1 : c.line, "a.tex");
        view.textView()->setSelection(0, 0);
        view.highlightIssueInRawLog(issue);
        const QString selected = view.textView()->selectedText().remove(u'\n');
        EXPECT_EQ(selected.toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST(SidebarPanesRawLog, HostileLogsNeitherCrashNorJumpWrongly)
{
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) {
        binary.append(static_cast<char>(i * 37 % 256));
    }
    const QString longLine = QString(20000, u'x') + QStringLiteral("\n! Undefined control sequence.\nl.3 \\x\n");
    const QString texts[] = {QString(), QString::fromLatin1(binary), longLine,
                             QStringLiteral("(./main.tex (/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo)\n"
                                            "! Undefined control sequence.\nl.1 \\x\n")};
    auto jumps = std::make_shared<RecordingJumps>();
    for (const QString &text : texts) {
        QDOSXProjectSidebarTypesetResultView pane(pf::Rect(0, 0, 260, 500), jumps);
        auto log = logWithText(text);
        pane.setTypesetLog(log);
        pane.showRawLogPane();
        auto *list = pane.issueListView();
        for (const auto &row : list->table()->rootRow()->childRows()) {
            list->table()->clickHandler()(row, row->primaryCell(), 1);
            list->pressButtonOfRow(
                std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell()));
        }
    }
    // The long line's error is found on its own line.
    QDOSXProjectSidebarTypesetResultView pane(pf::Rect(0, 0, 260, 500), jumps);
    pane.setTypesetLog(logWithText(longLine));
    ASSERT_EQ(pane.issueListView()->table()->rootRow()->childRows().size(), 1u);
    pane.issueListView()->pressButtonOfRow(cellAt(pane.issueListView(), 0));
    EXPECT_EQ(pane.tabContainerView()->currentTabIndex(), pane.logViewTabIndex());
    EXPECT_EQ(pane.logView()->textView()->selectedText().remove(u'\n'),
              QStringLiteral("! Undefined control sequence."));
}

TEST(SidebarPanesResults, PlaceholderUntilTheFirstLogThenTheLastOneStays)
{
    QDOSXProjectSidebarTypesetResultView pane(pf::Rect(0, 0, 260, 500), std::weak_ptr<qd::JumpDelegate>());
    pane.setTypesetLog(nullptr);
    EXPECT_FALSE(pane.placeholderView()->isHidden());
    EXPECT_TRUE(pane.resultsContainer()->isHidden());
    pane.showRawLogPane();
    EXPECT_EQ(pane.tabContainerView()->currentTabIndex(), 1);
    EXPECT_FALSE(pane.placeholderView()->isHidden());
    pane.showIssuesPane();
    auto log = logWithText(QStringLiteral("! Undefined control sequence.\nl.2 \\x\n"));
    log->setDuration(1.25);
    pane.setTypesetLog(log);
    EXPECT_TRUE(pane.placeholderView()->isHidden());
    EXPECT_FALSE(pane.resultsContainer()->isHidden());
    EXPECT_TRUE(pane.lastTypesetDateLabel()->text().startsWith(QStringLiteral("Last typeset ")));
    EXPECT_TRUE(pane.lastTypesetDateLabel()->text().contains(QStringLiteral("(Duration 1.2 seconds)")) ||
                pane.lastTypesetDateLabel()->text().contains(QStringLiteral("(Duration 1.3 seconds)")));
    pane.setTypesetLog(nullptr);
    EXPECT_EQ(pane.issueListView()->table()->rootRow()->childRows().size(), 1u);
}

TEST(SidebarPanesStats, RowsShowFromTheirMinimumAndTheTableTakesTheirHeight)
{
    QDOSXProjectSidebarStatsView stats(pf::Rect(0, 0, 200, 40),
                                       {{QStringLiteral("Files"), QStringLiteral("File Count"), 1, 2},
                                        {QStringLiteral("Words"), QStringLiteral("Word Count"), 0, 0}});
    EXPECT_EQ(stats.statsHeight(), 20) << "one file: only the words";
    EXPECT_EQ(stats.valueLabel(1)->text(), QStringLiteral("0"));
    stats.setValue(0, 2);
    EXPECT_EQ(stats.statsHeight(), 40);
    EXPECT_EQ(stats.maximumHeight(), 40);
    stats.setValue(1, -5);
    EXPECT_EQ(stats.statsHeight(), 20) << "a negative count is hidden by a minimum of 0";
    stats.setValue(1, 1234567);
    EXPECT_EQ(stats.valueLabel(1)->text(), QStringLiteral("1234567"));
    EXPECT_EQ(stats.valueLabel(1)->accessibilityValue(), QStringLiteral("1234567"));
    stats.setValue(0, 1);
    EXPECT_EQ(stats.statsHeight(), 20);
}

TEST(SidebarPanesTODOs, SummaryTextsAndThePlaceholderWithoutTODOs)
{
    EXPECT_EQ(QDOSXProjectSidebarTODOsView::summaryText(0), QStringLiteral("0 TODOs"));
    EXPECT_EQ(QDOSXProjectSidebarTODOsView::summaryText(1), QStringLiteral("1 TODO"));
    EXPECT_EQ(QDOSXProjectSidebarTODOsView::summaryText(2), QStringLiteral("2 TODOs"));
    auto [metadata, error] = qd::ProjectMetadata::create("main.tex", nullptr);
    ASSERT_TRUE(metadata);
    QDOSXProjectSidebarTODOsView pane(pf::Rect(0, 0, 260, 500), metadata, std::weak_ptr<qd::JumpDelegate>());
    EXPECT_FALSE(pane.placeholderView()->isHidden());
    EXPECT_TRUE(pane.tableContainer()->isHidden());
}

} // namespace

namespace {

// The dark pixels of a picture of the widget.
int darkPixels(QWidget *widget, QRect area)
{
    const QImage image = widget->grab(area).toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 110;
        }
    }
    return dark;
}

TEST(SidebarPanesIssues, RowsArePainted)
{
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 400), std::weak_ptr<qd::JumpDelegate>());
    list.resize(260, 400);
    list.show();
    list.updateIssues(logWithText(
        QString(), 2, {qd::MarqelTypesetIssue::make(0, "Undefined control sequence.", 7, 49, "intro.tex")}));
    QApplication::processEvents();
    auto *outline = list.table()->underlyingOutlineView();
    const QRect row = outline->visualRect(list.table()->model()->index(0, 0));
    EXPECT_GT(row.height(), 0);
    EXPECT_GT(darkPixels(outline->viewport(), row), 30)
        << row.x() << "," << row.y() << " " << row.width() << "x" << row.height();
}

TEST(SidebarPanesIssues, CtrlReturnPressesTheSelectedRowsButton)
{
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 400), std::weak_ptr<qd::JumpDelegate>());
    std::vector<int64_t> shown;
    list.setRawTypesetLogJumpCallback([&](const TypesetIssuePtr &issue) { shown.push_back(issue->logLine()); });
    list.updateIssues(logWithText(QString(), 2,
                                  {qd::MarqelTypesetIssue::make(0, "Undefined control sequence.", 7, 49, "intro.tex"),
                                   qd::MarqelTypesetIssue::make(1, "Reference undefined.", 3, 60, "main.tex")}));
    auto *outline = list.table()->underlyingOutlineView();
    auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(outline, &event);
    };
    // Nothing selected: nothing pressed.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(shown.empty());
    list.table()->selectRow(list.table()->rootRow()->childRows().at(1));
    // Return alone never reaches the log.
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(shown.empty());
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(shown, (std::vector<int64_t>{60, 60}));
}

// Views a table makes while it paints have no superview at first; their
// tiles must not open them as windows (a window that appears and goes takes
// the keyboard focus, and the project window's commands with it).
TEST(SidebarPanesTiles, ViewsOutsideAnyWindowAreNotOpenedAsWindows)
{
    auto shownWindows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            count += widget->isVisible();
        }
        return count;
    };
    const int before = shownWindows();
    auto data =
        std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("Introduction"), nullptr, QStringLiteral("3"));
    auto *cell = new QDOSXTableBadgedCellView(pf::Rect(0, 0, 200, 22), data);
    cell->setObjectValue(data);
    QApplication::processEvents();
    EXPECT_EQ(shownWindows(), before);

    auto *label = new QDOSXLabel(pf::Rect(0, 0, 40, 20));
    auto tile = std::make_shared<QDOSXTile>(pf::Size(40, 0), pf::EdgeInsets{0, 0, 0, 0}, label);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(shownWindows(), before);
    QDOSXTessellation tessellation(pf::Rect(0, 0, 200, 22), QDOSXTessellationOrientationHorizontal);
    tessellation.setHeadTiles({tile});
    tessellation.show();
    QApplication::processEvents();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->window(), &tessellation);
    // An inactive tile's view stays hidden when it is taken in.
    auto *hidden = new QDOSXLabel(pf::Rect(0, 0, 40, 20));
    auto inactive = std::make_shared<QDOSXTile>(pf::Size(40, 0), pf::EdgeInsets{0, 0, 0, 0}, hidden);
    inactive->setActive(false);
    tessellation.setTailTiles({inactive});
    EXPECT_FALSE(hidden->isVisible());
    delete cell;
}

} // namespace
