#include "ui/sidebar/QDOSXProjectSidebarContentsView.h"

#include <QCursor>
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/observe/Deferred.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/sidebar/QDOSXProjectSidebarStatsDataEntry.h"
#include "ui/sidebar/QDOSXProjectSidebarStatsView.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureView.h"
#include "ui/sidebar/QDOSXProjectSidebarSubfilesView.h"

using zkc::qStringFromString;

QDOSXProjectSidebarContentsView::QDOSXProjectSidebarContentsView(
    const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
    const std::shared_ptr<qd::ProjectMetadata> &metadata,
    const std::shared_ptr<qd::WorkspaceController> &workspaceController, QWidget *parent)
    : QDOSXView(frame, parent), _metadata(metadata)
{
    QDOSXProjectSidebarStatsDataEntry files{QStringLiteral("Files"), QStringLiteral("File Count"),
                                            metadata ? metadata->fileCount()->get() : 0, 2};
    QDOSXProjectSidebarStatsDataEntry words{QStringLiteral("Words"), QStringLiteral("Word Count"),
                                            metadata ? metadata->wordCount()->get() : 0, 0};
    _statsView = new QDOSXProjectSidebarStatsView(pf::Rect(0, 0, 100, 40), {files, words});
    QPointer<QDOSXProjectSidebarContentsView> self(this);
    if (metadata) {
        _fileCountToken = metadata->fileCount()->observable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self && self->_metadata) {
                    self->_statsView->setValue(0, self->_metadata->fileCount()->get());
                }
            });
        });
        _wordCountToken = metadata->wordCount()->observable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self && self->_metadata) {
                    self->_statsView->setValue(1, self->_metadata->wordCount()->get());
                }
            });
        });
    }
    std::weak_ptr<qd::WorkspaceController> weak = workspaceController;
    _structureView = new QDOSXProjectSidebarStructureView(pf::Rect(0, 0, 10, 10), workspace, metadata,
                                                          std::weak_ptr<qd::JumpDelegate>(weak.lock()));
    _filesView = new QDOSXProjectSidebarSubfilesView(pf::Rect(0, 0, 10, 10), metadata, weak);
    _tabContainerView = new QDOSXTabView(pf::Rect(0, 0, 200, 400), true, QDOSXTabViewHeaderTypeText);
    _tabContainerView->setHeaderButtonHeight(20, 3);
    _tabContainerView->setMinimumHeaderButtonWidth(16);
    _tabContainerView->setInterHeaderButtonSpacing(6);
    _tabContainerView->setTabs({new QDOSXTabViewTab(_structureView, QStringLiteral("Structure"), nullptr,
                                                    QStringLiteral("Document structure")),
                                new QDOSXTabViewTab(_filesView, QStringLiteral("Subfiles"), nullptr,
                                                    QStringLiteral("Files included by the root file"))});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_statsView);
    column->addWidget(_tabContainerView, 1);
    statViewHeightChanged();
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Project Contents Pane"));
}

QDOSXProjectSidebarContentsView::~QDOSXProjectSidebarContentsView() = default;

QDOSXProjectSidebarContentsView *QDOSXProjectSidebarContentsView::installInHost(
    QDOSXProjectSidebarPaneHost *host, const std::shared_ptr<qd::Workspace> &workspace,
    const std::shared_ptr<qd::ProjectMetadata> &metadata, const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto *pane = new QDOSXProjectSidebarContentsView(host->bounds(), workspace, metadata, controller);
    pane->setAccessibilityLabel(QStringLiteral("Contents"));
    pane->setAccessibilityIdentifier(QStringLiteral("Contents"));
    host->setContentView(pane);
    QPointer<QDOSXProjectSidebarContentsView> weak(pane);
    QDOSXProjectSidebarPaneHost::Forwarding forwarding;
    forwarding.loadingDidComplete = [weak] {
        if (weak) {
            weak->documentLoadingDidComplete();
        }
    };
    host->setForwarding(std::move(forwarding));
    if (host->loadCompletions() > 0) {
        pane->documentLoadingDidComplete();
    }
    return pane;
}

void QDOSXProjectSidebarContentsView::documentLoadingDidComplete()
{
    _structureView->documentLoadingDidComplete();
}

void QDOSXProjectSidebarContentsView::showDocumentStructurePane()
{
    _tabContainerView->setCurrentTabIndex(0);
}

void QDOSXProjectSidebarContentsView::showFilesPane()
{
    _tabContainerView->setCurrentTabIndex(1);
}

void QDOSXProjectSidebarContentsView::statViewHeightChanged()
{
    _statsView->setFixedHeight(_statsView->statsHeight());
}
