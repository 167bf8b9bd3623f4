// The symbol palette: its grid from a symbol table, cells only for the
// categories in sight, headers piled at the edges, wheel turns over the grid
// under the headers, and the keyboard's road to inserting a symbol.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "app/core/Symbols.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/SymbolPalette.h"
#include "ui/support/UiEnvironment.h"

namespace {

using qd::SymbolPaletteView;

// Ten categories of seven symbols each, whose pictures are missing.
std::shared_ptr<qd::SymbolTable> table()
{
    std::string text;
    for (int c = 0; c < 10; ++c) {
        text += "[Category " + std::to_string(c) + "]\n";
        for (const char *command : {"\\longname", "\\ab", "\\abc", "\\b", "\\zz", "\\aa", "\\mid"}) {
            text += std::string(command) + std::to_string(c) + " = missing.png\n";
        }
    }
    return qd::SymbolTable::createWithText(text, zkc::String("/nonexistent"));
}

TEST(SymbolPalette, CommandsAreSortedShorterFirstAndCellsExistOnlyInSight)
{
    SymbolPaletteView palette(table());
    palette.show();
    uitest::processEvents();
    ASSERT_EQ(palette.categoryCount(), 10);
    // 480 wide, 6 columns: cells 80 x 86; seven symbols take two rows.
    EXPECT_EQ(palette.segmentRect(0), QRect(0, 16, 480, 172));
    auto sorted = SymbolPaletteView::sortedSymbols(
        qd::SymbolTable::createWithText("[C]\n\\longname = a.png\n\\zz = b.png\n\\ab = c.png\n\\b = d.png\n",
                                        zkc::String("/nonexistent"))
            ->categories()[0]
            ->symbols());
    QStringList commands;
    for (const auto &symbol : sorted) {
        commands << zkc::qStringFromString(symbol->command());
    }
    EXPECT_EQ(commands, (QStringList{"\\b", "\\ab", "\\zz", "\\longname"}));
    EXPECT_TRUE(palette.segmentOnScreen(0));
    EXPECT_FALSE(palette.segmentOnScreen(9));
    // Scrolled to the end: the last category has cells, the first none; the
    // headers of the earlier categories pile up at the top in order.
    palette.verticalScrollBar()->setValue(palette.verticalScrollBar()->maximum());
    uitest::processEvents();
    EXPECT_TRUE(palette.segmentOnScreen(9));
    EXPECT_FALSE(palette.segmentOnScreen(0));
    EXPECT_EQ(palette.header(0)->y(), palette.viewport()->y());
    EXPECT_EQ(palette.header(1)->y(), palette.viewport()->y() + 16);
    // Clicking the third header puts its category under the two before it.
    palette.verticalScrollBar()->setValue(0);
    QTest::mouseClick(palette.header(2), Qt::LeftButton);
    uitest::processEvents();
    EXPECT_EQ(palette.verticalScrollBar()->value(), palette.segmentRect(2).top() - 16 - 2 * 16);
}

// Right under the pile of headers the pointer is over the grid, not a
// header layer;
// Return on a focused cell inserts its command and closes the palette.
TEST(SymbolPalette, TheWheelReachesTheGridAndReturnInsertsTheFocusedSymbol)
{
    SymbolPaletteView palette(table());
    palette.show();
    uitest::processEvents();
    palette.verticalScrollBar()->setValue(400);
    uitest::processEvents();
    // Just below the top pile of headers.
    int pileBottom = 0;
    for (int i = 0; i < palette.categoryCount(); ++i) {
        if (palette.header(i)->y() <= palette.viewport()->y() + pileBottom) {
            pileBottom += 16;
        }
    }
    const QPoint at = palette.viewport()->mapTo(&palette, QPoint(200, pileBottom + 5));
    QWidget *under = palette.childAt(at);
    ASSERT_NE(under, nullptr);
    for (int i = 0; i < palette.categoryCount(); ++i) {
        ASSERT_NE(under, palette.header(i)) << "the point lies on a header";
    }
    // What lies there is the grid (a cell, a segment or the grid itself),
    // which takes the wheel like any scrolled content.
    EXPECT_TRUE(under == palette.viewport() || palette.viewport()->isAncestorOf(under));

    QString inserted;
    int closed = 0;
    palette.textEntryHandler = [&](const QString &command) { inserted = command; };
    palette.closeMe = [&] { ++closed; };
    palette.verticalScrollBar()->setValue(0);
    uitest::processEvents();
    QWidget *segment = palette.segmentView(0);
    ASSERT_NE(segment, nullptr);
    auto cells = segment->findChildren<QToolButton *>();
    ASSERT_EQ(cells.size(), 7);
    cells[1]->setFocus();
    QTest::keyClick(cells[1], Qt::Key_Return);
    EXPECT_EQ(inserted, cells[1]->text());
    EXPECT_EQ(closed, 1);
}

TEST(SymbolPalette, AnEmptyTableGivesAnEmptyPalette)
{
    SymbolPaletteView palette(qd::SymbolTable::createWithText("", zkc::String("/nonexistent")));
    palette.show();
    uitest::processEvents();
    EXPECT_EQ(palette.categoryCount(), 0);
    SymbolPaletteView none(nullptr);
    none.show();
    uitest::processEvents();
    EXPECT_EQ(none.categoryCount(), 0);
}

} // namespace
