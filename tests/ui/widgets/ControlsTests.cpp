// Pop-up buttons, check boxes and fields driven as a user drives them.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXTextField.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXCheckbox.h"

namespace {

TEST(PopupButton, ReportsRealChangesOfTheSelectedIndexOnly)
{
    QDOSXPopupButton popup(pf::Rect(0, 0, 120, 24),
                           {QStringLiteral("pdfLaTeX"), QStringLiteral("XeLaTeX"), QStringLiteral("pdfLaTeX")});
    EXPECT_EQ(popup.selectedChoice(), 0);
    EXPECT_EQ(popup.popUpButton()->currentText(), QStringLiteral("pdfLaTeX"));
    std::vector<long long> reports;
    popup.setClickHandler([&](QEvent *) { reports.push_back(popup.selectedChoice()); });

    struct Step {
        const char *name;
        std::function<void()> act;
        std::vector<long long> reportsAfter;
        long long selected;
    } steps[] = {
        {"the entry already chosen", [&] { emit popup.popUpButton()->activated(0); }, {}, 0},
        {"another entry", [&] { emit popup.popUpButton()->activated(1); }, {1}, 1},
        {"the third, equal to the first", [&] { emit popup.popUpButton()->activated(2); }, {1, 0}, 0},
        {"from code", [&] { popup.setSelectedChoice(1); }, {1, 0, 1}, 1},
        {"by string", [&] { popup.setSelectedString(QStringLiteral("pdfLaTeX")); }, {1, 0, 1, 0}, 0},
        {"a string not offered", [&] { popup.setSelectedString(QStringLiteral("LuaLaTeX")); }, {1, 0, 1, 0}, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(reports, s.reportsAfter);
        EXPECT_EQ(popup.selectedChoice(), s.selected);
        EXPECT_EQ(popup.popUpButton()->currentIndex(), s.selected);
    }

    // A shorter list that no longer holds the selection falls back to 0
    // without a report.
    popup.setSelectedChoice(1);
    reports.clear();
    popup.setChoices({QStringLiteral("only")});
    EXPECT_EQ(popup.selectedChoice(), 0);
    EXPECT_EQ(popup.selectedString(), QStringLiteral("only"));
    EXPECT_TRUE(reports.empty());

    // No choices: nothing selected.
    QDOSXPopupButton empty(pf::Rect(0, 0, 120, 24), {});
    EXPECT_EQ(empty.selectedChoice(), QDOSXPopupButton::kNoSelection);
    EXPECT_TRUE(empty.selectedString().isNull());
}

TEST(PopupButton, ReportsToItsTargetWithTheControlAsSender)
{
    pf::ActionTarget target;
    QObject *sender = nullptr;
    target.registerAction("engineChanged:", pf::Responder::SenderAction([&](QObject *s) { sender = s; }));
    QDOSXPopupButton popup(pf::Rect(0, 0, 120, 24), {QStringLiteral("a"), QStringLiteral("b")});
    popup.setTarget(&target);
    popup.setAction("engineChanged:");
    emit popup.popUpButton()->activated(1);
    EXPECT_EQ(sender, &popup);
}

TEST(Checkbox, ReportsTheUsersClicksOnly)
{
    QDOSXCheckbox box(pf::Rect(0, 0, 100, 20));
    box.show();
    int reports = 0;
    box.setClickHandler([&](QEvent *) { ++reports; });
    box.setChecked(true);
    EXPECT_TRUE(box.checked());
    EXPECT_EQ(reports, 0);
    QTest::mouseClick(box.button(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(box.checked());
}

TEST(InputField, ClearButtonFollowsTheTextTheUserTypes)
{
    QDOSXInputField field(pf::Rect(0, 0, 200, 24), QStringLiteral("Search"), false, true);
    field.show();
    std::vector<QString> changes, completions;
    field.setTextChangeHandler([&](const QString &text) { changes.push_back(text); });
    field.setEditingCompletionHandler([&](const QString &text) { completions.push_back(text); });
    auto *edit = field.underlyingTextField();
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Search"));
    EXPECT_FALSE(field.clearButtonTile()->active());

    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(field.clearButtonTile()->active());
    EXPECT_EQ(changes, std::vector<QString>{QStringLiteral("a")});
    // The text field gives way to the clear button at the right.
    EXPECT_EQ(field.clearButtonTile()->frame().origin.x, 180);
    EXPECT_EQ(field.tessellation()->mainTile()->frame().size.width, 180);

    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(field.clearButtonTile()->active());
    EXPECT_EQ(changes.back(), QString(""));

    QTest::keyClicks(edit, QStringLiteral("tex"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(completions, std::vector<QString>{QStringLiteral("tex")});

    const size_t before = changes.size();
    field.clearButton()->click();
    EXPECT_EQ(field.text(), QString(""));
    ASSERT_EQ(changes.size(), before + 1);
    EXPECT_EQ(changes.back(), QString(""));
    EXPECT_FALSE(field.clearButtonTile()->active());
    field.clearButton()->click(); // on an empty field: nothing
    EXPECT_EQ(changes.size(), before + 1);

    field.setText(QStringLiteral("from code")); // no handler, no clear button
    EXPECT_EQ(changes.size(), before + 1);
    EXPECT_FALSE(field.clearButtonTile()->active());
    field.setText(QString());
    EXPECT_EQ(field.text(), QString(""));
}

TEST(InputField, SecureModeHidesWhatIsTyped)
{
    QDOSXInputField field(pf::Rect(0, 0, 200, 24), QString(), true, false);
    field.show();
    QTest::keyClicks(field.underlyingTextField(), QStringLiteral("secret"));
    EXPECT_EQ(field.text(), QStringLiteral("secret"));
    EXPECT_NE(field.underlyingTextField()->displayText(), QStringLiteral("secret"));
    EXPECT_EQ(field.clearButton(), nullptr);
}

TEST(TextField, ReadOnlyButSelectable)
{
    QDOSXTextField text(pf::Rect(0, 0, 200, 40));
    text.setText(QStringLiteral("Version 1.0"));
    EXPECT_TRUE(text.underlyingTextField()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(text.underlyingTextField()->textInteractionFlags() & Qt::TextEditable);
    EXPECT_EQ(text.underlyingTextField()->geometry(), QRect(0, 0, 200, 40));
}

} // namespace
