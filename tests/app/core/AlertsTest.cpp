#include "app/core/Alerts.h"

#include "app/AppTestSupport.h"
#include "app/core/MainLoopFixture.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/resources/Image.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace {

using qd::Action;
using qd::platform::AlertAnswer;
using qd::platform::AlertPresentation;
using zkc::String;

struct Shown {
    std::string title;
    std::vector<std::string> buttons;
    std::string placeholder; // "-" without a field
    long idOnScreen;
};

// A scripted interface: records every alert it shows and answers from the
// script (button 0 when the script has run out).
class AlertsTest : public qd::testing::MainLoopFixture {
protected:
    void SetUp() override
    {
        MainLoopFixture::SetUp();
        drain();
        qd::platform::setAlertPresenter([this](const AlertPresentation &p) {
            Shown s{p.title.stdString(),
                    {},
                    p.inputPlaceholder ? p.inputPlaceholder->stdString() : "-",
                    qd::AlertInstanceManager::shared()->currentAlertId()};
            for (const auto &b : p.buttons) {
                s.buttons.push_back(b.stdString());
            }
            shown.push_back(s);
            if (duringPresentation) {
                duringPresentation();
            }
            AlertAnswer answer;
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        qd::platform::setAlertPresenter(nullptr);
        MainLoopFixture::TearDown();
    }
    void drain()
    {
        while (loop->runDue() > 0) {}
    }
    std::shared_ptr<Action> action(const char *title)
    {
        return Action::create(String(title), String(), [this, title] { ran.push_back(title); });
    }

    std::vector<Shown> shown;
    std::deque<AlertAnswer> script;
    std::vector<std::string> ran;
    std::function<void()> duringPresentation;
};

TEST_F(AlertsTest, BurstFromAThreadIsShownInOrderOneAtATime)
{
    std::vector<long> ids;
    std::thread poster([&] {
        for (const char *title : {"one", "two", "three"}) {
            ids.push_back(qd::presentAlert(String(title), String("m")));
        }
    });
    poster.join();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);
    // An alert presented by a callback waits for the current one.
    duringPresentation = [&] {
        if (shown.size() == 1) {
            qd::presentAlert(String("from callback"), String());
        }
    };
    drain();
    ASSERT_EQ(shown.size(), 4u);
    const char *order[] = {"one", "two", "three", "from callback"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].title, order[i]);
        EXPECT_EQ(shown[i].buttons, std::vector<std::string>({"OK"}));
        EXPECT_EQ(shown[i].placeholder, "-");
    }
    EXPECT_EQ(shown[0].idOnScreen, ids[0]);
    EXPECT_EQ(qd::AlertInstanceManager::shared()->currentAlertId(), 0);
}

TEST_F(AlertsTest, DismissDropsQueuedAlertsOnly)
{
    long first = qd::presentAlert(String("first"), String());
    long second = qd::presentAlert(String("second"), String());
    long third = qd::presentAlert(String("third"), String());
    qd::dismissAlert(second);
    qd::dismissAlert(9999999);
    duringPresentation = [&] { qd::dismissAlert(shown.back().idOnScreen); }; // on screen: no effect
    drain();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "first");
    EXPECT_EQ(shown[1].title, "third");
    EXPECT_EQ(shown[0].idOnScreen, first);
    EXPECT_EQ(shown[1].idOnScreen, third);
}

TEST_F(AlertsTest, ButtonsAndWhatEachRuns)
{
    struct Case {
        const char *name;
        std::function<void()> present;
        long answer;
        std::string typed;
        std::vector<std::string> buttons;
        std::string placeholder;
        std::vector<std::string> ran;
    };
    std::vector<std::string> typed;
    auto input = qd::ActionWithInput::create(String("Name"), [&](String text) { typed.push_back(text.stdString()); });
    // clang-format off
    const std::vector<Case> cases = {
        {"three, second", [&] { qd::presentAlertWithThreeActions(String("t"), String(), action("A"), action("B"), action("C")); },
         1, "", {"A", "C", "B"}, "-", {"C"}},
        {"three, third", [&] { qd::presentAlertWithThreeActions(String("t"), String(), action("A"), action("B"), action("C")); },
         2, "", {"A", "C", "B"}, "-", {"B"}},
        {"two, second", [&] { qd::presentAlertWithTwoActions(String("t"), String(), action("A"), action("B")); }, 1, "",
         {"A", "B"}, "-", {"B"}},
        {"two, first", [&] { qd::presentAlertWithTwoActions(String("t"), String(), action("A"), action("B")); }, 0, "",
         {"A", "B"}, "-", {"A"}},
        {"input, first", [&] { qd::presentAlertWithTwoActionsAndInput(String("t"), String(), action("A"), action("B"), input); },
         0, "typed", {"A", "B"}, "Name", {}},
        {"input, second", [&] { qd::presentAlertWithTwoActionsAndInput(String("t"), String(), action("A"), action("B"), input); },
         1, "ignored", {"A", "B"}, "Name", {"B"}},
        {"empty default title", [&] { qd::presentAlertWithAction(String("t"), String(), action("")); }, 0, "", {"OK"}, "-", {""}},
        {"no callback", [&] { qd::presentAlertWithAction(String("t"), String(), Action::create(String("X"), String(), nullptr)); },
         0, "", {"X"}, "-", {}},
        {"no such button", [&] { qd::presentAlertWithTwoActions(String("t"), String(), action("A"), action("B")); }, 2, "",
         {"A", "B"}, "-", {}},
    };
    // clang-format on
    for (const auto &c : cases) {
        shown.clear();
        ran.clear();
        script = {AlertAnswer{c.answer, String(c.typed)}};
        zkc::testing::LogCapture log;
        c.present();
        drain();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].buttons, c.buttons) << c.name;
        EXPECT_EQ(shown[0].placeholder, c.placeholder) << c.name;
        EXPECT_EQ(ran, c.ran) << c.name;
        if (std::string(c.name) == "no such button") {
            auto messages = log.messages();
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back(), "AlertInstance::execute: unexpected alert return 2");
        }
    }
    EXPECT_EQ(typed, std::vector<std::string>({"typed"}));

    // An empty typed text reaches the input action as the empty string.
    script = {AlertAnswer{0, String()}};
    qd::presentAlertWithTwoActionsAndInput(String("t"), String(), action("A"), action("B"), input);
    drain();
    EXPECT_EQ(typed, std::vector<std::string>({"typed", ""}));
}

TEST_F(AlertsTest, WithoutAPresenterAlertsAreLoggedAndTheQueueMoves)
{
    qd::platform::setAlertPresenter(nullptr);
    zkc::testing::LogCapture log;
    bool ran = false;
    qd::presentAlertWithAction(String("Lost"), String("details"),
                               Action::create(String("Go"), String(), [&] { ran = true; }));
    qd::presentAlert(String("Next"), String("more"));
    drain();
    EXPECT_FALSE(ran);
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Alert (no interface to show it): Lost: details");
    EXPECT_EQ(messages.back(), "Alert (no interface to show it): Next: more");
    EXPECT_EQ(qd::AlertInstanceManager::shared()->currentAlertId(), 0);
}

TEST(ActionTest, FieldsAndImages)
{
    auto plain = Action::create(String("Plain"), String(), nullptr);
    EXPECT_EQ(plain->title().stdString(), "Plain");
    EXPECT_FALSE(plain->image());
    EXPECT_FALSE(plain->state());
    EXPECT_EQ(plain->tag(), -1);
    plain->setState(true);
    plain->setTag(7);
    EXPECT_TRUE(plain->state());
    EXPECT_EQ(plain->tag(), 7);
    auto pictured = Action::create(String("Pictured"), String("toolbar-typeset"), [] {});
    ASSERT_TRUE(pictured->image());
    EXPECT_EQ(pictured->image()->name().stdString(), "toolbar-typeset");
    auto group = std::make_shared<qd::ActionGroup>();
    group->init(String("Menu"), {plain, pictured});
    EXPECT_EQ(group->title().stdString(), "Menu");
    ASSERT_EQ(group->actions().size(), 2u);
    EXPECT_EQ(group->actions()[1], pictured);
}

} // namespace
