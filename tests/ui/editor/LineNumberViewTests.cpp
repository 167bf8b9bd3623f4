// The line numbers beside the source text, bound to the real editor
// controller: what a keystroke costs them, how they shade the lines around
// the selection, where the issue markers go and what a click on one opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentTestSupport.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "app/typeset/TypesetLog.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/IssueMiniView.h"
#include "ui/editor/LineNumberView.h"
#include "ui/platform/Graphics.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/support/EditorSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXPopover.h"

namespace {

using qd::LineNumberView;
using qd::TextRange16;

class GutterOverController : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::installEditorThemeFactory();
        previousShown = qd::Settings::shared().showLineNumbersInEditor();
        qd::Settings::shared().setShowLineNumbersInEditor(true);
        uitest::showEditor(view, display, controller);
    }
    void TearDown() override
    {
        QDOSXPopover::dismiss();
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        controller.reset();
        view.reset();
        qd::Settings::shared().setShowLineNumbersInEditor(previousShown);
    }
    void open(const QString &text) { document = uitest::openSourceText(controller, text); }
    static QString lines(int count)
    {
        QString text;
        for (int i = 1; i <= count; ++i) {
            text += QStringLiteral("line %1 of a short text\n").arg(i);
        }
        return text;
    }
    LineNumberView *gutter() { return view->lineNumberView(); }
    const LineNumberView::FrozenLineNumber *entryOf(int64_t line)
    {
        for (const auto &entry : gutter()->frozenLineNumbers()) {
            if (entry.lineNumber == line) {
                return &entry;
            }
        }
        return nullptr;
    }
    void showLine(int64_t line)
    {
        const size_t at = view->textView()->storage().characterIndexForLineNumberInUtf16((size_t)line);
        view->cursorToRange({at, 0});
        uitest::processEvents();
    }

    bool previousShown = true;
    std::unique_ptr<qd::EditorView> view;
    std::shared_ptr<qd::EditorDisplayAdaptor> display;
    std::shared_ptr<qd::EditorController> controller;
    std::shared_ptr<qd::DocumentCommon> document;
};

// A keystroke inside a line of a 5,000-line file measures that line alone
// and keeps every other cached span (the ranges after it move by one); a
// new line drops the cache from the edited line on; a replacement of many
// pieces before one change rebuilds everything once.
TEST_F(GutterOverController, AKeystrokeInsideALineKeepsEveryOtherCachedSpan)
{
    open(lines(5000));
    showLine(2500);
    LineNumberView *numbers = gutter();
    ASSERT_TRUE(numbers->isVisible());
    ASSERT_FALSE(numbers->frozenLineNumbers().empty());
    const auto before = numbers->lineSpanCache();
    ASSERT_TRUE(before.count(2500)) << "the caret's line is on screen";
    ASSERT_GT(before.size(), 10u);
    const uint64_t measured = numbers->spanCalculations();

    const size_t lineStart = view->textView()->storage().characterIndexForLineNumberInUtf16(2500);
    view->textView()->setSelectedRange({lineStart + 4, 0});
    QTest::keyClicks(view->textView(), QStringLiteral("x"));
    uitest::processEvents();
    ASSERT_EQ(view->textView()->storage().substring({lineStart, 10}), QStringLiteral("linex 2501"));

    EXPECT_EQ(numbers->spanCalculations() - measured, 1u) << "only the edited line is measured again";
    const auto &after = numbers->lineSpanCache();
    EXPECT_EQ(after.size(), before.size());
    for (const auto &[line, entry] : before) {
        auto found = after.find(line);
        ASSERT_NE(found, after.end()) << "line " << line << " left the cache";
        LineNumberView::LineSpan expected = entry.first;
        if (line == 2500) {
            ++expected.characterRange.length;
        } else if (line > 2500) {
            ++expected.characterRange.location;
        }
        EXPECT_TRUE(found->second.first == expected) << "line " << line;
    }

    // A line break: the cache from the edited line on is dropped and the
    // visible list rebuilt with the new numbering.
    QTest::keyClick(view->textView(), Qt::Key_Return);
    uitest::processEvents();
    EXPECT_EQ(numbers->lineSpanCache().count(2499), 1u);
    ASSERT_NE(entryOf(2501), nullptr);
    EXPECT_EQ(numbers->lineSpanCache().at(2501).first.characterRange.location,
              view->textView()->storage().characterIndexForLineNumberInUtf16(2501));

    // Many pieces before one change report: rebuilt once, from nothing.
    const uint64_t beforeReplaceAll = numbers->spanCalculations();
    view->textView()->executeWhilstSuppressingStorageNotifications([&] {
        for (int i = 0; i < 5; ++i) {
            const size_t at = view->textView()->storage().characterIndexForLineNumberInUtf16(2490 + (size_t)i);
            view->textView()->storage().replaceCharactersInRange({at, 4}, QStringLiteral("LINE"));
        }
    });
    numbers->textChanged();
    EXPECT_LE(numbers->spanCalculations() - beforeReplaceAll, numbers->frozenLineNumbers().size() + 2);
    EXPECT_FALSE(numbers->frozenLineNumbers().empty());
}

// The selection on line 10 shades lines 7 to 13 by their distance, every
// other line by the last grade; no selection shades all alike.
TEST_F(GutterOverController, LinesAroundTheSelectionAreGradedByDistance)
{
    open(lines(40));
    showLine(9);
    LineNumberView *numbers = gutter();
    EXPECT_EQ(numbers->highlightedLine(), 9);
    std::vector<int> grades;
    for (int64_t line = 6; line <= 12; ++line) {
        grades.push_back(numbers->gradeOfLine(line));
    }
    EXPECT_EQ(grades, (std::vector<int>{3, 2, 1, 0, 1, 2, 3}));
    EXPECT_EQ(numbers->gradeOfLine(0), 4);
    EXPECT_EQ(numbers->gradeOfLine(30), 4);
    // Each grade is the theme's colour for it.
    auto scheme = qd::Settings::shared().editorTheme()->colourScheme();
    for (int grade = 0; grade <= 4; ++grade) {
        EXPECT_EQ(numbers->colourOfGrade(grade).rgba(), pf::qColorFromColour(scheme->lineNumberColour(grade)).rgba());
    }
    numbers->setHighlightedLine(-1000);
    EXPECT_EQ(numbers->gradeOfLine(0), 4);
    EXPECT_EQ(numbers->gradeOfLine(39), 4);

    // Width: two digit columns at least, never under 22 points; the text
    // starts after it.
    EXPECT_EQ(numbers->requiredDigitColumns(), 2);
    EXPECT_GE(numbers->requiredWidth(), 22);
    EXPECT_EQ(numbers->requiredWidth(), std::max(22, (int)std::ceil(2 * numbers->digitColumnWidth() + 10)));
    EXPECT_EQ(numbers->width(), numbers->requiredWidth());
    EXPECT_EQ(view->textView()->viewport()->x(), numbers->geometry().right() + 1);
    // Digits sit on whole device pixels.
    for (const auto &entry : numbers->frozenLineNumbers()) {
        const double baseline = numbers->baselineForTop(entry.top);
        EXPECT_DOUBLE_EQ(baseline * numbers->devicePixelRatioF(), std::round(baseline * numbers->devicePixelRatioF()));
    }
}

// Issues of types 0-4 and an unknown type on the first line, the last line
// and past it: the marker is drawn in the type's colour (grey for the
// unknown one), issues past the text draw nothing; a click near a marker
// lists its issues, six and "Truncated..."; a click 40 points away goes to
// the text.
TEST_F(GutterOverController, IssueMarkersTakeTheirTypesColourAndOpenTheirList)
{
    open(lines(20));
    showLine(0);
    LineNumberView *numbers = gutter();
    const int64_t last = (int64_t)view->textView()->storage().numberOfLines(); // the empty line after the last break
    struct Case {
        int32_t type;
        QColor colour;
    };
    auto *style = qd::InterfaceStyle::shared();
    auto q = [](const std::shared_ptr<qd::QDColour> &c) { return QColor::fromRgbF(c->red(), c->green(), c->blue()); };
    const std::vector<Case> cases = {{0, q(style->redColour())},    {1, q(style->orangeColour())},
                                     {2, q(style->greenColour())},  {3, q(style->redColour())},
                                     {4, q(style->orangeColour())}, {7, QColor(128, 128, 128)}};
    for (const Case &c : cases) {
        for (int64_t line : {int64_t(1), last - 1, last + 5}) {
            SCOPED_TRACE(::testing::Message() << "type " << c.type << " on line " << line);
            view->pushErrors(
                {qd::MarqelTypesetIssue::make(c.type, zkc::String("message"), line, 0, zkc::String("main.tex"))});
            const QImage image = numbers->grab().toImage();
            if (line > last) {
                EXPECT_TRUE(numbers->markers().empty());
                continue;
            }
            const auto *entry = entryOf(line - 1);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(numbers->markers().size(), 1u);
            const double ratio = image.devicePixelRatio();
            const QPoint tip((int)((numbers->width() - 2) * ratio),
                             (int)((entry->top + numbers->lineHeight() / 2) * ratio));
            const QColor drawn = image.pixelColor(tip);
            EXPECT_NEAR(drawn.red(), c.colour.red(), 2);
            EXPECT_NEAR(drawn.green(), c.colour.green(), 2);
            EXPECT_NEAR(drawn.blue(), c.colour.blue(), 2);
        }
    }

    // Eight issues on line 3: one marker coloured by the first.
    qd::TypesetIssueList eight;
    for (int i = 1; i <= 8; ++i) {
        eight.push_back(qd::MarqelTypesetIssue::make(i == 1 ? 1 : 0,
                                                     zkc::stringFromQString(QStringLiteral("problem %1").arg(i)), 3, 0,
                                                     zkc::String("main.tex")));
    }
    view->pushErrors(eight);
    numbers->grab();
    numbers->grab(); // drawn twice: each issue is listed once
    ASSERT_EQ(numbers->markers().size(), 1u);
    const double key = numbers->markers().begin()->first;
    EXPECT_EQ(numbers->markers().begin()->second.size(), 8u);
    const QString listed = qd::IssueMiniViewController::textForIssues(numbers->markers().begin()->second);
    EXPECT_EQ(listed, QStringLiteral("problem 1\nproblem 2\nproblem 3\nproblem 4\nproblem 5\nproblem 6\nTruncated..."));
    EXPECT_EQ(qd::IssueMiniViewController::textForIssues({eight.begin(), eight.begin() + 6}).count(QLatin1Char('\n')),
              6);

    // 39 points away (y downwards in the widget): the list opens, the text
    // keeps its selection.
    const TextRange16 selection = view->selectedRange();
    const int markerY = (int)std::round(numbers->height() - key);
    QTest::mouseClick(numbers, Qt::LeftButton, {}, QPoint(5, markerY + 39));
    ASSERT_NE(numbers->issuePopover(), nullptr);
    EXPECT_TRUE(numbers->issuePopover()->isShown());
    auto *list = dynamic_cast<qd::IssueMiniViewController *>(numbers->issuePopover()->contentViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->issues().size(), 8u);
    EXPECT_EQ(view->selectedRange().location, selection.location);
    QDOSXPopover::dismiss();
    uitest::processEvents();

    // A click on line 20's number, far from the marker, goes to the text.
    const auto *twenty = entryOf(19);
    ASSERT_NE(twenty, nullptr);
    ASSERT_GE(twenty->top + 2 - (numbers->height() - key), 40);
    QTest::mouseClick(numbers, Qt::LeftButton, {}, QPoint(5, (int)(twenty->top + 2)));
    uitest::processEvents();
    EXPECT_EQ(view->selectedLineNumber(), 20);
    EXPECT_FALSE(numbers->issuePopover() && numbers->issuePopover()->isShown());
}

// Switched off in the settings, the gutter takes no room.
TEST_F(GutterOverController, TheSettingHidesTheGutter)
{
    open(lines(5));
    qd::Settings::shared().setShowLineNumbersInEditor(false);
    uitest::processEvents();
    EXPECT_FALSE(gutter()->isVisible());
    EXPECT_EQ(view->textView()->viewport()->x(), view->textView()->contentsRect().left());
    qd::Settings::shared().setShowLineNumbersInEditor(true);
    uitest::processEvents();
    EXPECT_TRUE(gutter()->isVisible());
    EXPECT_EQ(view->textView()->viewport()->x(), view->textView()->contentsRect().left() + gutter()->width());
}

} // namespace
