// The typeset button, bar and sheet on a virtual display: AT-SPI's press
// action on the button reaches the window's handler, and screenshots in
// build/ui-screenshots show the cog idle, spinning and silent, every kind of
// the bar, its counts and tick, every tab of the sheet and the live notice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <unistd.h>

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"
#include "ui/typeset/QDOSXTypesetButton.h"
#include "ui/typeset/QDOSXTypesetConfigSheet.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDoubleIconCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/platform/Button.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXSlideshow.h"

#include <QCheckBox>
#include <QRadioButton>

namespace {

const bool kTypesetDisplayFolders = uitest::isolateApplicationFolders();

QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    return QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/typeset-") + name + QStringLiteral(".png");
}

void saveWidget(QWidget *widget, const QString &name)
{
    uitest::processEvents();
    const QPixmap shot = widget->grab();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_TRUE(shot.save(shotPath(name))) << name.toStdString();
}

void saveScreen(QWidget *widget, const QString &name)
{
    uitest::processEvents();
    QTest::qWait(150);
    const QPixmap shot = widget->screen()->grabWindow(0);
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(shotPath(name)));
}

class TypesetDisplay : public uitest::ProjectWindowFixture {
protected:
    QDOSXProjectWindowController *openSample()
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("shots")));
        QString path = QDir(_dir.filePath(QStringLiteral("shots"))).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nA sample.\n\\end{document}\n");
        file.close();
        QDOSXProjectWindowController *controller = openInWindow(path);
        if (controller) {
            controller->qdWindow()->resize(1100, 700);
            uitest::spinUntil([&] { return controller->qdWindow()->isVisible(); }, 3000);
        }
        return controller;
    }
};

TEST_F(TypesetDisplay, AtSpiPressReachesTheTypesetHandler)
{
    QDOSXProjectWindowController *controller = openSample();
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindowToolbar *toolbar = controller->qdWindow()->projectToolbar();
    int presses = 0;
    auto handler = toolbar->typesetPressedHandler;
    toolbar->typesetPressedHandler = [&] { ++presses; };
    QProcess reader;
    reader.start(uitest::systemPython(),
                 {uitest::script("accessible_actions.py"), QString::number(::getpid()), QStringLiteral("--press"),
                  QStringLiteral("Start/Stop typesetting your PDF document")});
    ASSERT_TRUE(reader.waitForStarted(10000));
    uitest::spinUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    const QString errors = QString::fromUtf8(reader.readAllStandardError());
    if (reader.exitCode() != 0 && errors.contains(QStringLiteral("No module named"))) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return presses == 1; }, 5000));
    bool found = false;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (line.contains("\"Typeset\"") && line.contains("Start/Stop typesetting")) {
            found = true;
            EXPECT_TRUE(line.contains("push button") || line.contains("button")) << line.toStdString();
        }
    }
    EXPECT_TRUE(found) << "AT-SPI lists the typeset button";
    toolbar->typesetPressedHandler = handler;
}

TEST_F(TypesetDisplay, ScreenshotsOfTheCogTheBarAndTheSheet)
{
    QDOSXProjectWindowController *controller = openSample();
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXProjectWindowToolbar *toolbar = window->projectToolbar();
    QDOSXTypesetButton *button = toolbar->typesetButton();
    QDOSXTypesetBar *bar = toolbar->typesetBar();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bar, nullptr);

    // The cog: idle, spinning at top speed, silent.
    saveWidget(toolbar, QStringLiteral("button-idle"));
    button->setState(1);
    for (int i = 0; i < 14; ++i) {
        button->overView()->runPendingTick();
    }
    saveWidget(toolbar, QStringLiteral("button-spinning"));
    button->setState(0);
    while (button->overView()->runPendingTick()) {}
    button->setState(2);
    saveWidget(toolbar, QStringLiteral("button-silent"));
    button->setState(0);

    // Each kind.
    struct Kind {
        const char *name;
        int location, behaviour;
        bool caching, paused, updating;
    };
    const Kind kinds[] = {{"live", 0, 2, false, false, false},  {"caching", 0, 2, true, false, false},
                          {"update", 0, 2, false, false, true}, {"paused", 0, 2, false, true, false},
                          {"auto", 0, 1, false, false, false},  {"manual", 0, 0, false, false, false},
                          {"cloud", 1, 0, false, false, false}};
    for (const Kind &kind : kinds) {
        auto params = std::make_shared<qd::TypesetParams>();
        params->init();
        params->performWithNotificationsSuspended([&] {
            params->setBehaviour(kind.behaviour);
            params->setLocation(kind.location);
            params->setFormat(1);
            params->setTypesetEngine(kind.behaviour == 2 ? 1 : 2);
        });
        bar->setDisplayedConfiguration(qd::TypesetConfig::create(params, false, false).first);
        qd::WorkspaceDisplayTypesetState state;
        state.liveTypesetCaching = kind.caching;
        state.liveTypesetPaused = kind.paused;
        state.bundleManagerUpdating = kind.updating;
        bar->updateState(state);
        uitest::spinUntil([&] { return !bar->kindView()->fadingOut() && bar->kindView()->labelOpacity() > 0.999; },
                          2000);
        saveWidget(bar, QStringLiteral("kind-") + QLatin1String(kind.name));
    }

    // Counts and the tick.
    const std::pair<uint64_t, uint64_t> counts[] = {{2, 0}, {0, 5}, {1, 1}, {0, 0}};
    for (const auto &[errors, warnings] : counts) {
        auto log = qd::TypesetLog::make();
        qd::TypesetIssueList issues;
        for (uint64_t i = 0; i < errors + warnings; ++i) {
            issues.push_back(
                qd::MarqelTypesetIssue::make(i < errors ? qd::kTypesetIssueError : qd::kTypesetIssueWarning,
                                             zkc::String("An issue"), 1, 1, zkc::String("main.tex")));
        }
        log->addIssue(issues);
        controller->workspaceController()->display()->displayTypesetLog(log, zkc::String());
        EXPECT_EQ(bar->errorCount(), errors);
        EXPECT_EQ(bar->warningCount(), warnings);
        uitest::spinUntil([] { return false; }, 100);
        saveWidget(bar, QStringLiteral("counts-%1-%2").arg(errors).arg(warnings));
    }
    saveWidget(window, QStringLiteral("window"));

    // Every tab of the sheet.
    bar->settingsButtonPressed();
    QDOSXTypesetConfigSheet *sheet = bar->configSheet();
    ASSERT_TRUE(uitest::spinUntil([&] { return sheet->currentlyShowing(); }, 3000));
    for (int tab = 0; tab < sheet->tabs()->count(); ++tab) {
        sheet->tabs()->setCurrentIndex(tab);
        saveWidget(sheet, QStringLiteral("sheet-") +
                              sheet->tabs()->tabText(tab).toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
    }
    sheet->closeSheetAsDone();

    // The live notice.
    QDOSXPopover *notice = bar->notifySwitchingOutOfLiveMode();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return notice->isShown(); }, 3000));
    saveScreen(window, QStringLiteral("notice"));
    notice->close();
}

// A typeset the engine cannot start (its formats are not there) ends at
// once: the cog idles, the status line names the reason, and the issue list
// comes out with it.
TEST_F(TypesetDisplay, ARefusedTypesetIdlesTheCogAndShowsItsReason)
{
    QDOSXProjectWindowController *controller = openSample();
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXProjectWindowToolbar *toolbar = window->projectToolbar();
    // The project's configuration is fixed before the typeset is asked. A
    // project just opened senses its configuration, which changes while its
    // first parses end (here from the installed tools to the built-in
    // engine), and a change of the engine's kind clears the log shown: on a
    // loaded machine such a change can come after the refusal. A live run
    // that ends after it shows its own issues (none) in place of the
    // refusal's too. So the engine is named, the project typesets on
    // command, and whatever its opening started has ended.
    uitest::chooseTypesetRoad(controller, 0, 1);
    auto typesetter =
        std::dynamic_pointer_cast<qd::TypesetController>(controller->workspaceController()->typesetController());
    ASSERT_NE(typesetter, nullptr);
    auto idle = std::make_shared<std::atomic<bool>>(false);
    typesetter->callWhenIdle([idle] { idle->store(true); });
    ASSERT_TRUE(uitest::spinUntil([&] { return idle->load(); }, 120000)) << "the live run of the opening never ended";
    uitest::processEvents();
    const bool showErrors = qd::Settings::shared().showAnyErrorsPostTypeset();
    qd::Settings::shared().setShowAnyErrorsPostTypeset(true);
    window->setSidebarVisible(false);
    bool finished = false;
    QString pdf, failure;
    controller->setTypesetFinishedHandler([&](QString path, QString reason) {
        finished = true;
        pdf = path;
        failure = reason;
    });
    qd::BuiltInEngineResources broken;
    broken.formatFolder = zkc::String(_dir.filePath(QStringLiteral("nowhere")).toStdString());
    qd::TypesetController::setEngineResources(broken);
    toolbar->typesetAction()->trigger();
    const bool ended = uitest::spinUntil([&] { return finished; }, 60000);
    qd::TypesetController::setEngineResources(qd::BuiltInEngineResources());
    controller->setTypesetFinishedHandler(nullptr);
    qd::Settings::shared().setShowAnyErrorsPostTypeset(showErrors);
    ASSERT_TRUE(ended) << "the refused typeset never ended";
    EXPECT_TRUE(pdf.isEmpty());
    EXPECT_TRUE(failure.contains(QStringLiteral("latex.dgst"))) << failure.toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar->typesetButtonState() == 0; }, 30000));
    // The issue reaches the toolbar through the main queue after the end.
    uitest::spinUntil([&] { return toolbar->typesetBar()->errorCount() == 1u; }, 30000);
    EXPECT_EQ(toolbar->typesetBar()->errorCount(), 1u);
    EXPECT_TRUE(uitest::spinUntil([&] { return window->sidebarVisible(); }, 30000));
    const QString status = QStringLiteral("Typeset failed: ") + failure;
    uitest::spinUntil([&] { return window->statusText() == status; }, 30000);
    EXPECT_EQ(window->statusText().toStdString(), status.toStdString());
    // The sidebar brings its issue list in after a moment.
    QTest::qWait(1500);
    saveWidget(window, QStringLiteral("refused"));
}

// Remove Intermediate Files asked while a pdflatex typeset is being started
// (its files still being saved) or while pdflatex writes: the removal waits
// for the typeset's end, then leaves only the source and what the user gets
// (the PDF and its SyncTeX data) in the folder and says what it removed;
// the status of the typeset's end does not replace that. Several rounds of
// each, as the starts and ends race with the removal.
TEST_F(TypesetDisplay, RemovingIntermediateFilesDuringAPdflatexTypesetWaitsForItsEnd)
{
    if (!uitest::runOracle(QStringLiteral("pdflatex"), {QStringLiteral("-v")}).has_value()) {
        ZK_MISSING_ORACLE() << "pdflatex is missing";
    }
    const QString folderPath = _dir.filePath(QStringLiteral("cleaning"));
    QDir().mkpath(folderPath);
    const QDir folder(folderPath);
    // Long enough (some thousand pages) to be running when asked.
    QFile source(folder.filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("\\documentclass{article}\n\\newcount\\zkpage\n\\begin{document}\n"
                 "\\loop\\ifnum\\zkpage<1500 \\advance\\zkpage by 1 Page \\the\\zkpage.\\newpage\\repeat\n"
                 "\\end{document}\n");
    source.close();
    QDOSXProjectWindowController *controller = openInWindow(folder.filePath(QStringLiteral("main.tex")));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    uitest::chooseTypesetRoad(controller, 0, 2, 1, [](qd::TypesetParams &params) { params.setHiddenDirectory(false); });
    uitest::processEvents();

    bool finished = false;
    QString failure;
    controller->setTypesetFinishedHandler([&](QString, QString reason) {
        finished = true;
        failure = reason;
    });
    const QString waiting = QStringLiteral("Intermediate files are removed when the typeset ends");
    const QSet<QString> kept = {QStringLiteral("main.tex"), QStringLiteral("main.pdf"),
                                QStringLiteral("main.synctex.gz")};
    for (int round = 0; round < 4; ++round) {
        // Even rounds ask at once, while the files are saved; odd ones once
        // pdflatex has begun writing its log.
        const bool atOnce = round % 2 == 0;
        SCOPED_TRACE(atOnce ? "asked as the typeset starts" : "asked while pdflatex writes");
        SCOPED_TRACE(round);
        finished = false;
        failure.clear();
        window->projectToolbar()->typesetAction()->trigger();
        ASSERT_EQ(window->projectToolbar()->typesetButtonState(), 1);
        if (!atOnce) {
            ASSERT_TRUE(
                uitest::spinUntil([&] { return finished || folder.exists(QStringLiteral("main.log")); }, 120000));
            ASSERT_FALSE(finished) << "the typeset ended before it could be caught running";
        }
        EXPECT_TRUE(controller->performAction("cleanIntermediateFiles:", nullptr));
        EXPECT_EQ(window->statusText(), waiting);
        ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 240000));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(
            uitest::spinUntil([&] { return window->statusText().startsWith(QStringLiteral("Removed ")); }, 60000))
            << window->statusText().toStdString();
        const QString said = window->statusText();
        // Nothing that comes after the typeset's end replaces it.
        uitest::spinUntil([&] { return window->statusText() != said; }, 2000);
        EXPECT_EQ(window->statusText().toStdString(), said.toStdString());
        const QStringList left = folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : left) {
            EXPECT_TRUE(kept.contains(name)) << name.toStdString() << " is left in " << left.join(' ').toStdString();
        }
        EXPECT_TRUE(left.contains(QStringLiteral("main.pdf"))) << left.join(' ').toStdString();
        EXPECT_TRUE(left.contains(QStringLiteral("main.tex"))) << left.join(' ').toStdString();
        for (const char *name : {"main.aux", "main.log"}) {
            EXPECT_TRUE(said.contains(QString::fromLatin1(name))) << said.toStdString();
        }
        EXPECT_FALSE(said.contains(QStringLiteral("main.pdf"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("main.tex"))) << said.toStdString();
    }
    controller->setTypesetFinishedHandler(nullptr);
}

// The results pane at the sidebar's width after a real typeset whose error
// lies in a file of a long name: the line of the last typeset stays one
// line, and the issue's title is laid out whole (on a second line when one
// does not hold it) instead of losing its end.
TEST_F(TypesetDisplay, TheResultsPaneShowsTheDateOnOneLineAndWholeTitles)
{
    if (!uitest::runOracle(QStringLiteral("pdflatex"), {QStringLiteral("-v")}).has_value()) {
        ZK_MISSING_ORACLE() << "pdflatex is missing";
    }
    const QString folderPath = _dir.filePath(QStringLiteral("titles"));
    QDir().mkpath(folderPath);
    const QDir folder(folderPath);
    QFile root(folder.filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(root.open(QIODevice::WriteOnly));
    root.write("\\documentclass{article}\n\\begin{document}\n\\input{introduction-of-the-argument}\n\\end{document}\n");
    root.close();
    QFile chapter(folder.filePath(QStringLiteral("introduction-of-the-argument.tex")));
    ASSERT_TRUE(chapter.open(QIODevice::WriteOnly));
    chapter.write("Some words.\n\\undefinedcommandhere\n");
    chapter.close();
    QDOSXProjectWindowController *controller = openInWindow(folder.filePath(QStringLiteral("main.tex")));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 700);
    ASSERT_TRUE(uitest::spinUntil([&] { return window->isVisible(); }, 3000));
    uitest::chooseTypesetRoad(controller, 0, 2);
    int finished = 0;
    controller->setTypesetFinishedHandler([&](QString, QString) { ++finished; });
    window->setSidebarVisible(true);
    window->projectToolbar()->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return finished > 0; }, 120000)) << "the typeset did not end";
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_NE(pane, nullptr);
    pane->sidebar()->showIssuesListTypesetErrorsPane();
    auto *results = pane->sidebar()->typesetResultView()->findChild<QDOSXProjectSidebarTypesetResultView *>();
    ASSERT_NE(results, nullptr);
    uitest::processEvents();
    QTest::qWait(300);
    uitest::processEvents();

    QDOSXLabel *date = results->lastTypesetDateLabel();
    ASSERT_TRUE(date->isVisible());
    ASSERT_TRUE(date->text().startsWith(QStringLiteral("Last typeset "))) << date->text().toStdString();
    ASSERT_NE(date->textFrame(), nullptr);
    EXPECT_EQ(date->textFrame()->lineCount(), 1)
        << "the date line wraps at " << date->width() << " px: " << date->textFramesetter().text.toStdString();

    saveScreen(window, QStringLiteral("results-pane-titles"));
    const QString title = QStringLiteral("introduction-of-the-argument.tex (line 2)");
    // The view the table drew the issue's row with.
    QDOSXTableView *table = results->issueListView()->table();
    ASSERT_EQ(table->rootRow()->childRows().size(), 1u);
    const auto issueRow = table->rootRow()->childRows().front();
    auto *row = dynamic_cast<QDOSXTableDoubleIconCellView *>(table->cellViewFor(issueRow, issueRow->primaryCell()));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->titleField(), nullptr);
    ASSERT_EQ(row->titleField()->text(), title);
    QDOSXLabel *label = row->titleField();
    // One line of the label's width does not hold the title at this width.
    EXPECT_GT(QFontMetricsF(pf::qFontFromFont(label->font())).horizontalAdvance(title), label->width());
    ASSERT_NE(label->textFrame(), nullptr);
    EXPECT_EQ(label->textFramesetter().text.toStdString(), title.toStdString()) << "the title is cut";
    EXPECT_TRUE(label->textFrame()->fitsWhole());
    // The title's lines lie inside the row.
    EXPECT_LE(label->mapTo(row, QPoint(0, label->height())).y(), row->height());
    saveWidget(results, QStringLiteral("results-pane-titles-pane"));
    controller->setTypesetFinishedHandler(nullptr);
}

// The folder-access mode is decided once per process: a test of it runs
// again in a child of this program with the mode forced. Answers whether
// this is the parent, whose part (the child's verdict) is then done.
bool ranInSandboxedChild(const char *test)
{
    if (!qEnvironmentVariableIsEmpty("ZK_TYPESET_SANDBOX_CHILD")) {
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZK_TYPESET_SANDBOX_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MARQEL_RUNNING_UNDER_UI_TESTS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MARQEL_UI_TEST_FORCE_SANDBOX"), QStringLiteral("y"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    const bool ended = uitest::waitForChild(child, 120000);
    EXPECT_TRUE(ended) << test << ": the child did not end";
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

TEST_F(TypesetDisplay, ForcedSandboxShowsTheCloudTypesetterTheLockAndItsSlideshow)
{
    if (ranInSandboxedChild("TypesetDisplay.ForcedSandboxShowsTheCloudTypesetterTheLockAndItsSlideshow")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    QDOSXProjectWindowController *controller = openSample();
    ASSERT_NE(controller, nullptr);
    QDOSXTypesetBar *bar = controller->qdWindow()->projectToolbar()->typesetBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->sandboxed());
    ASSERT_NE(bar->lockButton(), nullptr);
    EXPECT_EQ(bar->lockButton()->accessibleName(), QStringLiteral("Show Sandboxing Information Slideshow"));
    EXPECT_NEAR(bar->currentWidth(), 159 + bar->chainsView()->requiredWidth() + bar->errorStatusView()->requiredWidth(),
                1e-9);
    QDOSXTypesetBar plain(nullptr, false);
    plain.setDisplayedConfiguration(bar->displayedConfiguration());
    plain.updateTypesetLog(nullptr);
    bar->updateTypesetLog(nullptr);
    EXPECT_NEAR(bar->currentWidth() - plain.currentWidth(), 35, 1e-9) << "the lock and its separator and padding";
    EXPECT_EQ(bar->configSheet()->externalTypesetterRadioButton()->text(), QStringLiteral("Cloud Typesetter"));
    EXPECT_EQ(bar->configSheet()->externalTypesetterRadioButton()->objectName(), QStringLiteral("Cloud"));
    EXPECT_FALSE(bar->configSheet()->autoTypesetCheckbox()->isVisible());
    saveWidget(bar, QStringLiteral("sandbox-bar"));

    bar->lockButton()->click();
    ASSERT_NE(bar->slideshow(), nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->slideshow()->window()->isVisible(); }, 3000));
    // The sandboxing slideshow of the folder-access requests, on a sheet of
    // the project's window.
    EXPECT_NE(dynamic_cast<QDOSXSSBGeneralInfoSlideshow *>(bar->slideshow()), nullptr);
    EXPECT_EQ(bar->slideshow()->window()->parentWidget(), controller->qdWindow());
    EXPECT_EQ(bar->slideshow()->window()->windowType(), Qt::Sheet);
    EXPECT_EQ(bar->slideshow()->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(bar->slideshow()->window()->windowTitle(), QStringLiteral("Using Marqel under Sandboxing"));
    saveScreen(controller->qdWindow(), QStringLiteral("sandbox-slideshow"));
    bar->ssbGeneralInfoSlideshowCancelled();
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->slideshow() == nullptr; }, 3000));

    bar->settingsButtonPressed();
    ASSERT_TRUE(uitest::spinUntil([&] { return bar->configSheet()->currentlyShowing(); }, 3000));
    saveWidget(bar->configSheet(), QStringLiteral("sandbox-sheet"));
    bar->configSheet()->closeSheetAsDone();
}

// The "Fix" of an issue of a folder the typeset could not read is a text
// button in the desktop's look: on the screen, at the row's right end, it
// is drawn in the palette's button colours (set here to colours no icon
// has), its text in the button text's colour, and as wide as a large
// desktop font needs.
TEST_F(TypesetDisplay, TheFixButtonIsATextButtonInThePalettesColours)
{
    if (ranInSandboxedChild("TypesetDisplay.TheFixButtonIsATextButtonInThePalettesColours")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    QFont large = QApplication::font();
    large.setPixelSize(40);
    QApplication::setFont(large);
    // What the text takes in that font, besides the button's frame: more
    // than the button's least width.
    const int textWidth = QFontMetrics(large).horizontalAdvance(QStringLiteral("Fix"));
    ASSERT_GT(textWidth, QDOSXProjectSidebarTypesetIssueListCellView::fixButtonWidth);
    const QColor face(255, 0, 255);
    const QColor text(0, 160, 0);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, text);
    QApplication::setPalette(palette);
    auto issue = qd::MarqelTypesetIssue::make(qd::kTypesetIssueInaccessibleFile, "The folder cannot be read.", -1, -1,
                                              zkc::stringFromQString(_dir.filePath(QStringLiteral("denied/main.pdf"))));
    issue->setAccessPath(zkc::stringFromQString(_dir.filePath(QStringLiteral("denied"))));
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(1);
    log->addIssue({issue});
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 300, 400), std::weak_ptr<qd::JumpDelegate>());
    list.setWindowTitle(QStringLiteral("Issues"));
    list.resize(300, 400);
    list.show();
    list.updateIssues(log);
    ASSERT_TRUE(uitest::spinUntil([&] { return list.isVisible(); }, 3000));
    saveScreen(&list, QStringLiteral("fix-button"));
    auto *outline = list.table()->underlyingOutlineView();
    const QRect row = outline->visualRect(outline->model()->index(0, 0));
    ASSERT_FALSE(row.isEmpty());
    // The row's right end, in the window's pixels on the screen.
    const QRect end(outline->viewport()->mapToGlobal(QPoint(row.right() - 120, row.top())), QSize(120, row.height()));
    const QImage shot = list.screen()->grabWindow(0, end.x(), end.y(), end.width(), end.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    // The style shades the face (a gradient of the colour) and smooths the
    // text's edges: the hues are counted, not the exact colours.
    auto ofFace = [](QColor c) { return c.red() > 200 && c.blue() > 200 && c.green() < 170; };
    auto ofText = [](QColor c) { return c.green() > 120 && c.red() < 60 && c.blue() < 60; };
    int facePixels = 0;
    int textPixels = 0;
    int faceLeft = shot.width();
    int faceRight = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            if (ofFace(pixel)) {
                ++facePixels;
                faceLeft = std::min(faceLeft, x);
                faceRight = std::max(faceRight, x);
            }
            textPixels += ofText(pixel) ? 1 : 0;
        }
    }
    EXPECT_GT(facePixels, 200) << "no button face of the palette's colour at the row's end";
    EXPECT_GT(textPixels, 5) << "no text of the palette's button text colour at the row's end";
    EXPECT_GT(faceRight - faceLeft + 1, textWidth) << "the button is narrower than its text in the desktop's font";
}

// The "Fix" of an issue of a folder the typeset could not read, as a screen
// reader reaches it: AT-SPI finds the button by its name inside the issue's
// row and presses it, and the panel that grants the folder opens on it. (In
// a child of this program with the folder-access mode forced, as it is
// decided once per process.)
TEST_F(TypesetDisplay, AtSpiFindsAndPressesTheFixButtonInsideAnIssueRow)
{
    if (ranInSandboxedChild("TypesetDisplay.AtSpiFindsAndPressesTheFixButtonInsideAnIssueRow")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    const QString folder = _dir.filePath(QStringLiteral("denied"));
    QDir().mkpath(folder);
    auto issue =
        qd::MarqelTypesetIssue::make(qd::kTypesetIssueInaccessibleFile, "The folder cannot be read.", -1, -1,
                                     zkc::stringFromQString(QDir(folder).filePath(QStringLiteral("main.pdf"))));
    issue->setAccessPath(zkc::stringFromQString(folder));
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(1);
    log->addIssue({issue});
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 300, 400), std::weak_ptr<qd::JumpDelegate>());
    list.setWindowTitle(QStringLiteral("Issues"));
    list.resize(300, 400);
    list.show();
    list.updateIssues(log);
    ASSERT_TRUE(uitest::spinUntil([&] { return list.isVisible(); }, 3000));
    QProcess reader;
    reader.start(uitest::systemPython(), {uitest::script("press_cell_button.py"), QString::number(::getpid()),
                                          QStringLiteral("Typeset Issue Table"), QStringLiteral("Fix")});
    ASSERT_TRUE(reader.waitForStarted(10000));
    uitest::spinUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    const QString errors = QString::fromUtf8(reader.readAllStandardError());
    if (reader.exitCode() != 0 && errors.contains(QStringLiteral("No module named"))) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    ASSERT_EQ(reader.exitCode(), 0) << "no Fix button in the issue's row: "
                                    << reader.readAllStandardOutput().toStdString() << errors.toStdString();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (panel = QDOSXSSBUtils::currentSeekingPanel()) != nullptr; }, 5000))
        << "the Fix pressed through AT-SPI opened no panel";
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(folder).absolutePath());
    panel->reject();
    uitest::spinUntil([] { return QDOSXSSBUtils::currentSeekingPanel() == nullptr; }, 5000);
}

} // namespace
