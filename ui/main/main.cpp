// The application's entry: the application object on Qt's event loop,
// logging to the log file, the core's warm-ups and the application
// controller; SIGTERM, SIGINT and SIGHUP end the run cleanly.

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/core/AppController.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/queue/Queue.h"
#include "ui/platform/Application.h"

namespace {

// Asks the application controller to finish its work, then leaves the event
// loop.
void terminate(pf::Application &app)
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    zkc::debug("[QDOSXAppDelegate applicationShouldTerminate:] terminating");
    // Work still running on other threads (a warm-up probing the TeX
    // distribution, say) may hold the end back; after a second the process
    // ends without running destructors under those threads' feet.
    QTimer::singleShot(1000, &app, [] {
        zkc::error("[QDOSXAppDelegate applicationShouldTerminate:] the work did not finish in time; quitting anyway");
        zkc::LogCentre::sharedLogCentre()->removeAllDestinations();
        std::fflush(stdout);
        std::_Exit(0);
    });
    qd::AppController::shared()->prepareToTerminate([&app] {
        zkc::debug("[QDOSXAppDelegate applicationShouldTerminate:] work finished");
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // The blockedSignals are read from a descriptor on the main loop; blocked before
    // any thread starts, so that no other thread takes them.
    sigset_t blockedSignals;
    sigemptyset(&blockedSignals);
    sigaddset(&blockedSignals, SIGTERM);
    sigaddset(&blockedSignals, SIGINT);
    sigaddset(&blockedSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blockedSignals, nullptr);

    pf::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Marqel"));
    app.setQuitOnLastWindowClosed(false);

    // Messages go to the log file and to standard output.
    zkc::setupLogging(zkc::Path(zkc::defaultLogFilePath()));
    zkc::LogCentre::sharedLogCentre()->addDestination(zkc::PrintfDestination::sharedDestination());
    // The cloud account is restored in the background while the window opens.
    qdw::AccountManager::registerWarmUp();
    qd::AppController::platformDidInitialise();

    int signalDescriptor = signalfd(-1, &blockedSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier notifier(signalDescriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app, signalDescriptor] {
        signalfd_siginfo info;
        while (::read(signalDescriptor, &info, sizeof info) == sizeof info) {
        }
        terminate(app);
    });

    zkc::Queue::mainQueue()->async([] {
        qd::AppController::shared()->platformDidLaunch();
        zkc::debug("[QDOSXAppDelegate applicationDidFinishLaunching:] launched");
    });

    int status = app.exec();
    ::close(signalDescriptor);
    return status;
}
