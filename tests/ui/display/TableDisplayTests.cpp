// The table on a real (virtual) X display: screen readers see its rows and
// cells and the filter field through AT-SPI; rows dragged within the table
// and files dragged in from another program's window (over XDND, driven by
// xdotool) reach the client's drop blocks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include "ui/support/DisplaySupport.h"
#include "ui/widgets/table/TableSampler.h"
#include "support/MissingOracle.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"
#include "ui/widgets/table/QDOSXOutlineView.h"

namespace {

// Runs the program while this process goes on answering events (the reader
// and the pointer both talk to this process meanwhile).
struct Finished {
    int exitCode = -1;
    QByteArray out, err;
};
Finished runWhileServing(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted(10000)) {
        result.err = "could not start";
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        uitest::waitForEvents();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

TEST(DisplayTable, RowsCellsAndTheFilterFieldReachAtSpi)
{
    ZK_NEED_DISPLAY();
    tabletest::Sampler sampler(300);
    sampler.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sampler.window));
    const Finished reader =
        runWhileServing(uitest::systemPython(), {uitest::script("table_accessible.py"), QString::number(::getpid())});
    if (reader.exitCode != 0 && reader.err.contains("No module named")) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << reader.err.toStdString();
    }
    ASSERT_EQ(reader.exitCode, 0) << reader.err.toStdString();
    QJsonObject table, field;
    for (const QByteArray &line : reader.out.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry[QStringLiteral("table")].toBool()) {
            table = entry;
        } else if (entry[QStringLiteral("name")].toString() == QStringLiteral("Filter")) {
            field = entry;
        }
    }
    ASSERT_FALSE(table.isEmpty()) << reader.out.toStdString();
    // The rows shown, in order, with their cells' texts.
    QStringList shown;
    QDOSXOutlineView *outline = sampler.table->underlyingOutlineView();
    for (QModelIndex index = sampler.table->model()->index(0, 0); index.isValid(); index = outline->indexBelow(index)) {
        shown << index.data(Qt::AccessibleTextRole).toString();
    }
    EXPECT_EQ(table[QStringLiteral("rows")].toInt(), shown.size());
    EXPECT_EQ(table[QStringLiteral("columns")].toInt(), sampler.table->columnCount());
    const QJsonArray cells = table[QStringLiteral("cells")].toArray();
    ASSERT_FALSE(cells.isEmpty());
    for (int r = 0; r < cells.size(); ++r) {
        EXPECT_EQ(cells[r].toArray()[0].toString(), shown[r]) << r;
    }
    ASSERT_FALSE(field.isEmpty()) << reader.out.toStdString();
    EXPECT_TRUE(field[QStringLiteral("editable")].toBool());
    EXPECT_EQ(field[QStringLiteral("description")].toString(), QStringLiteral("Filter"));
}

// What the X server shows of the rows: their cells are drawn there as when
// the table paints itself into a picture (cells once came out blank on the
// screen while every grab of the widget showed them).
TEST(DisplayTable, RowsPaintTheirCellsOnTheScreen)
{
    ZK_NEED_DISPLAY();
    tabletest::Sampler sampler(300);
    sampler.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sampler.window));
    QDOSXOutlineView *outline = sampler.table->underlyingOutlineView();
    QWidget *viewport = outline->viewport();
    QTest::qWait(300);
    QCoreApplication::processEvents();
    const QRect area(QPoint(0, 0), QSize(viewport->width(), std::min(viewport->height(), 160)));
    ASSERT_GT(area.width(), 20);
    ASSERT_GT(area.height(), 20);
    uitest::expectShownAsRendered(viewport, area);
}

// The other program of the drag: a window that drags the files named in
// ZK_TABLE_DRAG_FILES when the pointer presses and moves in it.
class DragSource : public QLabel {
public:
    explicit DragSource(const QStringList &files) : _files(files) {}

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || _dragged) {
            return;
        }
        _dragged = true;
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &file : _files) {
            urls << QUrl::fromLocalFile(file);
        }
        data->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        std::printf("drag ended\n");
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }

private:
    QStringList _files;
    bool _dragged = false;
};

// Started again by the drag test with ZK_TABLE_DRAG_FILES set, this program
// is the other one: it shows the source window, prints its window and the
// point to press, and ends when the drag has ended (or after 30 s), before
// any test runs.
int runAsDragSourceWhenAsked()
{
    if (qEnvironmentVariableIsEmpty("ZK_TABLE_DRAG_FILES")) {
        return 0;
    }
    static int argc = 1;
    static char name[] = "table-drag-source";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    DragSource source(qEnvironmentVariable("ZK_TABLE_DRAG_FILES").split(QLatin1Char(';')));
    source.setText(QStringLiteral("Drag from here"));
    source.setGeometry(700, 100, 200, 120);
    source.show();
    if (!QTest::qWaitForWindowExposed(&source)) {
        std::exit(1);
    }
    const QPoint centre = source.rect().center();
    std::printf("ready %llu %d %d\n", static_cast<unsigned long long>(source.winId()), centre.x(), centre.y());
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::exit(0);
}

[[maybe_unused]] const int kDragSource = runAsDragSourceWhenAsked();

// A press at a point of one window, a move in steps to a point of another
// (or the same) window, and a release there; points are in each window's
// own pixels.
QStringList xdotoolDrag(WId fromWindow, const QPoint &from, WId toWindow, const QPoint &to, const QPoint &toOrigin)
{
    auto move = [](WId window, const QPoint &p) {
        return QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                           QString::number(p.x()), QString::number(p.y())};
    };
    QStringList arguments = move(fromWindow, from);
    arguments << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousedown") << QStringLiteral("1");
    // Small steps first (to start the drag), then across to the target.
    for (int i = 1; i <= 4; ++i) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << move(fromWindow, from + QPoint(0, 3 * i));
    }
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = toOrigin + (to - toOrigin) * i / 8;
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << move(toWindow, p);
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.3") << move(toWindow, to + QPoint(1, 0))
              << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    return arguments;
}

TEST(DisplayTable, RowsDraggedWithinAndFilesFromAnotherWindowReachTheHandlers)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        ZK_MISSING_ORACLE() << "xdotool is missing";
    }
    tabletest::Sampler sampler(50);
    sampler.window.move(40, 40);
    sampler.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sampler.window));
    QStringList log;
    QStringList files;
    auto &handler = sampler.table->dragDropHandler();
    handler.dragPermissibilityChecker = [](const QDOSXTableRowPtr &, const QDOSXTableRowPtr &,
                                           const QDOSXTableRowPtr &) { return 2; };
    handler.dropHandlerForRows = [&](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &,
                                     long) {
        log << QStringLiteral("rows ") + row->primaryCell()->title();
        return 1;
    };
    handler.dropHandlerForRawPaths = [&](const QStringList &paths, const QDOSXTableRowPtr &, long) {
        files = paths;
        return 0;
    };
    std::vector<QDTableIncomingDraggedPath> accepted;
    handler.dropHandlerForRecursiveFileList = [&](const std::vector<QDTableIncomingDraggedPath> &list,
                                                  const QDOSXTableRowPtr &, long) {
        accepted = list;
        return 0;
    };
    QDOSXOutlineView *outline = sampler.table->underlyingOutlineView();
    const QModelIndex filesHeader = sampler.table->model()->index(0, 0);
    const QModelIndex first = sampler.table->model()->index(0, 0, filesHeader);
    const QModelIndex third = sampler.table->model()->index(2, 0, filesHeader);
    ASSERT_TRUE(first.isValid() && third.isValid());
    outline->doItemsLayout();
    uitest::processEvents();
    ASSERT_FALSE(outline->visualRect(third).isEmpty());
    QWidget *viewport = outline->viewport();
    const WId window = sampler.window.winId();
    const QPoint from = viewport->mapTo(&sampler.window, outline->visualRect(first).center());
    const QPoint to = viewport->mapTo(&sampler.window, outline->visualRect(third).center());
    Finished within = runWhileServing(QStringLiteral("xdotool"), xdotoolDrag(window, from, window, to, from));
    ASSERT_EQ(within.exitCode, 0) << within.err.toStdString();
    for (int i = 0; i < 20 && log.isEmpty(); ++i) {
        QTest::qWait(50);
    }
    EXPECT_EQ(log, QStringList{QStringLiteral("rows main.tex")});
    EXPECT_TRUE(sampler.table->rowsBeingDragged().empty());

    // Two files from another program's window.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString one = folder.filePath(QStringLiteral("one.tex"));
    const QString two = folder.filePath(QStringLiteral("two.bib"));
    for (const QString &path : {one, two}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess source;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK_TABLE_DRAG_FILES"), one + QLatin1Char(';') + two);
    source.setProcessEnvironment(env);
    source.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")});
    ASSERT_TRUE(source.waitForStarted(10000));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("ready") && timer.elapsed() < 30000) {
        source.waitForReadyRead(100);
        output += source.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("ready")) << output.toStdString() << source.readAllStandardError().toStdString();
    const QList<QByteArray> words = output.mid(output.indexOf("ready")).split('\n').first().split(' ');
    const WId sourceWindow = WId(words.value(1).toULongLong());
    const QPoint start(words.value(2).toInt(), words.value(3).toInt());
    log.clear();
    Finished across = runWhileServing(
        QStringLiteral("xdotool"), xdotoolDrag(sourceWindow, start, window, to, QPoint(sampler.window.width() - 5, 5)));
    ASSERT_EQ(across.exitCode, 0) << across.err.toStdString();
    for (int i = 0; i < 40 && files.isEmpty(); ++i) {
        QTest::qWait(50);
    }
    source.waitForFinished(10000);
    EXPECT_EQ(files, (QStringList{one, two}));
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].originalPath, one);
    EXPECT_EQ(accepted[1].importPath, QStringLiteral("two.bib"));
    EXPECT_TRUE(log.isEmpty());
}

} // namespace
