// The file browser on a real (virtual) X display: Copy Full Path chosen by
// keyboard reaches the desktop's clipboard (read back by xclip), a row
// dragged onto a folder with the pointer (xdotool) moves the file there, and
// pictures (build/ui-screenshots) of the pane, the name sheet, the two
// folder-access slideshows and the list of linked locations, empty and
// filled.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/organiser/QDOSXSSBManagementView.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshow.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kFileBrowserDisplayFolders = uitest::isolateApplicationFolders();

void saveScreen(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    uitest::processEvents();
    QTest::qWait(150);
    const QPixmap shot = window->screen()->grabWindow(0);
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/") + name + QStringLiteral(".png")));
}

// The widget alone, as it paints itself.
void saveView(QWidget *view, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    uitest::processEvents();
    EXPECT_TRUE(view->grab().save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/") + name + QStringLiteral(".png")));
}

// Runs the program while this process goes on answering events (the
// clipboard and the pointer both talk to this process meanwhile).
QByteArray runWhileSpinning(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return QByteArray();
    }
    uitest::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
    return process.readAllStandardOutput();
}

bool toolMissing(const char *tool)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

#define ZK_NEED_TOOL(tool)                                                                                             \
    if (toolMissing(tool)) {                                                                                           \
        ZK_MISSING_ORACLE() << tool << " is missing";                                                                  \
    }

class FileBrowserDisplay : public uitest::ProjectWindowFixture {
protected:
    static std::shared_ptr<QDOSXProjectSidebarFileItemCellData> cellOf(const QDOSXTableRowPtr &row)
    {
        return row ? std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(row->primaryCell()) : nullptr;
    }
    static QDOSXTableRowPtr rowNamed(const QDOSXTableRowPtr &from, const QString &name)
    {
        for (const auto &child : from->childRows()) {
            if (auto cell = cellOf(child); cell && cell->title() == name) {
                return child;
            }
        }
        return nullptr;
    }
};

TEST_F(FileBrowserDisplay, CopiedPathReachesTheClipboardAndADraggedRowMovesIntoAFolder)
{
    ZK_NEED_DISPLAY();
    ZK_NEED_TOOL("xclip");
    ZK_NEED_TOOL("xdotool");
    const QString folder = _dir.filePath(QStringLiteral("project"));
    QDir().mkpath(folder);
    auto made = uitest::runOracle(
        QStringLiteral("python3"),
        {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/file_browser_oracles.py"), QStringLiteral("tree"), folder});
    ZK_ORACLE_OR_SKIP(made, "python3");
    auto *controller = openInWindow(QDir(folder).filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(controller);
    auto *window = controller->qdWindow();
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_TRUE(pane);
    pane->sidebar()->showFileBrowserPane();
    auto *view = pane->sidebar()->fileBrowserView()->findChild<QDOSXProjectSidebarFileBrowserView *>();
    ASSERT_TRUE(view);
    auto workspace = controller->workspaceController();
    uitest::spinUntil([&] { return workspace->allDocuments().size() >= 2; }, 20000);
    view->documentLoadingDidComplete();
    view->table()->expandRow(rowNamed(view->rootItemRow(), QStringLiteral("figures")), false);
    QTest::qWait(800); // the sidebar's slide to the pane
    QWidget *rows = view->table()->underlyingOutlineView()->viewport();
    rows->update();
    QTest::qWait(100);
    uitest::expectShownAsRendered(rows, QRect(0, 0, rows->width(), std::min(rows->height(), 200)));
    saveScreen(window, QStringLiteral("file-browser-pane"));
    saveView(view, QStringLiteral("file-browser-pane-alone"));

    // Copy Full Path, by keyboard.
    auto *outline = view->table()->underlyingOutlineView();
    window->activateWindow();
    outline->setFocus();
    view->table()->selectRow(rowNamed(view->rootItemRow(), QStringLiteral("appendix.tex")));
    QTest::keyClick(outline, Qt::Key_Menu);
    QMenu *menu = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    for (int i = 0;
         i < 20 && !(menu->activeAction() && menu->activeAction()->text() == QStringLiteral("Copy Full Path")); ++i) {
        QTest::keyClick(menu, Qt::Key_Down);
    }
    QTest::keyClick(menu, Qt::Key_Return);
    const QByteArray copied = runWhileSpinning(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EXPECT_EQ(QString::fromUtf8(copied).trimmed(), QDir(folder).filePath(QStringLiteral("appendix.tex")));

    // The name sheet, then Escape.
    view->createItemInFolder(cellOf(view->rootItemRow())->item(), 0);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->currentSheet() && view->currentSheet()->isVisible(); }));
    saveScreen(window, QStringLiteral("file-browser-name-sheet"));
    QTest::keyClick(view->currentSheet()->textField(), Qt::Key_Escape);
    ASSERT_TRUE(uitest::spinUntil([&] { return !view->currentSheet(); }));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("Untitled.tex"))));

    // zeta.bib dragged onto the folder row "fig".
    auto source = view->table()->model()->indexOfRow(rowNamed(view->rootItemRow(), QStringLiteral("zeta.bib")).get());
    auto target = view->table()->model()->indexOfRow(rowNamed(view->rootItemRow(), QStringLiteral("fig")).get());
    ASSERT_TRUE(source.isValid() && target.isValid());
    outline->scrollTo(source);
    uitest::processEvents();
    const QPoint from = outline->viewport()->mapTo(window, outline->visualRect(source).center());
    const QPoint to = outline->viewport()->mapTo(window, outline->visualRect(target).center());
    const QString id = QString::number(window->winId());
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"),  id,
                          QString::number(from.x()),   QString::number(from.y()),   QStringLiteral("sleep"),
                          QStringLiteral("0.2"),       QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = from + (to - from) * i / 10 + QPoint(i < 3 ? 6 * i : 0, 0);
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
                  << QStringLiteral("--window") << id << QString::number(p.x()) << QString::number(p.y());
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    runWhileSpinning(QStringLiteral("xdotool"), arguments);
    EXPECT_TRUE(
        uitest::spinUntil([&] { return QFile::exists(QDir(folder).filePath(QStringLiteral("fig/zeta.bib"))); }, 5000));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("zeta.bib"))));
}

TEST(FolderAccessDisplay, PicturesOfTheSlideshowsAndTheLinkedList)
{
    ZK_NEED_DISPLAY();
    QDOSXSSBGeneralInfoSlideshow info(nullptr);
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info.window()));
    saveScreen(info.window(), QStringLiteral("folder-access-general-information"));
    info.window()->showLastSlide();
    saveScreen(info.window(), QStringLiteral("folder-access-general-information-last"));
    auto *asking = QDOSXSSBSolicitationSlideshow::create(
        QStringLiteral("/home"), qd::SSBSolicitationPurpose::TypesetPDFWrite, nullptr, nullptr, nullptr);
    ASSERT_TRUE(asking);
    asking->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(asking->window()));
    saveScreen(asking->window(), QStringLiteral("folder-access-solicitation"));
    delete asking;

    QTemporaryDir dir;
    QDOSXSSBManagementView list(pf::Rect(0, 0, 560, 420));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    saveView(&list, QStringLiteral("linked-locations-empty"));
    auto [registered, error] =
        qd::LocalSharedFileSystemCache::shared()->registerURL(zkc::stringFromQString(dir.path()));
    ASSERT_FALSE(error) << error->message.stdString();
    list.refresh();
    EXPECT_EQ(list.cachedURLs().size(), 1u);
    saveView(&list, QStringLiteral("linked-locations-filled"));
}

} // namespace
