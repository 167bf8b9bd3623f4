// The project window opened by `marqel FILE` on a real (virtual) X display:
// a screenshot of the window with the file in its editor, and the file's
// text as a screen reader reads it from the window's text view.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kEditorPaneDisplayTestFolders = uitest::isolateApplicationFolders();

TEST(EditorPaneOnDisplay, TheWindowShowsTheFileAndReadsItAloud)
{
    ZK_NEED_DISPLAY();
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    QDOSXDocument::setAutosaveDelay(3600);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content = "\\documentclass{article}\n\\begin{document}\nHello from the window.\n\\end{document}\n";
    const QString path = dir.filePath(QStringLiteral("window.tex"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QAccessible::setActive(true);
    QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, dir.path());
    QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
    QDOSXProjectWindowController *controller = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] {
        for (auto workspace : qd::AppController::shared()->openWorkspaceControllers()) {
            auto *window = QDOSXProjectWindowController::forWorkspaceController(workspace);
            auto *pane = window ? dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane()) : nullptr;
            if (pane && pane->editorView()->displayedText() == QString::fromUtf8(content)) {
                controller = window;
                return true;
            }
        }
        return false;
    })) << "no window shows the file in its editor";
    QDOSXProjectWindow *window = controller->qdWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    const QString shot = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/project-window-editor.png");
    EXPECT_TRUE(window->grab().save(shot));
    EXPECT_GT(QFileInfo(shot).size(), 0);

    QProcess python;
    python.start(uitest::systemPython(),
                 {uitest::script("editor_text_atspi.py"), QString::number(QCoreApplication::applicationPid()),
                  QStringLiteral("3"), QStringLiteral("%")});
    if (!python.waitForStarted(10000)) {
        ZK_MISSING_ORACLE() << "python3 is missing";
    }
    for (int i = 0; i < 600 && python.state() != QProcess::NotRunning; ++i) {
        QTest::qWait(50);
    }
    const QByteArray out = python.readAllStandardOutput();
    ASSERT_FALSE(out.isEmpty()) << "AT-SPI said nothing: " << python.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    const QJsonArray interfaces = result.value(QStringLiteral("interfaces")).toArray();
    EXPECT_TRUE(interfaces.contains(QStringLiteral("EditableText")));
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(), QString::fromUtf8(content));
    // What the reader inserted reaches the file's document in the core.
    uitest::processEvents();
    EXPECT_TRUE(uitest::spinUntil([&] { return controller->rootDocument()->isDocumentEdited(); }));

    window->close();
    uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
    qd::platform::setAlertPresenter(nullptr);
}

} // namespace
