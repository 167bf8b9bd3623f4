// On a real (virtual) X display with its accessibility bus: the preferences
// window and its controls as AT-SPI reports them to a screen reader.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QProcess>

#include <map>
#include <optional>
#include <unistd.h>

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include "ui/platform/Application.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/PreferencesSupport.h"
#include "ui/support/Screenshots.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

// The accessible objects of this process; none when pyatspi is missing.
std::optional<QList<QJsonObject>> readPreferencesTree(QString *errors)
{
    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    *errors = QString::fromUtf8(tree.errors);
    if (tree.pyatspiMissing) {
        return std::nullopt;
    }
    return tree.objects;
}

bool holds(const QList<QJsonObject> &entries, const QString &role, const QString &name)
{
    for (const QJsonObject &entry : entries) {
        if (entry.value("name").toString() == name && (role.isEmpty() || entry.value("role").toString() == role)) {
            return true;
        }
    }
    return false;
}

TEST(PreferencesDisplay, AScreenReaderFindsTheWindowAndItsControlsByName)
{
    ZK_NEED_DISPLAY();
    qd::installEditorThemeFactory();
    QDOSXPreferences preferences;
    preferences.multipaneView()->showMainPane();
    preferences.showWindow();
    ASSERT_TRUE(uitest::spinUntil([&] { return preferences.preferencesWindow()->isActiveWindow(); }, 5000));
    QString errors;
    auto entries = readPreferencesTree(&errors);
    if (!entries) {
        ZK_MISSING_ORACLE() << "pyatspi is missing";
    }
    ASSERT_FALSE(entries->isEmpty()) << errors.toStdString();
    EXPECT_TRUE(holds(*entries, QString(), QStringLiteral("Marqel Preferences Window")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("check box"), QStringLiteral("Suppress localisation")));
    // A pop-up reads its choice; its title is the label that names it.
    EXPECT_TRUE(holds(*entries, QStringLiteral("label"), QStringLiteral("Power save policy")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("combo box"), QStringLiteral("Optimise power usage when on battery")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("label"), QStringLiteral("Toolbar Style")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("push button"), QStringLiteral("Restore settings from file")));
    for (const char *pane : {"General", "Sidebar", "Editor", "Document Viewer", "Typesetting"}) {
        EXPECT_TRUE(holds(*entries, QStringLiteral("check box"), QString::fromLatin1(pane))) << pane;
    }

    // The Editor pane's Look & Feel tab: the theme and the font pop-ups.
    preferences.multipaneView()->selectPaneInToolbar(
        preferences.getPaneByIdentifier(QStringLiteral("QDOSXPreferencesEditorPane")));
    preferences.editorPane()->tabView()->setCurrentIndex(1);
    uitest::processEvents();
    entries = readPreferencesTree(&errors);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(holds(*entries, QStringLiteral("label"), QStringLiteral("Select a theme")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("combo box"), QStringLiteral("Marqel Default")));
    EXPECT_TRUE(holds(*entries, QStringLiteral("page tab"), QStringLiteral("Editor Look & Feel")));
    EXPECT_TRUE(holds(*entries, QString(), QStringLiteral("Current Font Summary")));
    for (const QJsonObject &entry : *entries) {
        if (entry.value("role").toString() == QStringLiteral("page tab")) {
            EXPECT_FALSE(entry.value("name").toString().contains(QStringLiteral("&&")));
        }
    }
}

// Each pane, reached by the keyboard alone (Ctrl+PgDown from the window),
// pictured, read by AT-SPI, with the window sized to it by the multi-pane
// view and Tab going into its controls.
TEST(PreferencesDisplay, EveryPaneIsReachedByKeysPicturedAndRead)
{
    ZK_NEED_DISPLAY();
    qd::installEditorThemeFactory();
    QDOSXPreferences preferences;
    preferences.multipaneView()->selectPaneInToolbar(preferences.getMainPane());
    preferences.showWindow();
    QWidget *window = preferences.preferencesWindow();
    ASSERT_TRUE(uitest::spinUntil([&] { return window->isActiveWindow(); }, 5000));
    const QStringList identifiers = preferences.paneIdentifiers();
    ASSERT_EQ(identifiers.size(), 5);
    for (int i = 0; i < identifiers.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_PageDown,
                            Qt::ControlModifier);
        }
        uitest::processEvents();
        QDOSXMultipaneViewPane *pane = preferences.multipaneView()->currentPane();
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->paneIdentifier(), identifiers[i]);
        EXPECT_TRUE(pane->toolbarItem()->isChecked()) << identifiers[i].toStdString();
        EXPECT_EQ(pane->parentWidget(), preferences.preferencesWindow()->contentView());
        // The window fits the pane below the menu bar and the tool bar (a
        // pane taller than the screen scrolls: its window is as tall as the
        // screen allows).
        auto *menus = preferences.preferencesWindow()->findChild<QMenuBar *>();
        ASSERT_NE(menus, nullptr);
        const int wanted = menus->height() + preferences.preferencesWindow()->toolbar()->height() + pane->height();
        const QRect screen = window->screen()->availableGeometry();
        if (wanted + (window->geometry().top() - window->frameGeometry().top()) <= screen.height()) {
            ASSERT_TRUE(uitest::spinUntil([&] { return window->height() == wanted; }, 3000))
                << window->height() << " " << pane->height();
            EXPECT_EQ(window->width(), pane->width());
        }
        EXPECT_FALSE(
            uitest::saveScreenshot(window, QStringLiteral("preferences-pane-%1").arg(identifiers[i])).isEmpty());
        // Tab takes the keyboard into the pane's controls.
        preferences.preferencesWindow()->toolbar()->setFocus();
        for (int step = 0; step < 8 && !pane->isAncestorOf(QApplication::focusWidget()); ++step) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        }
        EXPECT_TRUE(pane->isAncestorOf(QApplication::focusWidget())) << identifiers[i].toStdString();
        QString errors;
        auto entries = readPreferencesTree(&errors);
        if (!entries) {
            if (uitest::inCI()) {
                FAIL() << "pyatspi is missing";
            }
            continue;
        }
        EXPECT_TRUE(holds(*entries, QString(), pane->accessibleName())) << pane->accessibleName().toStdString();
        EXPECT_TRUE(holds(*entries, QStringLiteral("check box"), pane->name())) << pane->name().toStdString();
    }
}

// However tall a pane, the window stays on the screen: a pane taller than
// the screen allows scrolls (down to its lowest control) and the window is
// no taller than the screen. The window follows the panes and their
// contents back down: the first pane shown again gives it its first
// height, and a pane that grows and shrinks again takes it along.
TEST(PreferencesDisplay, TheWindowStaysOnTheScreenAndFollowsThePanesBackDown)
{
    ZK_NEED_DISPLAY();
    qd::installEditorThemeFactory();
    QDOSXPreferences preferences;
    QDOSXMultipaneView *panes = preferences.multipaneView();
    panes->selectPaneInToolbar(preferences.getMainPane());
    preferences.showWindow();
    QWidget *window = preferences.preferencesWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *scroller = window->findChild<QScrollArea *>(QStringLiteral("Preferences Pane Scroller"));
    ASSERT_NE(scroller, nullptr);
    const QRect screen = window->screen()->availableGeometry();
    // What stands above a pane: the menu bar and the panes' tool bar.
    auto *menus = preferences.preferencesWindow()->findChild<QMenuBar *>();
    ASSERT_NE(menus, nullptr);
    const int toolbar = menus->height() + preferences.preferencesWindow()->toolbar()->height();
    const QString look = qEnvironmentVariable("ZK_PREFERENCES_LOOK", QStringLiteral("plain"));

    // Every pane there and back again.
    QStringList walk = preferences.paneIdentifiers();
    for (qsizetype i = walk.size() - 2; i >= 0; --i) {
        walk << walk[i];
    }
    std::map<QString, int> heights;
    bool someScrolled = false;
    for (const QString &identifier : walk) {
        SCOPED_TRACE(identifier.toStdString());
        QDOSXMultipaneViewPane *pane = preferences.getPaneByIdentifier(identifier);
        ASSERT_NE(pane, nullptr);
        panes->selectPaneInToolbar(pane);
        uitest::spinUntil([] { return false; }, 200);
        const QSize natural = QDOSXMultipaneView::paneSize(pane);
        const int decoration = window->geometry().top() - window->frameGeometry().top();
        // On the screen, whole.
        EXPECT_GE(window->frameGeometry().top(), screen.top());
        EXPECT_LE(window->geometry().bottom(), screen.bottom());
        EXPECT_LE(window->frameGeometry().height(), screen.height() + decoration);
        EXPECT_LE(window->width(), screen.width());
        // A pane wider than the screen scrolls sideways, its scroll bar
        // below it.
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
        const int below = natural.width() > screen.width() ? bar : 0;
        EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), below > 0);
        if (natural.height() + below + toolbar + decoration <= screen.height()) {
            EXPECT_EQ(window->height(), natural.height() + below + toolbar);
            EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
        } else {
            someScrolled = true;
            EXPECT_LT(window->height(), natural.height() + toolbar);
            ASSERT_TRUE(scroller->verticalScrollBar()->isVisible());
            // The lowest control comes into view at the bottom of the scroll.
            QWidget *lowest = nullptr;
            for (QWidget *child : pane->findChildren<QWidget *>()) {
                if (child->isVisible() && child->findChildren<QWidget *>().isEmpty() &&
                    (!lowest || child->mapTo(pane, QPoint(0, child->height())).y() >
                                    lowest->mapTo(pane, QPoint(0, lowest->height())).y())) {
                    lowest = child;
                }
            }
            ASSERT_NE(lowest, nullptr);
            scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
            uitest::processEvents();
            const QRect inView(lowest->mapTo(scroller->viewport(), QPoint(0, 0)), lowest->size());
            EXPECT_TRUE(scroller->viewport()->rect().contains(inView))
                << lowest->metaObject()->className() << " at " << inView.y() << "+" << inView.height() << " in "
                << scroller->viewport()->height();
            scroller->verticalScrollBar()->setValue(0);
        }
        if (!heights.count(identifier)) {
            heights[identifier] = window->height();
            EXPECT_FALSE(
                uitest::saveScreenshot(window, QStringLiteral("preferences-%1-%2").arg(look, identifier)).isEmpty());
        } else {
            EXPECT_EQ(window->height(), heights[identifier]) << "not the height it had the first time";
        }
    }
    if (look.startsWith(QLatin1String("small"))) {
        EXPECT_TRUE(someScrolled) << "no pane was taller than a small screen";
    }

    // A pane that grows takes the window along, within the screen, and back.
    QDOSXMultipaneViewPane *pane = preferences.getPaneByIdentifier(walk.first());
    panes->selectPaneInToolbar(pane);
    uitest::spinUntil([] { return false; }, 200);
    const int before = window->height();
    ASSERT_NE(pane->layout(), nullptr);
    auto *grown = new QWidget(pane);
    grown->setMinimumHeight(120);
    pane->layout()->addWidget(grown);
    EXPECT_TRUE(
        uitest::spinUntil([&] { return window->height() >= std::min(before + 120, screen.height() - 40); }, 5000))
        << window->height() << " from " << before;
    EXPECT_LE(window->frameGeometry().height(), screen.height() + 40);
    delete grown;
    EXPECT_TRUE(uitest::spinUntil([&] { return window->height() == before; }, 5000))
        << window->height() << " not back to " << before;
}

// The same on a screen of 1024x700 of its own, and on that screen at one
// and a half times the scale (where the panes are taller than the screen).
TEST(PreferencesDisplayElsewhere, OnASmallScreenAndScaled)
{
    ZK_NEED_DISPLAY();
    if (!qEnvironmentVariableIsEmpty("ZK_PREFERENCES_LOOK")) {
        GTEST_SKIP() << "run from the parent test";
    }
    for (const char *scale : {"1", "1.5"}) {
        SCOPED_TRACE(scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
        env.insert(QStringLiteral("ZK_PREFERENCES_LOOK"),
                   QStringLiteral("small") + (QLatin1String(scale) == QLatin1String("1") ? "" : "-scaled"));
        env.insert(QStringLiteral("ZK_DISPLAY_SCREEN"), QStringLiteral("1024x700x24"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QStringLiteral(ZK_SOURCE_DIR "/tests/tools/with-display.sh"),
            {QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=PreferencesDisplay.TheWindowStaysOnTheScreenAndFollowsThePanesBackDown")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
