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

using CollaborationList = std::vector<std::shared_ptr<qdw::Collaboration>>;

// ----- collaborators

class QDOSXProjectSidebarConnectCollaborationCellData : public QDOSXTableCellData {
public:
    explicit QDOSXProjectSidebarConnectCollaborationCellData(const std::shared_ptr<qdw::Collaboration> &collaboration);
    std::shared_ptr<qdw::Collaboration> collaboration() const { return _collaboration; }
    const char *className() const override { return "QDOSXProjectSidebarConnectCollaborationCellData"; }

private:
    std::shared_ptr<qdw::Collaboration> _collaboration;
};

class QDOSXProjectSidebarConnectCollaborationsUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectCollaborationsUtilityBar();
    QDOSXFilterField *filterField() const override { return _filterField; }
    QToolButton *addButton() const { return _addButton; }
    QToolButton *removeButton() const { return _removeButton; }

private:
    QDOSXFilterField *_filterField;
    QToolButton *_addButton;
    QToolButton *_removeButton;
};

class QDOSXProjectSidebarConnectCollaborations : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectCollaborations(const pf::Rect &frame, bool canChangeCollaborations,
                                             std::function<void()> addCollaborationHandler,
                                             std::function<void(CollaborationList)> deleteCollaborationsHandler);

    bool canChangeCollaborations() const { return _canChangeCollaborations; }
    void updateCollaborations(const CollaborationList &collaborations);
    void repopulateTable();
    void addButtonPressed();
    void deleteButtonPressed();
    void deleteKeyPressedOnCellData(const std::shared_ptr<QDOSXProjectSidebarConnectCollaborationCellData> &cell);

    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXProjectSidebarConnectCollaborationsUtilityBar *utilityBar() const { return _utilityBar; }
    QPushButton *placeholderAddButton() const { return _placeholderAddButton; }

private:
    CollaborationList _collaborations;
    bool _canChangeCollaborations;
    std::function<void()> _addCollaborationHandler;
    std::function<void(CollaborationList)> _deleteCollaborationsHandler;
    QDOSXTableView *_table = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXProjectSidebarConnectCollaborationsUtilityBar *_utilityBar = nullptr;
    QPushButton *_placeholderAddButton = nullptr;
};

// ----- history

class QDOSXProjectSidebarConnectRecentEventCellData : public QDOSXTableDetailCellData {
public:
    explicit QDOSXProjectSidebarConnectRecentEventCellData(const std::shared_ptr<qdw::Event> &event);
    std::shared_ptr<qdw::Event> event() const { return _event; }
    QString tooltip() const;
    const char *className() const override { return "QDOSXProjectSidebarConnectRecentEventCellData"; }

private:
    std::shared_ptr<qdw::Event> _event;
};

class QDOSXProjectSidebarConnectProjectCreationEventCellData : public QDOSXTableDetailCellData {
public:
    using QDOSXTableDetailCellData::QDOSXTableDetailCellData;
    const char *className() const override { return "QDOSXProjectSidebarConnectProjectCreationEventCellData"; }
};

// The gap in the timeline between the recent events and the start.
class QDOSXProjectSidebarConnectEventEllipsisCellData : public QDOSXTableCellData {
public:
    bool survivesFilter(const QString &) const override { return false; }
    QString accessibleText() const override { return QStringLiteral("Earlier events"); }
    const char *className() const override { return "QDOSXProjectSidebarConnectEventEllipsisCellData"; }
};

class QDOSXProjectSidebarConnectEventEllipsisRowData : public QDOSXTableRowData {
public:
    QDOSXProjectSidebarConnectEventEllipsisRowData() : QDOSXTableRowData(false) {}
    bool selectable() const override { return false; }
};

class QDOSXProjectSidebarConnectHistory : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarConnectHistory(const pf::Rect &frame);
    void updateHistoryForProject(const std::shared_ptr<qdw::Project> &project);
    void repopulateTable();
    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }

private:
    std::shared_ptr<qdw::Project> _project;
    QDOSXTableView *_table = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
};

// ----- the cloud project view

class QDOSXProjectSidebarConnectProjectMetadataSection : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectProjectMetadataSection(const pf::Rect &frame, const std::shared_ptr<qdw::Project> &project);
    void updateProject(const std::shared_ptr<qdw::Project> &project);
    double requiredHeight() const;
    void openWebpageButtonPressed();

    QPushButton *editButton() const { return _editButton; }
    QPushButton *webPageButton() const { return _webPageButton; }
    QLabel *visibilityLabel() const { return _visibilityLabel; }
    QLabel *titleField() const { return _titleField; }
    QPlainTextEdit *descriptionField() const { return _descriptionField; }
    double titleHeight() const { return _titleHeight; }
    double descriptionHeight() const { return _descriptionHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTexts();

    std::shared_ptr<qdw::Project> _project;
    QLabel *_lockView;
    QLabel *_visibilityLabel;
    QPushButton *_webPageButton;
    QLabel *_titleField;
    QPlainTextEdit *_descriptionField;
    QPushButton *_editButton;
    double _titleHeight = 14;
    double _descriptionHeight = 20;
};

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

// ----- a project outside the cloud

class QDOSXProjectSidebarNonConnectProjectView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarNonConnectProjectView(const pf::Rect &frame);
    std::function<void()> importToConnectHandler;
    void importToConnectButtonPressed();
    QPushButton *importButton() const { return _importButton; }
    QDOSXConnectQuotaView *quotaView() const { return _quotaView; }

private:
    QPushButton *_importButton;
    QDOSXConnectQuotaView *_quotaView = nullptr;
};

// ----- the pane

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
    static std::shared_ptr<qdw::Project> projectForController(const std::shared_ptr<qd::WorkspaceController> &controller);
    // Fills the sidebar's cloud pane host for the window's project.
    static QDOSXProjectSidebarConnectView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                         const std::shared_ptr<qd::WorkspaceController> &controller);

private:
    std::weak_ptr<qd::WorkspaceController> _workspaceController;
    QDOSXProjectSidebarConnectProjectView *_connectView = nullptr;
    QDOSXProjectSidebarNonConnectProjectView *_nonConnectView = nullptr;
};
