#pragma once

// What the panes and windows below the shell ask of it: opening files and
// projects (the document controller's road), the application delegate's
// duties (links, the file manager, the last window's close) and the main
// menu bar. The shell installs its implementation when the program starts;
// the folders below it include this header, never the shell's.

#include <QString>

#include <functional>
#include <memory>

#include "core/base/Error.h"

class QMainWindow;
class QMenuBar;
class QObject;
class QWidget;

namespace pf {
class Window;
}

namespace qd {
class FileSystemItem;
class Template;
class WorkspaceController;
} // namespace qd

class QDOSXShellServices {
public:
    // What a project open hears: the project's controller (empty on
    // failure) and the reason of a failure.
    using OpenCallback = std::function<void(std::shared_ptr<qd::WorkspaceController>, QString error)>;

    virtual ~QDOSXShellServices() = default;

    // The installed services; none before the shell installed them.
    static QDOSXShellServices *shared();
    static void install(QDOSXShellServices *services);

    // ----- documents and projects
    // A file or project folder opened as a project with its window, or its
    // window brought forward; failures are told to the user and the callback.
    virtual void openPath(const QString &path, OpenCallback callback) = 0;
    void openPath(const QString &path) { openPath(path, nullptr); }
    virtual void performFullOpenWithUIForItem(const std::shared_ptr<qd::FileSystemItem> &item,
                                              OpenCallback callback) = 0;
    virtual void runOpenPanel(QWidget *parent) = 0;
    virtual void createUntitledDocumentFromTemplate(const std::shared_ptr<qd::Template> &documentTemplate,
                                                    OpenCallback callback) = 0;

    // ----- the application delegate's duties
    // Told when a project window's project or the organiser has closed.
    virtual void windowDidClose() = 0;
    // Only web and mail links leave the application; others are refused.
    virtual std::shared_ptr<zkc::BaseError<>> openLinkInBrowser(const QString &url) = 0;
    // Shows the file in the desktop's file manager.
    virtual void navigateToItem(const std::shared_ptr<qd::FileSystemItem> &item) = 0;
    // The object whose thread and lifetime the delegate's queued calls follow.
    virtual QObject *applicationDelegate() = 0;

    // ----- windows
    virtual void closeOrganiser() = 0;
    // The window that shows a project; none while it has no window.
    virtual QWidget *windowForWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &controller) = 0;

    // ----- the main menu
    // The application's menu bar and keys in a window (made and put at the
    // top of a window that is not a main window).
    virtual void installMenuBar(QMainWindow *window) = 0;
    virtual QMenuBar *installMenuBar(QWidget *window) = 0;
    // A project window's whole menu bar; its commands reach the controller
    // along the responder chain.
    virtual void populateProjectWindowMenus(pf::Window *window, QObject *controller) = 0;
};
