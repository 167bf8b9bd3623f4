// On a real (virtual) X display: pictures of popovers, the tab view and the
// blocking sheet in a light and a dark palette, read back by python3; the
// tab view's header buttons as AT-SPI reports them, pressed through AT-SPI;
// the tool-bar popover button clicked twice with the X pointer.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXBlockingMessageSheet.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXMessageViewController.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"
#include "support/MissingOracle.h"

namespace {

// Runs a reader of this process's accessibility tree while answering it;
// its output lines, or nothing when pyatspi is missing (a skip, a failure in
// CI).
std::optional<QList<QJsonObject>> readAccessibility(const QStringList &arguments, QString *errors)
{
    QProcess reader;
    reader.start(uitest::systemPython(),
                 QStringList{uitest::script("accessible_actions.py"), QString::number(::getpid())} + arguments);
    if (!reader.waitForStarted(10000)) {
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        uitest::waitForEvents();
    }
    *errors = QString::fromUtf8(reader.readAllStandardError());
    if (reader.exitCode() != 0 && errors->contains(QStringLiteral("No module named"))) {
        return std::nullopt;
    }
    QList<QJsonObject> entries;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            entries << QJsonDocument::fromJson(line).object();
        }
    }
    return entries;
}

QDOSXTabView *tabViewWithThreeTabs(QDOSXView &window)
{
    auto *view = new QDOSXTabView(window.bounds(), true);
    std::vector<QDOSXTabViewTab *> tabs;
    for (const char *title : {"Structure", "Issues", "Log"}) {
        auto *pane = new QDOSXView(pf::Rect(0, 0, window.bounds().size.width, window.bounds().size.height - 32));
        auto *label = new QDOSXLabel(pf::Rect(20, 20, 260, 40));
        label->setFont(qd::InterfaceStyle::shared()->largeFont());
        label->setText(QStringLiteral("The %1 pane").arg(QLatin1String(title)));
        pane->addSubview(label);
        tabs.push_back(new QDOSXTabViewTab(pane, QLatin1String(title)));
    }
    view->setTabs(tabs);
    window.addSubview(view);
    return view;
}

TEST(DisplaySheets, PicturesInALightAndADarkPalette)
{
    ZK_NEED_DISPLAY();
    QStringList names;
    QStringList paths;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::optional<uitest::ScopedPalette> palette;
        if (dark) {
            palette.emplace(uitest::darkPalette());
        }
        uitest::processEvents();
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        auto save = [&](QWidget *widget, const QString &name) {
            const QString path = uitest::saveScreenshot(widget, name + suffix);
            ASSERT_FALSE(path.isEmpty()) << name.toStdString();
            names << name;
            paths << path;
        };

        QDOSXView window(pf::Rect(0, 0, 480, 300));
        window.setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
        window.move(80, 80);
        auto *anchor = new QDOSXView(pf::Rect(40, 240, 100, 24));
        window.addSubview(anchor);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QDOSXPopover popover;
        popover.setContentViewController(new QDOSXMessageViewController(
            QStringLiteral("The bibliography was not found: run BibTeX on the project, or add a .bib file beside "
                           "main.tex."),
            260, &popover));
        ASSERT_TRUE(popover.tryShowRelativeToRect(anchor->bounds(), anchor, QDOSXRectEdgeMinY));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.window()));
        save(popover.window(), QStringLiteral("message-popover"));
        popover.close();

        QDOSXView tabWindow(pf::Rect(0, 0, 360, 200));
        tabWindow.setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
        QDOSXTabView *tabs = tabViewWithThreeTabs(tabWindow);
        tabs->setCurrentTabIndex(1);
        tabWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabWindow));
        tabs->relayoutTabsWithAnimation(false);
        save(&tabWindow, QStringLiteral("tab-view"));

        // The blocking sheet on its window, with a spinner, then a button.
        QWidget owner;
        owner.setGeometry(60, 60, 640, 480);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        QDOSXBlockingMessageSheet sheet(&owner);
        sheet.setMessage(UserAlertMessage{zkc::String("Typesetting"), zkc::String("Generating PDF..."), nullptr});
        bool shown = false;
        sheet.showWithCompletion([&] { shown = true; });
        QTRY_VERIFY(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        save(&sheet, QStringLiteral("blocking-sheet-spinner"));
        sheet.setMessage(UserAlertMessage{zkc::String("Uploading"), zkc::String("Uploading main.tex to the cloud"),
                                          qd::Action::create(zkc::String("Cancel"), zkc::String(), [] {})});
        uitest::processEvents();
        save(&sheet, QStringLiteral("blocking-sheet-button"));
    }

    auto output = uitest::runOracle(uitest::systemPython(), QStringList{uitest::script("screenshot_stats.py")} + paths);
    ZK_ORACLE_OR_SKIP(output, "python3 with PIL");
    std::map<QString, double> means;
    int pictures = 0;
    for (const QByteArray &line : output->split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString path = entry["path"].toString();
        ++pictures;
        EXPECT_GE(entry["colours"].toInt(), 8) << path.toStdString() << " looks blank";
        means[QFileInfo(path).baseName()] = entry["mean"].toDouble();
    }
    EXPECT_EQ(pictures, paths.size());
    for (const QString &name : names) {
        const double light = means[name + QStringLiteral("-light")];
        const double dark = means[name + QStringLiteral("-dark")];
        EXPECT_LT(dark + 40, light) << name.toStdString() << ": the dark picture is not darker";
    }
}

TEST(DisplayTabView, HeaderButtonsReachAtSpiAndTheirPressPicksTheTab)
{
    ZK_NEED_DISPLAY();
    QDOSXView window(pf::Rect(0, 0, 360, 200));
    window.setWindowTitle(QStringLiteral("Tabs"));
    QDOSXTabView *tabs = tabViewWithThreeTabs(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(tabs->currentTabIndex(), 0);

    QString errors;
    auto entries = readAccessibility({QStringLiteral("--press"), QStringLiteral("Log")}, &errors);
    if (!entries) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    ASSERT_FALSE(entries->isEmpty()) << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    QString all;
    for (const QJsonObject &e : *entries) {
        all += QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    }
    SCOPED_TRACE(all.toStdString());
    QStringList described;
    for (const QJsonObject &e : *entries) {
        // The header buttons, each named after its tab.
        const QString name = e["name"].toString();
        if (e["role"].toString() == QStringLiteral("push button") &&
            (name == QStringLiteral("Structure") || name == QStringLiteral("Issues") ||
             name == QStringLiteral("Log"))) {
            EXPECT_TRUE(e["actions"].toArray().contains(QStringLiteral("Press")));
            described << name;
        }
    }
    EXPECT_EQ(described, (QStringList{QStringLiteral("Structure"), QStringLiteral("Issues"), QStringLiteral("Log")}));
    // The reader pressed "Log" through AT-SPI.
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentTabIndex(), 2, 5000);
}

// Clicks with the X pointer at the widget's centre.
bool clickWithThePointer(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400) {
        uitest::waitForEvents();
    }
    return true;
}

class BoxButton : public QDOSXToolbarPopoverButton {
public:
    using QDOSXToolbarPopoverButton::QDOSXToolbarPopoverButton;
    QDOSXViewController *createViewController() override
    {
        return new QDOSXMessageViewController(QStringLiteral("Symbols"), 120);
    }
};

TEST(DisplayToolbarPopoverButton, TheSecondClickClosesThePopoverForGood)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        ZK_MISSING_ORACLE() << "xdotool is missing";
    }
    QDOSXView window(pf::Rect(0, 0, 300, 160));
    window.move(100, 100);
    auto *button = new BoxButton(pf::Rect(20, 110, 40, 30), true);
    button->embeddedButton()->setText(QStringLiteral("Symbols"));
    window.addSubview(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ASSERT_TRUE(clickWithThePointer(button->embeddedButton()));
    ASSERT_NE(button->underlyingPopoverView(), nullptr);
    EXPECT_TRUE(button->underlyingPopoverView()->isShown());
    EXPECT_TRUE(button->showingDropdown());
    // The press on the button closes the popover, and is not handed on to
    // the button to open it again.
    ASSERT_TRUE(clickWithThePointer(button->embeddedButton()));
    EXPECT_FALSE(button->underlyingPopoverView()->isShown());
    EXPECT_FALSE(button->showingDropdown());
    EXPECT_FALSE(button->embeddedButton()->isChecked());
    // A click elsewhere closes an open popover too.
    ASSERT_TRUE(clickWithThePointer(button->embeddedButton()));
    EXPECT_TRUE(button->underlyingPopoverView()->isShown());
    auto *elsewhere = new QDOSXView(pf::Rect(200, 10, 60, 30));
    window.addSubview(elsewhere);
    ASSERT_TRUE(clickWithThePointer(elsewhere));
    EXPECT_FALSE(button->underlyingPopoverView()->isShown());
    EXPECT_FALSE(button->showingDropdown());
}

const bool kSheetsDisplayFolders = uitest::isolateApplicationFolders();

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
        }
        return false;
    }
};

TEST(DisplayProjectWindow, BlockingMessagesShowOnOneReusedSheet)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        ZK_MISSING_ORACLE() << "xdotool is missing";
    }
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("copying.tex"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
    file.close();

    std::shared_ptr<qd::WorkspaceController> opened;
    bool answered = false;
    QDOSXDocumentController::shared()->openPath(path, [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
        opened = c;
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    ASSERT_NE(opened, nullptr);
    QDOSXProjectWindowController *controller = QDOSXProjectWindowController::forWorkspaceController(opened);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget *editor = window->editorPane() ? window->editorPane()->widget() : nullptr;
    ASSERT_NE(editor, nullptr);
    PressCounter presses;
    // The pane's view or the child under its centre (the editor's text area)
    // takes the press.
    editor->installEventFilter(&presses);
    for (QWidget *child : editor->findChildren<QWidget *>()) {
        child->installEventFilter(&presses);
    }

    auto display = opened->display();
    ASSERT_NE(display, nullptr);
    int shown = 0;
    display->showBlockingMessage(zkc::String("Copying"), zkc::String("Copying the project to the cloud..."),
                                 [&] { ++shown; });
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 5000);
    QDOSXBlockingMessageSheet *sheet = window->blockingMessageSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(window->isShowingBlockingMessage());

    // The window's panes refuse the pointer while the sheet is up.
    ASSERT_TRUE(clickWithThePointer(editor));
    EXPECT_EQ(presses.presses, 0);

    // Screen readers find a dialog named after the message's title.
    QString errors;
    auto entries = readAccessibility({}, &errors);
    if (!entries) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    bool dialog = false;
    for (const QJsonObject &e : *entries) {
        dialog = dialog || (e["role"].toString() == QStringLiteral("dialog") &&
                            e["name"].toString() == QStringLiteral("Copying"));
    }
    EXPECT_TRUE(dialog) << errors.toStdString();

    int hidden = 0;
    display->hideBlockingMessage([&] { ++hidden; });
    QTRY_COMPARE_WITH_TIMEOUT(hidden, 1, 5000);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(window->isShowingBlockingMessage());
    ASSERT_TRUE(clickWithThePointer(editor));
    EXPECT_GE(presses.presses, 1) << "the oracle: an unblocked window takes the click";

    // A second message reuses the same sheet.
    display->showBlockingMessage(zkc::String("Exporting"), zkc::String("Exporting the project..."), [&] { ++shown; });
    QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 5000);
    EXPECT_EQ(window->blockingMessageSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Exporting"));
    display->hideBlockingMessage([&] { ++hidden; });
    QTRY_COMPARE_WITH_TIMEOUT(hidden, 2, 5000);
    EXPECT_EQ(shown, 2);

    editor->removeEventFilter(&presses);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(qd::AppController::shared()->openWorkspaceControllers().empty(), 20000);
    qd::platform::setAlertPresenter(nullptr);
}

} // namespace
