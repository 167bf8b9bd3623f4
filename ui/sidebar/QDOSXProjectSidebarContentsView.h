#pragma once

// The sidebar's contents pane: the project's file and word counts above two
// tabs, "Structure" (the outline: table of contents at a chosen depth,
// figures, tables, labels and citations) and "Subfiles" (the files the root
// file includes, nested as they include one another). Clicking or arrowing
// through either list moves the editor there.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/sidebar/QDOSXProjectSidebarStatsView.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureView.h"
#include "ui/sidebar/QDOSXProjectSidebarSubfilesView.h"

class QMenu;
class QDOSXProjectSidebarPaneHost;

namespace pf {
class Button;
}
namespace qd {
class DocumentMarker;
class JumpDelegate;
class Marker;
class ProjectMetadata;
class Workspace;
class WorkspaceController;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarContentsView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarContentsView(const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
                                    const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                    const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                    QWidget *parent = nullptr);
    ~QDOSXProjectSidebarContentsView() override;

    static QDOSXProjectSidebarContentsView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                          const std::shared_ptr<qd::Workspace> &workspace,
                                                          const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                                          const std::shared_ptr<qd::WorkspaceController> &controller);

    void documentLoadingDidComplete();
    void showDocumentStructurePane();
    void showFilesPane();
    void statViewHeightChanged();

    QDOSXProjectSidebarStatsView *statsView() const { return _statsView; }
    QDOSXTabView *tabContainerView() const { return _tabContainerView; }
    QDOSXProjectSidebarStructureView *structureView() const { return _structureView; }
    QDOSXProjectSidebarSubfilesView *filesView() const { return _filesView; }

private:
    std::shared_ptr<qd::ProjectMetadata> _metadata;
    QDOSXProjectSidebarStatsView *_statsView = nullptr;
    QDOSXTabView *_tabContainerView = nullptr;
    QDOSXProjectSidebarStructureView *_structureView = nullptr;
    QDOSXProjectSidebarSubfilesView *_filesView = nullptr;
    std::shared_ptr<zkc::Deferred> _fileCountToken;
    std::shared_ptr<zkc::Deferred> _wordCountToken;
};
