#pragma once

// For the tests that run the application's own roads (documents, project
// windows): the application's folders in a throwaway folder, and a wait that
// keeps the main loop running.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <string>

namespace uitest {

// Points XDG_DATA_HOME, XDG_STATE_HOME and XDG_CACHE_HOME (the support, log
// and cache folders) into a new folder, removed when the program ends; once
// per program, before anything asks for them (call it from a constant's
// initialiser).
inline bool isolateApplicationFolders()
{
    static const bool done = [] {
        char pattern[] = "/tmp/zk-ui-home-XXXXXX";
        if (const char *made = mkdtemp(pattern)) {
            static std::string home = made;
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            std::atexit([] { QDir(QString::fromStdString(home)).removeRecursively(); });
        }
        return true;
    }();
    return done;
}

// Runs the main loop until the condition holds or the time is up; whether it
// holds.
inline bool spinUntil(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

} // namespace uitest
