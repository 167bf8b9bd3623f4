// The application's entry: the command line (files and project folders to
// open, --typeset), one running Marqel per user (a later launch hands its
// request to the first and ends), logging, the core's warm-ups, the
// application delegate, and a clean end on Quit, SIGTERM, SIGINT or SIGHUP.

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/resources/Font.h"
#include "app/core/CrashRescue.h"
#include "app/core/Utilities.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/base/Resources.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/organiser/guide/QDOSXQuickGuideWindow.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/shell/QDOSXLaunchRequest.h"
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
    // The built-in engine leaves its pages' drawing undeflated by cairo (the
    // file's finishing pass deflates it once); cairo reads that from the
    // environment, which is set here before any thread can read it.
    setenv("CAIRO_DEBUG_PDF", "1", 0);
    // So is what the quick guide's web engine reads: later, with the
    // warm-ups' threads reading the environment, a change would move the
    // array under them.
    QDOSXPrepareQuickGuideEnvironment();

    // Standard output carries the log: a line at a time, so that whoever
    // reads it (a terminal, a pipe, a test) sees each message as it comes.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    qd::registerApplicationFonts();
    chooseOffscreenWithoutDisplay();
    pf::chooseOpenGLBeforeTheApplication();
    pf::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Marqel"));
    QCoreApplication::setApplicationVersion(zkc::qStringFromString(qd::versionString()));
    QGuiApplication::setDesktopFileName(QStringLiteral("marqel"));
    // Every window's icon: the icon theme's "marqel" once installed, the
    // logo among the resources when run from the build.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("marqel"),
                         QIcon(zkc::qStringFromString(zkc::pathForResourceFile(zkc::String("icons/logo.svg"))))));
    // The application ends when its last window closes, but only once the
    // project behind it has closed and its documents are saved: the
    // delegate decides (Qt's own quitting would not wait for them).
    app.setQuitOnLastWindowClosed(false);

    QDOSXCommandLine commandLine = QDOSXCommandLine::parse(QCoreApplication::arguments(), QDir::currentPath());
    if (!commandLine.error.isEmpty()) {
        fprintf(stderr, "marqel: %s\n", qPrintable(commandLine.error));
    }
    if (commandLine.exitNow) {
        return commandLine.exitCode;
    }

    // One Marqel per user: a request goes to the one running, which holds
    // the lock. One that is quitting gets a moment to finish first; one too
    // busy to answer gets a bounded wait, and this launch never runs beside
    // it.
    QDOSXSingleInstance singleInstance;
    auto handler = [](const QDOSXLaunchRequest &request) {
        QDOSXAppDelegate::shared()->handleRequestFromAnotherLaunch(request);
    };
    constexpr int kBusyWaitMs = 10000;
    constexpr int kQuittingWaitMs = 30000;
    QElapsedTimer waited;
    waited.start();
    bool saidBusy = false;
    for (int attempt = 0;; ++attempt) {
        QString reason;
        const QDOSXSingleInstance::Lock lock = singleInstance.takeLock(&reason);
        if (lock == QDOSXSingleInstance::Lock::Taken) {
            // The only instance: a socket left behind is stale.
            QString listenError;
            if (!singleInstance.listen(handler, &listenError)) {
                fprintf(stderr, "marqel: other launches cannot reach this one: %s\n", qPrintable(listenError));
            }
            break;
        }
        const int left = std::max(500, kBusyWaitMs - (int)waited.elapsed());
        const QDOSXSingleInstance::HandOff handOff =
            QDOSXSingleInstance::handOff(commandLine.request, std::min(2000, left));
        if (handOff == QDOSXSingleInstance::HandOff::Delivered) {
            fprintf(stdout, "Marqel is running already: the request went to it.\n");
            return 0;
        }
        if (lock == QDOSXSingleInstance::Lock::Unavailable) {
            // No lock to be had: the socket alone decides.
            QString listenError;
            if (handOff == QDOSXSingleInstance::HandOff::NoneRunning && singleInstance.listen(handler, &listenError)) {
                break;
            }
            if (attempt >= 10) {
                fprintf(stderr, "marqel: no other launch can reach this one: %s\n",
                        qPrintable(listenError.isEmpty() ? reason : listenError));
                break;
            }
        } else if (handOff == QDOSXSingleInstance::HandOff::Quitting) {
            // Its lock goes when it has quit.
            if (waited.elapsed() > kQuittingWaitMs) {
                fprintf(stderr, "marqel: Marqel is quitting; open the file again once it has quit.\n");
                return 1;
            }
        } else {
            if (!saidBusy) {
                fprintf(stderr, "marqel: Marqel is running already but does not answer (it is busy); waiting "
                                "for it.\n");
                saidBusy = true;
            }
            if (waited.elapsed() >= kBusyWaitMs) {
                fprintf(stderr,
                        "marqel: Marqel is running already but did not answer within %d seconds; nothing was "
                        "opened. Try again once it is free.\n",
                        kBusyWaitMs / 1000);
                return 1;
            }
        }
        QThread::msleep(200);
    }

    // Messages go to the log file and to standard output.
    zkc::setupLogging(zkc::Path(zkc::defaultLogFilePath()));
    zkc::LogCentre::sharedLogCentre()->addDestination(zkc::PrintfDestination::sharedDestination());
    // The cloud account is restored in the background while the window opens.
    qdw::AccountManager::registerWarmUp();
    qd::AppController::platformDidInitialise();
    // A fault copies the open documents' texts before the process ends; the
    // last launch's copy is named once.
    const zkc::String supportFolder = qd::applicationSupportDirectory();
    qd::installCrashRescue(supportFolder);
    const zkc::String rescued = qd::takeLastCrashRescueFolder(supportFolder);
    if (!rescued.isEmpty()) {
        zkc::error("The last run of Marqel stopped on a fault; its open documents' texts are in ", rescued);
        qd::presentAlert(zkc::String("Marqel Stopped Unexpectedly"),
                         zkc::String("Marqel stopped on a fault the last time it ran. The texts of the documents "
                                     "open then were copied to \"") +
                             rescued + zkc::String("\"."));
    }

    // The last launch ended with edits it could not save where they belong.
    const qd::EndingBackupNote ending = qd::takeLastEndingBackup(supportFolder);
    if (!ending.folder.isEmpty()) {
        const zkc::String message = qd::endingBackupMessage(ending);
        zkc::error("The last run of Marqel kept unsaved changes in an emergency backup: ", message);
        qd::presentAlert(zkc::String("Unsaved Changes Were Kept in an Emergency Backup"), message);
    }

    QDOSXAppDelegate *delegate = QDOSXAppDelegate::shared();
    delegate->setSingleInstance(&singleInstance);
    QDOSXInstallQuickGuide();
    delegate->applicationDidFinishLaunching();

    int signalDescriptor = signalfd(-1, &blockedSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier notifier(signalDescriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [delegate, signalDescriptor] {
        signalfd_siginfo info;
        int signalNumber = 0;
        while (::read(signalDescriptor, &info, sizeof info) == sizeof info) {
            signalNumber = signalNumber ? signalNumber : static_cast<int>(info.ssi_signo);
        }
        delegate->applicationShouldTerminate(
            0, QStringLiteral("Marqel was ended by %1")
                   .arg(QString::fromLatin1(sigabbrev_np(signalNumber)).prepend(QStringLiteral("SIG"))));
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
        // Nothing asked for, or nothing that can open (a malformed link):
        // the organiser greets the user.
        if (!QDOSXAppDelegate::requestShowsSomething(request) && untitled.isEmpty()) {
            delegate->showOrganiserAtLaunchIfNecessary();
        }
        // From now on the last window to close ends the application.
        delegate->setQuitsWhenNoWindowIsLeft(true);
        // The first launch that someone sees opens the quick guide, in front
        // of what it opened; a --typeset run and one without a display do
        // not count.
        if (!request.typeset && !runsOffscreen()) {
            delegate->showGuideOrRatingDialogues();
        }
    });

    int status = app.exec();
    ::close(signalDescriptor);
    return status;
}
