// The filter field's states as the user types, clears and moves the focus;
// the count it shows; the utility bar's height and the order of its items.

#include <gtest/gtest.h>

#include <QTest>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"

namespace {

struct Observed {
    bool clearShown, countShown;
    std::shared_ptr<qd::QDColour> tint, background;
};

Observed observe(QDOSXFilterField &field)
{
    return {field.clearButtonTile()->active(), field.resultCountLabelTile()->active(),
            field.filterIconView()->tintColour(), field.backgroundColour()};
}

void type(QDOSXFilterField &field, const QString &text)
{
    QLineEdit *edit = field.underlyingTextField()->lineEdit();
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(edit, text);
    }
}

TEST(FilterField, FourStatesAsTheUserTypesAndClears)
{
    auto *style = qd::InterfaceStyle::shared();
    QDOSXView window(pf::Rect(0, 0, 300, 40));
    auto *field = new QDOSXFilterField(pf::Rect(10, 10, 200, 22));
    window.addSubview(field);
    auto *other = new QLineEdit(&window);
    other->setGeometry(220, 10, 60, 20);
    std::vector<QString> handled;
    // The table answers with a count for the texts it knows.
    field->setTextChangeHandler([&](const QString &text) {
        handled.push_back(text);
        field->updateFilterResultCount(text == QStringLiteral("ch") ? 12 : 0);
    });
    const Observed fresh = observe(*field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Step {
        const char *name;
        const char *typed;
        bool clearShown, countShown;
        std::shared_ptr<qd::QDColour> tint, background;
        uint64_t count;
    };
    const Step steps[] = {
        {"typing, matches", "ch", true, true, field->iconColourForNonEmptyResultSet(),
         field->backgroundColourWhenInFocus(), 12},
        {"typing, no match", "chx", true, true, field->iconColourForEmptyResultSet(),
         field->backgroundColourWhenInFocus(), 0},
        {"cleared", "", false, false, style->tertiaryTextColour(), field->backgroundColourWhenInFocus(), 0},
    };
    EXPECT_FALSE(fresh.clearShown);
    EXPECT_FALSE(fresh.countShown);
    EXPECT_EQ(*fresh.tint, *field->iconColourWhenNoSearchText());
    EXPECT_EQ(*fresh.background, *field->backgroundColourWhenNotInFocus());
    field->underlyingTextField()->lineEdit()->setFocus();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        handled.clear();
        type(*field, QString::fromUtf8(s.typed));
        const Observed now = observe(*field);
        EXPECT_EQ(now.clearShown, s.clearShown);
        EXPECT_EQ(now.countShown, s.countShown);
        EXPECT_EQ(*now.tint, *s.tint);
        EXPECT_EQ(*now.background, *s.background);
        EXPECT_EQ(field->filterCount(), s.count);
        ASSERT_FALSE(handled.empty());
        EXPECT_EQ(handled.back(), QString::fromUtf8(s.typed));
        // The clear button lies at the right edge, the count to its left.
        if (s.clearShown) {
            EXPECT_EQ(field->clearButtonTile()->frame().origin.x + 20, field->frame().size.width);
            EXPECT_LT(field->resultCountLabelTile()->frame().origin.x, field->clearButtonTile()->frame().origin.x);
        }
    }
    // Cleared and left: the field goes back to its resting colour; with a
    // filter in it, it keeps the focused one.
    other->setFocus();
    uitest::processEvents();
    EXPECT_EQ(*field->backgroundColour(), *field->backgroundColourWhenNotInFocus());
    field->underlyingTextField()->lineEdit()->setFocus();
    type(*field, QStringLiteral("ch"));
    other->setFocus();
    uitest::processEvents();
    EXPECT_EQ(*field->backgroundColour(), *field->backgroundColourWhenInFocus());
    // Escape empties the field as the clear button does.
    field->underlyingTextField()->lineEdit()->setFocus();
    handled.clear();
    QTest::keyClick(field->underlyingTextField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(handled, std::vector<QString>{QString()});
}

TEST(FilterField, TypingRunsTheHandlerOnceAndTheCountWaitsForTheTable)
{
    QDOSXFilterField field(pf::Rect(0, 0, 200, 22));
    std::vector<QString> handled;
    field.setTextChangeHandler([&](const QString &text) { handled.push_back(text); });
    field.show();
    QTest::keyClicks(field.underlyingTextField()->lineEdit(), QStringLiteral("a"));
    EXPECT_EQ(handled, std::vector<QString>{QStringLiteral("a")});
    EXPECT_TRUE(field.clearButtonTile()->active());
    EXPECT_FALSE(field.resultCountLabelTile()->active());
    // A count with no text shows nothing.
    QDOSXFilterField empty(pf::Rect(0, 0, 200, 22));
    empty.updateFilterResultCount(5);
    EXPECT_FALSE(empty.resultCountLabelTile()->active());
    EXPECT_EQ(empty.filterCount(), 0u);
    EXPECT_EQ(*empty.filterIconView()->tintColour(), *qd::InterfaceStyle::shared()->tertiaryTextColour());
    // Clearing an empty field does nothing.
    int calls = 0;
    empty.setTextChangeHandler([&](const QString &) { ++calls; });
    empty.clear();
    EXPECT_EQ(calls, 0);
    // With text, the clear button empties it and tells the handler.
    handled.clear();
    field.clearButton()->click();
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(handled, std::vector<QString>{QString()});
    EXPECT_FALSE(field.clearButtonTile()->active());
}

TEST(FilterField, CountLabelTextTooltipAndWidth)
{
    QDOSXFilterField field(pf::Rect(0, 0, 200, 22));
    field.underlyingTextField()->setStringValue(QStringLiteral("abc"));
    field.updateFilterResultCount(1234);
    QDOSXLabel *label = field.resultCountLabel();
    EXPECT_EQ(label->text(), QStringLiteral("1234"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("1234 results found matching text 'abc'"));
    const double width = label->font()->widthOfString(zkc::stringFromQString(QStringLiteral("1234")));
    EXPECT_GT(width, 0);
    EXPECT_DOUBLE_EQ(field.resultCountLabelTile()->size().width, 1.2 * width);
    // The field reads aloud as an editable text described by its placeholder.
    QLineEdit *edit = field.underlyingTextField()->lineEdit();
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Filter"));
    EXPECT_EQ(edit->accessibleDescription(), QStringLiteral("Filter"));
    field.setTextFieldPlaceholderString(QStringLiteral("Filter the files"));
    EXPECT_EQ(edit->accessibleDescription(), QStringLiteral("Filter the files"));
}

TEST(UtilityBar, HeightAndTheOrderOfItems)
{
    QDOSXUtilityBar bar(pf::Rect(0, 0, 300, 40));
    EXPECT_EQ(bar.frame().size.height, 29);
    bar.setFrame(pf::Rect(0, 0, 300, 40));
    EXPECT_EQ(bar.frame().size.height, 29);
    EXPECT_EQ(bar.filterField(), nullptr);
    std::vector<pf::View *> left, right;
    for (int i = 0; i < 2; ++i) {
        left.push_back(new pf::View(pf::Rect(0, 0, 10, 10)));
        right.push_back(new pf::View(pf::Rect(0, 0, 10, 10)));
    }
    auto *field = QDOSXUtilityBar::standardFilterFieldWithIcon(nullptr);
    bar.addLeftItem(field, bar.minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    for (int i = 0; i < 2; ++i) {
        bar.addLeftItem(left[size_t(i)], bar.standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0}, false);
        bar.addRightItem(right[size_t(i)], bar.standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0}, false);
    }
    EXPECT_LT(field->frame().origin.x, left[0]->frame().origin.x);
    EXPECT_LT(left[0]->frame().origin.x, left[1]->frame().origin.x);
    EXPECT_GT(right[0]->frame().origin.x, right[1]->frame().origin.x);
    EXPECT_EQ(right[0]->frame().origin.x + 22, 300);
    // The main field takes the room the icons leave.
    EXPECT_EQ(field->frame().size.width, 300 - 4 * 22 - 3);
}

} // namespace
