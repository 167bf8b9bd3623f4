// The typeset configuration sheet of a project window, driven by the
// keyboard alone (Tab, Space, arrows in the pop-ups, Escape) on Qt's
// offscreen platform; after each action python3 reads the project's
// workspace file and reports what was written. A workspace python3 wrote
// with two named bibliography runs and Biber stays byte for byte the same
// when the sheet is opened and closed: showing the settings writes nothing.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include "app/core/Settings.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetController.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/json/JSONText.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/platform/Button.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/typeset/QDOSXTypesetConfigSheet.h"
#include "ui/viewer/ProjectViewerSupport.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPopupButton.h"

namespace {

const bool kSheetTestFolders = uitest::isolateApplicationFolders();

// python3 reads the workspace file and prints its typeset settings.
const char *kReadSettings = R"PY(
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
s = d["typeset_settings"]
print(json.dumps({"autosense": s["autosense_requirements_on"], "params": s["params"]}))
)PY";

// python3 sets typeset settings in the workspace file: autosense off, two
// named bibliography runs and Biber, LaTeX with pdfLaTeX, manual.
const char *kWriteSettings = R"PY(
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    d = json.load(f)
p = d["typeset_settings"]["params"]
d["typeset_settings"]["autosense_requirements_on"] = False
p["bibliography_runs"] = [{"bibliography_name": "primary"}, {"bibliography_name": "secondary"}]
p["bibliography_engine"] = 3
p["behaviour"] = 0
p["location"] = 0
p["format"] = 1
p["typeset_engine"] = 2
p["build_script"] = ""
with open(path, "w", encoding="utf-8") as f:
    json.dump(d, f, indent=1, sort_keys=True)
)PY";

class TypesetSheet : public uitest::ProjectWindowFixture {
protected:
    QString writeArticle(const QString &folder)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
        return path;
    }

    static QString workspacePath(QDOSXProjectWindowController *controller)
    {
        return zkc::qStringFromString(controller->workspaceController()->projectWorkspace()->workspaceFilePath());
    }

    // What python3 reads from the file now; an empty object when it cannot.
    static QJsonObject readBack(const QString &path)
    {
        auto output = uitest::runOracle(QStringLiteral("python3"),
                                        {QStringLiteral("-c"), QString::fromUtf8(kReadSettings), path});
        if (!output) {
            return {};
        }
        return QJsonDocument::fromJson(*output).object();
    }

    // Waits until the file, read by python3, satisfies the condition.
    static QJsonObject
    waitForFile(const QString &path,
                const std::function<bool(const QJsonObject &params, const QJsonObject &all)> &condition)
    {
        QJsonObject last;
        uitest::spinUntil(
            [&] {
                last = readBack(path);
                return !last.isEmpty() && condition(last.value(QStringLiteral("params")).toObject(), last);
            },
            8000);
        return last;
    }

    // Presses Tab until the widget has the keyboard focus (at most 80 times).
    static bool tabTo(QWidget *sheet, QWidget *target)
    {
        QWidget *want = target->focusProxy() ? target->focusProxy() : target;
        for (int i = 0; i < 80; ++i) {
            if (QApplication::focusWidget() == want) {
                return true;
            }
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == want;
    }

    static void press(Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
    }

    // Shows the sheet through the bar's settings button, by the keyboard.
    static QDOSXTypesetConfigSheet *openSheet(QDOSXProjectWindowController *controller)
    {
        QDOSXTypesetBar *bar = controller->qdWindow()->projectToolbar()->typesetBar();
        EXPECT_NE(bar, nullptr);
        if (!bar) {
            return nullptr;
        }
        bar->settingsButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar->settingsButton(), Qt::Key_Space);
        QDOSXTypesetConfigSheet *sheet = bar->configSheet();
        EXPECT_TRUE(uitest::spinUntil([&] { return sheet->currentlyShowing(); }, 3000));
        sheet->activateWindow();
        QApplication::setActiveWindow(sheet);
        sheet->setFocus();
        uitest::processEvents();
        return sheet;
    }

    static void selectTab(QDOSXTypesetConfigSheet *sheet, int index)
    {
        ASSERT_TRUE(tabTo(sheet, sheet->tabs()->tabBar()));
        while (sheet->tabs()->currentIndex() < index) {
            press(Qt::Key_Right);
        }
        while (sheet->tabs()->currentIndex() > index) {
            press(Qt::Key_Left);
        }
    }
};

TEST_F(TypesetSheet, EveryKeyboardChoiceIsWrittenToTheWorkspaceFile)
{
    if (!uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("print(1)")})) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    QDOSXProjectWindowController *controller = openInWindow(writeArticle(QStringLiteral("keys")));
    ASSERT_NE(controller, nullptr);
    const QString file = workspacePath(controller);
    ASSERT_FALSE(file.isEmpty());
    auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
    const bool alwaysAuto = qd::Settings::shared().alwaysAutoTypeset();
    qd::Settings::shared().setAlwaysAutoTypeset(false);
    settings->params()->setBehaviour(0);

    QDOSXTypesetConfigSheet *sheet = openSheet(controller);
    ASSERT_NE(sheet, nullptr);

    // The built-in typesetter: live, a built-in engine, local, no script.
    ASSERT_TRUE(tabTo(sheet, sheet->internalTypesetterRadioButton()) ||
                tabTo(sheet, sheet->externalTypesetterRadioButton()));
    if (QApplication::focusWidget() == sheet->externalTypesetterRadioButton()) {
        press(Qt::Key_Left);
    } else {
        press(Qt::Key_Space);
    }
    QJsonObject read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("behaviour")).toInt() == 2;
    });
    QJsonObject params = read.value(QStringLiteral("params")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("behaviour")).toInt(), 2);
    const int engine = params.value(QStringLiteral("typeset_engine")).toInt();
    EXPECT_TRUE(engine == 1 || engine == 8) << engine;
    EXPECT_EQ(params.value(QStringLiteral("location")).toInt(), 0);
    EXPECT_EQ(params.value(QStringLiteral("build_script")).toString(), QString());
    EXPECT_TRUE(sheet->live());
    EXPECT_FALSE(sheet->autoTypesetCheckbox()->isEnabled());

    // The traditional typesetter, by the arrow key: manual with
    // always_auto_typeset off, automatic with it on.
    ASSERT_TRUE(tabTo(sheet, sheet->internalTypesetterRadioButton()));
    press(Qt::Key_Right);
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("behaviour")).toInt() != 2;
    });
    EXPECT_EQ(read.value(QStringLiteral("params")).toObject().value(QStringLiteral("behaviour")).toInt(), 0);
    EXPECT_EQ(read.value(QStringLiteral("params")).toObject().value(QStringLiteral("location")).toInt(), 0);
    EXPECT_FALSE(sheet->live());
    ASSERT_TRUE(tabTo(sheet, sheet->internalTypesetterRadioButton()) ||
                tabTo(sheet, sheet->externalTypesetterRadioButton()));
    press(Qt::Key_Left);
    waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("behaviour")).toInt() == 2;
    });
    qd::Settings::shared().setAlwaysAutoTypeset(true);
    press(Qt::Key_Right);
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("behaviour")).toInt() != 2;
    });
    EXPECT_EQ(read.value(QStringLiteral("params")).toObject().value(QStringLiteral("behaviour")).toInt(), 1);
    qd::Settings::shared().setAlwaysAutoTypeset(false);

    // Auto-Sense on locks the table's controls and changes no option.
    const bool autosenseBefore = settings->autosenseRequirementsOn();
    ASSERT_TRUE(tabTo(sheet, sheet->autoSenseCheckbox()));
    if (!autosenseBefore) {
        press(Qt::Key_Space);
    }
    read = waitForFile(file, [](const QJsonObject &, const QJsonObject &all) {
        return all.value(QStringLiteral("autosense")).toBool();
    });
    EXPECT_TRUE(read.value(QStringLiteral("autosense")).toBool());
    for (QWidget *locked : std::initializer_list<QWidget *>{
             sheet->shellEscapeCheckbox(), sheet->hideIntermediateFilesCheckbox(),
             sheet->typesetLocationPopUpButton()->popUpButton(), sheet->formatPopUpButton()->popUpButton(),
             sheet->typesetEnginePopUpButton()->popUpButton(), sheet->bibEnginePopUpButton()->popUpButton(),
             sheet->wovenRFlavourPopUpButton()->popUpButton(), sheet->buildScriptPopUpButton()->popUpButton(),
             sheet->indexCheckboxes()[0]}) {
        EXPECT_FALSE(locked->isEnabled()) << locked->metaObject()->className();
    }
    EXPECT_TRUE(sheet->autoTypesetCheckbox()->isEnabled());
    press(Qt::Key_Space);
    read = waitForFile(file, [](const QJsonObject &, const QJsonObject &all) {
        return !all.value(QStringLiteral("autosense")).toBool();
    });
    EXPECT_FALSE(read.value(QStringLiteral("autosense")).toBool());
    EXPECT_TRUE(sheet->formatPopUpButton()->enabled());

    // Index boxes add their presets (and take them away again).
    selectTab(sheet, 3);
    QCheckBox *glossaries = sheet->indexCheckboxes()[2];
    QCheckBox *acronyms = sheet->indexCheckboxes()[7];
    ASSERT_TRUE(tabTo(sheet, glossaries));
    press(Qt::Key_Space);
    ASSERT_TRUE(tabTo(sheet, acronyms));
    press(Qt::Key_Space);
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("indexer_runs")).toArray().size() == 2;
    });
    const QJsonArray runs =
        read.value(QStringLiteral("params")).toObject().value(QStringLiteral("indexer_runs")).toArray();
    ASSERT_EQ(runs.size(), 2);
    auto presetJSON = [](const std::shared_ptr<qd::IndexerRun> &run) {
        auto [text, error] = zkc::serialiseJSONObjectToString(run->serialise());
        return QJsonDocument::fromJson(zkc::qStringFromString(text).toUtf8()).object();
    };
    EXPECT_EQ(runs[0].toObject(), presetJSON(qd::IndexerRun::glossariesRun()));
    EXPECT_EQ(runs[1].toObject(), presetJSON(qd::IndexerRun::acronymsRun()));
    ASSERT_TRUE(tabTo(sheet, glossaries));
    press(Qt::Key_Space);
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("indexer_runs")).toArray().size() == 1;
    });
    EXPECT_EQ(read.value(QStringLiteral("params")).toObject().value(QStringLiteral("indexer_runs")).toArray().size(),
              1);

    // The bibliography: an engine by the arrow keys, then "None" empties
    // the runs and sets the engine to 0.
    selectTab(sheet, 2);
    ASSERT_TRUE(tabTo(sheet, sheet->bibEnginePopUpButton()));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("bibliography_runs")).toArray().size() == 1 &&
               p.value(QStringLiteral("bibliography_engine")).toInt() == 2;
    });
    EXPECT_EQ(read.value(QStringLiteral("params")).toObject().value(QStringLiteral("bibliography_engine")).toInt(), 2)
        << "the second entry after None is BibTeX";
    while (sheet->bibEnginePopUpButton()->selectedChoice() > 0) {
        press(Qt::Key_Up);
    }
    read = waitForFile(file, [](const QJsonObject &p, const QJsonObject &) {
        return p.value(QStringLiteral("bibliography_runs")).toArray().isEmpty();
    });
    params = read.value(QStringLiteral("params")).toObject();
    EXPECT_TRUE(params.value(QStringLiteral("bibliography_runs")).toArray().isEmpty());
    EXPECT_EQ(params.value(QStringLiteral("bibliography_engine")).toInt(), 0);

    // Escape ends the sheet and writes nothing.
    press(Qt::Key_Escape);
    EXPECT_FALSE(sheet->currentlyShowing());
    qd::Settings::shared().setAlwaysAutoTypeset(alwaysAuto);
}

TEST_F(TypesetSheet, ShowingTheSheetWritesNothingAndKeepsNamedRuns)
{
    const QString source = writeArticle(QStringLiteral("named"));
    QDOSXProjectWindowController *controller = openInWindow(source);
    ASSERT_NE(controller, nullptr);
    const QString file = workspacePath(controller);
    ASSERT_TRUE(uitest::spinUntil([&] { return QFile::exists(file); }, 5000));
    controller->qdWindow()->close();
    ASSERT_TRUE(uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }));
    uitest::spinUntil([] { return false; }, 300);

    auto written =
        uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kWriteSettings), file});
    if (!written) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    controller = openInWindow(source);
    ASSERT_NE(controller, nullptr);
    auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
    ASSERT_EQ(settings->params()->bibliographyRuns().size(), 2u);
    // Let the opening settle, then take the file as it is.
    uitest::spinUntil([] { return false; }, 500);
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    QDOSXTypesetConfigSheet *sheet = openSheet(controller);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->bibEnginePopUpButton()->selectedString(), QStringLiteral("Biber"));
    for (int tab = 0; tab < sheet->tabs()->count(); ++tab) {
        sheet->tabs()->setCurrentIndex(tab);
        uitest::processEvents();
    }
    sheet->pushConfigurationToUI(settings);
    press(Qt::Key_Escape);
    EXPECT_FALSE(sheet->currentlyShowing());
    uitest::spinUntil([] { return false; }, 500);

    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "opening and closing the sheet wrote to the workspace";
    const QJsonObject read = readBack(file);
    const QJsonObject params = read.value(QStringLiteral("params")).toObject();
    const QJsonArray runs = params.value(QStringLiteral("bibliography_runs")).toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("bibliography_name")).toString(), QStringLiteral("primary"));
    EXPECT_EQ(runs[1].toObject().value(QStringLiteral("bibliography_name")).toString(), QStringLiteral("secondary"));
    EXPECT_EQ(params.value(QStringLiteral("bibliography_engine")).toInt(), 3);
}

TEST_F(TypesetSheet, LocksFollowLiveScriptsAndConTeXt)
{
    QDOSXProjectWindowController *controller = openInWindow(writeArticle(QStringLiteral("locks")));
    ASSERT_NE(controller, nullptr);
    auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
    QDOSXTypesetConfigSheet *sheet = controller->qdWindow()->projectToolbar()->typesetBar()->configSheet();
    settings->setAutosenseRequirementsOn(false);
    // Live: only Local, no ConTeXt, the two built-in engines, None for R.
    settings->params()->setBehaviour(2);
    EXPECT_EQ(sheet->typesetLocationPopUpButton()->choices(), QStringList{QStringLiteral("Local")});
    EXPECT_FALSE(sheet->typesetLocationPopUpButton()->enabled());
    EXPECT_FALSE(sheet->formatPopUpButton()->choices().contains(QStringLiteral("ConTeXt")));
    EXPECT_EQ(sheet->typesetEnginePopUpButton()->choices().size(), 2);
    EXPECT_EQ(sheet->wovenRFlavourPopUpButton()->choices(), QStringList{QStringLiteral("None")});
    EXPECT_TRUE(sheet->formatPopUpButton()->enabled());
    EXPECT_TRUE(sheet->buildScriptPopUpButton()->enabled());
    EXPECT_FALSE(sheet->bibEnginePopUpButton()->enabled());
    EXPECT_EQ(sheet->bibEnginePopUpButton()->choices().last(), QStringLiteral("MarqelTeX Bib"));
    // Not live, ConTeXt: only "ConTeXt", disabled; LaTeX brings the list back.
    settings->params()->setBehaviour(0);
    settings->params()->setFormat(3);
    EXPECT_EQ(sheet->typesetEnginePopUpButton()->choices(), QStringList{QStringLiteral("ConTeXt")});
    EXPECT_FALSE(sheet->typesetEnginePopUpButton()->enabled());
    settings->params()->setFormat(1);
    EXPECT_GT(sheet->typesetEnginePopUpButton()->choices().size(), 2);
    EXPECT_TRUE(sheet->typesetEnginePopUpButton()->enabled());
    // A build script locks the options but itself; the local script entry
    // comes with the flag and the next refresh.
    sheet->setLocalBuildScriptExists(true);
    sheet->configChanged();
    EXPECT_EQ(sheet->buildScriptPopUpButton()->choices().last(), QStringLiteral("Local .qdbuild Script"));
    settings->params()->setBuildScript(qd::TypesetParams::localBuildScriptReservedName());
    EXPECT_FALSE(sheet->formatPopUpButton()->enabled());
    EXPECT_FALSE(sheet->indexCheckboxes()[0]->isEnabled());
    EXPECT_TRUE(sheet->buildScriptPopUpButton()->enabled());
    // Live availability: the radio button and the text only.
    sheet->setLiveTypesetAvailable(false);
    EXPECT_FALSE(sheet->internalTypesetterRadioButton()->isEnabled());
    EXPECT_TRUE(sheet->builtinTypesetterLabel()->text().contains(QStringLiteral("not compatible")));
    EXPECT_EQ(sheet->externalDescriptionLabel()->text(), QStringLiteral("External typesetter, such as TeX Live."));
}

// A project that keeps the built-in BibTeX in its settings outside live
// typesetting (left there by a live start) shows in the bibliography menu
// the tool its next typeset runs: the built-in BibTeX beside the built-in
// engine, BibTeX beside pdfLaTeX. The typeset through the window's menu
// then runs that tool (the job's operations) and the cited book is in the
// PDF (pdftotext).
TEST_F(TypesetSheet, TheBibliographyMenuShowsTheToolTheNextTypesetRuns)
{
    if (!uitest::runOracle(QStringLiteral("pdftotext"), {QStringLiteral("-v")})) {
        ZK_MISSING_ORACLE() << "pdftotext is not installed";
    }
    struct Road {
        const char *name;
        qd::TypesetEngine engine;
        const char *shown;
    };
    for (const Road &road : {Road{"the built-in engine", 1, "MarqelTeX Bib"}, Road{"pdfLaTeX", 2, "BibTeX"}}) {
        SCOPED_TRACE(road.name);
        if (road.engine == 1) {
            PROJECTVIEWER_NEED_ENGINE();
        } else if (!uitest::runOracle(QStringLiteral("pdflatex"), {QStringLiteral("-version")}) ||
                   !uitest::runOracle(QStringLiteral("bibtex"), {QStringLiteral("-version")})) {
            ZK_MISSING_ORACLE() << "pdflatex and bibtex are needed";
        }
        const QString folder = _dir.filePath(QStringLiteral("leftover-%1").arg(road.engine));
        QDir().mkpath(folder);
        QFile bib(QDir(folder).filePath(QStringLiteral("refs.bib")));
        ASSERT_TRUE(bib.open(QIODevice::WriteOnly));
        bib.write("@book{key, author = {Ann Author}, title = {Wombatology}, publisher = {P}, year = {2001}}\n");
        bib.close();
        const QString source = QDir(folder).filePath(QStringLiteral("main.tex"));
        QFile tex(source);
        ASSERT_TRUE(tex.open(QIODevice::WriteOnly));
        tex.write("\\documentclass{article}\n\\begin{document}\nSee \\cite{key}.\n"
                  "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n");
        tex.close();
        QDOSXProjectWindowController *controller = openInWindow(source);
        ASSERT_NE(controller, nullptr);
        auto workspace = controller->workspaceController();
        auto settings = workspace->projectWorkspace()->typesetSettings();
        settings->setAutosenseRequirementsOn(false);
        auto params = settings->params();
        params->performWithNotificationsSuspended([&] {
            params->setBehaviour(0);
            params->setFormat(1);
            params->setTypesetEngine(road.engine);
            params->setBibliographyRuns({qd::BibliographyRun::defaultRun()});
            params->setBibliographyEngine(1);
        });
        ASSERT_EQ(params->behaviour(), 0);
        ASSERT_EQ(params->typesetEngine(), road.engine);
        ASSERT_EQ(params->bibliographyEngine(), 1);

        QDOSXTypesetConfigSheet *sheet = openSheet(controller);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->bibEnginePopUpButton()->selectedString().toStdString(), road.shown)
            << "choices: " << sheet->bibEnginePopUpButton()->choices().join(QStringLiteral(", ")).toStdString();
        press(Qt::Key_Escape);
        ASSERT_FALSE(sheet->currentlyShowing());
        // Showing it changed nothing.
        EXPECT_EQ(params->bibliographyEngine(), 1);

        workspace->updateTypesetConfiguration();
        const QString pdf = projectviewer::typesetThroughMenu(controller);
        ASSERT_FALSE(pdf.isEmpty());
        auto typesetter = std::dynamic_pointer_cast<qd::TypesetController>(workspace->typesetController());
        ASSERT_TRUE(typesetter);
        auto job = std::dynamic_pointer_cast<qd::LocalTypesetJob>(typesetter->lastJob());
        ASSERT_TRUE(job);
        QStringList ran;
        for (const auto &operation : job->finishedOperations()) {
            qd::BibliographyEngine engine = 0;
            if (std::dynamic_pointer_cast<qd::MarqelTeXBibliographyOperation>(operation)) {
                engine = 1;
            } else if (auto external = std::dynamic_pointer_cast<qd::BibliographyOperation>(operation)) {
                engine = external->tool() == qd::kToolBiber ? 3 : external->tool() == qd::kToolBibtex8 ? 4 : 2;
            } else {
                continue;
            }
            ran << zkc::qStringFromString(qd::bibliographyEngineDisplayName(engine));
        }
        // The tool may run more than once; it is the only one.
        ran.removeDuplicates();
        EXPECT_EQ(ran.join(QStringLiteral(", ")).toStdString(), road.shown);
        auto text = uitest::runOracle(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->contains("Wombatology")) << text->toStdString();
        controller->qdWindow()->close();
        ASSERT_TRUE(
            uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }, 60000));
    }
}

TEST_F(TypesetSheet, SummaryIsRebuiltOnlyWhenItDiffers)
{
    QDOSXProjectWindowController *controller = openInWindow(writeArticle(QStringLiteral("summary")));
    ASSERT_NE(controller, nullptr);
    QDOSXTypesetConfigSheet *sheet = controller->qdWindow()->projectToolbar()->typesetBar()->configSheet();
    qd::TypesetConfig::Summary summary;
    summary.items = {{zkc::String("Typeset with pdfLaTeX")}, {zkc::String("Compile bibliography with BibTeX")}};
    sheet->updateSummary(summary);
    const long long rebuilds = sheet->summaryRebuilds();
    EXPECT_EQ(sheet->summaryList()->count(), 2);
    sheet->updateSummary(summary);
    EXPECT_EQ(sheet->summaryRebuilds(), rebuilds);
    summary.items[1].text = zkc::String("Compile bibliography with Biber");
    sheet->updateSummary(summary);
    EXPECT_EQ(sheet->summaryRebuilds(), rebuilds + 1);
    EXPECT_EQ(sheet->summaryList()->item(1)->text(), QStringLiteral("Compile bibliography with Biber"));
    EXPECT_EQ(sheet->summaryList()->item(0)->flags() & Qt::ItemIsSelectable, Qt::ItemFlags());
    sheet->updateSummary({});
    EXPECT_EQ(sheet->summaryList()->count(), 0);
}

TEST_F(TypesetSheet, ItsTwoOutsideButtonsOpenOnlyTrustedPlaces)
{
    // Web pages: only https pages of the web server.
    EXPECT_EQ(QDOSXTypesetConfigSheet::buildScriptsHelpURL().scheme(), QStringLiteral("https"));
    EXPECT_FALSE(QDOSXTypesetConfigSheet::openTrustedURL(QUrl(QStringLiteral("http://www.marqel.invalid/help"))));
    EXPECT_FALSE(QDOSXTypesetConfigSheet::openTrustedURL(QUrl(QStringLiteral("https://elsewhere.invalid/help"))));
    EXPECT_FALSE(QDOSXTypesetConfigSheet::openTrustedURL(QUrl(QStringLiteral("javascript:alert(1)"))));
    // Local places: only existing folders.
    EXPECT_FALSE(QDOSXTypesetConfigSheet::openTrustedURL(QUrl::fromLocalFile(_dir.filePath(QStringLiteral("none")))));
    QFile plain(_dir.filePath(QStringLiteral("plain.sh")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(QDOSXTypesetConfigSheet::openTrustedURL(QUrl::fromLocalFile(plain.fileName())));
}

} // namespace
