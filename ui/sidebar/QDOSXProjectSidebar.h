#pragma once

// The project sidebar: the column beside the editor with one icon button for
// each of its six panes (contents, TODOs, the cloud pane, the file browser,
// typeset results, search). It makes the panes once, lists the file browser
// only while the project has a root file, keeps each pane's position in the
// list, switches panes for the window's menus and hot keys, and hands typeset
// logs, search outcomes and the end of loading on to the panes.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "app/search/GlobalSearchController.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarSearchView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/QDOSXView.h"

namespace qd {
class GlobalSearchOutcome;
class ProjectMetadata;
class TypesetLog;
class Workspace;
class WorkspaceController;
} // namespace qd
namespace qdc {
class DocumentMerger;
}
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebar : public QDOSXView {
    Q_OBJECT
public:
    // The position of a pane that is not listed.
    static constexpr int64_t notFound() { return std::numeric_limits<int64_t>::max(); }

    QDOSXProjectSidebar(const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
                        const std::shared_ptr<qd::Workspace> &workspace,
                        const std::shared_ptr<qd::WorkspaceController> &workspaceController, QWidget *parent = nullptr);
    ~QDOSXProjectSidebar() override;

    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    // Lists the panes for the project as it is now.
    void updateTabView();

    void showContentsPane();
    void showTODOsPane();
    void showConnectPane();
    void showFileBrowserPane();
    void showTypesetErrorsPane();
    void showIssuesListTypesetErrorsPane();
    void showRawLogTypesetErrorsPane();
    void showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm);
    void showTagSearchPaneFocusingSearchField(bool focus);
    // The shown pane by the window's pane tags: 1 contents, 2 TODOs, 3 the
    // cloud pane, 4 the file browser, 5 typeset results, 6 search.
    int shownPaneTag() const;
    // Shows the pane of the tag without moving the keyboard; a tag not
    // listed does nothing.
    void showPaneWithTag(int tag);

    void setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log);
    void setGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome);
    void documentLoadingDidComplete();
    std::shared_ptr<qdc::DocumentMerger> connectDocumentMerger() const;

    std::function<void(const qd::GlobalSearchInput &)> globalSearchInitiator() const;
    void setGlobalSearchInitiator(std::function<void(const qd::GlobalSearchInput &)> initiator);
    std::function<void()> textSearchEscapeKeyHandler() const;
    void setTextSearchEscapeKeyHandler(std::function<void()> handler);
    std::function<void()> tagSearchEscapeKeyHandler() const;
    void setTagSearchEscapeKeyHandler(std::function<void()> handler);

    QDOSXTabView *tabContainerView() const { return _tabContainerView; }
    QDOSXView *containerView() const { return _containerView; }
    QDOSXProjectSidebarPaneHost *contentsView() const { return _contentsView; }
    QDOSXProjectSidebarPaneHost *todoView() const { return _todoView; }
    QDOSXProjectSidebarPaneHost *connectView() const { return _connectView; }
    QDOSXProjectSidebarPaneHost *fileBrowserView() const { return _fileBrowserView; }
    QDOSXProjectSidebarPaneHost *typesetResultView() const { return _typesetResultView; }
    QDOSXProjectSidebarSearchView *searchView() const { return _searchView; }
    int64_t contentsViewTabIndex() const { return _contentsViewTabIndex; }
    int64_t todoViewTabIndex() const { return _todoViewTabIndex; }
    int64_t connectViewTabIndex() const { return _connectViewTabIndex; }
    int64_t fileBrowserViewTabIndex() const { return _fileBrowserViewTabIndex; }
    int64_t typesetResultViewTabIndex() const { return _typesetResultViewTabIndex; }
    int64_t searchViewTabIndex() const { return _searchViewTabIndex; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupTabsUsingWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &controller);
    void selectTab(int64_t index);
    void applyBackingColour();

    QDOSXView *_containerView = nullptr;
    std::shared_ptr<zkc::Deferred> _token;
    std::shared_ptr<qd::Workspace> _workspace;
    std::shared_ptr<qd::ProjectMetadata> _metadata;
    QDOSXTabView *_tabContainerView = nullptr;
    int64_t _contentsViewTabIndex = notFound();
    int64_t _todoViewTabIndex = notFound();
    int64_t _connectViewTabIndex = notFound();
    int64_t _fileBrowserViewTabIndex = notFound();
    int64_t _typesetResultViewTabIndex = notFound();
    int64_t _searchViewTabIndex = notFound();
    QPointer<QDOSXProjectSidebarPaneHost> _contentsView;
    QPointer<QDOSXProjectSidebarPaneHost> _todoView;
    QPointer<QDOSXProjectSidebarPaneHost> _connectView;
    QPointer<QDOSXProjectSidebarPaneHost> _fileBrowserView;
    QPointer<QDOSXProjectSidebarPaneHost> _typesetResultView;
    QPointer<QDOSXProjectSidebarSearchView> _searchView;
    // The tabs not listed are kept here (the tab view hands them back).
    QPointer<QDOSXTabViewTab> _contentsTabView;
    QPointer<QDOSXTabViewTab> _todoTabView;
    QPointer<QDOSXTabViewTab> _connectTabView;
    QPointer<QDOSXTabViewTab> _fileBrowserTabView;
    QPointer<QDOSXTabViewTab> _typesetResultTabView;
    QPointer<QDOSXTabViewTab> _searchTabView;
};
