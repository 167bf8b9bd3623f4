// The sidebar's file browser on Qt's offscreen platform, over projects that
// python3 makes: the rows, their order, badges and greying against python's
// own walk of the folder; renaming, duplicating, trashing and creating by
// keyboard alone (python hashes the folder before and after and reads the
// Trash's .trashinfo files); the table of refused names and moves, each
// leaving the disk as it was with one alert; writes from outside showing up;
// a dropped folder copied without its links and hidden files; snapshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kFileBrowserFolders = uitest::isolateApplicationFolders();

std::optional<QByteArray> oracle(const QStringList &arguments)
{
    return uitest::runOracle(QStringLiteral("python3"),
                             QStringList{QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/file_browser_oracles.py")} +
                                 arguments);
}

QJsonDocument json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes);
}

// ---------------------------------------------------------------------------
// The rules alone.

TEST(FileBrowserRules, NamesAndMovesThatAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    QDir(folder).mkpath(QStringLiteral("sub/inner"));
    QFile(QDir(folder).filePath(QStringLiteral("taken.tex"))).open(QIODevice::WriteOnly);
    QFile::link(QStringLiteral("nowhere"), QDir(folder).filePath(QStringLiteral("dangling")));
    const struct {
        QString name;
        bool refused;
    } names[] = {
        {QStringLiteral("fine.tex"), false},
        {QStringLiteral("\u00c4rger notes.tex"), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral(""), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("."), true},
        {QStringLiteral(".."), true},
        {QStringLiteral("../x"), true},
        {QStringLiteral("a/b"), true},
        {QStringLiteral("/abs"), true},
        {QStringLiteral("tab\there"), true},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), true},
        {QString(QChar(0xd800)) + QStringLiteral("x"), true},
        {QStringLiteral("taken.tex"), true},
        {QStringLiteral("dangling"), true},
        {QString(300, QLatin1Char('n')), true},
    };
    for (const auto &entry : names) {
        EXPECT_EQ(!filebrowser::refusalForName(entry.name, folder).isEmpty(), entry.refused)
            << entry.name.toStdString();
    }
    const QString sub = QDir(folder).filePath(QStringLiteral("sub"));
    const QString inner = QDir(sub).filePath(QStringLiteral("inner"));
    const QString taken = QDir(folder).filePath(QStringLiteral("taken.tex"));
    QDir(inner).mkpath(QStringLiteral("taken.tex"));
    const struct {
        QString source;
        QString destination;
        bool refused;
    } moves[] = {
        {taken, sub, false},
        {sub, sub, true},                                             // onto itself
        {sub, inner, true},                                           // into its child
        {taken, folder, true},                                        // its own folder
        {taken, inner, true},                                         // the name exists there
        {QDir(folder).filePath(QStringLiteral("gone")), sub, true},   // vanished
        {inner, QDir(folder).filePath(QStringLiteral("sub2")), true}, // no such folder
    };
    for (const auto &move : moves) {
        EXPECT_EQ(!filebrowser::refusalForMove(move.source, move.destination).isEmpty(), move.refused)
            << move.source.toStdString() << " -> " << move.destination.toStdString();
    }
    // Whole path components only.
    EXPECT_TRUE(filebrowser::holdsDocument(QStringLiteral("/p/figures"), QStringLiteral("/p/figures/x.tex")));
    EXPECT_FALSE(filebrowser::holdsDocument(QStringLiteral("/p/fig"), QStringLiteral("/p/figures/x.tex")));
    EXPECT_TRUE(filebrowser::holdsDocument(QStringLiteral("/p/main.tex"), QStringLiteral("/p/main.tex")));
}

TEST(FileBrowserRules, SnapshotNamesAndBadges)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 2, 33));
    auto name =
        filebrowser::snapshotName(QStringLiteral("/u/thesis/chapters/intro.tex"), QStringLiteral("/u/thesis"), when);
    EXPECT_EQ(name.fileName(), QStringLiteral("chapters__intro 2024-03-05 at 14.02.33.tex"));
    EXPECT_EQ(
        filebrowser::snapshotName(QStringLiteral("/u/thesis/notes"), QStringLiteral("/u/thesis"), when).fileName(),
        QStringLiteral("notes 2024-03-05 at 14.02.33."));
    EXPECT_EQ(filebrowser::badgeFor(QStringLiteral("main.tex"), true, true, false), QStringLiteral("ROOT"));
    EXPECT_EQ(filebrowser::badgeFor(QStringLiteral("main.pdf"), false, true, true), QStringLiteral("SUB"));
    EXPECT_EQ(filebrowser::badgeFor(QStringLiteral("main.pdf"), false, false, true), QStringLiteral("OUTPUT"));
    EXPECT_EQ(filebrowser::badgeFor(QStringLiteral(".marqeltmp"), false, false, false), QStringLiteral("TEMP"));
    EXPECT_EQ(filebrowser::badgeFor(QStringLiteral(".marqeltmpx"), false, false, false), QString());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(filebrowser::nextFreePath(dir.path(), name), QDir(dir.path()).filePath(name.fileName()));
    QFile(QDir(dir.path()).filePath(name.fileName())).open(QIODevice::WriteOnly);
    EXPECT_EQ(filebrowser::nextFreePath(dir.path(), name),
              QDir(dir.path()).filePath(QStringLiteral("chapters__intro 2024-03-05 at 14.02.33-1.tex")));
}

// ---------------------------------------------------------------------------
// Projects opened through the application's road.

class FileBrowserProject : public uitest::ProjectWindowFixture {
protected:
    // Opens python's listing project; the browser once its documents are in.
    QDOSXProjectSidebarFileBrowserView *openTree()
    {
        _folder = _dir.filePath(QStringLiteral("project"));
        QDir().mkpath(_folder);
        if (!oracle({QStringLiteral("tree"), _folder})) {
            return nullptr;
        }
        _controller = openInWindow(QDir(_folder).filePath(QStringLiteral("main.tex")));
        if (!_controller) {
            return nullptr;
        }
        auto *pane = dynamic_cast<qd::SidebarPane *>(_controller->qdWindow()->sidebarPane());
        if (!pane) {
            return nullptr;
        }
        auto *view = pane->sidebar()->fileBrowserView()->findChild<QDOSXProjectSidebarFileBrowserView *>();
        auto workspace = _controller->workspaceController();
        EXPECT_TRUE(uitest::spinUntil([&] { return workspace->allDocuments().size() >= 2; }, 20000));
        if (view) {
            view->documentLoadingDidComplete();
            pane->sidebar()->showFileBrowserPane();
            uitest::processEvents();
        }
        return view;
    }

    static std::shared_ptr<QDOSXProjectSidebarFileItemCellData> cellOf(const QDOSXTableRowPtr &row)
    {
        return row ? std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(row->primaryCell()) : nullptr;
    }

    // Opens every folder, depth first.
    static void expandAll(QDOSXProjectSidebarFileBrowserView *view, const QDOSXTableRowPtr &row)
    {
        for (const auto &child : std::vector<QDOSXTableRowPtr>(row->childRows())) {
            auto cell = cellOf(child);
            if (cell && cell->isFolder()) {
                view->table()->expandRow(child, false);
                expandAll(view, child);
            }
        }
    }

    // The rows as python prints them: depth, name, badge, greyed.
    static QJsonArray rowsOf(QDOSXProjectSidebarFileBrowserView *view)
    {
        QJsonArray rows;
        std::function<void(const QDOSXTableRowPtr &, int)> walk = [&](const QDOSXTableRowPtr &row, int depth) {
            for (const auto &child : row->childRows()) {
                auto cell = cellOf(child);
                if (!cell) {
                    continue;
                }
                rows.append(QJsonArray{depth, cell->title(), cell->badge(), cell->greyedOut()});
                if (cell->isFolder()) {
                    walk(child, depth + 1);
                }
            }
        };
        walk(view->rootItemRow(), 0);
        return rows;
    }

    static QDOSXTableRowPtr rowNamed(QDOSXProjectSidebarFileBrowserView *view, const QString &name,
                                     QDOSXTableRowPtr from = nullptr)
    {
        if (!from) {
            from = view->rootItemRow();
        }
        for (const auto &child : from->childRows()) {
            auto cell = cellOf(child);
            if (cell && cell->title() == name) {
                return child;
            }
            if (auto found = cell && cell->isFolder() ? rowNamed(view, name, child) : nullptr) {
                return found;
            }
        }
        return nullptr;
    }

    QByteArray hashes() { return oracle({QStringLiteral("hash"), _folder}).value_or(QByteArray()); }

    // Selects the named row with the arrow keys alone.
    static bool arrowTo(QDOSXProjectSidebarFileBrowserView *view, const QString &name)
    {
        auto *outline = view->table()->underlyingOutlineView();
        outline->setFocus();
        QTest::keyClick(outline, Qt::Key_Home);
        for (int i = 0; i < 60; ++i) {
            auto cell = cellOf(view->table()->selectedRow());
            if (cell && cell->title() == name) {
                return true;
            }
            QTest::keyClick(outline, Qt::Key_Down);
        }
        return false;
    }

    // The Menu key, then the arrows to the entry and Return.
    static bool chooseFromContextMenu(QDOSXProjectSidebarFileBrowserView *view, const QString &entry)
    {
        auto *outline = view->table()->underlyingOutlineView();
        QTest::keyClick(outline, Qt::Key_Menu);
        QMenu *menu = nullptr;
        uitest::spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 3000);
        if (!menu) {
            return false;
        }
        for (int i = 0; i < 20; ++i) {
            if (menu->activeAction() && menu->activeAction()->text() == entry) {
                QTest::keyClick(menu, Qt::Key_Return);
                uitest::processEvents();
                return true;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        menu->close();
        return false;
    }

    // Types the name into the sheet now shown and presses Return.
    static bool answerSheet(QDOSXProjectSidebarFileBrowserView *view, const QString &text)
    {
        if (!uitest::spinUntil([&] { return view->currentSheet() && view->currentSheet()->isVisible(); }, 15000)) {
            return false;
        }
        QLineEdit *field = view->currentSheet()->textField();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        uitest::processEvents();
        return !view->currentSheet();
    }

    QString _folder;
    QDOSXProjectWindowController *_controller = nullptr;
};

TEST_F(FileBrowserProject, RowsOrderBadgesAndGreyingAsPythonWalksTheFolder)
{
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    expandAll(view, view->rootItemRow());
    auto expected = oracle({QStringLiteral("expect"), _folder});
    ZK_ORACLE_OR_SKIP(expected, "python3");
    const QJsonArray python = json(*expected).array();
    ASSERT_FALSE(python.isEmpty());
    EXPECT_EQ(rowsOf(view), python) << QJsonDocument(rowsOf(view)).toJson().toStdString();
    // The top row is the root file's folder: neither draggable nor deletable.
    auto top = cellOf(view->rootItemRow());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title(), QStringLiteral("project"));
    EXPECT_FALSE(top->deletable());
    EXPECT_TRUE(view->refusesDragOfRow(rowNamed(view, QStringLiteral("main.tex"))));
    EXPECT_FALSE(view->refusesDragOfRow(rowNamed(view, QStringLiteral("appendix.tex"))));

    // Opened folders reopen after a reload, closed ones stay closed.
    auto figures = rowNamed(view, QStringLiteral("figures"));
    auto old = rowNamed(view, QStringLiteral("old"));
    view->table()->reloadData();
    view->reloadTable();
    uitest::processEvents();
    EXPECT_TRUE(view->expandedFolders().count(cellOf(figures)->itemDescription()));
    EXPECT_TRUE(view->expandedFolders().count(cellOf(old)->itemDescription()));
    EXPECT_EQ(rowsOf(view), python);
    auto outline = view->table()->underlyingOutlineView();
    outline->collapse(view->table()->model()->indexOfRow(rowNamed(view, QStringLiteral("figures")).get()));
    view->updateTableForRootItem();
    uitest::processEvents();
    EXPECT_FALSE(rowNamed(view, QStringLiteral("chapter.tex"))) << "a closed folder stays closed";
    EXPECT_TRUE(rowNamed(view, QStringLiteral("x.log"))) << "nested open folders reopen";
}

TEST_F(FileBrowserProject, RenameDuplicateTrashAndCreateByKeyboardAlone)
{
    uitest::AlertRecorder alerts;
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    const auto before = json(hashes()).object();
    ASSERT_TRUE(before.contains(QStringLiteral("appendix.tex")));

    ASSERT_TRUE(arrowTo(view, QStringLiteral("appendix.tex")));
    ASSERT_TRUE(chooseFromContextMenu(view, QStringLiteral("Rename")));
    ASSERT_TRUE(answerSheet(view, QStringLiteral("closing.tex")));
    ASSERT_TRUE(uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("closing.tex")) != nullptr; }, 15000))
        << alerts.titles().size()
        << " alerts; on disk: " << QFile::exists(QDir(_folder).filePath(QStringLiteral("closing.tex")));

    ASSERT_TRUE(arrowTo(view, QStringLiteral("closing.tex")));
    ASSERT_TRUE(chooseFromContextMenu(view, QStringLiteral("Duplicate")));
    ASSERT_TRUE(uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("closing-1.tex")) != nullptr; }, 15000));

    ASSERT_TRUE(arrowTo(view, QStringLiteral("Notes.tex")));
    ASSERT_TRUE(chooseFromContextMenu(view, QStringLiteral("Move to Trash")));
    ASSERT_TRUE(uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("Notes.tex")) == nullptr; }, 15000));

    // With a file of the top folder selected, Create puts it beside the file.
    ASSERT_TRUE(arrowTo(view, QStringLiteral("zeta.bib")));
    view->utilityBar()->createItemPressed();
    QMenu *menu = view->utilityBar()->createMenuManager()->createMenu();
    ASSERT_TRUE(uitest::spinUntil([&] { return menu->isVisible(); }, 15000));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Create a new file"));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(answerSheet(view, QStringLiteral("added.tex")));
    ASSERT_TRUE(uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("added.tex")) != nullptr; }, 15000));
    EXPECT_TRUE(alerts.shown.size() == 1) << "only the confirmation of the Trash";

    auto after = json(hashes()).object();
    QJsonObject expected = before;
    expected.remove(QStringLiteral("appendix.tex"));
    expected.remove(QStringLiteral("Notes.tex"));
    expected[QStringLiteral("closing.tex")] = before[QStringLiteral("appendix.tex")];
    expected[QStringLiteral("closing-1.tex")] = before[QStringLiteral("appendix.tex")];
    expected[QStringLiteral("added.tex")] =
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"); // nothing in it
    EXPECT_EQ(after, expected);
    const QJsonArray trashed = json(oracle({QStringLiteral("trash")}).value_or(QByteArray())).array();
    EXPECT_TRUE(trashed.contains(QDir(_folder).filePath(QStringLiteral("Notes.tex")))) << trashed.size();
}

// The tree refreshes while the rename's sheet is open (a file written from
// outside, as a project still loading its files refreshes it), which
// replaces its rows: the name typed still renames the file.
TEST_F(FileBrowserProject, ARenameGoesThroughWhenTheTreeRefreshesWhileItsSheetIsOpen)
{
    uitest::AlertRecorder alerts;
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    ASSERT_TRUE(arrowTo(view, QStringLiteral("appendix.tex")));
    ASSERT_TRUE(chooseFromContextMenu(view, QStringLiteral("Rename")));
    ASSERT_TRUE(uitest::spinUntil([&] { return view->currentSheet() && view->currentSheet()->isVisible(); }, 15000));
    std::weak_ptr<QDOSXTableRowData> shown = rowNamed(view, QStringLiteral("appendix.tex"));
    QFile made(QDir(_folder).filePath(QStringLiteral("from-outside.tex")));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("written meanwhile\n");
    made.close();
    ASSERT_TRUE(
        uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("from-outside.tex")) != nullptr; }, 15000));
    ASSERT_TRUE(uitest::spinUntil([&] { return shown.expired(); }, 15000)) << "the refresh kept the rows";
    ASSERT_TRUE(answerSheet(view, QStringLiteral("closing.tex")));
    EXPECT_TRUE(
        uitest::spinUntil([&] { return QFile::exists(QDir(_folder).filePath(QStringLiteral("closing.tex"))); }, 15000));
    EXPECT_FALSE(QFile::exists(QDir(_folder).filePath(QStringLiteral("appendix.tex"))));
    EXPECT_TRUE(uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("closing.tex")) != nullptr; }, 15000));
    EXPECT_TRUE(alerts.shown.empty()) << alerts.titles().size() << " alerts";
}

TEST_F(FileBrowserProject, RefusedNamesAndMovesLeaveTheDiskAsItWasWithOneAlertEach)
{
    uitest::AlertRecorder alerts;
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    expandAll(view, view->rootItemRow());
    const QByteArray before = hashes();
    ASSERT_FALSE(before.isEmpty());
    const QStringList names{QStringLiteral("../x"), QStringLiteral("a/b"), QString(),
                            QStringLiteral("."),    QStringLiteral(".."),  QStringLiteral("zeta.bib")};
    for (const QString &name : names) {
        const size_t shown = alerts.shown.size();
        view->renameRow(rowNamed(view, QStringLiteral("appendix.tex")));
        ASSERT_TRUE(answerSheet(view, name)) << name.toStdString();
        uitest::processEvents();
        EXPECT_EQ(alerts.shown.size(), shown + 1) << "rename to " << name.toStdString();
        const size_t created = alerts.shown.size();
        view->createItemInFolder(cellOf(view->rootItemRow())->item(), 0);
        ASSERT_TRUE(answerSheet(view, name));
        uitest::processEvents();
        EXPECT_EQ(alerts.shown.size(), created + 1) << "create " << name.toStdString();
    }
    // An unchanged name changes nothing and says nothing.
    const size_t quiet = alerts.shown.size();
    view->renameRow(rowNamed(view, QStringLiteral("appendix.tex")));
    ASSERT_TRUE(answerSheet(view, QStringLiteral("appendix.tex")));
    EXPECT_EQ(alerts.shown.size(), quiet);

    // A folder into its child, a file onto its own folder.
    auto fig = rowNamed(view, QStringLiteral("fig"));
    auto old = rowNamed(view, QStringLiteral("old"));
    auto temp = rowNamed(view, QStringLiteral(".marqeltmp"));
    auto top = view->rootItemRow();
    struct Drop {
        QDOSXTableRowPtr dragged, parent, destination;
    };
    const Drop drops[] = {{temp, top, old},
                          {temp, top, temp},
                          {rowNamed(view, QStringLiteral("zeta.bib")), top, top},
                          {fig, top, rowNamed(view, QStringLiteral("plot.txt"))}};
    for (const auto &drop : drops) {
        const size_t shown = alerts.shown.size();
        EXPECT_TRUE(view->dropRow(drop.dragged, drop.parent, drop.destination));
        uitest::processEvents();
        EXPECT_EQ(alerts.shown.size(), shown + 1) << cellOf(drop.dragged)->title().toStdString();
    }
    EXPECT_EQ(hashes(), before);
}

TEST_F(FileBrowserProject, WritesFromOutsideShowAndMovesByDropGoThrough)
{
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    view->table()->expandRow(rowNamed(view, QStringLiteral("fig")), false);
    uitest::processEvents();
    QFile made(QDir(_folder).filePath(QStringLiteral("fig/new-from-outside.txt")));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("hello");
    made.close();
    EXPECT_TRUE(
        uitest::spinUntil([&] { return rowNamed(view, QStringLiteral("new-from-outside.txt")) != nullptr; }, 2000));
    // A drop of a row onto a folder's file moves it into that folder.
    EXPECT_FALSE(view->dropRow(rowNamed(view, QStringLiteral("zeta.bib")), view->rootItemRow(),
                               rowNamed(view, QStringLiteral("plot.txt"))));
    EXPECT_TRUE(
        uitest::spinUntil([&] { return QFile::exists(QDir(_folder).filePath(QStringLiteral("fig/zeta.bib"))); }));
    EXPECT_FALSE(QFile::exists(QDir(_folder).filePath(QStringLiteral("zeta.bib"))));
}

TEST_F(FileBrowserProject, ADroppedFolderIsCopiedWithoutItsLinksOrHiddenFiles)
{
    uitest::AlertRecorder alerts;
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    const QString source = _dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(source);
    auto expected = oracle({QStringLiteral("dropsource"), source});
    ZK_ORACLE_OR_SKIP(expected, "python3");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QDir(source).filePath(QStringLiteral("data")))});
    auto fig = rowNamed(view, QStringLiteral("fig"));
    view->table()->acceptDrop(&data, fig, kQDOSXTableDropOnItemIndex);
    uitest::processEvents();
    const QJsonObject copied =
        json(oracle({QStringLiteral("hash"), QDir(_folder).filePath(QStringLiteral("fig"))}).value_or(QByteArray()))
            .object();
    QStringList keys = copied.keys();
    keys.removeAll(QStringLiteral("plot.txt"));
    QStringList wanted;
    for (const auto &value : json(*expected).array()) {
        wanted << value.toString();
    }
    keys.sort();
    wanted.sort();
    EXPECT_EQ(keys, wanted);
    // The link out is named in one alert; nothing outside was touched.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(zkc::qStringFromString(alerts.shown[0].message).contains(QStringLiteral("link_out")));

    // Dropped again: the copies that exist are kept, not replaced.
    QFile changed(QDir(_folder).filePath(QStringLiteral("fig/data/a.csv")));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("mine");
    changed.close();
    view->table()->acceptDrop(&data, fig, kQDOSXTableDropOnItemIndex);
    uitest::processEvents();
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    EXPECT_EQ(changed.readAll(), QByteArray("mine"));
    EXPECT_EQ(alerts.shown.size(), 2u);
}

TEST_F(FileBrowserProject, TwoSnapshotsInOneSecondMakeTwoFiles)
{
    uitest::AlertRecorder alerts;
    auto *view = openTree();
    ZK_ORACLE_OR_SKIP(!_folder.isEmpty() && view, "python3");
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 2, 33));
    view->setClock([when] { return when; });
    expandAll(view, view->rootItemRow());
    ASSERT_TRUE(rowNamed(view, QStringLiteral("chapter.tex")));
    auto item = cellOf(rowNamed(view, QStringLiteral("chapter.tex")))->item();
    view->createSnapshotFormItem(item);
    view->createSnapshotFormItem(item);
    uitest::processEvents();
    const QString folder = QDir(_folder).filePath(QStringLiteral("MarqelSnapshots"));
    const QJsonObject made = json(oracle({QStringLiteral("hash"), folder}).value_or(QByteArray())).object();
    const QJsonObject sources = json(hashes()).object();
    ASSERT_EQ(made.size(), 2) << QJsonDocument(made).toJson().toStdString();
    EXPECT_EQ(made[QStringLiteral("figures__chapter 2024-03-05 at 14.02.33.tex")],
              sources[QStringLiteral("figures/chapter.tex")]);
    EXPECT_EQ(made[QStringLiteral("figures__chapter 2024-03-05 at 14.02.33-1.tex")],
              sources[QStringLiteral("figures/chapter.tex")]);
    EXPECT_TRUE(alerts.shown.empty());

    // A file where the folder should be: one alert naming the folder.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    view->createSnapshotFormItem(item);
    uitest::processEvents();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title.stdString(), "Failed to create a snapshot directory: ");
    EXPECT_EQ(alerts.shown[0].message.stdString(),
              "Path to snapshot directory 'MarqelSnapshots' is occupied by a file. Snapshots cannot be created.");
}

TEST(FileBrowserPane, AnUntitledProjectListsNothingAndCannotCreate)
{
    auto workspace = std::make_shared<qd::Workspace>();
    workspace->initForRootItem(nullptr);
    QDOSXProjectSidebarFileBrowserView view(pf::Rect(0, 0, 240, 400), workspace, nullptr);
    view.show();
    uitest::processEvents();
    EXPECT_FALSE(view.rootItemRow()->primaryCell() &&
                 std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(view.rootItemRow()->primaryCell()));
    EXPECT_TRUE(view.rootItemRow()->childRows().empty());
    EXPECT_FALSE(view.utilityBar()->createItemButton()->isEnabled());
    for (QAction *action : view.utilityBar()->createMenuManager()->createMenu()->actions()) {
        EXPECT_FALSE(action->isEnabled());
    }
    uitest::AlertRecorder alerts;
    view.createSnapshotFormItem(nullptr);
    uitest::processEvents();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message.stdString(), "Root item is nil.");
}

} // namespace
