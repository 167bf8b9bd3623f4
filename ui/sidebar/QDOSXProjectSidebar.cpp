#include "ui/sidebar/QDOSXProjectSidebar.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarSearchView.h"
#include "ui/sidebar/QDOSXProjectSidebarContentsView.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/QDOSXProjectSidebarTODOsView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"

namespace {

std::shared_ptr<qd::platform::PlatformImage> tabIcon(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

QDOSXProjectSidebarPaneHost *makeHost(const QString &identifier, const QString &title)
{
    return new QDOSXProjectSidebarPaneHost(pf::Rect(0, 0, 200, 200), identifier,
                                           {title, QStringLiteral("This pane is not available in this version")});
}

// The backing behind the panes: the desktop's window colour, following the
// palette.
class SidebarBacking : public QDOSXView {
public:
    using QDOSXView::QDOSXView;
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override
    {
        // The desktop's palette, also where a window up the chain set one of
        // its own.
        context.painter().fillRect(QRect(QPoint(0, 0), size()), QGuiApplication::palette().color(QPalette::Window));
        QDOSXView::drawRect(context, dirtyRect);
    }
};

} // namespace

QDOSXProjectSidebar::QDOSXProjectSidebar(const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                         const std::shared_ptr<qd::Workspace> &workspace,
                                         const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                         QWidget *parent)
    : QDOSXView(frame, parent), _workspace(workspace), _metadata(metadata)
{
    setAutoresizesSubviews(true);
    // The backing behind the panes: the desktop's window colour.
    _containerView = new SidebarBacking(bounds());
    _containerView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _containerView->setAutoresizesSubviews(true);
    addSubview(_containerView);
    setupTabsUsingWorkspaceController(workspaceController);
    setAccessibilityRole(QAccessible::PageTabList);
    setAccessibilityLabel(QStringLiteral("Project Sidebar"));
    setAccessibilityIdentifier(QStringLiteral("Project Sidebar"));
}

QDOSXProjectSidebar::~QDOSXProjectSidebar()
{
    _token.reset();
}

void QDOSXProjectSidebar::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    // Both fill the sidebar whatever sizes it went through (a hidden sidebar
    // is 0 points wide).
    if (_containerView) {
        _containerView->setFrame(bounds());
    }
    if (_tabContainerView) {
        _tabContainerView->setFrame(bounds());
    }
}

void QDOSXProjectSidebar::changeEvent(QEvent *event)
{
    QDOSXView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _containerView) {
        _containerView->update();
    }
}

void QDOSXProjectSidebar::setupTabsUsingWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto *style = qd::InterfaceStyle::shared();
    _tabContainerView = new QDOSXTabView(bounds(), true, QDOSXTabViewHeaderTypeIcon);
    _tabContainerView->setForegroundColour(style->secondaryTextColour());
    _tabContainerView->setHeaderButtonHeight(26 - 6, 3);
    _tabContainerView->setMinimumHeaderButtonWidth(12);
    _tabContainerView->setInterHeaderButtonSpacing(2);
    _tabContainerView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _containerView->addSubview(_tabContainerView);

    auto *icons = qd::ImageCache::shared();
    std::weak_ptr<qd::WorkspaceController> weak = controller;
    const std::weak_ptr<qd::JumpDelegate> jumpDelegate = std::weak_ptr<qd::JumpDelegate>(weak.lock());
    _contentsView = makeHost(QStringLiteral("Project Contents Pane"), QStringLiteral("Contents"));
    if (_metadata) {
        QDOSXProjectSidebarContentsView::installInHost(_contentsView, _workspace, _metadata, controller);
    }
    _contentsTabView =
        new QDOSXTabViewTab(_contentsView, QStringLiteral("Contents"), tabIcon(icons->sidebarTabIconStructure()),
                            QStringLiteral("Document Contents"));
    _todoView = makeHost(QStringLiteral("TODOs Pane"), QStringLiteral("TODOs"));
    if (_metadata) {
        QDOSXProjectSidebarTODOsView::installInHost(_todoView, _metadata, jumpDelegate);
    }
    _todoTabView = new QDOSXTabViewTab(_todoView, QStringLiteral("TODOs"), tabIcon(icons->sidebarTabIconTODOs()),
                                       QStringLiteral("Outstanding TODOs in the Project"));
    _connectView = makeHost(QStringLiteral("Marqel Vazovod Pane"), QStringLiteral("Vazovod"));
    _connectTabView =
        new QDOSXTabViewTab(_connectView, QStringLiteral("Vazovod"), tabIcon(icons->sidebarTabIconConnect()),
                            QStringLiteral("Vazovod Project Management"));
    _fileBrowserView = makeHost(QStringLiteral("File Browser Pane"), QStringLiteral("File Browser"));
    QDOSXProjectSidebarFileBrowserView::installInHost(_fileBrowserView, _workspace, controller);
    _fileBrowserTabView =
        new QDOSXTabViewTab(_fileBrowserView, QStringLiteral("File Browser"),
                            tabIcon(icons->sidebarTabIconFileBrowser()), QStringLiteral("Browse Files & Folders"));
    if (auto *button = _fileBrowserTabView->headerThumbnail()) {
        button->setAccessibilityLabel(QStringLiteral("File Browser"));
    }
    _typesetResultView = makeHost(QStringLiteral("Typeset Results Pane"), QStringLiteral("Typeset Results"));
    QDOSXProjectSidebarTypesetResultView::installInHost(_typesetResultView, jumpDelegate);
    _typesetResultTabView = new QDOSXTabViewTab(_typesetResultView, QStringLiteral("Typeset Results"),
                                                tabIcon(icons->sidebarTabIconTypesetIssues()),
                                                QStringLiteral("Typeset Issues and Compilation Log"));
    _searchView = new QDOSXProjectSidebarSearchView(pf::Rect(0, 0, 200, 200),
                                                    std::weak_ptr<qd::TagSearchDatabaseProvider>(weak.lock()),
                                                    std::weak_ptr<qd::JumpDelegate>(weak.lock()));
    _searchTabView = new QDOSXTabViewTab(_searchView, QStringLiteral("Search"), tabIcon(icons->sidebarTabIconSearch()),
                                         QStringLiteral("Project Global Search"));
    for (QDOSXTabViewTab *tab : {_contentsTabView.data(), _todoTabView.data(), _connectTabView.data(),
                                 _fileBrowserTabView.data(), _typesetResultTabView.data(), _searchTabView.data()}) {
        tab->setParent(this);
        tab->hide();
    }

    // Case must match (true) or not: the project's search controller takes
    // it with its limit of 500 results.
    _searchView->setCaseSensitivitySetter([weak](bool caseSensitive) {
        auto controller = weak.lock();
        if (!controller) {
            return;
        }
        if (auto search = controller->globalSearchController()) {
            qd::GlobalSearchConfiguration configuration;
            configuration.caseSensitive = caseSensitive;
            configuration.maximumResults = 500;
            search->setConfiguration(configuration);
        }
    });

    updateTabView();
    if (_workspace) {
        QPointer<QDOSXProjectSidebar> self(this);
        _token = _workspace->observable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self) {
                    self->updateTabView();
                }
            });
        });
    }
}

void QDOSXProjectSidebar::updateTabView()
{
    const bool hasRoot = _workspace && !_workspace->lacksRootItem();
    std::vector<QDOSXTabViewTab *> list{_contentsTabView, _todoTabView, _connectTabView};
    if (hasRoot) {
        list.push_back(_fileBrowserTabView);
    }
    list.push_back(_typesetResultTabView);
    list.push_back(_searchTabView);
    auto position = [&](QDOSXTabViewTab *tab) -> int64_t {
        auto found = std::find(list.begin(), list.end(), tab);
        return found == list.end() ? notFound() : static_cast<int64_t>(found - list.begin());
    };
    _fileBrowserViewTabIndex = position(_fileBrowserTabView);
    _contentsViewTabIndex = position(_contentsTabView);
    _todoViewTabIndex = position(_todoTabView);
    _connectViewTabIndex = position(_connectTabView);
    _typesetResultViewTabIndex = position(_typesetResultTabView);
    _searchViewTabIndex = position(_searchTabView);
    _tabContainerView->setTabs(list);
    // A tab the list leaves out stays with the sidebar until it comes back.
    if (!hasRoot && _fileBrowserTabView && !_fileBrowserTabView->parentWidget()) {
        _fileBrowserTabView->setParent(this);
        _fileBrowserTabView->hide();
    }
}

void QDOSXProjectSidebar::selectTab(int64_t index)
{
    if (index != notFound()) {
        _tabContainerView->setCurrentTabIndex(index);
    }
}

int QDOSXProjectSidebar::shownPaneTag() const
{
    const int64_t shown = _tabContainerView ? _tabContainerView->currentTabIndex() : -1;
    const int64_t positions[] = {_contentsViewTabIndex,    _todoViewTabIndex,          _connectViewTabIndex,
                                 _fileBrowserViewTabIndex, _typesetResultViewTabIndex, _searchViewTabIndex};
    for (int tag = 1; tag <= 6; ++tag) {
        if (positions[tag - 1] == shown) {
            return tag;
        }
    }
    return 0;
}

void QDOSXProjectSidebar::showPaneWithTag(int tag)
{
    const int64_t positions[] = {_contentsViewTabIndex,    _todoViewTabIndex,          _connectViewTabIndex,
                                 _fileBrowserViewTabIndex, _typesetResultViewTabIndex, _searchViewTabIndex};
    if (tag >= 1 && tag <= 6) {
        selectTab(positions[tag - 1]);
    }
}

void QDOSXProjectSidebar::showContentsPane()
{
    selectTab(_contentsViewTabIndex);
}
void QDOSXProjectSidebar::showTODOsPane()
{
    selectTab(_todoViewTabIndex);
}
void QDOSXProjectSidebar::showConnectPane()
{
    selectTab(_connectViewTabIndex);
}
void QDOSXProjectSidebar::showFileBrowserPane()
{
    selectTab(_fileBrowserViewTabIndex);
}
void QDOSXProjectSidebar::showTypesetErrorsPane()
{
    selectTab(_typesetResultViewTabIndex);
}

void QDOSXProjectSidebar::showIssuesListTypesetErrorsPane()
{
    selectTab(_typesetResultViewTabIndex);
    _typesetResultView->showIssuesPane();
}

void QDOSXProjectSidebar::showRawLogTypesetErrorsPane()
{
    selectTab(_typesetResultViewTabIndex);
    _typesetResultView->showRawLogPane();
}

void QDOSXProjectSidebar::showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm)
{
    selectTab(_searchViewTabIndex);
    _searchView->showTextSearchPaneFocusingSearchField(focus, prefillTerm);
}

void QDOSXProjectSidebar::showTagSearchPaneFocusingSearchField(bool focus)
{
    selectTab(_searchViewTabIndex);
    _searchView->showTagSearchPaneFocusingSearchField(focus);
}

void QDOSXProjectSidebar::setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log)
{
    _typesetResultView->setTypesetLog(log);
}

void QDOSXProjectSidebar::setGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome)
{
    _searchView->setGlobalSearchResultOutcome(outcome);
}

void QDOSXProjectSidebar::documentLoadingDidComplete()
{
    _contentsView->documentLoadingDidComplete();
    _fileBrowserView->documentLoadingDidComplete();
    if (auto *browser = _fileBrowserView->findChild<QDOSXProjectSidebarFileBrowserView *>()) {
        browser->documentLoadingDidComplete();
    }
}

std::shared_ptr<qdc::DocumentMerger> QDOSXProjectSidebar::connectDocumentMerger() const
{
    return _connectView ? _connectView->documentMerger() : nullptr;
}

std::function<void(const qd::GlobalSearchInput &)> QDOSXProjectSidebar::globalSearchInitiator() const
{
    return _searchView->globalSearchInitiator();
}

void QDOSXProjectSidebar::setGlobalSearchInitiator(std::function<void(const qd::GlobalSearchInput &)> initiator)
{
    _searchView->setGlobalSearchInitiator(std::move(initiator));
}

std::function<void()> QDOSXProjectSidebar::textSearchEscapeKeyHandler() const
{
    return _searchView->textSearchEscapeKeyHandler();
}

void QDOSXProjectSidebar::setTextSearchEscapeKeyHandler(std::function<void()> handler)
{
    _searchView->setTextSearchEscapeKeyHandler(std::move(handler));
}

std::function<void()> QDOSXProjectSidebar::tagSearchEscapeKeyHandler() const
{
    return _searchView->tagSearchEscapeKeyHandler();
}

void QDOSXProjectSidebar::setTagSearchEscapeKeyHandler(std::function<void()> handler)
{
    _searchView->setTagSearchEscapeKeyHandler(std::move(handler));
}
