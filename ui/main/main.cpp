// The application's entry: the command line (files and project folders to
// open, --typeset), one running Marqel per user (a later launch hands its
// request to the first and ends), logging, the core's warm-ups, the
// application delegate, and a clean end on Quit, SIGTERM, SIGINT or SIGHUP.

#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/organiser/guide/QDOSXQuickGuide.h"
#include "ui/platform/Application.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/QDOSXSingleInstance.h"

namespace {

// Without a display to draw on the windows are made off screen: the
// command line's --typeset works on a machine without one.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

bool runsOffscreen()
{
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

int main(int argc, char **argv)
{
    // The signals are read from a descriptor on the main loop; blocked before
    // any thread starts, so that no other thread takes them.
    sigset_t blockedSignals;
    sigemptyset(&blockedSignals);
    sigaddset(&blockedSignals, SIGTERM);
    sigaddset(&blockedSignals, SIGINT);
    sigaddset(&blockedSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blockedSignals, nullptr);

    // Standard output carries the log: a line at a time, so that whoever
    // reads it (a terminal, a pipe, a test) sees each message as it comes.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    chooseOffscreenWithoutDisplay();
    // The quick guide's web view shares its drawing with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    pf::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Marqel"));
    QCoreApplication::setApplicationVersion(zkc::qStringFromString(qd::versionString()));
    QGuiApplication::setDesktopFileName(QStringLiteral("marqel"));
    app.setQuitOnLastWindowClosed(false);

    QDOSXCommandLine commandLine = QDOSXCommandLine::parse(QCoreApplication::arguments(), QDir::currentPath());
    if (!commandLine.error.isEmpty()) {
        fprintf(stderr, "marqel: %s\n", qPrintable(commandLine.error));
    }
    if (commandLine.exitNow) {
        return commandLine.exitCode;
    }

    // One Marqel per user: a request goes to the one running. One that is
    // quitting gets a moment to finish first.
    QDOSXSingleInstance singleInstance;
    QString listenError;
    for (int attempt = 0;; ++attempt) {
        QDOSXSingleInstance::HandOff handOff = QDOSXSingleInstance::handOff(commandLine.request);
        if (handOff == QDOSXSingleInstance::HandOff::Delivered) {
            fprintf(stdout, "Marqel is running already: the request went to it.\n");
            return 0;
        }
        if (handOff == QDOSXSingleInstance::HandOff::NoneRunning &&
            singleInstance.listen(
                [](const QDOSXLaunchRequest &request) { QDOSXAppDelegate::shared()->handleLaunchRequest(request); },
                &listenError)) {
            break;
        }
        if (attempt >= 25) {
            if (handOff == QDOSXSingleInstance::HandOff::Quitting) {
                fprintf(stderr, "marqel: Marqel is quitting; open the file again once it has quit.\n");
                return 1;
            }
            // No socket to be had: this run goes on alone.
            fprintf(stderr, "marqel: no other launch can reach this one: %s\n", qPrintable(listenError));
            break;
        }
        QThread::msleep(200);
    }

    // Messages go to the log file and to standard output.
    zkc::setupLogging(zkc::Path(zkc::defaultLogFilePath()));
    zkc::LogCentre::sharedLogCentre()->addDestination(zkc::PrintfDestination::sharedDestination());
    // The cloud account is restored in the background while the window opens.
    qdw::AccountManager::registerWarmUp();
    qd::AppController::platformDidInitialise();

    QDOSXAppDelegate *delegate = QDOSXAppDelegate::shared();
    delegate->setSingleInstance(&singleInstance);
    QDOSXInstallQuickGuide();
    delegate->applicationDidFinishLaunching();

    int signalDescriptor = signalfd(-1, &blockedSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier notifier(signalDescriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [delegate, signalDescriptor] {
        signalfd_siginfo info;
        while (::read(signalDescriptor, &info, sizeof info) == sizeof info) {
        }
        delegate->applicationShouldTerminate(0);
    });

    // --typeset without a display: the run ends once every PDF is written
    // (status 1 when one was not); with a display the windows stay.
    if (commandLine.request.typeset) {
        delegate->setTypesetRunsFinishedHandler([delegate](int failures) {
            if (runsOffscreen()) {
                delegate->applicationShouldTerminate(failures == 0 ? 0 : 1);
            }
        });
    }
    QDOSXLaunchRequest request = commandLine.request;
    zkc::Queue::mainQueue()->async([delegate, request] {
        // Untitled documents still open when the last run ended (it quit,
        // or died before it could) come back; not in a --typeset run.
        QStringList untitled;
        if (!request.typeset) {
            untitled = QDOSXDocumentController::shared()->reopenUntitledDocuments();
        }
        delegate->handleLaunchRequest(request);
        // Nothing asked for: the organiser greets the user.
        if (request.paths.isEmpty() && request.urls.isEmpty() && untitled.isEmpty()) {
            delegate->showOrganiserAtLaunchIfNecessary();
        }
    });

    int status = app.exec();
    ::close(signalDescriptor);
    return status;
}
