#pragma once

// For the tests that run the application's own roads (documents, project
// windows): the application's folders in a throwaway folder, and a wait that
// keeps the main loop running.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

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
// holds. It turns the loop without sleeping: with a wait that slept between
// events (waitForEvents), the close of a cloud project's window never ended
// in the cloud window tests ("a project's close did not end").
inline bool spinUntil(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// One turn of the main loop, for a loop that waits for another program (a
// reader of the accessibility tree, a child process): it sleeps until an
// event comes or a few milliseconds pass, where a bare turn returns at once
// and keeps a core busy for as long as the other program runs, taking it
// from that program.
inline void waitForEvents(int milliseconds = 4)
{
    if (!QAbstractEventDispatcher::instance()) {
        QThread::msleep(milliseconds);
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace uitest
