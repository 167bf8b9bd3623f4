#include "ui/cloud/QDOSXProjectSidebarConnectView.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectDocumentMerger.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectView.h"
#include "ui/cloud/QDOSXProjectSidebarNonConnectProjectView.h"

using zkc::qStringFromString;

QDOSXProjectSidebarConnectView::QDOSXProjectSidebarConnectView(
    const pf::Rect &frame, const std::shared_ptr<qd::WorkspaceController> &controller,
    const std::shared_ptr<qdw::Project> &project)
    : QDOSXView(frame), _workspaceController(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (project) {
        _connectView = new QDOSXProjectSidebarConnectProjectView(bounds(), project);
        column->addWidget(_connectView);
    } else {
        _nonConnectView = new QDOSXProjectSidebarNonConnectProjectView(bounds());
        QPointer<QDOSXProjectSidebarConnectView> weak(this);
        _nonConnectView->importToConnectHandler = [weak] {
            if (weak) {
                weak->attemptToImportCurrentWorkspaceToConnect();
            }
        };
        column->addWidget(_nonConnectView);
    }
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Marqel Vazovod Pane"));
    setAccessibilityValue(project ? QStringLiteral("Vazovod") : QStringLiteral("Non-Vazovod"));
}

std::shared_ptr<qdc::DocumentMerger> QDOSXProjectSidebarConnectView::documentMerger() const
{
    return _connectView ? _connectView->documentMerger() : nullptr;
}

void QDOSXProjectSidebarConnectView::attemptToImportCurrentWorkspaceToConnect()
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return;
    }
    qd::ConnectAppUtils::attemptToImportWorkspaceToConnect(
        controller, [controller](zkc::String pubId, std::shared_ptr<zkc::BaseError<>> error) {
            if (error) {
                zkc::error("Failed to import the workspace into a Vazovod project: ", error->message);
                return;
            }
            if (pubId.isEmpty()) {
                return;
            }
            cloudviews::postToMain([controller, pubId] {
                auto workspace = controller->projectWorkspace();
                if (!workspace || workspace->lacksRootItem()) {
                    ConnectProjectUtils::openProject(pubId, false);
                    return;
                }
                // The local project's window closes as the user's close
                // closes it (its texts saved), so that no hidden window of
                // the old project stays behind; then the cloud copy opens.
                auto *window = QDOSXShellServices::shared()->windowForWorkspaceController(controller);
                if (window && !window->close()) {
                    ConnectProjectUtils::openProject(pubId, false);
                    return;
                }
                controller->closeWorkspaceWithCompletion([pubId] { ConnectProjectUtils::openProject(pubId, false); });
            });
        });
}

std::shared_ptr<qdw::Project>
QDOSXProjectSidebarConnectView::projectForController(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto workspace = controller ? controller->projectWorkspace() : nullptr;
    auto projects = cloudviews::projectManager();
    if (!workspace || !projects) {
        return nullptr;
    }
    auto [pubId, error] = qd::ConnectAppUtils::connectProjectForWorkspace(workspace);
    return pubId.isEmpty() ? nullptr : projects->projectWithId(pubId);
}

QDOSXProjectSidebarConnectView *
QDOSXProjectSidebarConnectView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                              const std::shared_ptr<qd::WorkspaceController> &controller)
{
    if (!host) {
        return nullptr;
    }
    auto *pane = new QDOSXProjectSidebarConnectView(host->bounds(), controller, projectForController(controller));
    host->setContentView(pane);
    host->setDocumentMerger(pane->documentMerger());
    return pane;
}
