#include "ui/cloud/QDOSXProjectSidebarConnectProjectView.h"

#include <QAccessible>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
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
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectAddCollaboratorSheet.h"
#include "ui/cloud/QDOSXConnectDocumentMerger.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectMetadataEditSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectCollaborations.h"
#include "ui/cloud/QDOSXProjectSidebarConnectHistory.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectMetadataSection.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

namespace {

// The account manager the views need; its absence is a fault of the set-up,
// told to the log (the action is then not done).
std::shared_ptr<qdw::AccountManager> cloudAccountManagerOrLog()
{
    auto manager = cloudviews::accountManager();
    if (!manager) {
        zkc::error("Account manager is nil.");
    }
    return manager;
}

// Shows the sheet on the window; once it is done, `done` reads it with the
// account's project manager. The sheet goes when it has ended.
template <typename Sheet>
void beginCloudActionSheet(Sheet *sheet, QWidget *window,
                           std::function<void(Sheet *, const std::shared_ptr<qdw::ProjectManager> &)> done)
{
    QPointer<Sheet> held(sheet);
    sheet->beginSheet(window, [held, done](long response) {
        if (held && response == QDOSXModalResponseContinue) {
            auto manager = cloudAccountManagerOrLog();
            if (auto projects = manager ? manager->projectManager() : nullptr) {
                done(held.data(), projects);
            }
        }
        if (held) {
            held->deleteLater();
        }
    });
}

} // namespace

QDOSXProjectSidebarConnectProjectView::QDOSXProjectSidebarConnectProjectView(
    const pf::Rect &frame, const std::shared_ptr<qdw::Project> &project)
    : QDOSXView(frame), _project(project), _pubId(project ? project->pubId : zkc::String())
{
    auto manager = cloudAccountManagerOrLog();
    auto user = manager ? manager->user() : nullptr;
    _isCurrentUserProjectOwner = manager && manager->isSignedIn() && user && project && user->id == project->owner;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *root = new QWidget;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _metadataSection = new QDOSXProjectSidebarConnectProjectMetadataSection(pf::Rect(0, 0, 10, 10), project);
    connect(_metadataSection->editButton(), &QPushButton::clicked, this, [this] { infoSectionEditButtonPressed(); });
    column->addWidget(_metadataSection);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addSpacing(5);
    _tabContainerView = new QTabWidget;
    _tabContainerView->setDocumentMode(true);
    QPointer<QDOSXProjectSidebarConnectProjectView> weak(this);
    _collaboratorsSection = new QDOSXProjectSidebarConnectCollaborations(
        pf::Rect(0, 0, 100, 30), _isCurrentUserProjectOwner,
        [weak] {
            if (weak) {
                weak->addCollaboratioButtonPressed();
            }
        },
        [weak](CollaborationList chosen) {
            if (weak) {
                weak->deleteCollaborations(chosen);
            }
        });
    _historySection = new QDOSXProjectSidebarConnectHistory(pf::Rect(0, 0, 10, 10));
    _tabContainerView->addTab(_collaboratorsSection, QStringLiteral("Collaborators"));
    _tabContainerView->setTabToolTip(0, QStringLiteral("Collaborators on the project..."));
    _tabContainerView->addTab(_historySection, QStringLiteral("History"));
    _tabContainerView->setTabToolTip(1, QStringLiteral("Recent history of activities in the project..."));
    _tabContainerView->setMinimumHeight(200);
    column->addWidget(_tabContainerView, 1);
    scroll->setWidget(root);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Vazovod Project"));

    _documentMerger = std::make_shared<QDOSXConnectDocumentMerger>(this);
    auto projects = manager ? manager->projectManager() : nullptr;
    if (auto cache = projects ? projects->projectCache() : nullptr; cache && cache->changeObservable) {
        // Called on the thread that resolved the change: the view is reached
        // only through the main queue.
        zkc::String pubId = _pubId;
        _projectCacheChangeToken = cache->changeObservable->addObserverBlock(
            [weak, pubId](qdw::ErrorPtr, std::shared_ptr<qdw::Mutation>) { refreshProject(weak, pubId); });
    }
    updateProjectData();
}

QDOSXProjectSidebarConnectProjectView::~QDOSXProjectSidebarConnectProjectView()
{
    _projectCacheChangeToken.reset();
    if (_documentMerger) {
        _documentMerger->cancelCurrentMerge();
    }
}

void QDOSXProjectSidebarConnectProjectView::refreshProject()
{
    refreshProject(this, _pubId);
}

void QDOSXProjectSidebarConnectProjectView::refreshProject(QPointer<QDOSXProjectSidebarConnectProjectView> view,
                                                           const zkc::String &pubId)
{
    auto projects = cloudviews::projectManager();
    if (pubId.isEmpty() || !projects) {
        return;
    }
    // Read here, on the thread of the change's result; replaced and shown
    // on the main thread only.
    auto fresh = projects->projectWithId(pubId);
    if (!fresh) {
        zkc::error(zkc::String("Project ") + pubId + zkc::String(" gone missing from the list."));
        return;
    }
    cloudviews::postToMain([view, fresh] {
        if (view) {
            view->_project = fresh;
            view->updateProjectData();
        }
    });
}

void QDOSXProjectSidebarConnectProjectView::updateProjectData()
{
    _metadataSection->updateProject(_project);
    _collaboratorsSection->updateCollaborations(_project ? _project->collaborations : CollaborationList());
    _historySection->updateHistoryForProject(_project);
    _metadataSection->setFixedHeight(static_cast<int>(std::ceil(_metadataSection->requiredHeight())));
}

void QDOSXProjectSidebarConnectProjectView::infoSectionEditButtonPressed()
{
    if (!_project) {
        return;
    }
    zkc::String pubId = _project->pubId;
    beginCloudActionSheet<QDOSXConnectMetadataEditSheet>(
        new QDOSXConnectMetadataEditSheet(qStringFromString(_project->title), qStringFromString(_project->description)),
        window(), [pubId](QDOSXConnectMetadataEditSheet *sheet, const std::shared_ptr<qdw::ProjectManager> &projects) {
            if (auto error = projects->updateProject(pubId, zkc::stringFromQString(sheet->currentTitle()),
                                                     zkc::stringFromQString(sheet->currentDescription()))) {
                cloudviews::alert(zkc::String("Failed to update the project."), error->message);
            }
        });
}

void QDOSXProjectSidebarConnectProjectView::addCollaboratioButtonPressed()
{
    if (!_project) {
        return;
    }
    auto project = _project;
    beginCloudActionSheet<QDOSXConnectAddCollaboratorSheet>(
        new QDOSXConnectAddCollaboratorSheet, window(),
        [project](QDOSXConnectAddCollaboratorSheet *sheet, const std::shared_ptr<qdw::ProjectManager> &projects) {
            if (auto error =
                    projects->createCollaboration(project, zkc::stringFromQString(sheet->collaboratorHandle()))) {
                cloudviews::alert(zkc::String("Failed to add collaborator."), error->message);
            }
        });
}

void QDOSXProjectSidebarConnectProjectView::deleteCollaborations(const CollaborationList &collaborations)
{
    zkc::String list;
    for (const auto &collaboration : collaborations) {
        if (!collaboration) {
            continue;
        }
        if (!list.isEmpty()) {
            list = list + zkc::String("\n");
        }
        list = list + collaboration->collaboratorUsername + zkc::String(" (") + collaboration->collaboratorEmail +
               zkc::String(")");
    }
    auto remove = qd::Action::create(zkc::String("Delete"), zkc::String(), [collaborations] {
        auto manager = cloudAccountManagerOrLog();
        auto projects = manager && manager->isSignedIn() ? manager->projectManager() : nullptr;
        if (!projects) {
            return;
        }
        for (const auto &collaboration : collaborations) {
            if (auto error = projects->deleteCollaboration(collaboration)) {
                cloudviews::alert(zkc::String("Failed to delete collaboration."), error->message);
            }
        }
    });
    auto cancel = qd::Action::create(zkc::String("Cancel"), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(
        zkc::String("Remove collaborators?"),
        zkc::String("Are you sure you would like to remove the following collaborator(s) from this project? Access to "
                    "this project will be revoked from collaborators as a result.\n\n") +
            list,
        remove, cancel);
}
