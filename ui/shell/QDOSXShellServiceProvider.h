#pragma once

// The shell's side of the services the panes and windows ask for: each
// goes to the document controller, the application delegate or the main
// menu manager. Installed when the program starts (QDOSXShellServiceProvider.cpp).

#include "ui/foundation/QDOSXShellServices.h"

class QDOSXShellServiceProvider : public QDOSXShellServices {
public:
    void openPath(const QString &path, OpenCallback callback) override;
    using QDOSXShellServices::openPath;
    void performFullOpenWithUIForItem(const std::shared_ptr<qd::FileSystemItem> &item, OpenCallback callback) override;
    void runOpenPanel(QWidget *parent) override;
    void createUntitledDocumentFromTemplate(const std::shared_ptr<qd::Template> &documentTemplate,
                                            OpenCallback callback) override;

    void windowDidClose() override;
    std::shared_ptr<zkc::BaseError<>> openLinkInBrowser(const QString &url) override;
    void navigateToItem(const std::shared_ptr<qd::FileSystemItem> &item) override;
    QObject *applicationDelegate() override;

    void closeOrganiser() override;
    QWidget *windowForWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &controller) override;

    void installMenuBar(QMainWindow *window) override;
    QMenuBar *installMenuBar(QWidget *window) override;
    void populateProjectWindowMenus(pf::Window *window, QObject *controller) override;
};
