#pragma once

// The application delegate: it brings the interface to the core at launch
// (alert presenter, project factory, the platform adaptor, the opener of
// subfiles), turns launch requests (files, folders, links of the
// application's scheme, --typeset) into projects with windows, answers the
// application's own commands (Open, Quit), serves the core's platform
// adaptor (links, file manager, messages, bringing windows forward) and
// quits only after the application controller has finished its work.

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/core/platform/PlatformAppController.h"
#include "ui/platform/View.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/shell/QDOSXLaunchRequest.h"
#include "ui/shell/QDOSXSingleInstance.h"

namespace qd {
class FileSystemItem;
class WorkspaceControllerDisplay;
} // namespace qd

class QDOSXAppDelegate : public pf::ActionTarget {
    Q_OBJECT
public:
    static QDOSXAppDelegate *shared();
    ~QDOSXAppDelegate() override;

    // Wires the interface to the core (idempotent); the main loop must be
    // running or about to.
    void applicationDidFinishLaunching();
    std::shared_ptr<qd::PlatformAppController> platformAdaptor() const { return _platformAdaptor; }

    // Opens what a launch asked for. With --typeset each project is
    // typeset once its window is open, and the PDF's path printed.
    void handleLaunchRequest(const QDOSXLaunchRequest &request);
    // A request handed over by a later launch: as above, and one that asks
    // for nothing brings the front window forward, or shows the organiser
    // when no window is shown.
    void handleRequestFromAnotherLaunch(const QDOSXLaunchRequest &request);
    // A link of the application's scheme: "marqel://projects/<id>" opens
    // that cloud project; "marqel://newdocument/<name>/hex/<hex UTF-8>" an
    // untitled document with that text; others are logged and passed over.
    void handleURL(const QString &url);
    // Whether the request names something that will show a window (a path,
    // a cloud project's link, a well-formed newdocument link); a launch
    // whose request shows nothing greets the user with the organiser.
    static bool requestShowsSomething(const QDOSXLaunchRequest &request);
    // The number of --typeset runs still going (0: none asked, or all done).
    int pendingTypesets() const { return static_cast<int>(_pendingTypesets.size()); }
    // Runs when the last --typeset run has ended; `failures` counts those
    // that produced no PDF.
    void setTypesetRunsFinishedHandler(std::function<void(int failures)> handler)
    {
        _typesetRunsFinished = std::move(handler);
    }

    // The organiser: shown at launch (when the setting asks for it) if no
    // window opened, closed when a project window opens.
    void showOrganiserAtLaunchIfNecessary();
    void closeOrganiser();
    // The quick guide window, made by the maker installed at start (it lives
    // in a library of its own); one at a time.
    void showAppGuide();
    // At launch: the quick guide opens when it has never been shown (the
    // user default of appGuideShownUserDefaultsKey() is not set).
    void showGuideOrRatingDialogues();
    static const char *appGuideShownUserDefaultsKey() { return "QDOSXAppDelegateGuideHasBeenShown2"; }
    static std::function<QWidget *()> &quickGuideMaker();
    QWidget *quickGuide() const { return _quickGuide; }

    // Quitting: no new window opens, the application controller finishes
    // its work, then the event loop ends with the exit code. A --typeset run
    // still going is a failure of the launch: each is named on standard
    // error with the cause (what ended Marqel), and the code becomes 1.
    void applicationShouldTerminate(int exitCode = 0, const QString &cause = QString());
    bool isTerminating() const { return _terminating; }
    // The quit began because the last window closed: every project had
    // closed by then, so nothing open was left to come back at the next
    // launch.
    bool quitsAsNoWindowIsLeft() const { return _quitsAsNoWindowIsLeft; }
    // With it on (the application's own run, not a test's), a window that
    // closed and left nothing shown ends the application, as Linux
    // applications do: once no project is loading or open and no window
    // is visible, it quits the ordinary way (documents saved, work ended).
    // Every top-level window counts: the organiser and project windows,
    // and the quick guide, preferences, About window and messages alike.
    void setQuitsWhenNoWindowIsLeft(bool on);
    // Told when a project window's project has closed, or the organiser;
    // any other window that hides is seen by the delegate itself.
    void windowDidClose();
    void setSingleInstance(QDOSXSingleInstance *instance) { _singleInstance = instance; }

    // ----- what the platform adaptor forwards
    // Only http, https and mailto links leave the application; others are
    // refused with an error and an alert.
    std::shared_ptr<zkc::BaseError<>> openLinkInBrowser(const QString &url);
    void revealWorkspaceControllerDisplay(const std::shared_ptr<qd::WorkspaceControllerDisplay> &display);
    // Shows the file in the desktop's file manager (its folder when the
    // file manager cannot select it).
    void navigateToItem(const std::shared_ptr<qd::FileSystemItem> &item);
    std::function<void()> showBlockingMessage(const QString &message);
    // A message with one button; the function takes it away unanswered.
    std::function<void()> showUserAndAutoCancellableMessage(const QString &message, const QString &dismissTitle,
                                                            std::function<void()> dismissed);
    // The box shown by the last call (for tests and screenshots).
    QMessageBox *currentUserMessage() const { return _userMessage; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDOSXAppDelegate();
    void _typesetWhenOpen(const QString &path, const std::shared_ptr<qd::WorkspaceController> &controller);
    void _typesetRunEnded(const QString &path, bool failed);
    // The end of quitting, once the live cloud documents' edits have left.
    void finishTermination(int exitCode);

    std::shared_ptr<qd::PlatformAppController> _platformAdaptor;
    bool _launched = false;
    bool _terminating = false;
    bool _quitsWhenNoWindowIsLeft = false;
    bool _windowCheckQueued = false;
    bool _quitsAsNoWindowIsLeft = false;
    // Since when only projects still loading, with no window, have held the
    // application after its last window closed (0: none does), and whether
    // the next look at them is queued.
    qint64 _loadingHoldStartedMs = 0;
    bool _loadingCheckQueued = false;
    // The paths of the --typeset runs still going, once for each request.
    QStringList _pendingTypesets;
    int _typesetFailures = 0;
    std::function<void(int)> _typesetRunsFinished;
    QPointer<QDOSXSingleInstance> _singleInstance;
    QPointer<QMessageBox> _userMessage;
    QPointer<QWidget> _quickGuide;
};

namespace qd {

// The core's way to the application delegate, which it holds weakly: once
// the delegate is gone every operation does nothing and answers empty.
class PlatformAppControllerAdaptor : public PlatformAppController {
public:
    explicit PlatformAppControllerAdaptor(QDOSXAppDelegate *delegate) : _delegate(delegate) {}

    void revealWorkspaceControllerDisplay(std::shared_ptr<WorkspaceControllerDisplay> display) override;
    std::shared_ptr<zkc::BaseError<>> openLinkInBrowser(const zkc::String &url) override;
    std::function<void()> showBlockingMessageAndReturnDismissingBlock(const zkc::String &message) override;
    std::function<void()> showUserAndAutoCancellableMessage(const zkc::String &message, const zkc::String &dismissTitle,
                                                            std::function<void()> dismissed) override;
    void navigateToItem(std::shared_ptr<FileSystemItem> item) override;
    // False: the organiser comes forward on its account tab.
    void navigateToConnectSignin(bool flag) override;
    // The preferences' bundle manager, scrolled to the bundle, which flashes.
    void navigateToBundleManagerBundle(std::shared_ptr<BundleListBundle> bundle) override;

private:
    QPointer<QDOSXAppDelegate> _delegate;
};

} // namespace qd
