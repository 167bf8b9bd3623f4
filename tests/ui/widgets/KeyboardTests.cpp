// Every control works from the keyboard: Tab reaches it, Space and Return
// activate it exactly once, and what it reports names the right sender.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "ui/platform/Button.h"
#include "ui/platform/Window.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXCheckbox.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

// A target that records who sent it "act:".
class Target : public pf::ActionTarget {
public:
    Target()
    {
        registerAction("act:", pf::Responder::SenderAction([this](QObject *sender) { senders.push_back(sender); }));
    }
    std::vector<QObject *> senders;
};

// The controls of a small form, in their tab order.
struct Form {
    Form()
    {
        window.setContentView(content);
        clickable->setClickHandler([this](QEvent *event) { clicks.push_back(event ? event->type() : QEvent::None); });
        button->setTarget(&target);
        button->setActionName("act:");
        auto *buttonHost = new pf::WidgetHost(pf::Rect(10, 120, 80, 24), button);
        popup->setTarget(&target);
        popup->setAction("act:");
        box->setTarget(&target);
        box->setAction("act:");
        field->setEditingCompletionHandler([this](const QString &text) { completions.push_back(text); });
        for (pf::View *view : std::initializer_list<pf::View *>{clickable, buttonHost, popup, box, field}) {
            content->addSubview(view);
        }
        window.show();
        window.activateWindow();
        uitest::processEvents();
    }
    // Tab from the window's start until `widget` has the focus; false when
    // it is never reached.
    bool tabTo(QWidget *widget)
    {
        window.setFocus();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
            uitest::processEvents();
            if (QApplication::focusWidget() == widget) {
                return true;
            }
        }
        return false;
    }

    pf::Window window{pf::Size(320, 240), QStringLiteral("Keyboard")};
    QDOSXView *content = new QDOSXView(pf::Rect(0, 0, 320, 240));
    QDOSXClickableView *clickable = new QDOSXClickableView(pf::Rect(10, 160, 80, 24));
    pf::Button *button = new pf::Button(QStringLiteral("Typeset"));
    QDOSXPopupButton *popup =
        new QDOSXPopupButton(pf::Rect(10, 80, 120, 24), {QStringLiteral("One"), QStringLiteral("Two")});
    QDOSXCheckbox *box = new QDOSXCheckbox(pf::Rect(10, 50, 120, 24));
    QDOSXInputField *field = new QDOSXInputField(pf::Rect(10, 10, 200, 24));
    Target target;
    std::vector<QEvent::Type> clicks;
    std::vector<QString> completions;
};

TEST(Keyboard, TabReachesEachControlAndSpaceOrReturnActivatesItOnce)
{
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
        Form form;
        ASSERT_TRUE(form.window.isActiveWindow()) << "the platform activates no window";
        // The clickable view: its handler gets the key event.
        ASSERT_TRUE(form.tabTo(form.clickable));
        QTest::keyClick(form.clickable, key);
        EXPECT_EQ(form.clicks, std::vector<QEvent::Type>{QEvent::KeyPress});
        // It draws its focus ring in the palette's highlight colour.
        const QImage picture = form.clickable->grab().toImage();
        const QColor highlight = form.clickable->palette().color(QPalette::Active, QPalette::Highlight);
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, 1).rgb(), highlight.rgb());

        // The push button: its action with itself as sender.
        ASSERT_TRUE(form.tabTo(form.button));
        QTest::keyClick(form.button, key);
        ASSERT_EQ(form.target.senders.size(), 1u);
        EXPECT_EQ(form.target.senders.back(), form.button);

        // The pop-up button opens its list; choosing in it reports once,
        // with the control as sender.
        ASSERT_TRUE(form.tabTo(form.popup->popUpButton()));
        QTest::keyClick(form.popup->popUpButton(), key);
        uitest::processEvents();
        QAbstractItemView *list = form.popup->popUpButton()->view();
        ASSERT_TRUE(list->isVisible());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        uitest::processEvents();
        EXPECT_EQ(form.popup->selectedChoice(), 1);
        ASSERT_EQ(form.target.senders.size(), 2u);
        EXPECT_EQ(form.target.senders.back(), form.popup);

        // The check box toggles and reports once.
        ASSERT_TRUE(form.tabTo(form.box->button()));
        QTest::keyClick(form.box->button(), key);
        EXPECT_TRUE(form.box->checked());
        ASSERT_EQ(form.target.senders.size(), 3u);
        EXPECT_EQ(form.target.senders.back(), form.box);

        // The input field takes typing; Return ends the editing once.
        ASSERT_TRUE(form.tabTo(form.field->underlyingTextField()));
        QTest::keyClicks(form.field->underlyingTextField(), QStringLiteral("ab"));
        QTest::keyClick(form.field->underlyingTextField(), key);
        if (key == Qt::Key_Return) {
            EXPECT_EQ(form.completions, std::vector<QString>{QStringLiteral("ab")});
        } else {
            EXPECT_EQ(form.field->text(), QStringLiteral("ab "));
            EXPECT_TRUE(form.completions.empty());
        }
        // Nothing fired twice.
        EXPECT_EQ(form.clicks.size(), 1u);
        EXPECT_EQ(form.target.senders.size(), 3u);
        // The mouse presses the push button once as well.
        QTest::mouseClick(form.button, Qt::LeftButton);
        ASSERT_EQ(form.target.senders.size(), 4u);
        EXPECT_EQ(form.target.senders.back(), form.button);
    }
}

TEST(Keyboard, HeldKeysAndModifiersDoNotActivate)
{
    Form form;
    form.clickable->setFocus();
    QTest::keyClick(form.clickable, Qt::Key_Return, Qt::ControlModifier);
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(form.clickable, &repeated);
    EXPECT_TRUE(form.clicks.empty());
    // Without a handler the view stays quiet.
    form.clickable->setClickHandler(nullptr);
    QTest::keyClick(form.clickable, Qt::Key_Space);
    EXPECT_TRUE(form.clicks.empty());
}

} // namespace
