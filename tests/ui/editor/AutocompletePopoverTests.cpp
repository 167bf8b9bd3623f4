// The completion pop-up on its own: where it goes beside the typed word,
// how tall and wide it is, what it reports back (only the user's own
// actions), its info box, and lists that are empty, huge or very wide.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "app/editor/AutocompleteItem.h"
#include "app/editor/EditorController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "app/editor/AutocompleteAppearance.h"
#include "app/editor/EditorTheme.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/InterfaceIcons.h"
#include "ui/support/UiEnvironment.h"

namespace {

using qd::AutocompletePopover;

struct EventSpy : qd::EditorEventReceiver::IEventReceiverDelegate {
    std::vector<std::pair<int32_t, int64_t>> events;
    void receiveEvent(const qd::EditorEvent &event) override { events.push_back({event.type, event.range.location}); }
};

std::vector<std::shared_ptr<qd::AutocompleteItem>> itemsNamed(int count, const QString &stem = QStringLiteral("\\item"))
{
    std::vector<std::shared_ptr<qd::AutocompleteItem>> items;
    for (int i = 0; i < count; ++i) {
        auto item = qd::AutocompleteItem::make();
        item->setDisplayText(zkc::stringFromQString(stem + QString::number(i)));
        items.push_back(item);
    }
    return items;
}

class PopoverAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = std::make_unique<QWidget>();
        editor->resize(600, 400);
        editor->show();
        popover = new AutocompletePopover(editor.get());
        spy = std::make_shared<EventSpy>();
        popover->setEventReceiver(qd::EditorEventReceiver(spy, false));
    }
    void TearDown() override
    {
        delete popover;
        editor.reset();
    }
    std::unique_ptr<QWidget> editor;
    AutocompletePopover *popover = nullptr;
    std::shared_ptr<EventSpy> spy;
};

// The placement on a 1280x1024 screen: below the word where it fits, above
// it at the bottom edge, shifted left at the right edge, never past the
// left edge; the icon column (30) stands left of the word, so that the
// completions line up with the typed text.
TEST_F(PopoverAlone, ItGoesBelowTheWordAboveItAtTheBottomAndShiftsAtTheRightEdge)
{
    popover->setAutocompleteList(itemsNamed(3), 1000);
    const QRect screen(0, 0, 1280, 1024);
    const int height = 3 * popover->rowHeight() + 2;
    struct Case {
        const char *name;
        QRect word;
        bool below;
        int x;
        int y;
    };
    const std::vector<Case> cases = {
        {"middle", QRect(200, 300, 40, 16), true, 200 - 30, 316},
        {"bottom edge", QRect(200, 1010, 40, 14), false, 200 - 30, 1010 - height},
        {"right edge", QRect(1200, 300, 40, 16), true, 1280 - 300 - 30, 316},
        {"bottom right", QRect(1250, 1015, 20, 9), false, 1280 - 300 - 30, 1015 - height},
        {"left edge", QRect(-20, 300, 40, 16), true, 0, 316},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        popover->setVisibleRectOfWindow(screen, c.word);
        popover->updateFrameFromAnchorPoint();
        EXPECT_EQ(popover->windowBelowSelection(), c.below);
        EXPECT_EQ(popover->geometry(), QRect(c.x, c.y, 300, height));
    }
}

// Each row shows its kind's icon (citation, label, command) on the icon
// column, tinted with the text colour (white on the accent colour when the
// row is chosen), and its text in the editor theme's syntax colours.
TEST_F(PopoverAlone, RowsShowTheirKindsIconAndTheThemesColours)
{
    pf::installInterfaceIconProvider(Qt::black);
    // clang-format off
    const std::pair<const char *, int> rows[] = {
        {"\\cite{knuth}", qd::AutocompleteItem::Citation},
        {"\\ref{sec:intro}", qd::AutocompleteItem::Label},
        {"\\section{}", qd::AutocompleteItem::Command}};
    // clang-format on
    std::vector<std::shared_ptr<qd::AutocompleteItem>> items;
    for (const auto &[text, kind] : rows) {
        auto item = qd::AutocompleteItem::make();
        item->setDisplayText(zkc::String(text));
        item->setKind(kind);
        items.push_back(item);
    }
    popover->setAutocompleteList(items, 1000);
    popover->setVisibleRectOfWindow(QRect(0, 0, 1280, 1024), QRect(200, 300, 40, 16));
    popover->show();
    popover->selectRow(2);
    uitest::processEvents();
    // Three different pictures, each with ink.
    QList<QImage> icons;
    for (int row = 0; row < 3; ++row) {
        const QImage icon = popover->rowIcon(row, false);
        ASSERT_FALSE(icon.isNull()) << row;
        for (const QImage &other : icons) {
            EXPECT_NE(icon, other) << row;
        }
        icons << icon;
    }
    const QImage shot = popover->table()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int h = popover->rowHeight();
    auto coloursIn = [&](const QRect &box) {
        QSet<QRgb> seen;
        for (int y = box.top(); y <= box.bottom() && y < shot.height(); ++y) {
            for (int x = box.left(); x <= box.right() && x < shot.width(); ++x) {
                seen.insert(shot.pixel(x, y));
            }
        }
        return seen;
    };
    const auto appearance = qd::AutocompleteViewAppearance::shared();
    const QColor tile = pf::qColorFromColour(appearance->iconBackgroundColour);
    // The unchosen rows' icon tiles: their own background with dark ink.
    for (int row = 0; row < 2; ++row) {
        const QSet<QRgb> colours = coloursIn(QRect(0, row * h, 30, h));
        EXPECT_TRUE(colours.contains(tile.rgb())) << row;
        bool ink = false;
        for (QRgb c : colours) {
            ink = ink || qGray(c) < 90;
        }
        EXPECT_TRUE(ink) << row;
    }
    // The chosen row: white on the accent colour.
    EXPECT_TRUE(coloursIn(QRect(0, 2 * h, 30, h)).contains(qRgb(255, 255, 255)));
    EXPECT_FALSE(coloursIn(QRect(0, 2 * h, 30, h)).contains(tile.rgb()));
    // The text of the first row in the theme's colours: the command's colour
    // is among the row's pixels.
    auto theme = qd::EditorTheme::create((uint64_t)appearance->editorThemeType, appearance->font);
    const pf::AttributedString highlighted = qd::highlightedAttributedString(QStringLiteral("\\cite{knuth}"), 1, theme);
    ASSERT_FALSE(highlighted.formats.isEmpty());
    const QColor command = highlighted.formats.first().format.foreground().color();
    const QSet<QRgb> text = coloursIn(QRect(32, 0, shot.width() - 32, h));
    bool near = false;
    for (QRgb c : text) {
        near = near || (std::abs(qRed(c) - command.red()) + std::abs(qGreen(c) - command.green()) +
                            std::abs(qBlue(c) - command.blue()) <
                        60);
    }
    EXPECT_TRUE(near) << command.name().toStdString();
}

// Rows: at most six shown, 1.4 times the height of "I{y" and never under
// 10; the window as wide as the widest of the first 50 texts times 1.4,
// within 300 and 500 and the caller's limit.
TEST_F(PopoverAlone, ItShowsAtMostSixRowsAsWideAsItsTexts)
{
    popover->setVisibleRectOfWindow(QRect(0, 0, 1280, 1024), QRect(100, 100, 10, 16));
    const double rowHeight = QFontMetricsF(popover->rowFont()).boundingRect(QStringLiteral("I{y")).height() * 1.4;
    EXPECT_EQ(popover->rowHeight(), std::max(10, (int)std::ceil(rowHeight)));
    EXPECT_LE(popover->rowFont().pointSizeF(), 18);

    popover->setAutocompleteList(itemsNamed(20), 1000);
    popover->show();
    EXPECT_EQ(popover->table()->height(), 6 * popover->rowHeight());
    EXPECT_EQ(popover->width(), 300);
    popover->setAutocompleteList(itemsNamed(2), 1000);
    popover->updateFrameFromAnchorPoint();
    EXPECT_EQ(popover->table()->height(), 2 * popover->rowHeight());

    const QString wide = QString(40, QLatin1Char('w'));
    popover->setAutocompleteList(itemsNamed(3, wide), 1000);
    popover->updateFrameFromAnchorPoint();
    const double expected =
        std::clamp(QFontMetricsF(popover->rowFont()).horizontalAdvance(wide + QStringLiteral("0")) * 1.4, 300.0, 500.0);
    EXPECT_NEAR(popover->width(), expected, 1);
    EXPECT_GE(popover->width(), 300);
    EXPECT_LE(popover->width(), 500);
    popover->setAutocompleteList(itemsNamed(3, QString(400, QLatin1Char('w'))), 420);
    popover->updateFrameFromAnchorPoint();
    EXPECT_EQ(popover->width(), 420);

    // Nothing to list: no rows, no info box, no crash.
    popover->setAutocompleteList({}, 1000);
    popover->selectRow(0);
    popover->updateFrameFromAnchorPoint();
    EXPECT_EQ(popover->table()->height(), 0);
    EXPECT_EQ(popover->currentAutocompletion(), nullptr);
    EXPECT_FALSE(popover->infoView()->isVisible());
}

// Selecting by program and new lists report nothing; the user's click
// reports 6, a double click 5, hiding 4.
TEST_F(PopoverAlone, OnlyTheUsersOwnActionsAreReported)
{
    popover->setVisibleRectOfWindow(QRect(0, 0, 1280, 1024), QRect(100, 100, 10, 16));
    popover->setAutocompleteList(itemsNamed(10), 1000);
    popover->show();
    popover->selectRow(3);
    popover->setAutocompleteList(itemsNamed(8), 1000);
    popover->selectRow(1);
    EXPECT_TRUE(spy->events.empty());
    EXPECT_EQ(popover->selectedRow(), 1);

    QListView *table = popover->table();
    const QRect row2 = table->visualRect(table->model()->index(2, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row2.center());
    ASSERT_EQ(spy->events.size(), 1u);
    EXPECT_EQ(spy->events[0], std::make_pair(6, int64_t(2)));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row2.center());
    ASSERT_FALSE(spy->events.empty());
    EXPECT_EQ(spy->events.back(), std::make_pair(5, int64_t(2)));
    spy->events.clear();
    popover->hide();
    ASSERT_EQ(spy->events.size(), 1u);
    EXPECT_EQ(spy->events[0].first, 4);
}

struct JumpSpy : qd::JumpDelegate {
    int jumps = 0;
    void jumpToLocation(const std::shared_ptr<qd::DocumentModelLocation> &, bool, bool,
                        std::function<void(bool)>) override
    {
        ++jumps;
    }
    void jumpToFileSystemItem(const std::shared_ptr<qd::FileSystemItem> &) override {}
    void focusEditor() override {}
    void revealDocumentModel(const std::shared_ptr<qd::DocumentModel> &) override {}
};

// The info box shows the chosen item's parts on lines of their own, at
// least 120 points high; without a place there is no "Jump to"; "Jump to"
// goes through the delegate while it lives.
TEST_F(PopoverAlone, TheInfoBoxDescribesTheChosenItem)
{
    popover->setVisibleRectOfWindow(QRect(0, 0, 1280, 1024), QRect(100, 100, 10, 16));
    auto items = itemsNamed(3);
    items[1]->setParts({{0, zkc::String("a")}, {1, zkc::String("b")}, {1, zkc::String("c")}});
    popover->setAutocompleteList(items, 1000);
    popover->show();
    popover->selectRow(0);
    EXPECT_FALSE(popover->infoView()->isVisible());
    const int plain = popover->height();
    popover->selectRow(1);
    EXPECT_TRUE(popover->infoView()->isVisible());
    EXPECT_EQ(popover->infoView()->descriptionText(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(popover->height(), plain + 120);
    EXPECT_FALSE(popover->infoView()->showJumpToButton());
    EXPECT_FALSE(popover->infoView()->jumpToButton()->isVisible());
    EXPECT_FALSE(popover->infoView()->showImage());

    // A jump delegate that has gone: the button does nothing.
    auto jumps = std::make_shared<JumpSpy>();
    popover->setJumpDelegate(jumps);
    popover->infoView()->jumpClicked();
    EXPECT_EQ(jumps->jumps, 1);
    jumps.reset();
    popover->infoView()->jumpClicked();
}

// 100,000 completions and a 10,000-character one: shown, scrolled, no crash.
TEST_F(PopoverAlone, HugeListsAndLongTextsAreShown)
{
    popover->setVisibleRectOfWindow(QRect(0, 0, 1280, 1024), QRect(100, 100, 10, 16));
    auto items = itemsNamed(100000);
    items[5]->setDisplayText(zkc::stringFromQString(QString(10000, QLatin1Char('x')) + QStringLiteral("end")));
    popover->setAutocompleteList(items, 1000);
    popover->show();
    popover->selectRow(99999);
    EXPECT_EQ(popover->selectedRow(), 99999);
    popover->selectRow(5);
    EXPECT_LE(popover->width(), 500);
    popover->repaint();
    EXPECT_EQ(popover->table()->height(), 6 * popover->rowHeight());
}

} // namespace
