// The Typesetting pane on a virtual X display: a screen reader finds the
// tool grid, the bundle rows and the external typesetter's controls by
// name; pictures of every tab in and out of the sandbox, the switch-off
// slideshow's question and a flashing bundle row go to
// build/ui-screenshots.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "app/core/Settings.h"
#include "ui/preferences/QDOSXBundleListView.h"
#include "ui/preferences/QDOSXBundleView.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesBundleManagerTab.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "ui/preferences/QDOSXPreferencesTypesettingGeneralPrefsTab.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"
#include "ui/preferences/TypesettingPrefsSupport.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/PreferencesSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

using namespace typesetprefstest;

QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    return QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/") + name + QStringLiteral(".png");
}

void saveShot(QWidget *widget, const QString &name)
{
    uitest::processEvents();
    QTest::qWait(50);
    const QString path = shotPath(name);
    EXPECT_TRUE(widget->grab().save(path)) << name.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0) << name.toStdString();
}

// A window holding the pane, as the preferences window does.
struct PaneWindow {
    QWidget window;
    std::unique_ptr<QDOSXPreferencesTypesettingPane> pane;
    PaneWindow(bool sandboxed, const QString &root, const std::shared_ptr<qd::BundleListChoices> &choices)
    {
        QDOSXPreferencesTypesettingPane::Services services;
        services.sandboxed = sandboxed;
        services.distributionManager = managerBelow(root);
        services.bundleChoices = choices;
        pane = std::make_unique<QDOSXPreferencesTypesettingPane>(5, services);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane->pane());
        window.setWindowTitle(pane->pane()->title());
        window.show();
    }
    ~PaneWindow() { pane.reset(); }
};

TEST(TypesettingPaneDisplay, PicturesOfEveryTabInBothModes)
{
    ZK_NEED_DISPLAY();
    QTemporaryDir root;
    QString system = systemTexFolder();
    for (bool sandboxed : {false, true}) {
        PaneWindow shown(sandboxed, root.path(), testChoices());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
        if (!sandboxed && !system.isEmpty()) {
            shown.pane->externalTypesetterTab()->updateTexBaseDirectory(system);
        }
        QTabWidget *tabs = shown.pane->tabView();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QString name = tabs->tabText(i).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
            saveShot(
                &shown.window,
                QStringLiteral("prefs-typesetting-%1%2").arg(name, sandboxed ? QStringLiteral("-sandbox") : QString()));
        }
        QTabWidget *sub = shown.pane->generalTab()->subTabs();
        tabs->setCurrentIndex(0);
        for (int i = 1; i < sub->count(); ++i) {
            sub->setCurrentIndex(i);
            saveShot(&shown.window, QStringLiteral("prefs-typesetting-general-%1%2")
                                        .arg(sub->tabText(i).toLower().replace(QLatin1Char(' '), QLatin1Char('-')),
                                             sandboxed ? QStringLiteral("-sandbox") : QString()));
        }
        if (!sandboxed) {
            // A dark desktop: the red and orange stay readable.
            uitest::ScopedPalette dark(uitest::darkPalette());
            tabs->setCurrentIndex(QDOSXPreferencesTypesettingPane::texliveTabIndex());
            saveShot(&shown.window, QStringLiteral("prefs-typesetting-external-typesetter-dark"));
        }
    }
}

TEST(TypesettingPaneDisplay, TheSlideshowsQuestionAndAFlashingRow)
{
    ZK_NEED_DISPLAY();
    qd::Settings::shared().setDefaults();
    QTemporaryDir root;
    auto choices = testChoices();
    PaneWindow shown(false, root.path(), choices);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));

    // The bundle manager opened on a bundle: its row flashes.
    shown.pane->openBundleManagerTabOnBundle(bundleNamed(choices, "graphics"));
    QDOSXBundleView *row =
        shown.pane->bundleManagerTab()->bundlesView()->documentView()->bundleView(QStringLiteral("graphics"));
    ASSERT_TRUE(uitest::spinUntil([&] { return row->isFlashing(); }, 3000));
    saveShot(&shown.window, QStringLiteral("prefs-typesetting-bundle-flash"));
    // The keyboard is on the bundle's box.
    EXPECT_EQ(shown.window.focusWidget(), row->checkBox());

    // The switch-off slideshow, on its question.
    shown.pane->tabView()->setCurrentIndex(0);
    shown.pane->generalTab()->subTabs()->setCurrentIndex(2);
    shown.pane->generalTab()->useLiveTypesetterByDefaultCheckbox()->click();
    auto *slideshow = shown.pane->generalTab()->noMarqelTeXSlideshow();
    ASSERT_TRUE(slideshow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(slideshow->window()));
    saveShot(slideshow->window(), QStringLiteral("prefs-typesetting-switch-off-slide-1"));
    slideshow->window()->showLastSlide();
    saveShot(slideshow->window(), QStringLiteral("prefs-typesetting-switch-off-question"));
    // Return on the question: the default button leaves the engine on.
    QTest::keyClick(slideshow->container()->leaveButton(), Qt::Key_Return);
    uitest::processEvents();
    EXPECT_TRUE(shown.pane->generalTab()->useLiveTypesetterByDefaultCheckbox()->isChecked());
    EXPECT_FALSE(qd::Settings::shared().marqelTeXSwitchedOffForNewProjects());
}

TEST(TypesettingPaneDisplay, AScreenReaderFindsTheHealthCheckAndTheBundles)
{
    ZK_NEED_DISPLAY();
    QTemporaryDir root;
    auto choices = testChoices();
    PaneWindow shown(false, root.path(), choices);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    shown.pane->openTexDistributionTab();
    uitest::processEvents();
    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    if (tree.pyatspiMissing) {
        ZK_MISSING_ORACLE() << "pyatspi is missing";
    }
    auto holds = [&](const QString &name) {
        for (const QJsonObject &entry : tree.objects) {
            if (entry.value(QStringLiteral("name")).toString() == name) {
                return true;
            }
        }
        return false;
    };
    ASSERT_FALSE(tree.objects.isEmpty()) << tree.errors.toStdString();
    // Biber's row as the grid shows it ("biber: found" or "biber: missing":
    // an earlier test of the process may have let the grid find TeX Live).
    auto *biber = shown.pane->externalTypesetterTab()->healthCheckMatrix()->statusView(QStringLiteral("biber"));
    ASSERT_TRUE(biber);
    EXPECT_TRUE(biber->accessibleName().startsWith(QStringLiteral("biber: ")));
    EXPECT_TRUE(holds(biber->accessibleName())) << biber->accessibleName().toStdString();
    EXPECT_TRUE(holds(QStringLiteral("Environment Source Shell Text Field")));
    EXPECT_TRUE(holds(QStringLiteral("Delete Biber cache")) || holds(QStringLiteral("Delete Biber Cache")));
    shown.pane->openBundleManagerTab();
    uitest::processEvents();
    tree = uitest::readAccessibleTree();
    EXPECT_TRUE(holds(QStringLiteral("TikZ")));
    EXPECT_TRUE(holds(QStringLiteral("Automated Bundle Download")));
}

} // namespace
