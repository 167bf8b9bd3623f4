// The General pane's troubleshooting actions through the file panels and the
// alerts, the Sidebar's extension tokens, the power policy's effect on the
// editor, the grading prompt with projects open, the theme preview's colours
// and pictures of every pane and tab in a light and a dark palette.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/core/ApplicationSupport.h"
#include "app/core/PowerMonitor.h"
#include "app/core/platform/PowerSupply.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDFileExtensionToken.h"
#include "ui/preferences/QDOSXExtensionTokenField.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"
#include "ui/preferences/QDOSXPreferencesGeneralPane.h"
#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"
#include "ui/preferences/QDOSXPreferencesSidebarPane.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/PreferencesSupport.h"
#include "ui/support/Screenshots.h"

namespace {

using prefstest::fileBytes;
using prefstest::flushWrites;
using prefstest::pythonValue;
using prefstest::settingsFile;

class PreferencesTroubleshooting : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::installEditorThemeFactory();
        qd::Settings::shared().setDefaults();
        flushWrites();
        _controller = std::make_unique<QDOSXPreferences>();
        _controller->showWindow();
        uitest::processEvents();
        _general = dynamic_cast<QDOSXPreferencesGeneralPane *>(
            _controller->paneSet(QStringLiteral("QDOSXPreferencesGeneralPane")));
    }
    void TearDown() override
    {
        _controller.reset();
        qd::Settings::shared().setDefaults();
        flushWrites();
    }

    // Presses the General pane's button of that title with the keyboard.
    void pressButton(const QString &title)
    {
        _controller->multipaneView()->showMainPane();
        for (QPushButton *button : _general->pane()->findChildren<QPushButton *>()) {
            if (button->text() == title) {
                ASSERT_TRUE(prefstest::tabTo(_general->pane(), button));
                prefstest::press({Qt::Key_Space});
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
    // Types the path into the open file panel and presses Return.
    void typeIntoPanel(const QString &panelName, const QString &path)
    {
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(
            uitest::spinUntil([&] { return (panel = prefstest::visibleTopLevel<QFileDialog>(panelName)); }, 5000));
        auto *line = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(line);
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, path);
        QTest::keyClick(line, Qt::Key_Return);
        uitest::processEvents();
        EXPECT_TRUE(uitest::spinUntil([&] { return !prefstest::visibleTopLevel<QFileDialog>(panelName); }, 5000));
    }

    prefstest::ScopedHome _home;
    prefstest::AlertRecorder _alerts;
    std::unique_ptr<QDOSXPreferences> _controller;
    QDOSXPreferencesGeneralPane *_general = nullptr;
};

TEST_F(PreferencesTroubleshooting, BackupAndRestoreThroughTheFilePanels)
{
    auto &s = qd::Settings::shared();
    s.setFontName(zkc::String("Courier"));
    s.setEditorThemeType(5);
    QString backup = _home.path(QStringLiteral("kept/marqel.settings.json"));
    QDir().mkpath(_home.path(QStringLiteral("kept")));

    // The save panel opens in the Desktop folder XDG names and proposes the file name.
    pressButton(QStringLiteral("Backup settings to a file"));
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return (panel = prefstest::visibleTopLevel<QFileDialog>(QStringLiteral("Backup Settings Panel"))); },
        5000));
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(_home.path(QStringLiteral("Bureau"))).canonicalPath());
    EXPECT_EQ(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
              QStringLiteral("marqel.settings.json"));
    typeIntoPanel(QStringLiteral("Backup Settings Panel"), backup);
    auto same = prefstest::pythonSameObject(backup, settingsFile());
    PREFS_NEED_PYTHON(same);
    EXPECT_TRUE(*same);

    // python3 edits the backup; restoring it shows 18 in the Editor pane at once.
    auto edited =
        uitest::runOracle(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import json,sys\nd=json.load(open(sys.argv[1]))\nd['font_point_size']=18\n"
                                          "json.dump(d,open(sys.argv[1],'w'))"),
                           backup});
    ASSERT_TRUE(edited);
    s.setFontName(zkc::String("Menlo"));
    pressButton(QStringLiteral("Restore settings from file"));
    typeIntoPanel(QStringLiteral("Restore Settings Panel"), backup);
    flushWrites();
    auto *look = _controller->editorPane()->lookNFeelTab();
    EXPECT_EQ(look->fontSizePopup()->currentText(), QStringLiteral("18"));
    EXPECT_EQ(look->currentFontSummary()->text(), QStringLiteral("Courier (18 pt)"));
    EXPECT_EQ(pythonValue(settingsFile(), QStringLiteral("font_point_size")).value_or(""), "18");
    EXPECT_EQ(pythonValue(settingsFile(), QStringLiteral("editor_theme_type")).value_or(""), "5");
    EXPECT_TRUE(_alerts.shown.empty());

    // Nothing else was written in the Desktop or Documents folders.
    EXPECT_TRUE(_home.entries(QStringLiteral("Bureau")).isEmpty());
    EXPECT_TRUE(_home.entries(QStringLiteral("Documents")).isEmpty());
}

TEST_F(PreferencesTroubleshooting, BadRestoreFilesAndUnwritableBackupsGiveOneAlertAndChangeNothing)
{
    qd::Settings::shared().setFontPointSize(14);
    QByteArray bytes = fileBytes(settingsFile());
    ASSERT_FALSE(bytes.isEmpty());
    auto write = [&](const char *name, const QByteArray &content) {
        QString path = _home.path(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    };
    QString huge = _home.path(QStringLiteral("huge.json"));
    std::filesystem::resize_file((write("huge.json", "{"), huge.toStdString()), 50 * 1024 * 1024);
    struct Case {
        const char *name;
        QString path;
    };
    const std::vector<Case> cases = {
        {"not JSON", write("notes.txt", "font_point_size = 18\n")},
        {"a JSON list", write("list.json", "[1, 2, 3]")},
        {"another program's JSON object", write("foreign.json", "{\"name\": \"x\", \"version\": 2}")},
        {"an empty file", write("empty.json", "")},
        {"50 MB", huge},
        {"no such file", _home.path(QStringLiteral("gone.json"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _alerts.shown.clear();
        _general->restoreFromPath(c.path);
        EXPECT_TRUE(uitest::spinUntil([&] { return !_alerts.shown.empty(); }, 3000));
        uitest::processEvents();
        EXPECT_EQ(_alerts.titles(), std::vector<std::string>{"Restore Failed"});
        EXPECT_EQ(fileBytes(settingsFile()), bytes);
    }

    // A folder nobody can write in (as the superuser, a file system that
    // takes no new files).
    QString folder = _home.path(QStringLiteral("readonly"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QString target = ::geteuid() == 0 ? QStringLiteral("/proc/marqel.settings.json") : folder + "/marqel.settings.json";
    _alerts.shown.clear();
    _general->writeBackup(target);
    EXPECT_TRUE(uitest::spinUntil([&] { return !_alerts.shown.empty(); }, 3000));
    EXPECT_EQ(_alerts.titles(), std::vector<std::string>{"Backup Failed"});
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(fileBytes(settingsFile()), bytes);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PreferencesTroubleshooting, FactoryResetAsksFirstAndCancelChangesNothing)
{
    auto &s = qd::Settings::shared();
    s.setFontPointSize(24);
    s.setHideOutlineOnDocumentOpen(true);
    s.setToolbarMode(1);
    QByteArray bytes = fileBytes(settingsFile());

    _alerts.answer = 1; // Cancel
    pressButton(QStringLiteral("Restore factory settings"));
    ASSERT_TRUE(uitest::spinUntil([&] { return !_alerts.shown.empty(); }, 3000));
    EXPECT_EQ(_alerts.titles(), std::vector<std::string>{"Confirm"});
    ASSERT_EQ(_alerts.shown[0].buttons.size(), 2u);
    EXPECT_EQ(_alerts.shown[0].buttons[0].stdString(), "Restore factory settings");
    EXPECT_EQ(fileBytes(settingsFile()), bytes);

    _alerts.answer = 0;
    _alerts.shown.clear();
    pressButton(QStringLiteral("Restore factory settings"));
    ASSERT_TRUE(uitest::spinUntil([&] { return !_alerts.shown.empty(); }, 3000));
    uitest::processEvents();
    // python3 finds the defaults: those of settings made from no file.
    QTemporaryDir fresh;
    auto defaults = qd::Settings::createWithPath(zkc::stringFromQString(fresh.filePath("defaults.json")));
    defaults->setDefaults();
    defaults->waitForPendingWrites();
    auto same = prefstest::pythonSameObject(fresh.filePath("defaults.json"), settingsFile());
    PREFS_NEED_PYTHON(same);
    EXPECT_TRUE(*same);
    auto *general = _general;
    EXPECT_EQ(general->toolbarSettingPopup()->currentText(), QStringLiteral("Icons and Titles"));
}

TEST_F(PreferencesTroubleshooting, ResettingTheWorkspaceCacheTwiceAndThroughALink)
{
    std::filesystem::path support = qd::applicationSupportDirectory().stdString();
    std::filesystem::path workspaces = support / "Workspaces";
    std::filesystem::remove_all(workspaces);
    std::filesystem::create_directories(workspaces / "nested");
    std::ofstream(workspaces / "nested" / "project.workspace") << "{}";
    pressButton(QStringLiteral("Reset workspace cache"));
    EXPECT_FALSE(std::filesystem::exists(workspaces));
    pressButton(QStringLiteral("Reset workspace cache"));
    EXPECT_FALSE(std::filesystem::exists(workspaces));
    EXPECT_TRUE(_alerts.shown.empty());

    // Workspaces as a link: the link goes, its target and contents stay.
    QTemporaryDir target;
    std::filesystem::path kept = std::filesystem::path(target.path().toStdString()) / "saved.workspace";
    std::ofstream(kept) << "{}";
    std::filesystem::create_directory_symlink(target.path().toStdString(), workspaces);
    pressButton(QStringLiteral("Reset workspace cache"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(workspaces)));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(_alerts.shown.empty());
}

TEST(FileExtensionToken, TrimsWhenMadeAndCleansWhenSetOrUnarchived)
{
    struct Case {
        QString typed;
        std::optional<QString> made;
        QString set;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {" tex ", "tex", "tex"}, {"", std::nullopt, "xxx"},     {"   ", std::nullopt, "xxx"},
        {".bib", ".bib", "bib"}, {"...", "...", "xxx"},        {"a b.c", "a b.c", "abc"},
        {"\tsty\n", "sty", "sty"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto token = QDFileExtensionToken::initWithExtension(c.typed);
        EXPECT_EQ(token.has_value(), c.made.has_value());
        if (token && c.made) {
            EXPECT_EQ(token->extension(), *c.made);
            EXPECT_EQ(token->description(), QStringLiteral("extension:") + *c.made);
            auto unarchived = QDFileExtensionToken::initWithArchive(token->archive());
            ASSERT_TRUE(unarchived);
            EXPECT_EQ(unarchived->extension(), c.set);
            token->setExtension(c.typed);
            EXPECT_EQ(token->extension(), c.set);
        }
    }
}

TEST_F(PreferencesTroubleshooting, TypedExtensionsBecomeTokensAsTheSettingsKeepThem)
{
    auto &s = qd::Settings::shared();
    s.setIgnoredExtensions({});
    auto *sidebar = dynamic_cast<QDOSXPreferencesSidebarPane *>(
        _controller->paneSet(QStringLiteral("QDOSXPreferencesSidebarPane")));
    _controller->multipaneView()->selectPaneInToolbar(sidebar->pane());
    auto *field = sidebar->ignoredExtensionsField();
    EXPECT_TRUE(field->extensions().isEmpty());
    ASSERT_TRUE(prefstest::tabTo(sidebar->pane(), field->lineEdit()));
    auto type = [&](const QString &text) {
        QTest::keyClicks(field->lineEdit(), text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        uitest::processEvents();
    };
    // The file after each step, read by python3 at the end.
    QTemporaryDir snapshots;
    std::vector<std::pair<QString, QString>> reads;
    std::vector<std::string> expected;
    auto check = [&](const char *value) {
        reads.emplace_back(prefstest::snapshot(settingsFile(), snapshots.path(), int(reads.size())),
                           QStringLiteral("ignored_extensions"));
        expected.emplace_back(value);
    };
    type(QStringLiteral(" sty "));
    EXPECT_EQ(field->extensions(), QStringList{"sty"});
    check("[\"sty\"]");

    type(QStringLiteral("tex"));
    EXPECT_EQ(field->extensions(), QStringList{"sty"});
    check("[\"sty\"]");

    std::string before = prefstest::fileStamp(settingsFile());
    type(QStringLiteral("   "));
    EXPECT_EQ(field->extensions(), QStringList{"sty"});
    EXPECT_EQ(prefstest::fileStamp(settingsFile()), before);

    type(QStringLiteral(".bib"));
    EXPECT_EQ(field->extensions(), (QStringList{"sty", ".bib"}));
    check("[\"sty\", \".bib\"]");

    // Backspace in the empty line removes the last token; Delete on a chip removes it.
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    uitest::processEvents();
    check("[\"sty\"]");
    QPushButton *chip = nullptr;
    for (QPushButton *each : field->findChildren<QPushButton *>(QStringLiteral("token"))) {
        if (!each->isHidden()) {
            chip = each;
        }
    }
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("sty"));
    chip->setFocus();
    QTest::keyClick(chip, Qt::Key_Delete);
    uitest::processEvents();
    check("[]");
    auto values = prefstest::pythonValues(reads);
    PREFS_NEED_PYTHON(values);
    EXPECT_EQ(*values, expected);

    // A change made elsewhere shows at once.
    s.setIgnoredExtensions({zkc::String("log"), zkc::String("aux")});
    EXPECT_EQ(field->extensions(), (QStringList{"log", "aux"}));

    // A token copied from its chip by keys and pasted in the line comes back
    // through its archive: a full stop typed into it is gone.
    type(QStringLiteral(".bib"));
    ASSERT_EQ(field->extensions(), (QStringList{"log", "aux", ".bib"}));
    QPushButton *bib = nullptr;
    for (QPushButton *each : field->findChildren<QPushButton *>(QStringLiteral("token"))) {
        if (!each->isHidden() && each->accessibleName() == QStringLiteral(".bib")) {
            bib = each;
        }
    }
    ASSERT_TRUE(bib);
    bib->setFocus();
    QTest::keyClick(bib, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QDOSXExtensionTokenField::tokenMimeType()));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(".bib"));
    field->lineEdit()->setFocus();
    QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    uitest::processEvents();
    EXPECT_EQ(field->extensions(), (QStringList{"log", "aux", ".bib", "bib"}));
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
    EXPECT_EQ(s.ignoredExtensions(), (std::vector<zkc::String>{zkc::String("log"), zkc::String("aux"),
                                                               zkc::String(".bib"), zkc::String("bib")}));
    // Plain text on the clipboard is pasted into the line as text.
    QApplication::clipboard()->setText(QStringLiteral("cls"));
    QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("cls"));
    EXPECT_EQ(field->extensions().size(), 4);
}

// A power-supply tree of a laptop on battery.
class BatteryPower {
public:
    BatteryPower()
    {
        QDir root(_dir.path());
        root.mkpath("BAT0");
        root.mkpath("AC");
        write("BAT0/type", "Battery\n");
        write("BAT0/present", "1\n");
        write("AC/type", "Mains\n");
        write("AC/online", "0\n");
        qd::platform::setPowerSupplyRoot(_dir.path().toStdString());
        qd::PowerMonitor::shared()->powerSourceChanged();
    }
    ~BatteryPower()
    {
        qd::platform::setPowerSupplyRoot("");
        qd::PowerMonitor::shared()->powerSourceChanged();
    }

private:
    void write(const char *name, const char *text)
    {
        QFile file(_dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text);
        }
    }
    QTemporaryDir _dir;
};

TEST_F(PreferencesTroubleshooting, OnBatteryThePowerPolicySlowsTheEditorsIdleWork)
{
    BatteryPower battery;
    _controller->multipaneView()->showMainPane();
    QComboBox *policy = _general->powerSavePolicyPopup();
    ASSERT_TRUE(prefstest::tabTo(_general->pane(), policy));
    // Optimise on battery: the editor's idle work (and the automatic
    // typesetting that runs on it) waits 8 s.
    prefstest::press({Qt::Key_Home});
    EXPECT_EQ(qd::Settings::shared().powerSavePolicy(), 0);
    EXPECT_DOUBLE_EQ(qd::EditorController::idleInterval(), 8.0);
    prefstest::press({Qt::Key_Down});
    EXPECT_EQ(qd::Settings::shared().powerSavePolicy(), 1);
    EXPECT_DOUBLE_EQ(qd::EditorController::idleInterval(), 3.0);
}

TEST_F(PreferencesTroubleshooting, SolarizedDarkPaintsThePreviewInTheThemesBackground)
{
    _controller->multipaneView()->selectPaneInToolbar(_controller->editorPane()->pane());
    _controller->editorPane()->tabView()->setCurrentIndex(1);
    auto *look = _controller->editorPane()->lookNFeelTab();
    ASSERT_TRUE(prefstest::tabTo(_controller->editorPane()->tabView()->currentWidget(), look->themePopup()));
    prefstest::press({Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
    EXPECT_EQ(look->themePopup()->currentText(), QStringLiteral("Solarized Dark"));
    EXPECT_EQ(qd::Settings::shared().editorThemeType(), 4);
    uitest::processEvents();
    auto theme = qd::Settings::shared().editorTheme();
    ASSERT_TRUE(theme && theme->colourScheme());
    QColor background = pf::qColorFromColour(theme->colourScheme()->backgroundColour());
    QWidget *viewport = look->themePreview()->viewport();
    QImage picture = viewport->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The corner below the last line and right of the longest one.
    QColor corner = picture.pixelColor(picture.width() - 3, picture.height() - 3);
    EXPECT_EQ(corner.rgb(), background.rgb()) << corner.name().toStdString() << " " << background.name().toStdString();
    EXPECT_TRUE(look->themePreview()->toPlainText().startsWith(
        QStringLiteral("% Sample text to demonstrate highlighting using the selected theme")));
}

TEST_F(PreferencesTroubleshooting, PicturesOfEveryPaneAndTabInLightAndDark)
{
    for (bool dark : {false, true}) {
        std::optional<uitest::ScopedPalette> palette;
        if (dark) {
            palette.emplace(uitest::darkPalette());
        }
        pf::Application::shared()->refreshPalette();
        uitest::processEvents();
        QWidget *window = _controller->preferencesWindow();
        for (const QString &identifier : _controller->paneIdentifiers()) {
            _controller->multipaneView()->selectPaneInToolbar(_controller->getPaneByIdentifier(identifier));
            int tabs = identifier == QStringLiteral("QDOSXPreferencesEditorPane") ? 2 : 1;
            for (int tab = 0; tab < tabs; ++tab) {
                if (tabs > 1) {
                    _controller->editorPane()->tabView()->setCurrentIndex(tab);
                }
                uitest::processEvents();
                QString name = QStringLiteral("preferences-%1%2-%3")
                                   .arg(identifier.mid(int(strlen("QDOSXPreferences"))))
                                   .arg(tabs > 1 ? QString::number(tab + 1) : QString())
                                   .arg(dark ? "dark" : "light");
                EXPECT_FALSE(uitest::saveScreenshot(window, name).isEmpty()) << name.toStdString();
                // The pane follows the desktop palette.
                QImage picture = window->grab().toImage();
                QColor corner = picture.pixelColor(picture.width() - 2, picture.height() - 2);
                EXPECT_EQ(corner.rgb(), QApplication::palette().color(QPalette::Window).rgb()) << name.toStdString();
            }
        }
    }
    pf::Application::shared()->refreshPalette();
}

// With projects open, only the user's own choice of grading asks about them.
class PreferencesWithProjects : public uitest::ProjectWindowFixture {
protected:
    QString write(const QString &name)
    {
        QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
        return path;
    }
    void launch(const QString &path)
    {
        QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, _dir.path());
        QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
    }
};

TEST_F(PreferencesWithProjects, GradingAsksAboutOpenProjectsOnlyAfterTheUsersChoice)
{
    qd::Settings::shared().setDefaultDarkModeImageGradingType(0);
    launch(write(QStringLiteral("one.tex")));
    launch(write(QStringLiteral("two.tex")));
    ASSERT_TRUE(uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().size() == 2; }));
    prefstest::AlertRecorder alerts;
    alerts.answer = 0; // Apply to All Open Projects
    QDOSXPreferences preferences;
    preferences.showWindow();
    auto *viewer = dynamic_cast<QDOSXPreferencesPDFViewerPane *>(
        preferences.paneSet(QStringLiteral("QDOSXPreferencesPDFViewerPane")));
    preferences.multipaneView()->selectPaneInToolbar(viewer->pane());
    ASSERT_TRUE(prefstest::tabTo(viewer->pane(), viewer->gradingPopup()));
    prefstest::press({Qt::Key_Down});
    EXPECT_EQ(qd::Settings::shared().defaultDarkModeImageGradingType(), 1);
    ASSERT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }, 5000));
    uitest::processEvents();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Update All Currently Open Projects?"});
    for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
        auto workspace = std::dynamic_pointer_cast<qd::Workspace>(controller->workspace());
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->darkModeImageGradingType(), 1);
    }

    // A restore that moves the pop-up asks nothing.
    alerts.shown.clear();
    ASSERT_TRUE(
        qd::Settings::shared().restoreFromJSONString(zkc::String("{\"default_dark_mode_image_grading_type\": 2}")));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(viewer->gradingPopup()->currentIndex(), 2);
    EXPECT_TRUE(alerts.shown.empty());
    qd::Settings::shared().setDefaultDarkModeImageGradingType(0);
}

} // namespace
