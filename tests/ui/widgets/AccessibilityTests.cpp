// What screen readers get from the kit's views through Qt's accessibility
// interfaces: labels read their text (name and text interface), buttons
// answer the press action, windows carry their title. (The events they send
// need an accessibility bridge: tests/ui/display.)

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <algorithm>
#include <functional>
#include <memory>

#include "ui/platform/Window.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXClickableLabel.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

TEST(Accessibility, LabelsReadTheirTextThroughNameAndTextInterface)
{
    struct Case {
        const char *text;
        const char *accessibilityLabel; // set explicitly, or null
        const char *name;
    };
    const Case cases[] = {
        {"Ready", nullptr, "Ready"},
        {"Typesetting été ∑", nullptr, "Typesetting été ∑"},
        {"3", "Unread messages", "Unread messages"},
        {"", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QDOSXLabel label(pf::Rect(0, 0, 100, 20));
        const QString text = QString::fromUtf8(c.text);
        label.setText(text);
        if (c.accessibilityLabel) {
            label.setAccessibilityLabel(QString::fromUtf8(c.accessibilityLabel));
        }
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&label);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.name));
        QAccessibleTextInterface *textFace = face->textInterface();
        ASSERT_NE(textFace, nullptr);
        EXPECT_EQ(textFace->characterCount(), text.size());
        EXPECT_EQ(textFace->text(0, int(text.size())), text);
        EXPECT_EQ(textFace->text(0, -1), text);
        // Ranges past the end are cut, not refused.
        EXPECT_EQ(textFace->text(1, 1000), text.mid(1));
        EXPECT_EQ(textFace->text(-4, 2), text.left(2));
    }
    // A megabyte of text reads whole.
    QDOSXLabel large(pf::Rect(0, 0, 100, 20));
    large.setText(QString(1 << 20, QLatin1Char('a')));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&large)->textInterface()->characterCount(), 1 << 20);
}

TEST(Accessibility, ButtonsAnswerThePressActionOnce)
{
    struct Case {
        const char *name;
        std::function<pf::View *(int &presses)> make;
    };
    const Case cases[] = {
        {"clickable view",
         [](int &presses) {
             auto *view = new QDOSXClickableView(pf::Rect(0, 0, 80, 24));
             view->setClickHandler([&presses](QEvent *event) {
                 EXPECT_EQ(event, nullptr);
                 ++presses;
             });
             return view;
         }},
        {"clickable label",
         [](int &presses) {
             auto *label = new QDOSXClickableLabel(pf::Rect(0, 0, 80, 24));
             label->setText(QStringLiteral("Open"));
             label->setClickHandler([&presses](QEvent *) { ++presses; });
             return label;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int presses = 0;
        std::unique_ptr<pf::View> view(c.make(presses));
        view->setAccessibilityLabel(QStringLiteral("Typeset"));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view.get());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Typeset"));
        QAccessibleActionInterface *actions = face->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses, 1);
        // A disabled button does nothing.
        view->setEnabled(false);
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses, 1);
    }
    // A plain view has no press action.
    QDOSXView plain(pf::Rect(0, 0, 10, 10));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&plain)->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
}

TEST(Accessibility, WindowsCarryTheirTitle)
{
    QDOSXView top(pf::Rect(0, 0, 100, 100));
    top.setWindowTitle(QStringLiteral("Sampler"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&top)->text(QAccessible::Name), QStringLiteral("Sampler"));
    pf::Window window(pf::Size(200, 100), QStringLiteral("Project"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), QStringLiteral("Project"));
}

} // namespace
