#include "ui/shell/QDOSXShellServiceProvider.h"

#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/platform/Window.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/QDOSXMainMenu.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"

void QDOSXShellServiceProvider::openPath(const QString &path, OpenCallback callback)
{
    QDOSXDocumentController::shared()->openPath(path, std::move(callback));
}

void QDOSXShellServiceProvider::performFullOpenWithUIForItem(const std::shared_ptr<qd::FileSystemItem> &item,
                                                             OpenCallback callback)
{
    QDOSXDocumentController::shared()->performFullOpenWithUIForItem(item, std::move(callback));
}

void QDOSXShellServiceProvider::runOpenPanel(QWidget *parent)
{
    QDOSXDocumentController::shared()->runOpenPanel(parent);
}

void QDOSXShellServiceProvider::createUntitledDocumentFromTemplate(
    const std::shared_ptr<qd::Template> &documentTemplate, OpenCallback callback)
{
    QDOSXDocumentController::shared()->createUntitledDocumentFromTemplate(documentTemplate, std::move(callback));
}

void QDOSXShellServiceProvider::windowDidClose()
{
    QDOSXAppDelegate::shared()->windowDidClose();
}

std::shared_ptr<zkc::BaseError<>> QDOSXShellServiceProvider::openLinkInBrowser(const QString &url)
{
    return QDOSXAppDelegate::shared()->openLinkInBrowser(url);
}

void QDOSXShellServiceProvider::navigateToItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    QDOSXAppDelegate::shared()->navigateToItem(item);
}

QObject *QDOSXShellServiceProvider::applicationDelegate()
{
    return QDOSXAppDelegate::shared();
}

void QDOSXShellServiceProvider::closeOrganiser()
{
    QDOSXOrganiserManager::shared()->closeOrganiser();
}

QWidget *
QDOSXShellServiceProvider::windowForWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto *windowController = QDOSXProjectWindowController::forWorkspaceController(controller);
    return windowController ? windowController->qdWindow() : nullptr;
}

void QDOSXShellServiceProvider::installMenuBar(QMainWindow *window)
{
    QDOSXMainMenuManager::shared()->installMenuBar(window);
}

QMenuBar *QDOSXShellServiceProvider::installMenuBar(QWidget *window)
{
    return QDOSXMainMenuManager::shared()->installMenuBar(window);
}

void QDOSXShellServiceProvider::populateProjectWindowMenus(pf::Window *window, QObject *controller)
{
    QDOSXMainMenu::populateProjectWindowMenus(window, controller);
}

// Installed with the document list before main() runs, so that every program linking the shell
// (the application, its tests and benchmarks) has it. The build asks the
// linker for the symbol below, which keeps this file in every such program.
namespace {
QDOSXShellServiceProvider provider;
} // namespace

extern "C" {
extern const bool qd_shell_services_installed;
const bool qd_shell_services_installed =
    (QDOSXShellServices::install(&provider),
     QDOSXDocumentRegistry::install([]() -> QDOSXDocumentRegistry * { return QDOSXDocumentController::shared(); }),
     true);
}
