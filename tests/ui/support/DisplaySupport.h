#pragma once

// What the tests on a real (virtual) display share besides the environment:
// the system's python3 and the test scripts.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

#include <unistd.h>

#include "ui/support/ShellSupport.h"

#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace uitest {

// The system's python3 (with its pyatspi and PIL), else the first on the path.
inline QString systemPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// Pixels of an image that stand apart from its commonest colour: the ink of
// texts and icons drawn on a plain background.
inline int inkPixels(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 60) {
                ++ink;
            }
        }
    }
    return ink;
}

// What the X server shows of an area of a widget holds the ink the widget
// draws when it paints itself into a picture: a widget can look right in
// every grab of its own and still paint nothing on the screen.
inline void expectShownAsRendered(QWidget *widget, const QRect &area)
{
    ASSERT_GT(area.width(), 20);
    ASSERT_GT(area.height(), 20);
    const QPoint origin = widget->mapToGlobal(area.topLeft());
    const QImage onScreen =
        widget->screen()->grabWindow(0, origin.x(), origin.y(), area.width(), area.height()).toImage();
    const int drawn = inkPixels(widget->grab(area).toImage());
    const int shown = inkPixels(onScreen);
    ASSERT_GT(drawn, 200) << "the widget draws nothing to look for";
    EXPECT_GT(shown, drawn / 2) << "on the screen " << shown << " pixels of ink, drawn " << drawn;
}

// A script of tests/ui/scripts.
inline QString script(const char *name)
{
    return QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/") + QLatin1String(name);
}

// What AT-SPI says of this process: the objects tests/ui/scripts/
// accessible_tree.py prints (role, name, description, keys of its first
// action), read while the main loop keeps running.
struct AccessibleTree {
    bool pyatspiMissing = false;
    int exitCode = -1;
    QByteArray errors;
    QList<QJsonObject> objects;
};

// Waits for a process to end while the main loop keeps running, asleep
// between its events (waitForEvents); whether it ended in time.
inline bool waitForProcess(QProcess &process, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < milliseconds) {
        waitForEvents();
    }
    return process.state() == QProcess::NotRunning;
}

inline AccessibleTree readAccessibleTree(int milliseconds = 90000)
{
    AccessibleTree tree;
    QProcess reader;
    reader.start(systemPython(), {script("accessible_tree.py"), QString::number(::getpid())});
    if (!reader.waitForStarted(10000)) {
        return tree;
    }
    waitForProcess(reader, milliseconds);
    tree.errors = reader.readAllStandardError();
    tree.exitCode = reader.exitCode();
    tree.pyatspiMissing = tree.exitCode != 0 && tree.errors.contains("No module named");
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            tree.objects << QJsonDocument::fromJson(line).object();
        }
    }
    return tree;
}

// Waits for a child process on this display while the main loop keeps
// running; whether it ended in time. This process may own the display's
// clipboard (an earlier test copied something), and a child's window asks
// the clipboard's owner for its formats whenever it checks its Paste
// command: an owner that does not answer holds the child up for seconds at
// every ask.
inline bool waitForChild(QProcess &child, int milliseconds)
{
    return waitForProcess(child, milliseconds);
}

} // namespace uitest

// Skips the test when python3-pyatspi is missing (fails it in CI) and fails
// it when the reader failed otherwise.
#define ZK_REQUIRE_ACCESSIBLE_TREE(tree)                                                                               \
    do {                                                                                                               \
        if ((tree).pyatspiMissing) {                                                                                   \
            ZK_MISSING_ORACLE() << "python3-pyatspi is missing"                                                        \
                                << ": " << (tree).errors.toStdString();                                                \
        }                                                                                                              \
        ASSERT_EQ((tree).exitCode, 0) << (tree).errors.toStdString();                                                  \
    } while (false)
