// The bar above the editor in the project window: the path of the shown
// document from the root file down, its menus of folders, the tinted icon
// while the document has unsaved changes, and Save for a project without a
// root file.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/core/AppController.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/document/DocumentCommon.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorToolbar.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kEditorToolbarTestFolders = uitest::isolateApplicationFolders();

class PathBarInProjectWindow : public uitest::ProjectWindowFixture {
protected:
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = _dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QDOSXProjectWindowController *launch(const QString &path)
    {
        QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, _dir.path());
        QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
        QDOSXProjectWindowController *found = nullptr;
        uitest::spinUntil([&] {
            for (auto controller : qd::AppController::shared()->openWorkspaceControllers()) {
                auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
                auto *pane = window ? dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane()) : nullptr;
                if (pane && !pane->editorView()->displayedText().isEmpty()) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    static QAction *saveAction(QDOSXProjectWindow *window)
    {
        QMenu *file = window->menuBar()->findChild<QMenu *>(QStringLiteral("File"));
        for (QAction *action : file ? file->actions() : QList<QAction *>()) {
            if (action->text() == QLatin1String("Save")) {
                return action;
            }
        }
        return nullptr;
    }
};

// thesis.tex and chapters/intro.tex of a temporary project: the root file
// alone, then thesis.tex › chapters › intro.tex; the document's icon is
// tinted after an edit and plain again after saving; the folder's menu
// lists it and the folders above it.
TEST_F(PathBarInProjectWindow, ThePathRunsFromTheRootFileToTheDocument)
{
    write(QStringLiteral("Thesis/thesis.tex"),
          "\\documentclass{report}\n\\begin{document}\n\\input{chapters/intro}\n\\end{document}\n");
    write(QStringLiteral("Thesis/chapters/intro.tex"), "\\chapter{Introduction}\nThe start.\n");
    QDOSXProjectWindowController *controller = launch(_dir.filePath(QStringLiteral("Thesis/thesis.tex")));
    ASSERT_NE(controller, nullptr);
    auto *pane = static_cast<qd::EditorPane *>(controller->qdWindow()->editorPane());
    qd::EditorToolbar *bar = pane->editorView()->toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->showsPath());
    EXPECT_FALSE(bar->showsUnsavedWarning());
    EXPECT_EQ(bar->pathTitles(), QStringList{QStringLiteral("thesis.tex")});

    // The chapter, shown once the project has read it through the root's
    // \\input.
    auto workspace = controller->workspaceController();
    const QString onDisk = QFileInfo(_dir.filePath(QStringLiteral("Thesis/chapters/intro.tex"))).canonicalFilePath();
    ASSERT_TRUE(uitest::spinUntil([&] {
        auto document = workspace->documentForPath(zkc::stringFromQString(onDisk));
        if (document && document != workspace->currentDocumentCommon()) {
            workspace->setCurrentDocumentCommon(document);
        }
        return bar->pathTitles().size() == 3;
    })) << bar->pathTitles().join(" > ").toStdString();
    EXPECT_EQ(bar->pathTitles(),
              (QStringList{QStringLiteral("thesis.tex"), QStringLiteral("chapters"), QStringLiteral("intro.tex")}));
    EXPECT_FALSE(bar->documentShownDirty());
    // The tinted icon is darker than the plain one (an icon drawn in black
    // alone looks the same).
    const QImage plainImage = bar->savedIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage tintedImage = bar->unsavedIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(plainImage.isNull());
    ASSERT_EQ(plainImage.size(), tintedImage.size());
    bool drawn = false;
    for (int y = 0; y < plainImage.height() && !drawn; ++y) {
        for (int x = 0; x < plainImage.width() && !drawn; ++x) {
            const QRgb pixel = plainImage.pixel(x, y);
            drawn = qAlpha(pixel) > 0 && (qRed(pixel) > 8 || qGreen(pixel) > 8 || qBlue(pixel) > 8);
        }
    }
    if (drawn) {
        EXPECT_NE(plainImage, tintedImage);
    }

    // An edit tints the icon; Save makes it plain again.
    qd::SourceTextView *text = pane->editorView()->textView();
    text->setFocus();
    text->setSelectedRange({0, 0});
    QTest::keyClicks(text, QStringLiteral("% note"));
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return bar->documentShownDirty(); }));
    QAction *save = saveAction(controller->qdWindow());
    ASSERT_NE(save, nullptr);
    save->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return !bar->documentShownDirty(); }));

    // The folder's menu: the folder and those above it, nearest first; the
    // same menu on the next click.
    QMenu *menu = bar->menuForComponent(1);
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("chapters"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Thesis"));
    EXPECT_EQ(bar->menuForComponent(1), menu);
    EXPECT_EQ(bar->keptMenuCount(), 1);
    // The document's own entry opens it in the project.
    QMenu *documentMenu = bar->menuForComponent(2);
    ASSERT_NE(documentMenu, nullptr);
    EXPECT_EQ(documentMenu->actions()[0]->text(), QStringLiteral("intro.tex"));

    // By keyboard: the component's button takes the focus and opens its menu.
    bar->pathButton(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->pathButton(1), Qt::Key_Space);
    EXPECT_TRUE(uitest::spinUntil([&] { return menu->isVisible(); }));
    menu->hide();
}

// A project without a root file: Save and "Unsaved Document" in place of
// the path.
TEST(EditorToolbarAlone, AProjectWithoutARootFileShowsSave)
{
    qd::EditorToolbar bar;
    bar.show();
    auto workspace = std::make_shared<qd::Workspace>();
    bar.setWorkspace(workspace, nullptr);
    uitest::processEvents();
    EXPECT_TRUE(bar.showsUnsavedWarning());
    EXPECT_FALSE(bar.showsPath());
    ASSERT_NE(bar.saveButton(), nullptr);
    EXPECT_TRUE(bar.saveButton()->isVisible());
    EXPECT_EQ(bar.saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(bar.findChildren<QLabel *>().size() >= 1);
    bool found = false;
    for (QLabel *label : bar.findChildren<QLabel *>()) {
        found = found || (label->text() == QLatin1String("Unsaved Document") && label->isVisible());
    }
    EXPECT_TRUE(found);
    bar.setCurrentBarDocument(nullptr);
    EXPECT_TRUE(bar.pathTitles().isEmpty());
}

} // namespace
