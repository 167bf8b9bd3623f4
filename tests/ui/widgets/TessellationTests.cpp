// The tile layout: the worked rows at 300 and 180 points, hiding by
// priority groups, overlap, inactive tiles, payload placement and the
// layout's skips.

#include <gtest/gtest.h>

#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTile.h"
#include "ui/widgets/QDOSXMiniToolbarSeparator.h"

namespace {

QDOSXTilePtr tile(double along, long long priority = QDOSXTile::highestPossiblePriority())
{
    auto made =
        std::make_shared<QDOSXTile>(pf::Size(along, along), pf::EdgeInsets{}, new pf::View(pf::Rect(0, 0, 5, 5)));
    made->setPriority(priority);
    return made;
}

struct RowCase {
    const char *name;
    double width;
    long long priorityOf60;
    bool hidden60;
    double mainX, mainWidth, tailX;
};

TEST(Tessellation, MainTileTakesTheSpareSpanAndKeepsItsMinimum)
{
    // Head tiles of 40 and 60, a main head tile of minimum width 100, and a
    // tail tile of 50.
    const RowCase cases[] = {
        {"300 wide", 300, QDOSXTile::highestPossiblePriority(), false, 100, 150, 250},
        {"180 wide, the 60 hidden", 180, 1, true, 40, 100, 130},
        {"250 wide, exact fit", 250, 1, false, 100, 100, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXTessellation row(pf::Rect(0, 0, c.width, 26), QDOSXTessellationOrientationHorizontal);
        auto a = tile(40), b = tile(60, c.priorityOf60), main = tile(1), tail = tile(50);
        row.setHeadTiles({a, b, main});
        row.setTailTiles({tail});
        row.designateTileAsMainTile(main, pf::Size(100, 0));
        EXPECT_EQ(b->shouldHide(), c.hidden60);
        EXPECT_EQ(b->payload()->isHidden(), c.hidden60);
        EXPECT_EQ(main->frame().origin.x, c.mainX);
        EXPECT_EQ(main->frame().size.width, c.mainWidth);
        EXPECT_EQ(main->frame().size.height, 26);
        EXPECT_EQ(tail->frame().origin.x, c.tailX);
        EXPECT_EQ(a->frame().origin.x, 0);
        // The payload fills its tile (placement 1, no insets).
        EXPECT_EQ(main->payload()->frame().size.width, c.mainWidth);
    }
}

TEST(Tessellation, TilesOfTheLowestPriorityGoTogetherAndTheHighestNeverGo)
{
    QDOSXTessellation row(pf::Rect(0, 0, 100, 20), QDOSXTessellationOrientationHorizontal);
    auto a = tile(50, 1), b = tile(30, 1), c = tile(40, 2), d = tile(20);
    row.setHeadTiles({a, b, c});
    row.setTailTiles({d});
    // 140 wanted: hiding a alone would do, but b shares its priority.
    EXPECT_TRUE(a->shouldHide());
    EXPECT_TRUE(b->shouldHide());
    EXPECT_FALSE(c->shouldHide());
    EXPECT_EQ(c->frame().origin.x, 0);
    EXPECT_EQ(d->frame().origin.x, 80);

    // All at the highest priority: nothing hides, head and tail overlap.
    auto e = tile(80), f = tile(60);
    row.setHeadTiles({e});
    row.setTailTiles({f});
    EXPECT_FALSE(e->shouldHide());
    EXPECT_FALSE(f->shouldHide());
    EXPECT_EQ(e->frame().origin.x, 0);
    EXPECT_EQ(f->frame().origin.x, 40);
}

TEST(Tessellation, VerticalRunsFromTheTopDownAndTheBottomUp)
{
    QDOSXTessellation column(pf::Rect(0, 0, 30, 200), QDOSXTessellationOrientationVertical);
    auto a = tile(20), b = tile(30), tail = tile(40);
    column.setHeadTiles({a, b});
    column.setTailTiles({tail});
    EXPECT_EQ(a->frame().origin.y, 180);
    EXPECT_EQ(b->frame().origin.y, 150);
    EXPECT_EQ(tail->frame().origin.y, 0);
    EXPECT_EQ(a->frame().size.width, 30);
    // Widget space is y-down: the first head tile's payload sits at the top.
    EXPECT_EQ(a->payload()->geometry().top(), 0);
}

TEST(Tessellation, InactiveTilesTakeNoSpaceUntilTheNextLayout)
{
    QDOSXTessellation row(pf::Rect(0, 0, 200, 20), QDOSXTessellationOrientationHorizontal);
    auto a = tile(40), b = tile(30), c = tile(20);
    row.setHeadTiles({a, b, c});
    b->setActive(false);
    EXPECT_TRUE(b->payload()->isHidden());
    row.retile();
    EXPECT_EQ(c->frame().origin.x, 40);
    b->setActive(true);
    EXPECT_FALSE(b->payload()->isHidden()); // shown at once...
    EXPECT_EQ(c->frame().origin.x, 40);     // ...but placed at the next layout
    row.retile();
    EXPECT_EQ(c->frame().origin.x, 70);
}

struct PlacementCase {
    const char *name;
    int placement;
    pf::Rect payload;  // its frame before the tile places it
    pf::Rect expected; // in a horizontal tile (10, 0, 50, 26), no insets
};

TEST(Tessellation, PayloadPlacementAcrossTheRun)
{
    const PlacementCase cases[] = {
        {"fill", QDOSXTilePayloadPlacementFill, pf::Rect(0, 0, 16, 16), pf::Rect(10, 0, 50, 26)},
        {"centre", QDOSXTilePayloadPlacementCentre, pf::Rect(0, 0, 16, 16), pf::Rect(10, 5, 50, 16)},
        {"start", QDOSXTilePayloadPlacementStart, pf::Rect(0, 0, 16, 16), pf::Rect(10, 0, 50, 16)},
        {"end", QDOSXTilePayloadPlacementEnd, pf::Rect(0, 0, 16, 16), pf::Rect(10, 10, 50, 16)},
        {"centre, too tall", QDOSXTilePayloadPlacementCentre, pf::Rect(2, 3, 16, 30), pf::Rect(12, 3, 50, 30)},
        {"unchanged", QDOSXTilePayloadPlacementUnchanged, pf::Rect(2, 3, 16, 16), pf::Rect(2, 3, 16, 16)},
        {"above 4", 7, pf::Rect(2, 3, 16, 16), pf::Rect(2, 3, 16, 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXTessellation row(pf::Rect(0, 0, 200, 26), QDOSXTessellationOrientationHorizontal);
        auto spacer = tile(10);
        auto placed =
            std::make_shared<QDOSXTile>(pf::Size(50, 0), pf::EdgeInsets{}, new pf::View(c.payload), c.placement);
        row.setHeadTiles({spacer, placed});
        const pf::Rect f = placed->payload()->frame();
        EXPECT_EQ(f.origin.x, c.expected.origin.x);
        EXPECT_EQ(f.origin.y, c.expected.origin.y);
        EXPECT_EQ(f.size.width, c.expected.size.width);
        EXPECT_EQ(f.size.height, c.expected.size.height);
    }
    // Insets are taken off first (left 4.5 and right 4.5 of a 10-point tile).
    QDOSXTessellation bar(pf::Rect(0, 0, 100, 20), QDOSXTessellationOrientationHorizontal);
    auto separator = std::make_shared<QDOSXMiniToolbarSeparator>();
    bar.setHeadTiles({separator});
    const pf::Rect s = separator->payload()->frame();
    EXPECT_EQ(s.origin.x, 4.5);
    EXPECT_EQ(s.size.width, 1);
    EXPECT_EQ(s.origin.y, 4);
    EXPECT_EQ(s.size.height, 12);
}

TEST(Tessellation, LayoutSkipsZeroSizesAndUnchangedBounds)
{
    QDOSXTessellation row(pf::Rect(0, 0, 0, 20), QDOSXTessellationOrientationHorizontal);
    auto a = tile(40);
    row.setHeadTiles({a});
    EXPECT_EQ(row.completedLayouts(), 0);
    EXPECT_EQ(a->frame().size.width, 0);
    EXPECT_EQ(a->frame().size.height, 0);

    row.setFrameSize(pf::Size(100, 20)); // the resize lays out
    EXPECT_EQ(row.completedLayouts(), 1);
    EXPECT_EQ(a->frame().size.width, 40);

    a->setSize(pf::Size(60, 0));
    row.retileIgnoringOptimisations(true); // same bounds: skipped
    EXPECT_EQ(row.completedLayouts(), 1);
    EXPECT_EQ(a->frame().size.width, 40);
    row.retile(); // always runs
    EXPECT_EQ(row.completedLayouts(), 2);
    EXPECT_EQ(a->frame().size.width, 60);
}

TEST(Tessellation, MainTileIsForgottenWhenItsListIsReplaced)
{
    QDOSXTessellation row(pf::Rect(0, 0, 200, 20), QDOSXTessellationOrientationHorizontal);
    auto a = tile(40), main = tile(10);
    row.setHeadTiles({a, main});
    row.designateTileAsMainTile(main, pf::Size(50, 0));
    EXPECT_EQ(row.mainTile(), main);
    row.designateTileAsMainTile(tile(5), pf::Size(80, 0)); // not in the lists: ignored
    EXPECT_EQ(row.mainTile(), main);
    row.setHeadTiles({a});
    EXPECT_EQ(row.mainTile(), nullptr);
    // The minimum stays for the next designation.
    row.setHeadTiles({a, main});
    row.designateTileAsMainTile(main, pf::Size(50, 0));
    EXPECT_EQ(main->frame().size.width, 160);
}

TEST(Tessellation, ResizingTheSuperviewRetilesThroughAutoresizing)
{
    pf::View window(pf::Rect(0, 0, 300, 26));
    auto *row = new QDOSXTessellation(window.bounds(), QDOSXTessellationOrientationHorizontal);
    row->setAutoresizingMask(pf::ViewWidthSizable);
    window.addSubview(row);
    auto a = tile(40), main = tile(1), tail = tile(50);
    row->setHeadTiles({a, main});
    row->setTailTiles({tail});
    row->designateTileAsMainTile(main, pf::Size(20, 0));
    EXPECT_EQ(tail->frame().origin.x, 250);
    window.setFrameSize(pf::Size(400, 26));
    EXPECT_EQ(tail->frame().origin.x, 350);
    EXPECT_EQ(main->frame().size.width, 310);
    // The tail tile's payload widget sits at the right edge.
    EXPECT_EQ(tail->payload()->geometry(), QRect(350, 0, 50, 26));
}

} // namespace
