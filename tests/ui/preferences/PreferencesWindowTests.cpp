// The preferences window on Qt's offscreen platform: its panes and the pane
// it remembers (python3 reads userdefaults.json), every control changed by
// keyboard alone with python3 reading the settings file, the backup and
// restore through the file panels, the factory reset, the workspace cache,
// the extension tokens, the power policy, the grading prompt and the theme
// preview; pictures of every pane and tab in a light and a dark palette.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "app/core/ApplicationSupport.h"
#include "app/core/PowerMonitor.h"
#include "app/core/platform/PowerSupply.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "ui/platform/Action.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDFileExtensionToken.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"
#include "ui/preferences/QDOSXPreferencesEditorLookNFeelTab.h"
#include "ui/preferences/QDOSXPreferencesGeneralPane.h"
#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"
#include "ui/preferences/QDOSXPreferencesSidebarPane.h"
#include "ui/preferences/platform/PreferencesPlatform.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/support/PreferencesSupport.h"

namespace {

using prefstest::flushWrites;
using prefstest::pythonValue;
using prefstest::settingsFile;

const QString kGeneral = QStringLiteral("QDOSXPreferencesGeneralPane");
const QString kSidebar = QStringLiteral("QDOSXPreferencesSidebarPane");
const QString kEditor = QStringLiteral("QDOSXPreferencesEditorPane");
const QString kViewer = QStringLiteral("QDOSXPreferencesPDFViewerPane");
const QString kTypesetting = QStringLiteral("QDOSXPreferencesTypesettingPane");

class PreferencesWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::installEditorThemeFactory();
        qd::Settings::shared().setDefaults();
        flushWrites();
    }
    void TearDown() override
    {
        _controller.reset();
        qd::Settings::shared().setDefaults();
        flushWrites();
    }
    QDOSXPreferences *open()
    {
        _controller = std::make_unique<QDOSXPreferences>();
        _controller->showWindow();
        uitest::processEvents();
        return _controller.get();
    }
    QString shownPane() const
    {
        auto *pane = _controller->multipaneView()->currentPane();
        return pane ? pane->paneIdentifier() : QString();
    }
    template <class T>
    T *pane(const QString &identifier) const
    {
        return dynamic_cast<T *>(_controller->paneSet(identifier));
    }
    void show(const QString &identifier)
    {
        _controller->multipaneView()->selectPaneInToolbar(_controller->getPaneByIdentifier(identifier));
        uitest::processEvents();
    }

    prefstest::ScopedHome _home;
    std::unique_ptr<QDOSXPreferences> _controller;
};

TEST_F(PreferencesWindow, OpensOnGeneralFirstThenOnTheLastPaneAndStepsThroughThePanesInOrder)
{
    qd::UserDefaults::shared().removeKey(zkc::String("lastPreferencesPaneIdentifier"));
    open();
    EXPECT_EQ(shownPane(), kGeneral);
    auto stored = pythonValue(prefstest::userDefaultsFile(), QStringLiteral("lastPreferencesPaneIdentifier"));
    PREFS_NEED_PYTHON(stored);
    EXPECT_EQ(*stored, "\"QDOSXPreferencesGeneralPane\"");
    EXPECT_EQ(_controller->preferencesWindow()->accessibleName(), QStringLiteral("Marqel Preferences Window"));

    // The toolbar: five items in order, tags 1, 3, 2, 4, 5.
    QList<QAction *> items = _controller->preferencesWindow()->toolbar()->actions();
    ASSERT_EQ(items.size(), 5);
    QStringList labels;
    QList<qlonglong> tags;
    for (QAction *item : items) {
        labels << item->text();
        tags << item->data().toLongLong();
    }
    EXPECT_EQ(labels, (QStringList{"General", "Sidebar", "Editor", "Document Viewer", "Typesetting"}));
    EXPECT_EQ(tags, (QList<qlonglong>{1, 3, 2, 4, 5}));

    // Ctrl+PgDown walks the panes in toolbar order and comes round; Ctrl+PgUp back.
    QStringList walked;
    for (int i = 0; i < 5; ++i) {
        prefstest::press({(Qt::CTRL | Qt::Key_PageDown).toCombined()});
        walked << shownPane();
        EXPECT_TRUE(items.at((i + 1) % 5)->isChecked());
    }
    EXPECT_EQ(walked, (QStringList{kSidebar, kEditor, kViewer, kTypesetting, kGeneral}));
    prefstest::press({(Qt::CTRL | Qt::Key_PageUp).toCombined()});
    EXPECT_EQ(shownPane(), kTypesetting);
    // The menu's actions reach the window along the responder chain.
    EXPECT_TRUE(pf::sendAction("goToNextTab:", nullptr, _controller->preferencesWindow()->focusWidget()));
    EXPECT_EQ(shownPane(), kGeneral);

    // The Document Viewer pane: a second start reopens on it; Escape hides
    // the window and showing it again keeps the pane.
    show(kViewer);
    auto reopened = pythonValue(prefstest::userDefaultsFile(), QStringLiteral("lastPreferencesPaneIdentifier"));
    EXPECT_EQ(reopened.value_or(""), "\"QDOSXPreferencesPDFViewerPane\"");
    _controller.reset();
    open();
    EXPECT_EQ(shownPane(), kViewer);
    EXPECT_TRUE(_controller->getPaneByIdentifier(kViewer)->toolbarItem()->isChecked());
    EXPECT_GE(_controller->preferencesWindow()->width(), 700);
    prefstest::press({Qt::Key_Escape});
    EXPECT_FALSE(_controller->preferencesWindow()->isVisible());
    _controller->showWindow();
    EXPECT_TRUE(_controller->preferencesWindow()->isVisible());
    EXPECT_EQ(shownPane(), kViewer);

    // A stored pane that no longer exists: General, stored in its place.
    qd::UserDefaults::shared().setString(zkc::String("lastPreferencesPaneIdentifier"), zkc::String("QDOSXGonePane"));
    _controller.reset();
    open();
    EXPECT_EQ(shownPane(), kGeneral);
    EXPECT_EQ(pythonValue(prefstest::userDefaultsFile(), QStringLiteral("lastPreferencesPaneIdentifier")).value_or(""),
              "\"QDOSXPreferencesGeneralPane\"");

    // The TeX distribution entry point shows the Typesetting pane's host.
    _controller->openTexDistributionPane();
    EXPECT_EQ(shownPane(), kTypesetting);
}

TEST_F(PreferencesWindow, TheApplicationsPreferencesActionOpensTheSharedWindow)
{
    pf::Application::shared()->setDelegate(QDOSXAppDelegate::shared());
    pf::Action preferences("showPreferencesWindow:", QStringLiteral("Preferences..."));
    EXPECT_TRUE(preferences.updateEnabled());
    EXPECT_TRUE(preferences.send());
    uitest::processEvents();
    QDOSXPreferences *shared = QDOSXPreferences::sharedPreferences();
    EXPECT_TRUE(shared->preferencesWindow()->isVisible());
    EXPECT_EQ(shared, QDOSXPreferences::sharedPreferences());
    shared->preferencesWindow()->hide();
}

// One row of the round trip: the control reached by Tab, the keys pressed
// on it, the settings key and the value python3 must then read.
struct RoundTrip {
    const char *name;
    QString pane;
    int tab; // Editor pane: 0 Editing Aids, 1 Look & Feel
    std::function<void()> start;
    std::function<QWidget *(QDOSXPreferences *)> control;
    std::vector<int> keys;
    const char *key;
    const char *value;
};

TEST_F(PreferencesWindow, EveryControlWritesItsSettingAtOnceByKeyboardAlone)
{
    auto &s = qd::Settings::shared();
    auto general = [](QDOSXPreferences *c) {
        return dynamic_cast<QDOSXPreferencesGeneralPane *>(c->paneSet(kGeneral));
    };
    auto sidebar = [](QDOSXPreferences *c) {
        return dynamic_cast<QDOSXPreferencesSidebarPane *>(c->paneSet(kSidebar));
    };
    auto aids = [](QDOSXPreferences *c) { return c->editorPane()->editingAidsTab(); };
    auto look = [](QDOSXPreferences *c) { return c->editorPane()->lookNFeelTab(); };
    auto viewer = [](QDOSXPreferences *c) {
        return dynamic_cast<QDOSXPreferencesPDFViewerPane *>(c->paneSet(kViewer));
    };
    // clang-format off
    const std::vector<RoundTrip> rows = {
        {"suppress localisation", kGeneral, 0, [&] { s.setSuppressLocalisation(false); },
         [=](auto *c) { return general(c)->suppressLocalisationCheckbox(); }, {Qt::Key_Space}, "suppress_localisation", "true"},
        {"organiser at launch", kGeneral, 0, [&] { s.setOsxShowOrganiserOnLaunch(true); },
         [=](auto *c) { return general(c)->showOrganiserCheckbox(); }, {Qt::Key_Space}, "osx_show_organiser_on_launch", "false"},
        {"power policy", kGeneral, 0, [&] { s.setPowerSavePolicy(0); },
         [=](auto *c) { return general(c)->powerSavePolicyPopup(); }, {Qt::Key_Down}, "power_save_policy", "1"},
        {"toolbar: icons only is the first choice", kGeneral, 0, [&] { s.setToolbarMode(0); },
         [=](auto *c) { return general(c)->toolbarSettingPopup(); }, {Qt::Key_Up}, "toolbar_mode", "1"},
        {"hide outline", kSidebar, 0, [&] { s.setHideOutlineOnDocumentOpen(false); },
         [=](auto *c) { return sidebar(c)->hideOutlineCheckbox(); }, {Qt::Key_Space}, "hide_outline_on_document_open", "true"},
        {"subsections", kSidebar, 0, [&] { s.setShowSubSectionsInOutlineOfNewProjects(true); },
         [=](auto *c) { return sidebar(c)->subsectionsCheckbox(); }, {Qt::Key_Space},
         "show_sub_sections_in_outline_of_new_projects", "false"},
        {"subsubsections", kSidebar, 0, [&] { s.setShowSubSubSectionsInOutlineOfNewProjects(false); },
         [=](auto *c) { return sidebar(c)->subsubsectionsCheckbox(); }, {Qt::Key_Space},
         "show_sub_sub_sections_in_outline_of_new_projects", "true"},
        {"paragraphs", kSidebar, 0, [&] { s.setShowParagraphsInOutlineOfNewProjects(false); },
         [=](auto *c) { return sidebar(c)->paragraphsCheckbox(); }, {Qt::Key_Space},
         "show_paragraphs_in_outline_of_new_projects", "true"},
        {"line numbers", kEditor, 0, [&] { s.setShowLineNumbersInEditor(true); },
         [=](auto *c) { return aids(c)->showLineNumbersCheckbox(); }, {Qt::Key_Space}, "show_line_numbers_in_editor", "false"},
        {"auto-complete", kEditor, 0, [&] { s.setAutoComplete(false); },
         [=](auto *c) { return aids(c)->autoCompleteCheckbox(); }, {Qt::Key_Space}, "auto_complete", "true"},
        {"auto indent", kEditor, 0, [&] { s.setAutoIndent(false); },
         [=](auto *c) { return aids(c)->autoIndentCheckbox(); }, {Qt::Key_Space}, "auto_indent", "true"},
        {"\\end after \\begin", kEditor, 0, [&] { s.setAutoMatchBeginWithEnd(false); },
         [=](auto *c) { return aids(c)->autoMatchCheckbox(); }, {Qt::Key_Space}, "auto_match_begin_with_end", "true"},
        {"indent size: 2 spaces, then 4", kEditor, 0, [&] { s.setEditorIndentSize(2); },
         [=](auto *c) { return aids(c)->indentSizePopup(); }, {Qt::Key_Down}, "editor_indent_size", "4"},
        {"indent size: tab first", kEditor, 0, [&] { s.setEditorIndentSize(4); },
         [=](auto *c) { return aids(c)->indentSizePopup(); }, {Qt::Key_Home}, "editor_indent_size", "0"},
        {"wrap mode: hanging indent", kEditor, 0, [&] { s.setEditorWrapMode(1); },
         [=](auto *c) { return aids(c)->wrapModePopup(); }, {Qt::Key_Down}, "editor_wrap_mode", "2"},
        {"hanging indent: the last is Tab Width", kEditor, 0, [&] { s.setEditorWrapMode(2); s.setHangingIndentSize(2); },
         [=](auto *c) { return aids(c)->hangingIndentPopup(); }, {Qt::Key_End}, "hanging_indent_size", "0"},
        {"hanging indent: the first is Flush", kEditor, 0, [&] { s.setEditorWrapMode(2); s.setHangingIndentSize(0); },
         [=](auto *c) { return aids(c)->hangingIndentPopup(); }, {Qt::Key_Home}, "hanging_indent_size", "2"},
        {"snippets hot key", kEditor, 0, [&] { s.setOsxSnippetsBaseHotkey(0); },
         [=](auto *c) { return aids(c)->snippetsHotkeyPopup(); }, {Qt::Key_Down, Qt::Key_Down}, "osx_snippets_base_hotkey", "2"},
        {"theme", kEditor, 1, [&] { s.setEditorThemeType(0); },
         [=](auto *c) { return look(c)->themePopup(); }, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down},
         "editor_theme_type", "4"},
        {"font name", kEditor, 1, [&] { s.setFontName(zkc::String("Menlo")); },
         [=](auto *c) { return look(c)->fontNamePopup(); }, {Qt::Key_Down}, "font_name", "\"Monaco\""},
        {"font size", kEditor, 1, [&] { s.setFontPointSize(13); },
         [=](auto *c) { return look(c)->fontSizePopup(); }, {Qt::Key_Down, Qt::Key_Down}, "font_point_size", "16"},
        {"single-click sync", kViewer, 0, [&] { s.setOsxUseSingleClickToSyncPDFToEditor(false); },
         [=](auto *c) { return viewer(c)->singleClickCheckbox(); }, {Qt::Key_Space},
         "osx_use_single_click_to_sync_p_d_f_to_editor", "true"},
        {"grading", kViewer, 0, [&] { s.setDefaultDarkModeImageGradingType(0); },
         [=](auto *c) { return viewer(c)->gradingPopup(); }, {Qt::Key_End}, "default_dark_mode_image_grading_type", "2"},
    };
    // clang-format on
    open();
    QTemporaryDir snapshots;
    std::vector<std::pair<QString, QString>> reads;
    for (const RoundTrip &row : rows) {
        SCOPED_TRACE(row.name);
        row.start();
        show(row.pane);
        if (row.pane == kEditor) {
            _controller->editorPane()->tabView()->setCurrentIndex(row.tab);
        }
        QWidget *control = row.control(_controller.get());
        QWidget *scope = _controller->getPaneByIdentifier(row.pane);
        if (row.pane == kEditor) {
            scope = _controller->editorPane()->tabView()->currentWidget();
        }
        ASSERT_TRUE(prefstest::tabTo(scope, control));
        prefstest::press(row.keys);
        reads.emplace_back(prefstest::snapshot(settingsFile(), snapshots.path(), int(reads.size())),
                           QString::fromLatin1(row.key));

        // Choosing the stored value again writes nothing.
        std::string before = prefstest::fileStamp(settingsFile());
        QFileSystemWatcher watcher({settingsFile()});
        int changes = 0;
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, [&] { ++changes; });
        if (auto *popup = qobject_cast<QComboBox *>(control)) {
            emit popup->activated(popup->currentIndex());
        } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
            emit box->clicked(box->isChecked());
        }
        flushWrites();
        uitest::processEvents();
        EXPECT_EQ(prefstest::fileStamp(settingsFile()), before);
        EXPECT_EQ(changes, 0);
    }
    // python3 reads the file as it was after each change.
    auto values = prefstest::pythonValues(reads);
    PREFS_NEED_PYTHON(values);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ((*values)[i], rows[i].value) << rows[i].name;
    }
}

TEST_F(PreferencesWindow, PopupsFollowTheSettingsAndLeaveValuesTheyDoNotOfferAlone)
{
    auto &s = qd::Settings::shared();
    open();
    auto *aids = _controller->editorPane()->editingAidsTab();
    s.setEditorIndentSize(4);
    EXPECT_EQ(aids->indentSizePopup()->currentIndex(), 3);
    EXPECT_EQ(aids->indentSizePopup()->currentText(), QStringLiteral("4 spaces"));
    // 3 is no choice: the settings' reader puts its default in its place,
    // and the pop-up shows that.
    ASSERT_TRUE(s.restoreFromJSONString(zkc::String("{\"editor_indent_size\": 3}")));
    EXPECT_EQ(aids->indentSizePopup()->currentText(),
              zkc::qStringFromString(qd::editorIndentSizeDisplayName(s.editorIndentSize())));

    // The hanging indent is offered only with wrap mode 2.
    s.setHangingIndentSize(1);
    for (int64_t mode : {1, 2, 3}) {
        s.setEditorWrapMode(mode);
        EXPECT_EQ(aids->hangingIndentPopup()->isEnabled(), mode == 2) << mode;
        EXPECT_EQ(aids->hangingIndentPopup()->currentText(), QStringLiteral("Half tab width"));
    }

    // Look & Feel: the summary, the ticked entries, an unknown font and size
    // listed at the end, a font-panel size cut to whole points.
    auto *look = _controller->editorPane()->lookNFeelTab();
    s.setFontName(zkc::String("Source Code Pro"));
    s.setFontPointSize(13);
    // The summary names the font the editor shows: where the chosen one is
    // not installed, the desktop's fixed-pitch font, and says so.
    if (QFontDatabase::families().contains(QStringLiteral("Source Code Pro"))) {
        EXPECT_EQ(look->currentFontSummary()->text(), QStringLiteral("Source Code Pro (13 pt)"));
    } else {
        const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        EXPECT_EQ(look->currentFontSummary()->text(),
                  QStringLiteral("%1 (13 pt): Source Code Pro is not installed").arg(fixed));
    }
    EXPECT_EQ(look->fontNamePopup()->currentText(), QStringLiteral("Source Code Pro"));
    EXPECT_EQ(look->fontSizePopup()->currentText(), QStringLiteral("13"));
    QStringList fonts = QDOSXPreferencesEditorLookNFeelTab::editorFonts();
    // The list ends with a separator and the dyslexia-friendly fonts,
    // OpenDyslexic among them whether installed or not.
    EXPECT_EQ(fonts.size(), 18 + 1 + QDOSXPreferencesPlatform::dyslexicFontFamilies().size() +
                                (QDOSXPreferencesPlatform::dyslexicFontFamilies().contains("OpenDyslexic") ? 0 : 1));
    qsizetype separator = fonts.lastIndexOf(QStringLiteral("-"));
    EXPECT_EQ(separator, 18);
    for (qsizetype i = separator + 1; i < fonts.size(); ++i) {
        EXPECT_TRUE(fonts.at(i).contains(QStringLiteral("dyslexic"), Qt::CaseInsensitive)) << fonts.at(i).toStdString();
    }
    EXPECT_TRUE(fonts.contains(QStringLiteral("OpenDyslexic")));

    QFont panelFont(QStringLiteral("NoSuchFamilyAnywhere"));
    panelFont.setPointSizeF(15.5);
    look->fontSelectedInFontPanel(panelFont);
    EXPECT_EQ(pythonValue(settingsFile(), QStringLiteral("font_point_size")).value_or("15"), "15");
    EXPECT_EQ(look->fontSizePopup()->currentText(), QStringLiteral("15"));
    EXPECT_EQ(look->fontSizePopup()->count(), 17); // 15 sizes, a separator, "15"
    EXPECT_EQ(look->fontNamePopup()->currentText(), QStringLiteral("NoSuchFamilyAnywhere"));
    // The name stays as chosen; the summary tells what the editor shows.
    EXPECT_EQ(look->currentFontSummary()->text(),
              QStringLiteral("%1 (15 pt): NoSuchFamilyAnywhere is not installed")
                  .arg(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family()));
    // Choosing the listed unknown font does nothing.
    std::string before = prefstest::fileStamp(settingsFile());
    emit look->fontNamePopup()->activated(look->fontNamePopup()->currentIndex());
    EXPECT_EQ(prefstest::fileStamp(settingsFile()), before);

    // Out-of-range settings from a file leave the General and viewer pop-ups.
    auto *general = dynamic_cast<QDOSXPreferencesGeneralPane *>(_controller->paneSet(kGeneral));
    auto *viewer = dynamic_cast<QDOSXPreferencesPDFViewerPane *>(_controller->paneSet(kViewer));
    s.setToolbarMode(0);
    s.setDefaultDarkModeImageGradingType(1);
    ASSERT_TRUE(
        s.restoreFromJSONString(zkc::String("{\"toolbar_mode\": 7, \"default_dark_mode_image_grading_type\": 9}")));
    EXPECT_EQ(general->toolbarSettingPopup()->currentIndex(), s.toolbarMode() == 1 ? 0 : 1);
    EXPECT_EQ(viewer->gradingPopup()->currentIndex(), int(s.defaultDarkModeImageGradingType()));
}

TEST_F(PreferencesWindow, ASettingChangedOnAnotherThreadRefreshesOnTheMainThread)
{
    open();
    auto *sidebar = dynamic_cast<QDOSXPreferencesSidebarPane *>(_controller->paneSet(kSidebar));
    qd::Settings::shared().setHideOutlineOnDocumentOpen(false);
    std::thread other([] { qd::Settings::shared().setHideOutlineOnDocumentOpen(true); });
    other.join();
    EXPECT_TRUE(uitest::spinUntil([&] { return sidebar->hideOutlineCheckbox()->isChecked(); }, 5000));
    // While the window is closed too.
    _controller->preferencesWindow()->hide();
    qd::Settings::shared().setHideOutlineOnDocumentOpen(false);
    EXPECT_FALSE(sidebar->hideOutlineCheckbox()->isChecked());
}

} // namespace
