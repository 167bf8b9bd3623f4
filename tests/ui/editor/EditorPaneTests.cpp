// The source editor inside the project window, reached the way `marqel FILE`
// reaches it: the command line's request handed to the application's
// delegate, which opens the file's project in a window whose middle pane is
// the editor. What is typed there reaches the file on disk through the
// window's Save command, with the file's own line ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kEditorPaneTestFolders = uitest::isolateApplicationFolders();

class EditorInProjectWindow : public uitest::ProjectWindowFixture {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // `marqel PATH`: the command line parsed in the temporary folder and its
    // request handed to the delegate. The window controller of the project
    // whose root is the path, once its editor shows text.
    QDOSXProjectWindowController *launch(const QString &path)
    {
        QDOSXCommandLine line =
            QDOSXCommandLine::parse({QStringLiteral("marqel"), QDir(_dir.path()).relativeFilePath(path)}, _dir.path());
        EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
        QDOSXProjectWindowController *found = nullptr;
        uitest::spinUntil([&] {
            for (auto controller : qd::AppController::shared()->openWorkspaceControllers()) {
                auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
                if (window && window->qdWindow()->accessibleDescription() == path) {
                    auto *pane = dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane());
                    if (pane && !pane->editorView()->displayedText().isEmpty()) {
                        found = window;
                        return true;
                    }
                }
            }
            return false;
        });
        return found;
    }

    static QAction *fileMenuItem(QDOSXProjectWindow *window, const QString &title)
    {
        QMenu *file = window->menuBar()->findChild<QMenu *>(QStringLiteral("File"));
        for (QAction *action : file ? file->actions() : QList<QAction *>()) {
            if (action->text() == title) {
                return action;
            }
        }
        return nullptr;
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
};

TEST_F(EditorInProjectWindow, TypedTextIsSavedByTheWindowWithTheFilesLineEnds)
{
    // CRLF lines, one lone CR and a character outside the BMP before the
    // place typed at: positions pass between code points and UTF-16.
    const QByteArray original = "\\documentclass{article}\r\n\\begin{document}\r\n"
                                "\xF0\x9F\x98\x80 Hello.\r% note\r\\end{document}\r\n";
    QString path = write(QStringLiteral("letter.tex"), original);
    QDOSXProjectWindowController *controller = launch(path);
    ASSERT_NE(controller, nullptr) << "no window with an editor showing the file";
    QDOSXProjectWindow *window = controller->qdWindow();
    auto *pane = dynamic_cast<qd::EditorPane *>(window->editorPane());
    ASSERT_NE(pane, nullptr);

    // The pane is the window's own: its view sits in the window's splitter
    // and is the view the core's editor display drives.
    qd::EditorView *view = pane->editorView();
    EXPECT_TRUE(window->contentSplitView()->isAncestorOf(view));
    EXPECT_TRUE(view->isVisible());
    auto editor = controller->workspaceController()->editorController();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->editorDisplay(), pane->editorDisplay());
    EXPECT_EQ(view->displayedText(), QString::fromUtf8(original));
    EXPECT_FALSE(controller->rootDocument()->isDocumentEdited());
    // The window opened with the keyboard in the editor's text.
    EXPECT_TRUE(window->focusWidget() == view->textView() || view->isAncestorOf(window->focusWidget()))
        << "focus is on " << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "nothing");

    // The caret after "Hello." (code points: the emoji counts once).
    const QString text = QString::fromUtf8(original);
    const QString before = text.left(text.indexOf(QStringLiteral("Hello.")) + 6);
    const int64_t codePoints = before.toUcs4().size();
    pane->setSelectedRange(zkc::Range(codePoints, 0));
    EXPECT_EQ(pane->selectedRange().location, codePoints);
    EXPECT_EQ(view->selectedRange().location, before.size());
    pane->focus();
    QTest::keyClicks(view->textView(), QStringLiteral(" Bye"));
    QTest::keyClick(view->textView(), Qt::Key_Return);
    QTest::keyClicks(view->textView(), QStringLiteral("Again"));
    EXPECT_TRUE(uitest::spinUntil([&] { return controller->rootDocument()->isDocumentEdited(); }));
    EXPECT_EQ(pane->selectedRange().location, codePoints + 10);

    // Nothing is written before the Save command.
    EXPECT_EQ(bytesOf(path), original);
    QAction *save = fileMenuItem(window, QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    save->trigger();
    EXPECT_TRUE(uitest::spinUntil([&] { return !controller->rootDocument()->isDocumentEdited(); }));

    // Return breaks the line with a line feed; every line end the file had
    // (CRLF, the lone CR) stays as it was.
    QByteArray expected = original;
    expected.insert(expected.indexOf("Hello.") + 6, " Bye\nAgain");
    EXPECT_EQ(bytesOf(path).toPercentEncoding(" \\{}").toStdString(),
              expected.toPercentEncoding(" \\{}").toStdString());
}

} // namespace
