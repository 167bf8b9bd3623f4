#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/cloud/QDOSXProjectSidebarConnectCollaborations.h"
#include "ui/cloud/QDOSXProjectSidebarConnectHistory.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectMetadataSection.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QTabWidget;
class QDOSXConnectDocumentMerger;
namespace qdw {
class Project;
}
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarConnectProjectView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectProjectView(const pf::Rect &frame, const std::shared_ptr<qdw::Project> &project);
    ~QDOSXProjectSidebarConnectProjectView() override;

    std::shared_ptr<qdw::Project> project() const { return _project; }
    std::shared_ptr<QDOSXConnectDocumentMerger> documentMerger() const { return _documentMerger; }
    bool isCurrentUserProjectOwner() const { return _isCurrentUserProjectOwner; }

    void infoSectionEditButtonPressed();
    void addCollaboratioButtonPressed();
    void deleteCollaborations(const CollaborationList &collaborations);
    // Reads the project again (on any thread) and shows it on the main thread.
    void refreshProject();
    void updateProjectData();
    static void refreshProject(QPointer<QDOSXProjectSidebarConnectProjectView> view, const zkc::String &pubId);

    QDOSXProjectSidebarConnectProjectMetadataSection *metadataSection() const { return _metadataSection; }
    QTabWidget *tabContainerView() const { return _tabContainerView; }
    QDOSXProjectSidebarConnectCollaborations *collaboratorsSection() const { return _collaboratorsSection; }
    QDOSXProjectSidebarConnectHistory *historySection() const { return _historySection; }

private:
    std::shared_ptr<qdw::Project> _project;
    zkc::String _pubId;
    bool _isCurrentUserProjectOwner = false;
    QDOSXProjectSidebarConnectProjectMetadataSection *_metadataSection = nullptr;
    QTabWidget *_tabContainerView = nullptr;
    QDOSXProjectSidebarConnectCollaborations *_collaboratorsSection = nullptr;
    QDOSXProjectSidebarConnectHistory *_historySection = nullptr;
    std::shared_ptr<QDOSXConnectDocumentMerger> _documentMerger;
    std::shared_ptr<zkc::Deferred> _projectCacheChangeToken;
};
