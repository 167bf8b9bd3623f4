// The Typesetting pane on Qt's offscreen platform: its tabs in and out of the
// sandbox and the entry points that open them; the external typesetter's
// distribution pop-up, health check and shell menu over folders of the
// test's own; the general tab's pop-ups and the switch-off slideshow; the
// shared folders' lists; the bundle list and status line.

#include <gtest/gtest.h>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Graphics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "ui/preferences/QDOSXBundleListView.h"
#include "ui/preferences/QDOSXBundleView.h"
#include "ui/preferences/QDOSXBundlesDocumentView.h"
#include "ui/preferences/QDOSXBundleManagerStatusView.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesBundleManagerTab.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"
#include "ui/preferences/QDOSXDirectoryPathTokenField.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolStatusView.h"
#include "ui/preferences/QDOSXPreferencesTypesettingGeneralPrefsTab.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/support/PreferencesSupport.h"
#include "ui/preferences/TypesettingPrefsSupport.h"
#include "ui/preferences/QDOSXPreferencesTypesettingCloudTab.h"

namespace {

using namespace typesetprefstest;

QStringList tabTitles(QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) {
        titles << tabs->tabText(i);
    }
    return titles;
}

QStringList comboItems(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << (box->itemText(i).isEmpty() ? QStringLiteral("-") : box->itemText(i));
    }
    return items;
}

class TypesettingPane : public FreshTypesettingSettings {
protected:
    // A pane over an empty folder (no distribution) and the test's bundles.
    std::unique_ptr<QDOSXPreferencesTypesettingPane> makePane(bool sandboxed)
    {
        QDOSXPreferencesTypesettingPane::Services services;
        services.sandboxed = sandboxed;
        services.distributionManager = managerBelow(_root.path());
        services.bundleChoices = _choices;
        return std::make_unique<QDOSXPreferencesTypesettingPane>(5, services);
    }

    QTemporaryDir _root;
    std::shared_ptr<qd::BundleListChoices> _choices = testChoices();
};

TEST_F(TypesettingPane, TabsInAndOutOfTheSandboxAndTheEntryPoints)
{
    auto pane = makePane(false);
    EXPECT_EQ(tabTitles(pane->tabView()),
              (QStringList{"General Preferences", "MarqelTeX Typesetter", "External Typesetter", "Shared Files"}));
    EXPECT_EQ(pane->tabView()->currentIndex(), 0);
    EXPECT_TRUE(pane->externalTypesetterTab());
    EXPECT_FALSE(pane->cloudTypesetterTab());
    EXPECT_TRUE(pane->generalTab()->shellEscapeSecurityPolicyPopup());
    pane->openTexDistributionTab();
    EXPECT_EQ(pane->tabView()->currentWidget(), pane->externalTypesetterTab()->view());
    pane->openBundleManagerTab();
    EXPECT_EQ(pane->tabView()->currentWidget(), pane->bundleManagerTab()->view());

    auto sandboxed = makePane(true);
    EXPECT_EQ(tabTitles(sandboxed->tabView()),
              (QStringList{"General Preferences", "MarqelTeX Typesetter", "External Typesetter", "Cloud Typesetter",
                           "Shared Files"}));
    EXPECT_FALSE(sandboxed->externalTypesetterTab());
    ASSERT_TRUE(sandboxed->cloudTypesetterTab());
    // No shell-escape row: nothing runs shell commands in the sandbox.
    EXPECT_FALSE(sandboxed->generalTab()->shellEscapeSecurityPolicyPopup());
    sandboxed->openTexDistributionTab();
    EXPECT_EQ(sandboxed->tabView()->currentIndex(), 2);
    EXPECT_EQ(sandboxed->tabView()->currentWidget(), sandboxed->userInstalledTab()->view());
    // The cloud tab's policy: "Forbidden" stores 2, and a change made
    // elsewhere shows.
    QComboBox *policy = sandboxed->cloudTypesetterTab()->cloudTypesetPolicyButton();
    EXPECT_EQ(comboItems(policy), (QStringList{"Prompt when first needed", "Allowed", "Forbidden"}));
    policy->activated(2);
    EXPECT_EQ(qd::Settings::shared().cloudTypesetServerUsagePolicy(), 2);
    EXPECT_EQ(policy->currentIndex(), 2);
    qd::Settings::shared().setCloudTypesetServerUsagePolicy(1);
    EXPECT_EQ(policy->currentIndex(), 1);
}

TEST_F(TypesettingPane, TheWindowsEntryPointsOpenTheTabTheBundleScrolledAndFlashed)
{
    QDOSXPreferences preferences;
    QDOSXPreferencesTypesettingPane *pane = preferences.typesettingPane();
    ASSERT_TRUE(pane);
    preferences.multipaneView()->showMainPane();
    preferences.openTexDistributionPane();
    uitest::processEvents();
    EXPECT_TRUE(preferences.preferencesWindow()->isVisible());
    EXPECT_EQ(preferences.multipaneView()->currentPane(), pane->pane());
    EXPECT_EQ(pane->tabView()->currentIndex(), QDOSXPreferencesTypesettingPane::texliveTabIndex());

    preferences.multipaneView()->showMainPane();
    preferences.openBundleManagerPane();
    EXPECT_EQ(preferences.multipaneView()->currentPane(), pane->pane());
    EXPECT_EQ(pane->tabView()->currentIndex(), QDOSXPreferencesTypesettingPane::bundleManagerTabIndex());

    // On one bundle (the application's list, when the build has one).
    const auto &bundles = qd::BundleList::shared().bundles();
    if (!bundles.empty()) {
        auto last = bundles.back();
        pane->openTexDistributionTab();
        preferences.openBundleManagerPaneOnBundle(last);
        EXPECT_EQ(pane->tabView()->currentIndex(), 1);
        auto *doc = pane->bundleManagerTab()->bundlesView()->documentView();
        QDOSXBundleView *row = doc->bundleView(zkc::qStringFromString(last->identifier));
        ASSERT_TRUE(row);
        EXPECT_TRUE(uitest::spinUntil([&] { return row->isFlashing(); }, 3000));
        EXPECT_TRUE(uitest::spinUntil([&] { return !row->isFlashing(); }, 3000));
    }
}

TEST_F(TypesettingPane, TheCoresWayToABundleOpensThePreferencesOnIt)
{
    pf::Application::shared()->setDelegate(QDOSXAppDelegate::shared());
    // The core's way to the interface, as the delegate makes it at launch.
    auto adaptor = std::make_shared<qd::PlatformAppControllerAdaptor>(QDOSXAppDelegate::shared());
    // The first bundle of the application's list (a bundle of no list when
    // the build has none: the tab opens all the same).
    const auto &bundles = qd::BundleList::shared().bundles();
    auto bundle = bundles.empty() ? std::make_shared<qd::BundleListBundle>() : bundles.front();
    QDOSXPreferences *shared = QDOSXPreferences::sharedPreferences();
    shared->multipaneView()->showMainPane();
    adaptor->navigateToBundleManagerBundle(bundle);
    QDOSXPreferencesTypesettingPane *pane = shared->typesettingPane();
    EXPECT_TRUE(uitest::spinUntil(
        [&] {
            return shared->preferencesWindow()->isVisible() && shared->multipaneView()->currentPane() == pane->pane() &&
                   pane->tabView()->currentIndex() == 1;
        },
        3000));
    shared->preferencesWindow()->hide();
}

// ----- the external typesetter

TEST_F(TypesettingPane, WithoutADistributionEveryToolIsRedAndThePopUpIsEmpty)
{
    auto pane = makePane(false);
    QDOSXPreferencesExternalTypesetterTab *tab = pane->externalTypesetterTab();
    EXPECT_EQ(tab->distributionListPopup()->count(), 0);
    EXPECT_FALSE(tab->distributionListPopup()->isEnabled());
    EXPECT_EQ(tab->activeDistributionLabel()->text(), QStringLiteral("None"));
    EXPECT_EQ(tab->activeDistributionLabel()->palette().color(QPalette::WindowText).name(),
              QColor(0xe0, 0x7a, 0x10).name());
    QStringList names;
    for (auto *view : tab->healthCheckMatrix()->statusViews()) {
        names << view->title();
        EXPECT_FALSE(view->isValid()) << view->title().toStdString();
        EXPECT_TRUE(view->accessibleName().endsWith(QStringLiteral("missing")));
    }
    EXPECT_EQ(names, (QStringList{"latex", "pdflatex", "lualatex", "dvips", "dvipdfm", "dvipdfmx", "bibtex", "bibtex8",
                                  "biber", "makeindex", "platex", "xelatex"}));
    EXPECT_FALSE(tab->healthCheckMatrix()->allToolsPresent());
    EXPECT_TRUE(tab->healthCheckIconImageView()->pixmap().isNull());

    // A cell: a fresh one is in the missing look; setting the same value
    // redraws nothing.
    QDOSXPreferencesTypesetDistributionToolStatusView cell(QStringLiteral("biber"));
    EXPECT_FALSE(cell.isValid());
    QColor red = cell.titleLabel()->palette().color(QPalette::WindowText);
    cell.setIsValid(false);
    EXPECT_EQ(cell.titleLabel()->palette().color(QPalette::WindowText), red);
    cell.setIsValid(true);
    EXPECT_NE(cell.titleLabel()->palette().color(QPalette::WindowText), red);
    EXPECT_FALSE(cell.iconImageView()->pixmap().isNull());
    // The name in the interface's bold font with even digits, not in a
    // fixed-pitch face of its own.
    const QFont expected = pf::qFontFromFont(qd::InterfaceStyle::shared()->monospacedDigitFont()->boldVariant());
    EXPECT_TRUE(cell.titleLabel()->font().bold());
    EXPECT_EQ(cell.titleLabel()->font().families(), expected.families());
    EXPECT_DOUBLE_EQ(cell.titleLabel()->font().pointSizeF(), expected.pointSizeF());
}

TEST_F(TypesettingPane, TheShellMenuGroupsTheShellsFoundAndTheFieldFollowsTheSetting)
{
    auto pane = makePane(false);
    QDOSXPreferencesExternalTypesetterTab *tab = pane->externalTypesetterTab();
    QTemporaryDir shells;
    for (const char *name : {"bash", "zsh", "sh"}) {
        writeScript(shells.filePath(QString::fromLatin1(name)), "exit 0\n");
    }
    QDir(shells.path()).mkdir(QStringLiteral("fish"));
    auto at = [&](const char *name) { return shells.filePath(QString::fromLatin1(name)); };
    std::vector<std::vector<QString>> groups = {
        {at("fish"), at("pwsh")}, {at("bash"), at("zsh")}, {at("csh"), at("sh")}};
    qd::Settings::shared().setEnvironmentSourceShell(zkc::stringFromQString(at("zsh")));
    tab->updateEnvironmentSourceShellOptionsList(groups);
    QComboBox *menu = tab->environmentSourceShellOptionsListPopup();
    // A folder is no shell; a group without any shell has no separator.
    EXPECT_EQ(comboItems(menu), (QStringList{"Select an option...", "-", at("bash"), at("zsh"), "-", at("sh")}));
    QList<int> tags;
    for (int i = 0; i < menu->count(); ++i) {
        if (!menu->itemText(i).isEmpty()) {
            tags << menu->itemData(i, Qt::UserRole + 1).toInt();
        }
    }
    EXPECT_EQ(tags, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(menu->currentText(), at("zsh"));

    // Choosing a shell fills the field through the settings.
    menu->activated(5);
    EXPECT_EQ(qd::Settings::shared().environmentSourceShell().stdString(), at("sh").toStdString());
    EXPECT_EQ(tab->environmentSourceShellTextField()->text(), at("sh"));
    // Typing writes every change at once; any text is taken.
    tab->environmentSourceShellTextField()->setFocus();
    tab->environmentSourceShellTextField()->selectAll();
    QTest::keyClicks(tab->environmentSourceShellTextField(), QStringLiteral("/no/such"));
    EXPECT_EQ(qd::Settings::shared().environmentSourceShell().stdString(), "/no/such");

    tab->updateEnvironmentSourceShellOptionsList({{at("pwsh")}});
    EXPECT_EQ(comboItems(menu), (QStringList{"No options found"}));
}

TEST_F(TypesettingPane, ABlankCustomFolderChangesNothingButThePopUp)
{
    prefstest::AlertRecorder alerts;
    auto pane = makePane(false);
    QDOSXPreferencesExternalTypesetterTab *tab = pane->externalTypesetterTab();
    tab->setCustomDistributionButtonPressed();
    EXPECT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }, 3000));
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_TRUE(alerts.shown.front().title.hasSuffix(":"));
    EXPECT_TRUE(alerts.shown.front().inputPlaceholder.has_value());
    tab->updateTexBaseDirectory(QStringLiteral("   \n"));
    EXPECT_TRUE(qd::UserDefaults::shared().texbin().isEmpty());
    EXPECT_EQ(tab->activeDistributionLabel()->text(), QStringLiteral("None"));
}

// ----- the general tab

TEST_F(TypesettingPane, GeneralTabPopUpsStoreAndShowTheirSettings)
{
    auto pane = makePane(false);
    QDOSXPreferencesTypesettingGeneralPrefsTab *tab = pane->generalTab();
    auto &s = qd::Settings::shared();
    EXPECT_EQ(tabTitles(tab->subTabs()), (QStringList{"Behaviours", "Typeset Issues", "New Projects"}));
    EXPECT_EQ(tab->subTabs()->tabToolTip(2), QStringLiteral("Typesetting settings applied to new projects"));

    // The index ordering stores choice + 1.
    QComboBox *ordering = tab->indexOrderingPopup();
    EXPECT_EQ(comboItems(ordering), (QStringList{"Word Ordering", "Letter Ordering", "German Ordering"}));
    ordering->activated(1);
    EXPECT_EQ(s.indexOrdering(), 2);
    struct Case {
        int64_t stored;
        int shown;
    };
    for (Case c : {Case{3, 2}, Case{1, 0}, Case{0, 0}, Case{4, 0}}) {
        SCOPED_TRACE(c.stored);
        s.setIndexOrdering(c.stored);
        EXPECT_EQ(ordering->currentIndex(), c.shown);
    }
    tab->typesetIssueLevelPopup()->activated(2);
    EXPECT_EQ(s.typesetIssueLevel(), 2);
    tab->postTypesetPaneBehaviourPopup()->activated(1);
    EXPECT_EQ(s.postTypesetPaneBehaviour(), 1);
    tab->shellEscapeSecurityPolicyPopup()->activated(2);
    EXPECT_EQ(s.shellEscapeAutoSenseSecurityPolicy(), 2);
    tab->postTypesetErrorPaneCheckbox()->click();
    EXPECT_FALSE(s.showAnyErrorsPostTypeset());
    tab->hideIntermediateFilesCheckbox()->click();
    EXPECT_EQ(s.hideIntermediateTypesetFiles(), tab->hideIntermediateFilesCheckbox()->isChecked());
    // A change made elsewhere reaches every box.
    s.setAlwaysAutoTypeset(!s.alwaysAutoTypeset());
    EXPECT_EQ(tab->autoTypesetByDefaultCheckbox()->isChecked(), s.alwaysAutoTypeset());
    s.setMarqelTeXSwitchedOffForNewProjects(true);
    EXPECT_FALSE(tab->useLiveTypesetterByDefaultCheckbox()->isChecked());
    s.setMarqelTeXSwitchedOffForNewProjects(false);
    EXPECT_TRUE(tab->useLiveTypesetterByDefaultCheckbox()->isChecked());
}

TEST_F(TypesettingPane, SwitchingOffTheBuiltInEngineAsksFirst)
{
    auto pane = makePane(false);
    QDOSXPreferencesTypesettingGeneralPrefsTab *tab = pane->generalTab();
    QCheckBox *box = tab->useLiveTypesetterByDefaultCheckbox();
    auto &s = qd::Settings::shared();
    ASSERT_TRUE(box->isChecked());

    // Escape: the box back on, the setting false.
    box->click();
    ASSERT_TRUE(tab->noMarqelTeXSlideshow());
    QDOSXSlideshowWindow *window = tab->noMarqelTeXSlideshow()->window();
    EXPECT_TRUE(uitest::spinUntil([&] { return window->isVisible(); }, 3000));
    EXPECT_FALSE(s.marqelTeXSwitchedOffForNewProjects());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(window->slideContainer()->slideCount(), 4u);
    QTest::keyClick(window, Qt::Key_Escape);
    uitest::processEvents();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(s.marqelTeXSwitchedOffForNewProjects());
    EXPECT_TRUE(uitest::spinUntil([&] { return !tab->noMarqelTeXSlideshow(); }, 3000));

    // The last slide's default button leaves the engine on.
    box->click();
    auto *show = tab->noMarqelTeXSlideshow();
    ASSERT_TRUE(show);
    show->window()->showLastSlide();
    EXPECT_TRUE(show->container()->leaveButton()->isVisible());
    EXPECT_TRUE(show->container()->leaveButton()->isDefault());
    show->container()->leaveButton()->click();
    uitest::processEvents();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(s.marqelTeXSwitchedOffForNewProjects());

    // "Switch off MarqelTeX": the box off and the setting true.
    box->click();
    show = tab->noMarqelTeXSlideshow();
    ASSERT_TRUE(show);
    show->window()->showLastSlide();
    show->container()->switchOffButton()->click();
    uitest::processEvents();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(s.marqelTeXSwitchedOffForNewProjects());
    auto stored =
        prefstest::pythonValue(prefstest::settingsFile(), QStringLiteral("marqel_te_x_switched_off_for_new_projects"));
    PREFS_NEED_PYTHON(stored);
    EXPECT_EQ(*stored, "true");
    // Ticking it again writes false at once and asks nothing.
    box->click();
    EXPECT_FALSE(tab->noMarqelTeXSlideshow());
    EXPECT_FALSE(s.marqelTeXSwitchedOffForNewProjects());
}

// ----- shared folders

TEST_F(TypesettingPane, SharedFoldersAreStoredInOrderOnceEach)
{
    auto pane = makePane(false);
    QDOSXPreferencesSharedLocationsTab *tab = pane->locationsTab();
    QTemporaryDir folders;
    QDir(folders.path()).mkpath(QStringLiteral("a"));
    QDir(folders.path()).mkpath(QStringLiteral("b"));
    QString a = folders.filePath(QStringLiteral("a"));
    QString b = folders.filePath(QStringLiteral("b"));
    auto &s = qd::Settings::shared();

    // Typed by keyboard: ":" ends a folder, Return the last; order kept.
    QDOSXDirectoryPathTokenField *field = tab->inputView(0)->field();
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), b + QStringLiteral(":") + a + QStringLiteral(":") + b);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(zkc::qStringFromString(s.texinputsPath()), b + QStringLiteral(":") + a);
    EXPECT_EQ(field->paths(), (QStringList{b, a}));

    // Delete removes the selected folder.
    field->tokenList()->setCurrentRow(0);
    field->tokenList()->setFocus();
    QTest::keyClick(field->tokenList(), Qt::Key_Delete);
    EXPECT_EQ(zkc::qStringFromString(s.texinputsPath()), a);

    // Empty pieces: two tokens, the tooltip as stored; a missing folder is
    // plain text.
    QString stored = QStringLiteral(":") + a + QStringLiteral("::/no/such/folder:");
    s.setBibinputsPath(zkc::stringFromQString(stored));
    QDOSXDirectoryPathTokenField *bib = tab->inputView(1)->field();
    EXPECT_EQ(bib->paths(), (QStringList{a, QStringLiteral("/no/such/folder")}));
    EXPECT_EQ(bib->toolTip(), stored);
    EXPECT_FALSE(bib->tokenList()->item(0)->font().italic());
    EXPECT_TRUE(bib->tokenList()->item(1)->font().italic());

    // "~" names the home.
    QDOSXDirectoryPathTokenField *bst = tab->inputView(2)->field();
    bst->lineEdit()->setFocus();
    QTest::keyClicks(bst->lineEdit(), QStringLiteral("~/Documents"));
    QTest::keyClick(bst->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(zkc::qStringFromString(s.bstinputsPath()), _home.path(QStringLiteral("Documents")));
    // A blank entry makes nothing.
    QTest::keyClicks(bst->lineEdit(), QStringLiteral("   "));
    QTest::keyClick(bst->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(bst->paths().size(), 1);

    // Adding: to an empty list without a leading ":"; a folder already there
    // changes nothing.
    s.setTexinputsPath(zkc::String());
    tab->addLocation(a, 0);
    EXPECT_EQ(zkc::qStringFromString(s.texinputsPath()), a);
    tab->addLocation(a + QStringLiteral("/"), 0);
    EXPECT_EQ(zkc::qStringFromString(s.texinputsPath()), a);
    tab->addLocation(b, 0);
    EXPECT_EQ(zkc::qStringFromString(s.texinputsPath()), a + QStringLiteral(":") + b);
    // The panel: cancelled, nothing changes.
    tab->addLocationButtonPressed(1);
    ASSERT_TRUE(tab->addLocationPanel());
    QString before = zkc::qStringFromString(s.bibinputsPath());
    tab->addLocationPanel()->reject();
    uitest::processEvents();
    EXPECT_EQ(zkc::qStringFromString(s.bibinputsPath()), before);
}

TEST_F(TypesettingPane, InTheSandboxEachFolderIsAskedAboutOnce)
{
    auto pane = makePane(true);
    QDOSXPreferencesSharedLocationsTab *tab = pane->locationsTab();
    QStringList asked;
    std::vector<QDOSXPreferencesSharedLocationsTab::AccessAnswer> pending;
    tab->setAccessAsker([&](const QString &path, QDOSXPreferencesSharedLocationsTab::AccessAnswer answer) {
        asked << path;
        pending.push_back(answer);
    });
    QStringList reachable = {QStringLiteral("/granted/one"), QStringLiteral("/granted/two")};
    tab->setAccessCheck([&](const QString &path) { return reachable.contains(path); });
    auto &s = qd::Settings::shared();

    tab->registerLocations({"/granted/one", "/declined", "/granted/one", "/granted/two"}, 0);
    // Nothing stored before the walk ends.
    EXPECT_EQ(asked, (QStringList{"/granted/one"}));
    EXPECT_TRUE(s.texinputsPath().isEmpty());
    auto first = pending.back();
    first(1);
    // A second answer to the same question is not taken.
    first(1);
    EXPECT_EQ(asked, (QStringList{"/granted/one", "/declined"}));
    auto declined = pending.back();
    declined(0);
    declined(1);
    EXPECT_EQ(asked, (QStringList{"/granted/one", "/declined", "/granted/two"}));
    pending.back()(1);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(s.texinputsPath().stdString(), "/granted/one:/granted/two");
}

// ----- bundles

TEST_F(TypesettingPane, BundleRowsOrderMoveAndTickTogether)
{
    auto pane = makePane(false);
    QDOSXPreferencesBundleManagerTab *tab = pane->bundleManagerTab();
    QDOSXBundlesDocumentView *doc = tab->bundlesView()->documentView();
    auto order = [&] {
        QStringList ids;
        for (const QString &id : doc->orderedBundleIds()) {
            ids << id;
        }
        return ids.join(QLatin1Char(' '));
    };
    EXPECT_EQ(order(), QStringLiteral("base tikz extra fonts graphics"));
    // The required bundle: ticked, not to be changed.
    QDOSXBundleView *base = doc->bundleView(QStringLiteral("base"));
    EXPECT_TRUE(base->checkBox()->isChecked());
    EXPECT_FALSE(base->checkBox()->isEnabled());
    EXPECT_EQ(base->titleLabel()->text(), QStringLiteral("Base (1023 bytes)"));
    EXPECT_EQ(doc->bundleView(QStringLiteral("extra"))->titleLabel()->text(), QStringLiteral("Extra (1.5 KB)"));

    // Ticking moves the row into the chosen group, animated.
    QDOSXBundleView *fonts = doc->bundleView(QStringLiteral("fonts"));
    int before = fonts->y();
    fonts->checkBox()->click();
    EXPECT_EQ(order(), QStringLiteral("base fonts tikz extra graphics"));
    EXPECT_EQ(fonts->y(), before); // still on its way
    EXPECT_TRUE(uitest::spinUntil([&] { return fonts->y() == 45; }, 3000));
    // A bundle that needs another ticks it too; unticking the needed one
    // while the other stays chosen leaves it ticked.
    doc->bundleView(QStringLiteral("tikz"))->checkBox()->click();
    EXPECT_TRUE(doc->bundleView(QStringLiteral("graphics"))->checkBox()->isChecked());
    EXPECT_EQ(order(), QStringLiteral("base tikz fonts graphics extra"));
    doc->bundleView(QStringLiteral("graphics"))->checkBox()->click();
    EXPECT_TRUE(doc->bundleView(QStringLiteral("graphics"))->checkBox()->isChecked());
    fonts->checkBox()->click();
    EXPECT_EQ(order(), QStringLiteral("base tikz graphics extra fonts"));

    // Scrolling to a bundle without a row does nothing.
    qd::BundleListBundle stranger;
    stranger.identifier = zkc::String("stranger");
    EXPECT_TRUE(doc->viewRectForBundle(std::make_shared<qd::BundleListBundle>(stranger)).isNull());
    tab->scrollToBundle(std::make_shared<qd::BundleListBundle>(stranger), true, true);
}

TEST_F(TypesettingPane, TheStatusLineTellsTheDownloadState)
{
    auto pane = makePane(false);
    QDOSXBundleManagerStatusView *status = pane->bundleManagerTab()->statusView();
    qd::BundleManager::DownloadState state;
    state.status = 2;
    state.done = 3;
    state.total = 10;
    status->updateForState(state);
    EXPECT_TRUE(status->statusLabel()->text().endsWith(QStringLiteral("(3 / 10)")));
    EXPECT_TRUE(status->statusLabel()->text().startsWith(QStringLiteral("Downloading")));
    EXPECT_DOUBLE_EQ(double(status->progressIndicator()->value()) / status->progressIndicator()->maximum(), 0.3);
    state.status = 1;
    state.done = 0;
    state.total = 4;
    status->updateForState(state);
    EXPECT_TRUE(status->statusLabel()->text().endsWith(QStringLiteral("(0 / 4)")));
    EXPECT_EQ(status->progressIndicator()->maximum(), 0);
    state.status = 0;
    status->updateForState(state);
    EXPECT_TRUE(status->progressIndicator()->isHidden());
    QString upToDate = status->statusLabel()->text();
    state.status = 7;
    status->updateForState(state);
    EXPECT_EQ(status->statusLabel()->text(), upToDate);
}

TEST_F(TypesettingPane, BundlePopUpsStoreAndFollowTheSettingsAfterAReset)
{
    auto pane = makePane(false);
    QDOSXPreferencesBundleManagerTab *tab = pane->bundleManagerTab();
    auto &s = qd::Settings::shared();
    auto servers = qd::bundleManagerServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(comboItems(tab->bundleServerURLPopupButton()),
              (QStringList{"Bundle Manager Server (EU) - Default", "Bundle Manager Server (Singapore)"}));
    tab->bundleServerURLPopupButton()->activated(1);
    EXPECT_EQ(s.bundleServerUrl(), servers[1].address);
    tab->downloadPolicyButton()->activated(2);
    EXPECT_EQ(s.marqeltexDownloadPolicy(), 2);
    // A tab made later shows the stored server.
    auto later = makePane(false);
    EXPECT_EQ(later->bundleManagerTab()->bundleServerURLPopupButton()->currentIndex(), 1);
    // An unknown server leaves the pop-up as it was.
    s.setBundleServerUrl(zkc::String("https://elsewhere.invalid"));
    EXPECT_EQ(tab->bundleServerURLPopupButton()->currentIndex(), 1);
    // The factory reset: the pop-ups show the defaults again.
    s.setDefaults();
    EXPECT_EQ(tab->downloadPolicyButton()->currentIndex(), int(s.marqeltexDownloadPolicy()));
    int defaultServer = -1;
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].address == s.bundleServerUrl()) {
            defaultServer = int(i);
        }
    }
    ASSERT_GE(defaultServer, 0);
    EXPECT_EQ(tab->bundleServerURLPopupButton()->currentIndex(), defaultServer);
}

} // namespace
