// The blocking message sheet: every completion runs exactly once and in
// order whatever the sheet and its window do; the spinner and button forms;
// the window underneath refuses input while it shows.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include "app/core/Alerts.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXBlockingMessageSheet.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace {

UserAlertMessage message(const char *title, const char *text, std::shared_ptr<qd::Action> action = nullptr)
{
    return UserAlertMessage{zkc::String(title), zkc::String(text), std::move(action)};
}

struct Owner {
    Owner()
    {
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 600, 400);
        button = new QPushButton(QStringLiteral("Typeset"), window.get());
        button->setGeometry(20, 340, 100, 30);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<QWidget> window;
    QPushButton *button;
};

TEST(BlockingMessageSheet, EveryCompletionRunsOnceInOrder)
{
    using Calls = std::vector<std::string>;
    struct Case {
        const char *name;
        // Acts on the sheet with `record(name)` completions; the owner may go.
        std::function<void(std::unique_ptr<QDOSXBlockingMessageSheet> &, Owner &,
                           const std::function<std::function<void()>(std::string)> &)>
            act;
        Calls expected;
        bool shownAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"show, show", [](auto &s, auto &, auto &r) { s->showWithCompletion(r("a")); s->showWithCompletion(r("b")); },
         {"a", "b"}, true},
        {"hide, hide on a hidden sheet",
         [](auto &s, auto &, auto &r) { s->hideWithCompletion(r("a")); s->hideWithCompletion(r("b")); }, {"a", "b"},
         false},
        {"show and hide in one turn",
         [](auto &s, auto &, auto &r) { s->showWithCompletion(r("a")); s->hideWithCompletion(r("b")); }, {"a", "b"},
         false},
        {"hide while it comes up",
         [](auto &s, auto &, auto &r) {
             s->showWithCompletion(r("a"));
             QCoreApplication::sendPostedEvents();
             s->hideWithCompletion(r("b"));
             s->showWithCompletion(r("c"));
         },
         {"a", "b", "c"}, true},
        {"show, then hide on later turns",
         [](auto &s, auto &, auto &r) {
             s->showWithCompletion(r("a"));
             uitest::processEvents();
             EXPECT_TRUE(s->isVisible());
             s->hideWithCompletion(r("b"));
         },
         {"a", "b"}, false},
        {"the window closed while it shows",
         [](auto &s, auto &o, auto &r) {
             s->showWithCompletion(r("a"));
             uitest::processEvents();
             o.window->close();
             uitest::processEvents();
             s->hideWithCompletion(r("b"));
         },
         {"a", "b"}, false},
        {"the window gone before the show",
         [](auto &s, auto &o, auto &r) {
             o.window.reset();
             s->showWithCompletion(r("a"));
             s->hideWithCompletion(r("b"));
         },
         {"a", "b"}, false},
        {"the sheet destroyed with completions pending",
         [](auto &s, auto &, auto &r) {
             s->showWithCompletion(r("a"));
             s->hideWithCompletion(r("b"));
             s.reset();
         },
         {"a", "b"}, false},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        auto sheet = std::make_unique<QDOSXBlockingMessageSheet>(owner.window.get());
        sheet->setMessage(message("Copying", "Copying the project..."));
        auto calls = std::make_shared<Calls>();
        auto record = [calls](std::string name) -> std::function<void()> {
            return [calls, name] { calls->push_back(name); };
        };
        c.act(sheet, owner, record);
        uitest::processEvents();
        EXPECT_EQ(*calls, c.expected);
        if (sheet) {
            EXPECT_EQ(sheet->currentlyShown(), c.shownAfter);
            EXPECT_EQ(sheet->isVisible(), c.shownAfter && owner.window);
        }
    }
}

TEST(BlockingMessageSheet, AThousandShowHidePairsInOneTurn)
{
    Owner owner;
    QDOSXBlockingMessageSheet sheet(owner.window.get());
    sheet.setMessage(message("", "Importing files..."));
    std::vector<int> calls;
    for (int i = 0; i < 1000; ++i) {
        sheet.showWithCompletion([&calls, i] { calls.push_back(2 * i); });
        sheet.hideWithCompletion([&calls, i] { calls.push_back(2 * i + 1); });
    }
    uitest::processEvents();
    ASSERT_EQ(calls.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(calls[size_t(i)], i);
    }
    EXPECT_FALSE(sheet.currentlyShown());
    EXPECT_FALSE(sheet.isVisible());
}

TEST(BlockingMessageSheet, SpinnerOrButtonBelowTheText)
{
    Owner owner;
    QDOSXBlockingMessageSheet sheet(owner.window.get());
    EXPECT_EQ(sheet.size(), QSize(400, 400));
    EXPECT_TRUE(sheet.windowFlags() & Qt::FramelessWindowHint);

    // Without an action: the text above a 25 x 25 spinner, 30 points below.
    sheet.setMessage(message("Typesetting", "Generating PDF..."));
    auto spinning = sheet.placeholderViewMessage();
    ASSERT_NE(spinning, nullptr);
    EXPECT_TRUE(spinning->usesProgressIndicator());
    EXPECT_EQ(spinning->title(), QStringLiteral("Generating PDF..."));
    EXPECT_EQ(spinning->appearance().arrangement, 1);
    EXPECT_EQ(spinning->appearance().scale, 2);
    EXPECT_EQ(spinning->appearance().auxiliaryViewSize.width, 25);
    EXPECT_EQ(spinning->appearance().auxiliaryViewEdgeInsets.bottom, 30);
    EXPECT_EQ(sheet.placeholderView()->messages().size(), 1u);
    EXPECT_EQ(sheet.actionView(), nullptr);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Typesetting"));

    // With an action: a spinner and the action's button, which runs it and
    // leaves the sheet up.
    int cancelled = 0;
    auto cancel = qd::Action::create(zkc::String("Cancel"), zkc::String(), [&] { ++cancelled; });
    sheet.setMessage(message("", "Uploading main.tex", cancel));
    auto withButton = sheet.placeholderViewMessage();
    ASSERT_NE(sheet.actionView(), nullptr);
    EXPECT_EQ(withButton->customAuxView(), sheet.actionView());
    EXPECT_EQ(withButton->appearance().auxiliaryViewSize.width, 200);
    EXPECT_EQ(withButton->appearance().auxiliaryViewSize.height, 200);
    EXPECT_EQ(sheet.actionView()->button()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Uploading main.tex")) << "no title: the text names it";
    bool shown = false;
    sheet.showWithCompletion([&] { shown = true; });
    uitest::processEvents();
    ASSERT_TRUE(shown);
    // The action view keeps its own size, centred across the sheet.
    const QRect placed(sheet.actionView()->mapTo(&sheet, QPoint(0, 0)), sheet.actionView()->size());
    EXPECT_EQ(sheet.actionView()->frame().size.width, 300);
    EXPECT_EQ(sheet.actionView()->frame().size.height, 200);
    EXPECT_EQ(placed.left(), 50);
    EXPECT_TRUE(sheet.rect().contains(placed));
    QTest::mouseClick(sheet.actionView()->button(), Qt::LeftButton);
    sheet.actionView()->button()->setFocus();
    QTest::keyClick(sheet.actionView()->button(), Qt::Key_Space);
    EXPECT_EQ(cancelled, 2);
    EXPECT_TRUE(sheet.isVisible());
    // Escape does not take a blocking message away.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());

    // An action without a callback does nothing.
    sheet.setMessage(message("", "Waiting", qd::Action::create(zkc::String("OK"), zkc::String(), nullptr)));
    QTest::mouseClick(sheet.actionView()->button(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 2);

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&sheet);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Dialog);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Waiting"));
}

TEST(BlockingMessageSheet, TheWindowUnderneathRefusesInputWhileItShows)
{
    Owner owner;
    int pressed = 0;
    QObject::connect(owner.button, &QPushButton::clicked, [&] { ++pressed; });
    QDOSXBlockingMessageSheet sheet(owner.window.get());
    sheet.setMessage(message("Copying", "Copying the project..."));
    const QPoint onButton = owner.button->geometry().center();
    // Clicks as the platform delivers them, to the window.
    auto click = [&] {
        QTest::mouseClick(owner.window->windowHandle(), Qt::LeftButton, {}, onButton);
        uitest::processEvents();
    };
    click();
    EXPECT_EQ(pressed, 1) << "the oracle: an unblocked window takes the click";

    sheet.showWithCompletion(nullptr);
    uitest::processEvents();
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.parentWidget(), owner.window.get());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    // At the top centre of its window.
    EXPECT_EQ(sheet.pos(), QPoint(100 + (600 - 400) / 2, 100));
    click();
    EXPECT_EQ(pressed, 1);

    sheet.hideWithCompletion(nullptr);
    uitest::processEvents();
    click();
    EXPECT_EQ(pressed, 2);
}

} // namespace
