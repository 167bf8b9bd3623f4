// Named actions travel the responder chain: from the focused view through its
// enclosing views, the window, its controller and document to the
// application and its delegate; menu items of them are enabled exactly while
// someone along that chain answers.

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>

#include "ui/platform/Action.h"
#include "ui/platform/Application.h"
#include "ui/platform/Window.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXView.h"

namespace {

// A responder that records the actions it runs and their senders.
class Recorder : public pf::ActionTarget {
public:
    explicit Recorder(std::string name) : name(std::move(name)) {}
    void answer(const std::string &action, std::vector<std::string> &log, std::vector<QObject *> &senders)
    {
        registerAction(action, pf::Responder::SenderAction([this, &log, &senders](QObject *sender) {
                           log.push_back(name);
                           senders.push_back(sender);
                       }));
    }
    std::string name;
};

// A window controller that refuses one action while `busy` is set and
// checks its toggle item.
class Controller : public Recorder {
public:
    using Recorder::Recorder;
    bool respondsToAction(const std::string &action) const override
    {
        return !(busy && action == "toggleAutoTypeset:") && Recorder::respondsToAction(action);
    }
    bool validateAction(const std::string &action, QAction *item) override
    {
        if (action == "toggleAutoTypeset:") {
            item->setChecked(autoTypeset);
        }
        return action != "refused:";
    }
    bool busy = false;
    bool autoTypeset = true;
};

// A window with a focused pane inside a content view, its controller, the
// controller's document and the application's delegate.
struct Chain {
    Chain()
    {
        window.setContentView(content);
        pane->setFocusPolicy(Qt::StrongFocus);
        content->addSubview(pane);
        window.setWindowController(&controller);
        controller.setNextResponder(&document);
        pf::Application::shared()->setDelegate(&delegate);
        menu = window.menuBar()->addMenu(QStringLiteral("Project"));
        window.show();
        window.activateWindow();
        // The display server activates the window a little later; the focus
        // wait below is what the tests rely on.
        (void)QTest::qWaitForWindowActive(&window);
        pane->makeThisViewFirstResponder();
        uitest::spinUntil([&] { return QApplication::focusWidget() == pane; });
    }
    ~Chain() { pf::Application::shared()->setDelegate(nullptr); }
    Recorder *responder(const std::string &name)
    {
        if (name == "view") {
            return nullptr;
        }
        return name == "controller" ? &controller : name == "document" ? &document : &delegate;
    }
    // Shows the menu as a user opening it would, and closes it again.
    void openMenu()
    {
        menu->popup(QPoint(0, 0));
        uitest::processEvents();
        menu->hide();
    }

    pf::Window window{pf::Size(300, 200), QStringLiteral("Chain")};
    QDOSXView *content = new QDOSXView(pf::Rect(0, 0, 300, 200));
    QDOSXView *pane = new QDOSXView(pf::Rect(10, 10, 100, 50));
    Controller controller{"controller"};
    Recorder document{"document"};
    Recorder delegate{"delegate"};
    QMenu *menu = nullptr;
};

TEST(ResponderChain, RunsFromTheFocusThroughWindowControllerDocumentToTheDelegate)
{
    Chain chain;
    ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
    const std::vector<pf::Responder *> expected{chain.pane,        chain.content,   &chain.window,
                                                &chain.controller, &chain.document, pf::Application::shared(),
                                                &chain.delegate};
    EXPECT_EQ(pf::responderChain(pf::chainStart()), expected);
    // A controller that points back at the window ends the chain there
    // instead of going round for ever; the application still comes last.
    chain.controller.setNextResponder(&chain.window);
    const std::vector<pf::Responder *> looped{
        chain.pane, chain.content, &chain.window, &chain.controller, pf::Application::shared(), &chain.delegate};
    EXPECT_EQ(pf::responderChain(pf::chainStart()), looped);
}

TEST(ResponderChain, EachResponderAnswersItsActionsAndMenuItemsFollow)
{
    struct Case {
        const char *handler; // who answers "act:" ("" for nobody)
        bool enabled;
    };
    const Case cases[] = {{"view", true},     {"window", true},   {"controller", true},
                          {"document", true}, {"delegate", true}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handler);
        Chain chain;
        ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
        std::vector<std::string> log;
        std::vector<QObject *> senders;
        const std::string who = c.handler;
        if (who == "view") {
            chain.pane->registerAction("act:", pf::Responder::SenderAction([&](QObject *sender) {
                                           log.push_back("view");
                                           senders.push_back(sender);
                                       }));
        } else if (who == "window") {
            chain.window.registerAction("act:", pf::Responder::SenderAction([&](QObject *sender) {
                                            log.push_back("window");
                                            senders.push_back(sender);
                                        }));
        } else if (!who.empty()) {
            chain.responder(who)->answer("act:", log, senders);
        }
        auto *item = new pf::Action("act:", QStringLiteral("Act"), chain.menu);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        chain.menu->addAction(item);
        chain.window.addAction(item);
        // Disabled on purpose first: the menu's opening must ask again.
        item->setEnabled(!c.enabled);
        chain.openMenu();
        EXPECT_EQ(item->isEnabled(), c.enabled);

        item->trigger();
        if (c.enabled) {
            EXPECT_EQ(log, std::vector<std::string>{who});
            ASSERT_EQ(senders.size(), 1u);
            EXPECT_EQ(senders.front(), item);
            // The shortcut reaches the same responder once more.
            QTest::keyClick(chain.pane, Qt::Key_J, Qt::ControlModifier);
            EXPECT_EQ(log.size(), 2u);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST(ResponderChain, NearerRespondersWinAndNarrowingPassesTheActionOn)
{
    Chain chain;
    ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
    std::vector<std::string> log;
    std::vector<QObject *> senders;
    chain.controller.answer("toggleAutoTypeset:", log, senders);
    chain.delegate.answer("toggleAutoTypeset:", log, senders);
    chain.controller.answer("refused:", log, senders);

    auto *toggle = new pf::Action("toggleAutoTypeset:", QStringLiteral("Typeset Continuously"), chain.menu);
    toggle->setCheckable(true);
    auto *refused = new pf::Action("refused:", QStringLiteral("Refused"), chain.menu);
    chain.menu->addAction(toggle);
    chain.menu->addAction(refused);
    chain.openMenu();
    // The controller, nearer than the delegate, answers and checks the item.
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(pf::sendAction("toggleAutoTypeset:", nullptr, nullptr));
    EXPECT_EQ(log, std::vector<std::string>{"controller"});
    // Its validation refuses the other item although it answers it.
    EXPECT_FALSE(refused->isEnabled());

    // While busy it does not answer: the action goes on to the delegate.
    chain.controller.busy = true;
    chain.controller.autoTypeset = false;
    EXPECT_TRUE(pf::sendAction("toggleAutoTypeset:", nullptr, nullptr));
    EXPECT_EQ(log.back(), "delegate");

    // An explicit target is asked alone.
    Recorder target("target");
    toggle->setTarget(&target);
    EXPECT_FALSE(toggle->isEnabled());
    target.answer("toggleAutoTypeset:", log, senders);
    pf::Action::updateAll();
    EXPECT_TRUE(toggle->isEnabled());
    toggle->trigger();
    EXPECT_EQ(log.back(), "target");
}

// An item of a window's menu bar speaks for its window while another window
// has the focus (a new window waits for the window system to give it the
// focus): it is enabled by, and reaches, its own window's chain.
TEST(ResponderChain, AMenuBarItemAnswersForItsWindowWhileAnotherHasTheFocus)
{
    Chain chain;
    std::vector<std::string> log;
    std::vector<QObject *> senders;
    chain.controller.answer("typeset:", log, senders);
    chain.controller.answer("onlyHere:", log, senders);
    auto *nested = chain.menu->addMenu(QStringLiteral("Typeset"));
    auto *typeset = new pf::Action("typeset:", QStringLiteral("Typeset"), nested);
    nested->addAction(typeset);
    auto *onlyHere = new pf::Action("onlyHere:", QStringLiteral("Only here"), chain.menu);
    chain.menu->addAction(onlyHere);

    // The other window answers "typeset:" too, for its own project.
    pf::Window other{pf::Size(200, 100), QStringLiteral("Other")};
    auto *otherPane = new QDOSXView(pf::Rect(10, 10, 100, 50));
    otherPane->setFocusPolicy(Qt::StrongFocus);
    auto *otherContent = new QDOSXView(pf::Rect(0, 0, 200, 100));
    other.setContentView(otherContent);
    otherContent->addSubview(otherPane);
    Recorder otherController("other controller");
    other.setWindowController(&otherController);
    otherController.answer("typeset:", log, senders);
    other.show();
    other.activateWindow();
    otherPane->makeThisViewFirstResponder();
    uitest::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), otherPane) << "the platform gives no keyboard focus";
    pf::Action::updateAll();
    EXPECT_TRUE(typeset->isEnabled());
    EXPECT_TRUE(onlyHere->isEnabled());
    typeset->trigger();
    onlyHere->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"controller", "controller"}));

    // Actions outside menu bars keep following the focus.
    auto *loose = new pf::Action("typeset:", QStringLiteral("Typeset"), &chain.window);
    loose->trigger();
    EXPECT_EQ(log.back(), "other controller");
    other.setWindowController(nullptr);
}

TEST(ResponderChain, FocusChangesUpdateTheEnabledState)
{
    Chain chain;
    auto *other = new QDOSXView(pf::Rect(150, 10, 100, 50));
    other->setFocusPolicy(Qt::StrongFocus);
    chain.content->addSubview(other);
    chain.pane->registerAction("copy:", pf::Responder::PlainAction([] {}));
    auto *copy = new pf::Action("copy:", QStringLiteral("Copy"), &chain.window);
    chain.pane->makeThisViewFirstResponder();
    uitest::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
    EXPECT_TRUE(copy->isEnabled());
    other->makeThisViewFirstResponder();
    uitest::processEvents();
    EXPECT_FALSE(copy->isEnabled());
    chain.pane->makeThisViewFirstResponder();
    uitest::processEvents();
    EXPECT_TRUE(copy->isEnabled());
}

TEST(ResponderChain, WindowsMakeFocusableViewsTheFirstResponder)
{
    Chain chain;
    ASSERT_TRUE(chain.window.isActiveWindow()) << "the platform activates no window";
    auto *field = new QDOSXInputField(pf::Rect(10, 100, 150, 24));
    auto *plain = new QDOSXView(pf::Rect(10, 140, 50, 20));
    chain.content->addSubview(field);
    chain.content->addSubview(plain);
    QDOSXView elsewhere(pf::Rect(0, 0, 50, 50));
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    struct Case {
        const char *name;
        QWidget *widget;
        bool taken;
        QWidget *focus; // where the focus ends up when taken
    };
    const Case cases[] = {
        {"field (through its platform field)", field, true, field->underlyingTextField()},
        {"focusable pane", chain.pane, true, chain.pane},
        {"view that takes no focus", plain, false, nullptr},
        {"view of another window", &elsewhere, false, nullptr},
        {"none", nullptr, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *before = chain.window.firstResponder();
        EXPECT_EQ(chain.window.makeFirstResponder(c.widget), c.taken);
        uitest::processEvents();
        EXPECT_EQ(chain.window.firstResponder(), c.taken ? c.focus : before);
    }
}

TEST(ResponderChain, AnActionRegisteredLaterEnablesItsShortcut)
{
    Chain chain;
    ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
    auto *find = new pf::Action("find:", QStringLiteral("Find"), &chain.window);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    chain.window.addAction(find);
    EXPECT_FALSE(find->isEnabled());
    // The controller learns the action after the window is up, as a
    // controller that loads its project late does.
    std::vector<std::string> log;
    std::vector<QObject *> senders;
    chain.controller.answer("find:", log, senders);
    uitest::processEvents();
    EXPECT_TRUE(find->isEnabled());
    QTest::keyClick(chain.pane, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"controller"});
    chain.controller.unregisterAction("find:");
    uitest::processEvents();
    EXPECT_FALSE(find->isEnabled());
}

// A state that changes without any event (a job ends) leaves the item as it
// was; its key asks again before the shortcut is looked up, so the key is
// not lost.
TEST(ResponderChain, AShortcutAsksAgainBeforeItsKeyIsLookedUp)
{
    Chain chain;
    ASSERT_EQ(QApplication::focusWidget(), chain.pane) << "the platform gives no keyboard focus";
    std::vector<std::string> log;
    std::vector<QObject *> senders;
    chain.controller.answer("toggleAutoTypeset:", log, senders);
    auto *toggle = new pf::Action("toggleAutoTypeset:", QStringLiteral("Auto Typeset"), &chain.window);
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    chain.window.addAction(toggle);
    chain.controller.busy = true;
    pf::Action::updateAll();
    EXPECT_FALSE(toggle->isEnabled());
    chain.controller.busy = false;
    EXPECT_FALSE(toggle->isEnabled()) << "nothing has asked the actions yet";
    QTest::keyClick(chain.pane, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"controller"});
    EXPECT_TRUE(toggle->isEnabled());
    // And the other way: a refused state keeps the key from running it.
    chain.controller.busy = true;
    QTest::keyClick(chain.pane, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(toggle->isEnabled());
}

} // namespace
