#pragma once

// The project sidebar's cloud pane. For a cloud project it shows the
// project's metadata (public or private, its web page, title, description
// and an Edit button) above two tabs, "Collaborators" and "History"; for any
// other project it offers to import the project into the cloud, with the
// plan's quota below while signed in. The cloud view owns the document
// merger through which the collaboration layer asks the user to settle
// diverged texts.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectView.h"
#include "ui/cloud/QDOSXProjectSidebarNonConnectProjectView.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QDOSXConnectDocumentMerger;
class QDOSXConnectQuotaView;
class QDOSXPlaceholderView;
class QDOSXProjectSidebarPaneHost;
class QDOSXTableView;

namespace qd {
class WorkspaceController;
}
namespace qdc {
class DocumentMerger;
}
namespace qdw {
class Collaboration;
class Event;
class Project;
} // namespace qdw
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarConnectView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectView(const pf::Rect &frame, const std::shared_ptr<qd::WorkspaceController> &controller,
                                   const std::shared_ptr<qdw::Project> &project);

    std::shared_ptr<qdc::DocumentMerger> documentMerger() const;
    void attemptToImportCurrentWorkspaceToConnect();

    QDOSXProjectSidebarConnectProjectView *connectView() const { return _connectView; }
    QDOSXProjectSidebarNonConnectProjectView *nonConnectView() const { return _nonConnectView; }

    // The cloud project of a window's workspace, or none.
    static std::shared_ptr<qdw::Project>
    projectForController(const std::shared_ptr<qd::WorkspaceController> &controller);
    // Fills the sidebar's cloud pane host for the window's project.
    static QDOSXProjectSidebarConnectView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                         const std::shared_ptr<qd::WorkspaceController> &controller);

private:
    std::weak_ptr<qd::WorkspaceController> _workspaceController;
    QDOSXProjectSidebarConnectProjectView *_connectView = nullptr;
    QDOSXProjectSidebarNonConnectProjectView *_nonConnectView = nullptr;
};
