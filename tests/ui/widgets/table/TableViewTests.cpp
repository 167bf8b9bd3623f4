// The table: filtering against Qt's own recursive filter over the same tree,
// the running count, columns, the keyboard and the mouse, expansion, and the
// row and cell data underneath.

#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QTest>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/platform/qt/QtBridge.h"
#include "app/resources/QDColour.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/TableTestSupport.h"
#include "ui/widgets/table/QDOSXTableBadgedCellData.h"
#include "ui/widgets/table/QDOSXTableHeaderCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"
#include "ui/widgets/table/QDOSXTableCellDataWithSecondaryIcon.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"
#include "ui/widgets/table/QDOSXTableHeaderCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"
#include "ui/widgets/table/QDOSXTableDoubleIconCellView.h"
#include "ui/widgets/table/QDOSXTableDisplayParameters.h"
#include "ui/widgets/table/QDOSXOutlineView.h"

namespace {

using tabletest::titledRow;

// The titles of the rows a model shows, depth first.
QStringList shownTitles(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList titles;
    const int count = model->rowCount(parent);
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = model->index(i, 0, parent);
        titles << index.data().toString();
        titles << shownTitles(model, index);
    }
    return titles;
}

TEST(TableFilter, SurvivingRowsEqualQtsRecursiveFixedStringFilter)
{
    auto tree = tabletest::generateTree(2000);
    auto *bar = new tabletest::FilterBar;
    QDOSXTableView table(pf::Rect(0, 0, 400, 600), nullptr, bar);
    table.setRootRow(tree.root);
    EXPECT_EQ(table.currentFilterText(), QString(QLatin1String("")));

    QSortFilterProxyModel proxy;
    proxy.setSourceModel(tree.mirror.get());
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);

    const char *texts[] = {"",
                           "a",
                           "S",
                           "ChApTeR",
                           "a.b",
                           "(x)",
                           "[",
                           "*",
                           "c++",
                           "\\",
                           "x|y",
                           "^caret$",
                           "?",
                           "CAF\xc3\x89",
                           "12",
                           "detail",
                           "no such row at all"};
    for (const char *text : texts) {
        const QString t = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        bar->filterField()->underlyingTextField()->setStringValue(t);
        bar->filterField()->filterTextChanged();
        proxy.setFilterFixedString(t);
        const QStringList expected = shownTitles(&proxy);
        const QStringList shown = shownTitles(table.model());
        ASSERT_FALSE(expected.isEmpty() && t.isEmpty());
        EXPECT_EQ(shown, expected);
        const uint64_t count = t.isEmpty() ? 0 : uint64_t(expected.size());
        EXPECT_EQ(table.currentFilterResultsCount(), count);
        EXPECT_EQ(bar->filterField()->filterCount(), count);
        // A reload under the same text counts each row once again.
        table.reloadData();
        EXPECT_EQ(table.currentFilterResultsCount(), count);
        table.reloadData();
        EXPECT_EQ(table.currentFilterResultsCount(), count);
        EXPECT_EQ(shownTitles(table.model()), expected);
    }
}

TEST(TableFilter, CountReachesTheFieldRowByRowAndOnlyForNewText)
{
    struct Case {
        bool aParticipates;
        std::vector<uint64_t> reported;
    };
    for (const Case &c : {Case{true, {1, 2}}, Case{false, {0, 1}}}) {
        auto b = titledRow(QStringLiteral("c"));
        auto cc = titledRow(QStringLiteral("abc"));
        auto a = titledRow(QStringLiteral("xAB"), {b, cc});
        a->setParticipatesInFilterResultCount(c.aParticipates);
        auto root = titledRow(QString(), {a});
        auto *bar = new tabletest::FilterBar;
        QDOSXTableView table(pf::Rect(0, 0, 300, 300), nullptr, bar);
        table.setRootRow(root);
        bar->recorder()->reported.clear();
        table.filterTextChanged(QStringLiteral("ab"));
        EXPECT_EQ(bar->recorder()->reported, c.reported);
        EXPECT_EQ(shownTitles(table.model()), (QStringList{QStringLiteral("xAB"), QStringLiteral("abc")}));
        // A selected row that is still shown stays selected as the text changes.
        table.selectRow(cc);
        table.filterTextChanged(QStringLiteral("a"));
        EXPECT_EQ(table.selectedRow(), cc);
        table.filterTextChanged(QStringLiteral("ab"));
        // The same text again changes nothing: no reload, no new count.
        bar->recorder()->reported.clear();
        table.filterTextChanged(QStringLiteral("ab"));
        EXPECT_TRUE(bar->recorder()->reported.empty());
        EXPECT_EQ(table.currentFilterResultsCount(), c.reported.back());
    }
}

TEST(TableFilter, ExpandAllAfterNewTextAnnouncesEveryExpandedRow)
{
    auto tree = tabletest::generateTree(300, 11);
    QDOSXTableView table(pf::Rect(0, 0, 300, 300));
    table.setRootRow(tree.root);
    std::vector<QDOSXTableRowPtr> willExpand, didExpand;
    table.setGroupRowExpansionHandler([&](const QDOSXTableRowPtr &row) { willExpand.push_back(row); });
    table.setRowExpansionStatusChangeHandler([&](const QDOSXTableRowPtr &row, bool expanded) {
        EXPECT_TRUE(expanded);
        // Each row is announced before it has expanded.
        ASSERT_FALSE(willExpand.empty());
        EXPECT_EQ(willExpand.back(), row);
        didExpand.push_back(row);
    });
    table.filterTextChanged(QStringLiteral("e"));
    // Every shown row with shown children, and no other.
    std::vector<QDOSXTableRowPtr> expected;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int i = 0; i < table.model()->rowCount(parent); ++i) {
            const QModelIndex index = table.model()->index(i, 0, parent);
            if (table.model()->rowCount(index) > 0) {
                expected.push_back(table.model()->rowAt(index));
                EXPECT_TRUE(table.underlyingOutlineView()->isExpanded(index));
            }
            walk(index);
        }
    };
    walk(QModelIndex());
    ASSERT_FALSE(expected.empty());
    auto titles = [](const std::vector<QDOSXTableRowPtr> &rows) {
        QStringList list;
        for (const auto &row : rows) {
            list << row->primaryCell()->title();
        }
        return list.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(titles(willExpand), titles(expected));
    EXPECT_EQ(titles(didExpand), titles(expected));
}

TEST(TableColumns, FollowTheDeepestRowAndLeaveMissingCellsEmpty)
{
    auto deep = QDOSXTableRowData::create();
    deep->setCells({std::make_shared<QDOSXTableCellData>(QStringLiteral("left"), nullptr),
                    std::make_shared<QDOSXTableCellData>(QStringLiteral("right"), nullptr)});
    auto shallow = titledRow(QStringLiteral("only one cell"), {titledRow(QStringLiteral("mid"), {deep})});
    QDOSXTableView table(pf::Rect(0, 0, 300, 200));
    EXPECT_EQ(table.columnCount(), 0);
    EXPECT_TRUE(table.currentFilterText().isNull());
    EXPECT_EQ(table.backingView(), nullptr);
    table.setRootRow(titledRow(QString(), {shallow}));
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_TRUE(QDOSXTableView::columnIdentifier(1).endsWith(QStringLiteral(".QDOSXTableViewColumn.1")));
    table.expandRow(table.rootRow(), true);
    const QModelIndex top = table.model()->index(0, 1);
    EXPECT_EQ(table.model()->cellAt(top), nullptr);
    EXPECT_EQ(top.data().toString(), QString());
    // Drawing a row that has no cell for a column draws nothing there.
    table.show();
    uitest::processEvents();
    EXPECT_FALSE(table.grab().isNull());
    table.setRootRow(titledRow(QString(), {titledRow(QStringLiteral("a"))}));
    EXPECT_EQ(table.columnCount(), 1);
}

TEST(TableRows, EmptyRootsFilterAndDrawWithoutRows)
{
    auto *bar = new tabletest::FilterBar;
    QDOSXTableView table(pf::Rect(0, 0, 200, 200), nullptr, bar);
    table.show();
    for (const auto &root : {QDOSXTableRowPtr(), QDOSXTableRowData::create(true), QDOSXTableRowData::create(false)}) {
        table.setRootRow(root);
        for (const char *text : {"a", "", "(["}) {
            table.filterTextChanged(QString::fromUtf8(text));
            EXPECT_EQ(table.model()->rowCount(), 0);
            EXPECT_EQ(table.currentFilterResultsCount(), 0u);
        }
        table.reloadData();
        table.selectNextRow();
        EXPECT_EQ(table.selectedRow(), nullptr);
        EXPECT_FALSE(table.grab().isNull());
    }
}

TEST(TableRows, DataAnswersAndDisplayParameters)
{
    auto group = QDOSXTableRowData::create(true);
    EXPECT_TRUE(group->expandable());
    EXPECT_FALSE(QDOSXTableRowData::create(false)->expandable());

    int notified = 0;
    auto row = QDOSXTableRowData::create();
    auto token = row->observable()->addObserverBlock([&] { ++notified; });
    const auto cells = row->cells();
    row->setCells({});
    EXPECT_EQ(row->cells(), cells);
    EXPECT_EQ(notified, 1);
    // The default cell has no title and so survives every text.
    EXPECT_TRUE(row->survivesFilter(QStringLiteral("anything")));

    auto g = titledRow(QStringLiteral("target"));
    auto c = titledRow(QStringLiteral("middle"), {g});
    auto other = titledRow(QStringLiteral("other"));
    auto t = titledRow(QStringLiteral("top"), {c, other});
    EXPECT_TRUE(t->survivesFilter(QStringLiteral("targ")));
    EXPECT_EQ(t->childRowsSurvivingFilter(QStringLiteral("targ")), std::vector<QDOSXTableRowPtr>{c});
    EXPECT_EQ(t->childRowsSurvivingFilter(QString()).size(), 2u);
    EXPECT_EQ(row->description().section(QLatin1Char(' '), 1), QStringLiteral("A 1-cell row with 0 children"));

    QDOSXTableDisplayParameters parameters;
    EXPECT_TRUE(parameters.isTransparent());
    EXPECT_EQ(parameters.dragDropPasteboardTypes().size(), 3);
    parameters.setNonTransparentWithBackgroundColour(nullptr);
    EXPECT_FALSE(parameters.isTransparent());
    EXPECT_EQ(parameters.backgroundColour(), qd::InterfaceStyle::shared()->faintTintColour());
    auto shared = std::make_shared<QDOSXTableDisplayParameters>(parameters);
    QDOSXTableView table(pf::Rect(0, 0, 100, 100), shared);
    EXPECT_NE(table.backingView(), nullptr);
}

TEST(TableRows, HeightsAndTheCellShiftOfRowsWithoutTriangle)
{
    struct Case {
        std::pair<bool, double> height;
        int expected;
    };
    for (const Case &c : {Case{{false, 0}, 24}, Case{{true, 0}, 24}, Case{{false, 22}, 22}}) {
        auto row = titledRow(QStringLiteral("r"));
        row->setRowHeight(c.height);
        QDOSXTableView table(pf::Rect(0, 0, 100, 100));
        table.setRootRow(titledRow(QString(), {row}));
        EXPECT_EQ(table.model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(), c.expected);
    }
    QDOSXTableView table(pf::Rect(0, 0, 100, 100));
    QDOSXOutlineView *outline = table.underlyingOutlineView();
    EXPECT_EQ(outline->minimumIndent(), 2);
    struct Shift {
        double x, expectedX, widening;
    };
    for (const Shift &s : {Shift{16, 2, 14}, Shift{30, 10, 20}, Shift{1, 1, 0}}) {
        const QRectF r = outline->adjustedFrameOfCellWithFrame(QRectF(s.x, 0, 100, 24));
        EXPECT_EQ(r.x(), s.expectedX);
        EXPECT_EQ(r.width(), 100 + s.widening);
    }
}

// Keys on a three-level tree, each with the handler calls it gives.
TEST(TableKeyboard, ArrowsReturnSpaceAndDeleteGiveTheHandlerCalls)
{
    auto a1x = titledRow(QStringLiteral("A1x"));
    auto a1 = titledRow(QStringLiteral("A1"), {a1x});
    auto a = titledRow(QStringLiteral("A"), {a1});
    auto b = titledRow(QStringLiteral("B"));
    QDOSXTableView table(pf::Rect(0, 0, 300, 300));
    table.setRootRow(titledRow(QString(), {a, b}));
    QStringList log;
    auto name = [](const QDOSXTableRowPtr &row) { return row->primaryCell()->title(); };
    table.setClickHandler([&](const QDOSXTableRowPtr &row, const QDOSXTableCellPtr &cell, int32_t count) {
        EXPECT_EQ(cell, row->primaryCell());
        log << QStringLiteral("click %1 %2").arg(name(row)).arg(count);
    });
    table.setDeleteKeyPressHandler([&](const QDOSXTableRowPtr &row) { log << QStringLiteral("delete ") + name(row); });
    table.setGroupRowExpansionHandler([&](const QDOSXTableRowPtr &row) { log << QStringLiteral("will ") + name(row); });
    table.setRowExpansionStatusChangeHandler([&](const QDOSXTableRowPtr &row, bool expanded) {
        log << QStringLiteral("%1 %2").arg(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"),
                                           name(row));
    });
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.underlyingOutlineView()->setFocus();
    // With nothing selected, the keys that act on a row do nothing.
    QTest::keyClick(table.underlyingOutlineView(), Qt::Key_Return);
    QTest::keyClick(table.underlyingOutlineView(), Qt::Key_Delete);
    EXPECT_TRUE(log.isEmpty());
    struct Step {
        Qt::Key key;
        QStringList expected;
    };
    // clang-format off
    const Step steps[] = {
        {Qt::Key_Down, {"click A 1"}},
        {Qt::Key_Right, {"will A", "expanded A"}},
        {Qt::Key_Right, {"click A1 1"}},
        {Qt::Key_Right, {"will A1", "expanded A1"}},
        {Qt::Key_Down, {"click A1x 1"}},
        {Qt::Key_Return, {"click A1x 2"}},
        {Qt::Key_Enter, {"click A1x 2"}},
        {Qt::Key_Space, {"click A1x 2"}},
        {Qt::Key_Delete, {"delete A1x"}},
        {Qt::Key_Backspace, {"delete A1x"}},
        {Qt::Key_Left, {"click A1 1"}},
        {Qt::Key_Left, {"collapsed A1"}},
        {Qt::Key_Up, {"click A 1"}},
        {Qt::Key_Left, {"collapsed A"}},
        {Qt::Key_Down, {"click B 1"}},
        {Qt::Key_Down, {}},
    };
    // clang-format on
    for (const Step &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        log.clear();
        QTest::keyClick(table.underlyingOutlineView(), step.key);
        EXPECT_EQ(log.join(QLatin1Char(',')).toStdString(), step.expected.join(QLatin1Char(',')).toStdString());
    }
    EXPECT_EQ(table.selectedRow(), b);
}

TEST(TableMouse, ASelectingClickCallsTheHandlerOnceAndADoubleClickWithTwo)
{
    auto a = titledRow(QStringLiteral("A"));
    auto b = titledRow(QStringLiteral("B"));
    QDOSXTableView table(pf::Rect(0, 0, 300, 300));
    table.setRootRow(titledRow(QString(), {a, b}));
    std::vector<std::pair<QString, int>> calls;
    table.setClickHandler([&](const QDOSXTableRowPtr &row, const QDOSXTableCellPtr &, int32_t count) {
        calls.emplace_back(row->primaryCell()->title(), count);
    });
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QWidget *viewport = table.underlyingOutlineView()->viewport();
    const QPoint onB = table.underlyingOutlineView()->visualRect(table.model()->index(1, 0)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onB);
    EXPECT_EQ(calls, (std::vector<std::pair<QString, int>>{{"B", 1}}));
    calls.clear();
    // A click on the row already selected still counts as a click.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onB);
    EXPECT_EQ(calls, (std::vector<std::pair<QString, int>>{{"B", 1}}));
    calls.clear();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onB);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (std::pair<QString, int>{"B", 2}));

    // Selecting by program: next and previous.
    table.underlyingOutlineView()->selectionModel()->clear();
    table.selectPreviousRow();
    EXPECT_EQ(table.selectedRow(), nullptr);
    table.selectNextRow();
    EXPECT_EQ(table.selectedRow(), a);
    EXPECT_EQ(table.indexOfSelectedRow(), 0);
    table.selectNextRow();
    table.selectNextRow();
    EXPECT_EQ(table.selectedRow(), b);
    table.selectPreviousRow();
    table.selectPreviousRow();
    EXPECT_EQ(table.selectedRow(), a);
    EXPECT_EQ(table.convertItemToRow(QModelIndex()), table.rootRow());
}

TEST(TableCells, FilterMatchingOfTitlesAndDetails)
{
    struct Case {
        std::shared_ptr<QDOSXTableCellData> cell;
        const char *text;
        bool survives;
    };
    const Case cases[] = {
        {std::make_shared<QDOSXTableCellData>(), "x", true},
        {std::make_shared<QDOSXTableCellData>(QStringLiteral("xAb"), nullptr), "aB", true},
        {std::make_shared<QDOSXTableCellData>(QStringLiteral("xAb"), nullptr), "ba", false},
        {std::make_shared<QDOSXTableCellData>(QStringLiteral("xAb"), nullptr), "", true},
        {std::make_shared<QDOSXTableCellData>(QStringLiteral("a.b"), nullptr), "A.B", true},
        {std::make_shared<QDOSXTableCellData>(QStringLiteral("axb"), nullptr), "a.b", false},
        {std::make_shared<QDOSXTableDetailCellData>(QStringLiteral("x"), QStringLiteral("Abc"), nullptr), "bc", true},
        {std::make_shared<QDOSXTableDetailCellData>(QStringLiteral("x"), QString(), nullptr), "bc", false},
        {std::make_shared<QDOSXTableCellDataWithSecondaryIcon>(QStringLiteral("x"), QStringLiteral("Y*"), nullptr,
                                                               nullptr),
         "y*", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell->description().toStdString() + " / " + c.text);
        EXPECT_EQ(c.cell->survivesFilter(QString::fromUtf8(c.text)), c.survives);
    }
    EXPECT_TRUE(
        QDOSXTableHeaderCellData().cellType().endsWith(QStringLiteral(".macos.tables.QDOSXTableHeaderCellData")));
}

TEST(TableCells, BadgeWidthsAndLayouts)
{
    auto icon = qd::platform::PlatformImage::transparent(zkc::Size(16, 16));
    auto badged = std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("Title"), icon, QStringLiteral("3"));
    QDOSXTableBadgedCellView view(pf::Rect(0, 0, 200, 24), badged);
    view.setObjectValue(badged);
    ASSERT_NE(view.badgeField(), nullptr);
    auto width = [](QDOSXLabel *label) { return label->font()->widthOfString(zkc::stringFromQString(label->text())); };
    // A badge narrower than 16 points still gets 16 + 8.
    ASSERT_LT(width(view.badgeField()), 16);
    EXPECT_EQ(view.badgeTile()->size().width, 24);
    EXPECT_EQ(view.iconView()->frame().origin.x, 1);
    EXPECT_EQ(view.titleField()->frame().origin.x, 18);
    EXPECT_EQ(view.titleField()->frame().size.width, 176 - 18);
    EXPECT_EQ(view.badgeField()->frame().origin.x, 176);
    // A wide badge: its text's width plus 8.
    badged->setBadge(QStringLiteral("1234567 results"));
    view.refreshBadgeValue();
    EXPECT_GT(width(view.badgeField()), 16);
    EXPECT_DOUBLE_EQ(view.badgeTile()->size().width, width(view.badgeField()) + 8);

    // Made without a badge, the view never grows one.
    auto plain = std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("T"), nullptr, QString());
    QDOSXTableBadgedCellView noBadge(pf::Rect(0, 0, 200, 24), plain);
    noBadge.setObjectValue(badged);
    EXPECT_EQ(noBadge.badgeField(), nullptr);

    auto detail = std::make_shared<QDOSXTableDetailCellData>(QStringLiteral("T"), QStringLiteral("D"), icon);
    QDOSXTableDetailCellView detailView(pf::Rect(0, 0, 150, 34), detail);
    detailView.setObjectValue(detail);
    EXPECT_EQ(detailView.iconView()->frame().size.width, 24);
    const QPoint titleAt = detailView.titleField()->mapTo(&detailView, QPoint(0, 0));
    const QPoint detailAt = detailView.detailField()->mapTo(&detailView, QPoint(0, 0));
    EXPECT_EQ(titleAt, QPoint(24, 0));
    EXPECT_EQ(detailView.titleField()->height(), 16);
    EXPECT_EQ(detailAt, QPoint(24, 16));
    EXPECT_EQ(detailView.detailField()->height(), 18);

    auto two =
        std::make_shared<QDOSXTableCellDataWithSecondaryIcon>(QStringLiteral("T"), QStringLiteral("D"), icon, icon);
    QDOSXTableDoubleIconCellView twoView(pf::Rect(0, 0, 200, 40), two);
    twoView.setObjectValue(two);
    EXPECT_EQ(twoView.iconView()->frame().origin.x, 0);
    EXPECT_EQ(twoView.secondaryIconView()->frame().origin.x, 170);
    EXPECT_EQ(twoView.titleField()->mapTo(&twoView, QPoint(0, 0)).x(), 30);
    EXPECT_EQ(twoView.titleField()->width(), 140);
}

TEST(TableCells, LabelColoursFollowTheSelectionAndMenusFrameTheCell)
{
    auto *style = qd::InterfaceStyle::shared();
    auto badged = std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("Title"), nullptr, QStringLiteral("7"));
    QDOSXTableBadgedCellView view(pf::Rect(0, 0, 200, 24), badged);
    struct Case {
        int style;
        std::shared_ptr<qd::QDColour> title, badge;
    };
    const Case cases[] = {
        {1, style->tablePrimaryTextColours().second, qd::QDColour::white()},
        {0, style->tablePrimaryTextColours().first, QDOSXTableBadgedCellView::defaultBadgeTextColour()},
        {7, style->tablePrimaryTextColours().first, QDOSXTableBadgedCellView::defaultBadgeTextColour()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        view.setBackgroundStyle(c.style);
        EXPECT_EQ(*view.titleField()->textColour(), *c.title);
        EXPECT_EQ(*view.badgeField()->textColour(), *c.badge);
    }
    QDOSXTableHeaderCellView header(pf::Rect(0, 0, 200, 24), badged);
    EXPECT_TRUE(header.titleField()->font() == style->boldStandardFont());
    EXPECT_EQ(*header.titleField()->textColour(), *style->tableHeaderTextColours().first);

    EXPECT_FALSE(view.menuVisible());
    view.menuWillOpen();
    EXPECT_EQ(view.contentContainer()->borderColour(), style->accentColour());
    view.menuDidClose();
    EXPECT_EQ(view.contentContainer()->borderColour(), nullptr);
}

} // namespace
