// A live run past its time limit in a project window on a virtual display:
// the document waits at its first page for a file that is not there, the
// built-in engine is stopped at a shortened limit, and the typeset bar says
// "Stopped" with the reason, read through the label's accessible interface
// and by AT-SPI, in place of the tick. Once the file is there, the next edit
// runs to its end and the tick is back.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTest>

#include "app/core/Settings.h"
#include "app/resources/Font.h"
#include "app/typeset/TypesetController.h"
#include "app/workspace/WorkspaceController.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kLiveTimeLimitFolders = uitest::isolateApplicationFolders();

class LiveTimeLimitDisplay : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        _battery = qd::Settings::shared().liveTypesetOnBatteryPower();
        _limit = qd::TypesetController::liveJobTimeLimit();
        qd::Settings::shared().setLiveTypesetOnBatteryPower(true);
    }
    void TearDown() override
    {
        ProjectWindowFixture::TearDown();
        qd::TypesetController::setLiveJobTimeLimit(_limit);
        qd::Settings::shared().setLiveTypesetOnBatteryPower(_battery);
    }

    bool _battery = false;
    double _limit = 15;
};

// What AT-SPI reports of the objects of a name that are showing.
QList<QJsonObject> shownObjectsNamed(const uitest::AccessibleTree &tree, const QString &name)
{
    QList<QJsonObject> found;
    for (const QJsonObject &object : tree.objects) {
        if (object[QStringLiteral("name")].toString() == name && object[QStringLiteral("showing")].toBool()) {
            found << object;
        }
    }
    return found;
}

TEST_F(LiveTimeLimitDisplay, ARunStoppedAtItsTimeLimitIsShownInTheBarWithItsReason)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    const QString folder = _dir.filePath(QStringLiteral("waiting"));
    const QString signalFolder = _dir.filePath(QStringLiteral("signals"));
    QDir().mkpath(folder);
    QDir().mkpath(signalFolder);
    // The file the document waits for lies outside the project's folder:
    // the project does not see it come.
    const QString stopFile = QDir(signalFolder).filePath(QStringLiteral("stop.tex"));
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    {
        QFile file(root);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("\\documentclass{article}\n"
                    "\\def\\waitforstop{\\IfFileExists{" +
                    stopFile.toStdString() +
                    "}{}{\\waitforstop}}\n"
                    "\\begin{document}\n\\waitforstop\nWords of the first page.\n\\end{document}\n")
                       .c_str());
    }
    qd::TypesetController::setLiveJobTimeLimit(1.0);

    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto typesetter =
        std::dynamic_pointer_cast<qd::TypesetController>(controller->workspaceController()->typesetController());
    ASSERT_TRUE(typesetter);
    QDOSXTypesetBar *bar = window->projectToolbar()->typesetBar();
    QDOSXTypesetBarErrorStatusView *status = bar->errorStatusView();

    // Opened, the project is typeset live; the run never leaves its first
    // page and is stopped after a second.
    ASSERT_TRUE(uitest::spinUntil([&] { return status->stoppedShown(); }, 120000))
        << "the bar never showed the stopped run; live runs started: " << typesetter->jobStartCount(qd::kLiveChannel);
    EXPECT_FALSE(status->cleanShown()) << "a stopped run shows no tick";
    EXPECT_FALSE(status->errorsShown());
    EXPECT_GE(status->requiredWidth(), status->stoppedLabel()->font()->widthOfString(zkc::String("Stopped")));
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(status->stoppedLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Typeset Stopped"));
    const QString reason = label->text(QAccessible::Description);
    EXPECT_TRUE(reason.contains(QStringLiteral("The live typeset was stopped: it ran longer than 1 seconds")))
        << reason.toStdString();
    EXPECT_EQ(status->stoppedLabel()->toolTip(), reason);
    uitest::saveScreenshot(window, QStringLiteral("live-time-limit-stopped"));
    uitest::saveScreenshot(bar, QStringLiteral("live-time-limit-stopped-bar"));

    // A screen reader hears the same, and no success.
    const uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    const QList<QJsonObject> stopped = shownObjectsNamed(tree, QStringLiteral("Typeset Stopped"));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_TRUE(
        stopped[0][QStringLiteral("description")].toString().contains(QStringLiteral("it ran longer than 1 seconds")))
        << stopped[0][QStringLiteral("description")].toString().toStdString();
    EXPECT_TRUE(shownObjectsNamed(tree, QStringLiteral("Typeset Successful")).isEmpty())
        << "AT-SPI reads the tick beside the stopped run";

    // A press on it opens the issue that says why.
    window->setSidebarVisible(false);
    uitest::processEvents();
    ASSERT_FALSE(window->sidebarVisible());
    status->stoppedLabel()->accessibilityPerformPress();
    EXPECT_TRUE(uitest::spinUntil([&] { return window->sidebarVisible(); }, 30000));

    // The document may end now, under the usual limit: the next edit's run
    // reaches its end and the bar shows the tick again.
    qd::TypesetController::setLiveJobTimeLimit(_limit);
    {
        QFile file(stopFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\n");
    }
    qd::EditorView *view = static_cast<qd::EditorPane *>(window->editorPane())->editorView();
    ASSERT_NE(view, nullptr);
    const qsizetype at = view->displayedText().indexOf(QStringLiteral("Words of"));
    ASSERT_GT(at, 0);
    view->textView()->setFocus();
    view->cursorToRange({size_t(at), 0});
    QTest::keyClicks(view->textView(), QStringLiteral("More "));
    EXPECT_TRUE(uitest::spinUntil([&] { return status->cleanShown(); }, 120000))
        << "the bar never showed the tick after the stopped run";
    EXPECT_FALSE(status->stoppedShown());
    uitest::saveScreenshot(bar, QStringLiteral("live-time-limit-after"));
}

} // namespace
