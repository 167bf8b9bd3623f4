#pragma once

// What the tests on a real (virtual) display share besides the environment:
// the system's python3 and the test scripts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <unistd.h>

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

// Runs a script of tests/ui/scripts that reads this process's accessibility
// tree (its process id first, then the arguments) while the event loop
// answers it; its output's JSON lines, or none when pyatspi is missing (a
// skip, a failure in CI).
inline std::optional<QList<QJsonObject>> readAccessibility(const char *scriptName, const QStringList &arguments,
                                                           QString *errors)
{
    QProcess reader;
    reader.start(systemPython(), QStringList{script(scriptName), QString::number(::getpid())} + arguments);
    if (!reader.waitForStarted(10000)) {
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    *errors = QString::fromUtf8(reader.readAllStandardError());
    if (reader.exitCode() != 0 && errors->contains(QStringLiteral("No module named"))) {
        return std::nullopt;
    }
    QList<QJsonObject> entries;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            entries << QJsonDocument::fromJson(line).object();
        }
    }
    return entries;
}

} // namespace uitest
