// Drags from a table and drops onto it: what a drag of rows carries, which
// drops are allowed, the order in which the client's blocks are asked, the
// files listed for a dropped folder (against python3's os.walk), and a drag
// that ended before a drop from elsewhere.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/TableTestSupport.h"
#include "ui/widgets/table/QDOSXTableRowDragDropAttributes.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"
#include "ui/widgets/table/QDOSXOutlineView.h"

namespace {

using tabletest::titledRow;

QDOSXTableRowPtr draggedRow(int32_t type, const QString &text, const QString &path, const QString &title = QString())
{
    auto row = titledRow(title.isEmpty() ? QStringLiteral("row") : title);
    row->setDragDropType(type);
    if (!text.isNull() || !path.isNull()) {
        row->setDragDropAttributes(std::make_shared<QDOSXTableRowDragDropAttributes>(text, path));
    }
    return row;
}

TEST(TableDrag, WhatADragOfRowsCarries)
{
    QDOSXTableView table(pf::Rect(0, 0, 200, 200));
    const QString own = table.pasteboardType();
    EXPECT_TRUE(own.startsWith(QStringLiteral("MarqelTablePastboardType//0x")));
    struct Case {
        const char *name;
        std::vector<QDOSXTableRowPtr> rows;
        bool starts;
        bool move;
        QString text;
        QStringList paths;
        size_t dragged;
    };
    const QString p = QStringLiteral("/x/p.tex");
    const Case cases[] = {
        {"move, text and file", {draggedRow(4, "s", p)}, true, true, "s", {p}, 1},
        {"not dragged", {draggedRow(0, "s", p)}, false, false, {}, {}, 0},
        {"empty attributes", {draggedRow(1, QString(), QString()), draggedRow(2, "", "")}, false, false, {}, {}, 0},
        {"last text wins", {draggedRow(1, "s1", QString()), draggedRow(1, "s2", QString())}, true, false, "s2", {}, 0},
        {"file only", {draggedRow(2, "s", p)}, true, false, {}, {p}, 0},
        {"other value, file only", {draggedRow(9, "s", p)}, true, false, {}, {p}, 0},
        {"move and file", {draggedRow(3, "s", p), draggedRow(3, "t", "/y/q.bib")}, true, true, {}, {p, "/y/q.bib"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(table.writeItems(c.rows));
        EXPECT_EQ(bool(data), c.starts);
        EXPECT_EQ(table.rowsBeingDragged().size(), c.dragged);
        if (!data) {
            continue;
        }
        EXPECT_EQ(data->hasFormat(own), c.move);
        const bool hasString = data->formats().contains(kQDOSXTablePasteboardTypeString);
        EXPECT_EQ(hasString, !c.text.isEmpty());
        if (hasString) {
            EXPECT_EQ(data->text(), c.text);
        }
        EXPECT_EQ(QDOSXTableView::externalRawPathsBeingDropped(data.get()), c.paths);
    }
    EXPECT_EQ(QDOSXTableView::namesOfPromisedFilesDroppedAtDestination({draggedRow(2, "", p), draggedRow(1, "s", "")}),
              QStringList{QStringLiteral("p.tex")});
}

// A table of one parent with two children, A and B, both movable.
struct DragFixture {
    QDOSXTableRowPtr a = draggedRow(3, QString(), QStringLiteral("/x/a.tex"), QStringLiteral("A"));
    QDOSXTableRowPtr b = draggedRow(3, QString(), QString(), QStringLiteral("B"));
    QDOSXTableRowPtr parent = titledRow(QStringLiteral("P"), {a, b});
    QDOSXTableRowPtr root = titledRow(QString(), {parent});
    QDOSXTableView table{pf::Rect(0, 0, 300, 300)};
    QStringList log;

    DragFixture()
    {
        table.setRootRow(root);
        table.expandRow(root, true);
    }
    QString name(const QDOSXTableRowPtr &row) const
    {
        return !row ? QStringLiteral("nil") : row == root ? QStringLiteral("root") : row->primaryCell()->title();
    }
};

TEST(TableDrop, ValidationAsksTheCheckerAboutOwnRowsOnly)
{
    DragFixture f;
    std::unique_ptr<QMimeData> own(f.table.writeItems({f.a, f.b}));
    ASSERT_TRUE(own);
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // No checker: rows of this table go nowhere.
    EXPECT_EQ(f.table.validateDrop(own.get(), f.root, 0), Qt::IgnoreAction);
    struct Case {
        int32_t answerForA, answerForB;
        Qt::DropActions expected;
    };
    for (const Case &c : {Case{2, 2, all}, Case{0, 1, Qt::IgnoreAction}, Case{1, 0, Qt::IgnoreAction}}) {
        f.log.clear();
        f.table.dragDropHandler().dragPermissibilityChecker =
            [&](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &parent, const QDOSXTableRowPtr &target) {
                f.log << QStringLiteral("%1 in %2 to %3").arg(f.name(row), f.name(parent), f.name(target));
                return row == f.a ? c.answerForA : c.answerForB;
            };
        EXPECT_EQ(f.table.validateDrop(own.get(), f.root, 0), c.expected);
        EXPECT_EQ(f.log.first(), QStringLiteral("A in P to root"));
    }
    // A drop from elsewhere is always allowed and the checker is not asked.
    f.log.clear();
    QMimeData outside;
    outside.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/file.tex"))});
    EXPECT_EQ(f.table.validateDrop(&outside, f.parent, kQDOSXTableDropOnItemIndex), all);
    EXPECT_TRUE(f.log.isEmpty());
}

TEST(TableDrop, BlocksAreAskedInOrderUntilOneHandlesTheDrop)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("a.tex"));
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        int32_t rowsAnswer, rawAnswer;
        QStringList expected;
    };
    const Case cases[] = {
        {"rows handled", 1, 0, {"rows A"}},
        {"raw paths handled", 0, 1, {"rows A", "rows B", "raw 1"}},
        {"nobody handles", 0, 0, {"rows A", "rows B", "raw 1", "list a.tex"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DragFixture f;
        auto &handler = f.table.dragDropHandler();
        handler.dropHandlerForRows = [&](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &,
                                         const QDOSXTableRowPtr &, long index) {
            f.log << QStringLiteral("rows ") + f.name(row);
            EXPECT_EQ(index, 1);
            return c.rowsAnswer;
        };
        handler.dropHandlerForRawPaths = [&](const QStringList &paths, const QDOSXTableRowPtr &, long) {
            f.log << QStringLiteral("raw %1").arg(paths.size());
            return c.rawAnswer;
        };
        handler.dropHandlerForRecursiveFileList = [&](const std::vector<QDTableIncomingDraggedPath> &list,
                                                      const QDOSXTableRowPtr &, long) {
            f.log << QStringLiteral("list ") + list.front().importPath;
            return 0;
        };
        std::unique_ptr<QMimeData> own(f.table.writeItems({f.a, f.b}));
        own->setUrls({QUrl::fromLocalFile(file)});
        EXPECT_FALSE(f.table.acceptDrop(own.get(), f.parent, 1));
        EXPECT_EQ(f.log, c.expected);
    }
    // Web addresses are no files: nothing is asked.
    DragFixture f;
    f.table.dragDropHandler().dropHandlerForRawPaths = [&](const QStringList &, const QDOSXTableRowPtr &, long) {
        f.log << QStringLiteral("raw");
        return 0;
    };
    f.table.dragDropHandler().dropHandlerForRecursiveFileList = [&](const std::vector<QDTableIncomingDraggedPath> &,
                                                                    const QDOSXTableRowPtr &, long) {
        f.log << QStringLiteral("list");
        return 0;
    };
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.tex")), QUrl(QStringLiteral("ftp://host/b"))});
    EXPECT_FALSE(f.table.acceptDrop(&web, f.root, 0));
    EXPECT_TRUE(f.log.isEmpty());
}

QJsonArray listAsJson(std::vector<QDTableIncomingDraggedPath> list)
{
    std::sort(list.begin(), list.end(), [](const auto &x, const auto &y) {
        return std::tie(x.originalPath, x.importPath) < std::tie(y.originalPath, y.importPath);
    });
    QJsonArray array;
    for (const auto &entry : list) {
        array.append(QJsonArray{entry.originalPath, entry.importPath});
    }
    return array;
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(TableDrop, DroppedFoldersListTheirFilesAsOsWalkDoes)
{
    QTemporaryDir fixture;
    ASSERT_TRUE(fixture.isValid());
    const QString a = fixture.filePath(QStringLiteral("A"));
    touch(a + QStringLiteral("/B/c.tex"));
    touch(a + QStringLiteral("/.d"));
    touch(a + QStringLiteral("/refs.bib"));
    touch(a + QStringLiteral("/.hidden/inside.tex"));
    QDir().mkpath(a + QStringLiteral("/E"));
    // Links that lead back up the tree, and one to a file.
    ASSERT_EQ(::symlink(a.toUtf8().constData(), (a + QStringLiteral("/B/loop")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("..", (a + QStringLiteral("/B/up")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("refs.bib", (a + QStringLiteral("/link.bib")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("gone", (a + QStringLiteral("/broken")).toUtf8().constData()), 0);
    const QString single = fixture.filePath(QStringLiteral("f.tex"));
    touch(single);
    const QString vanished = fixture.filePath(QStringLiteral("not-there"));

    struct Case {
        const char *name;
        QStringList paths;
        int expectedCount;
    };
    const Case cases[] = {
        {"folder", {a}, 4},
        {"folder with a slash", {a + QStringLiteral("/")}, 4},
        {"single file", {single}, 1},
        {"several, one gone", {single, vanished, a}, 5},
        {"inside a hidden folder", {a + QStringLiteral("/.hidden")}, 1},
    };
    // One run of the walk for every case.
    QStringList arguments{QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/dropped_files.py")};
    for (const Case &c : cases) {
        if (arguments.size() > 1) {
            arguments << QStringLiteral("--");
        }
        arguments << c.paths;
    }
    auto output = uitest::runOracle(QStringLiteral("python3"), arguments);
    ZK_ORACLE_OR_SKIP(output, "python3");
    const QJsonArray walks = QJsonDocument::fromJson(*output).array();
    ASSERT_EQ(walks.size(), int(std::size(cases))) << output->toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QJsonArray expected = walks[int(i)].toArray();
        ASSERT_EQ(expected.size(), c.expectedCount) << output->toStdString();
        EXPECT_EQ(listAsJson(QDOSXTableView::createRecursiveListAsRelativeDraggedPaths(c.paths)), expected);
    }
    const auto one = QDOSXTableView::createRecursiveListAsRelativeDraggedPaths({a});
    EXPECT_TRUE(std::any_of(one.begin(), one.end(), [&](const QDTableIncomingDraggedPath &p) {
        return p.originalPath == a + QStringLiteral("/B/c.tex") && p.importPath == QStringLiteral("A/B/c.tex");
    }));
}

TEST(TableDrop, AHundredThousandFilesAreListed)
{
    QTemporaryDir fixture;
    ASSERT_TRUE(fixture.isValid());
    const QString big = fixture.filePath(QStringLiteral("big"));
    for (int folder = 0; folder < 100; ++folder) {
        const QString path = big + QStringLiteral("/%1").arg(folder);
        ASSERT_TRUE(QDir().mkpath(path));
        const QByteArray stem = QFile::encodeName(path) + "/f";
        for (int i = 0; i < 1000; ++i) {
            const QByteArray name = stem + QByteArray::number(i);
            const int fd = ::creat(name.constData(), 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    const auto list = QDOSXTableView::createRecursiveListAsRelativeDraggedPaths({big});
    EXPECT_EQ(list.size(), 100000u);
}

// A row drag that ends without a drop, then files dropped from another
// program: the files are taken as files and no row moves.
TEST(TableDrop, ADragThatEndedIsNotTakenForALaterDrop)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString one = folder.filePath(QStringLiteral("one.tex"));
    const QString two = folder.filePath(QStringLiteral("two.bib"));
    touch(one);
    touch(two);
    DragFixture f;
    auto &handler = f.table.dragDropHandler();
    handler.dragPermissibilityChecker = [&](const QDOSXTableRowPtr &, const QDOSXTableRowPtr &,
                                            const QDOSXTableRowPtr &) {
        f.log << QStringLiteral("checker");
        return 2;
    };
    handler.dropHandlerForRows = [&](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &,
                                     long) {
        f.log << QStringLiteral("rows ") + f.name(row);
        return 1;
    };
    QStringList dropped;
    handler.dropHandlerForRawPaths = [&](const QStringList &paths, const QDOSXTableRowPtr &, long) {
        dropped = paths;
        return 1;
    };
    f.table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.table));
    QDOSXOutlineView *outline = f.table.underlyingOutlineView();
    f.table.selectRow(f.a);
    // The drag starts and ends at once: there is nobody to drop on here.
    outline->startDrag(Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(f.table.rowsBeingDragged().empty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    const QPoint at = outline->visualRect(f.table.model()->index(0, 0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &drop);
    EXPECT_TRUE(f.log.isEmpty()) << f.log.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dropped, (QStringList{one, two}));
    // The rows are where they were.
    EXPECT_EQ(f.parent->childRows(), (std::vector<QDOSXTableRowPtr>{f.a, f.b}));
}

} // namespace
