// On a real (virtual) X display with its accessibility bus: the preferences
// window and its controls as AT-SPI reports them to a screen reader.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <optional>
#include <unistd.h>

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"

#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include "ui/platform/Application.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/PreferencesSupport.h"
#include "ui/support/UiEnvironment.h"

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
        if (uitest::inCI()) {
            FAIL() << "pyatspi is missing";
        }
        GTEST_SKIP() << "pyatspi is missing";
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
        // The window fits the pane below the tool bar.
        ASSERT_TRUE(uitest::spinUntil(
            [&] { return window->height() == preferences.preferencesWindow()->toolbar()->height() + pane->height(); },
            3000))
            << window->height() << " " << pane->height();
        EXPECT_EQ(window->width(), pane->width());
        EXPECT_FALSE(pf::saveScreenshot(window, QStringLiteral("preferences-pane-%1").arg(identifiers[i])).isEmpty());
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

} // namespace
