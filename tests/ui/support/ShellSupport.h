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
// holds. Between turns the loop sleeps until an event comes, or at most a few
// milliseconds (for a condition that another thread changes without posting
// an event): a loop that only polled kept a core busy for as long as it
// waited, taking it from the threads and programs the test waits for.
inline bool spinUntil(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    if (!QAbstractEventDispatcher::instance()) {
        // No event loop on this thread: nothing but the condition to wait on.
        while (!condition() && timer.elapsed() < milliseconds) {
            QThread::msleep(2);
        }
        return condition();
    }
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setInterval(4);
    wake.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return condition();
}

// One turn of the main loop, for a loop of the caller's own that waits: it
// sleeps until an event comes or a few milliseconds pass, where a bare turn
// would return at once and keep a core busy (see spinUntil).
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
