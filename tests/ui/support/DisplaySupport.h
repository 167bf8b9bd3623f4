#pragma once

// What the tests on a real (virtual) display share besides the environment:
// the system's python3 and the test scripts.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include "ui/support/ShellSupport.h"

#include "ui/support/UiEnvironment.h"

namespace uitest {

// The system's python3 (with its pyatspi and PIL), else the first on the path.
inline QString systemPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3");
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

inline AccessibleTree readAccessibleTree(int milliseconds = 90000)
{
    AccessibleTree tree;
    QProcess reader;
    reader.start(systemPython(), {script("accessible_tree.py"), QString::number(::getpid())});
    if (!reader.waitForStarted(10000)) {
        return tree;
    }
    spinUntil([&] { return reader.state() == QProcess::NotRunning; }, milliseconds);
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

} // namespace uitest

// Skips the test when python3-pyatspi is missing (fails it in CI) and fails
// it when the reader failed otherwise.
#define ZK_REQUIRE_ACCESSIBLE_TREE(tree)                                                                    \
    do {                                                                                                    \
        if ((tree).pyatspiMissing) {                                                                        \
            if (uitest::inCI()) {                                                                           \
                FAIL() << (tree).errors.toStdString();                                                      \
            }                                                                                               \
            GTEST_SKIP() << "python3-pyatspi is missing";                                                   \
        }                                                                                                   \
        ASSERT_EQ((tree).exitCode, 0) << (tree).errors.toStdString();                                       \
    } while (false)
