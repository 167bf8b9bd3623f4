#include "ui/projectwindow/SidebarPane.h"

#include "ui/cloud/QDOSXProjectSidebarConnectView.h"

#include <QAction>

#include "app/editor/EditorController.h"
#include "app/search/GlobalSearchController.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/sidebar/QDOSXProjectTextSearchView.h"

namespace qd {

namespace {

// Where the project's search controller reports: the sidebar's search pane.
class SidebarSearchDisplay : public IGlobalSearchDisplay {
public:
    explicit SidebarSearchDisplay(QDOSXProjectSidebar *sidebar) : _sidebar(sidebar) {}
    void updateSearchResults(const std::shared_ptr<GlobalSearchOutcome> &outcome) override
    {
        if (_sidebar) {
            _sidebar->searchView()->textSearchView()->takeGlobalSearchResultOutcome(outcome);
        }
    }
    void clearSearchResults() override
    {
        if (_sidebar) {
            _sidebar->setGlobalSearchResultOutcome(nullptr);
        }
    }
    void searchCompleted() override
    {
        if (_sidebar) {
            _sidebar->searchView()->textSearchView()->flushPendingOutcome();
        }
        ++completed;
    }

    int completed = 0;

private:
    QPointer<QDOSXProjectSidebar> _sidebar;
};

} // namespace

SidebarPane::SidebarPane(const QDOSXProjectPaneContext &context)
{
    auto controller = context.workspaceController;
    _sidebar = new QDOSXProjectSidebar(pf::Rect(0, 0, 200, 400), controller ? controller->projectMetadata() : nullptr,
                                       controller ? controller->projectWorkspace() : nullptr, controller);
    _searchDisplay = std::make_shared<SidebarSearchDisplay>(_sidebar);
    QDOSXProjectSidebarConnectView::installInHost(_sidebar->connectView(), controller);
    std::weak_ptr<WorkspaceController> weak = controller;
    _sidebar->setGlobalSearchInitiator([weak](const GlobalSearchInput &input) {
        if (auto controller = weak.lock()) {
            controller->startGlobalSearch(input);
        }
    });
    auto backToEditor = [weak] {
        if (auto controller = weak.lock()) {
            controller->focusEditor();
        }
    };
    _sidebar->setTextSearchEscapeKeyHandler(backToEditor);
    _sidebar->setTagSearchEscapeKeyHandler(backToEditor);
    if (context.window) {
        registerWindowActions(context.window);
    }
}

SidebarPane::~SidebarPane() = default;

int SidebarPane::completedSearches() const
{
    return static_cast<SidebarSearchDisplay *>(_searchDisplay.get())->completed;
}

void SidebarPane::registerAsSidebarMaker()
{
    QDOSXProjectPanes::setSidebarMaker([](const QDOSXProjectPaneContext &context) -> std::unique_ptr<QDOSXSidebarPane> {
        // A window without a project (a single document shown lightly) has
        // no sidebar.
        if (!context.workspaceController) {
            return nullptr;
        }
        return std::make_unique<SidebarPane>(context);
    });
}

void SidebarPane::registerWindowActions(QDOSXProjectWindow *window)
{
    // The window's commands that show a pane; a window that answers them
    // already keeps its own.
    QPointer<QDOSXProjectWindow> owner(window);
    QPointer<QDOSXProjectSidebar> sidebar(_sidebar);
    if (!window->respondsToAction(cmd::selectProjectMetadataPane)) {
        window->registerAction(cmd::selectProjectMetadataPane, pf::CommandContext::Sidebar,
                               pf::Responder::SenderAction([owner, sidebar](QObject *sender) {
                                   if (!owner || !sidebar) {
                                       return;
                                   }
                                   owner->setSidebarVisible(true);
                                   auto *action = qobject_cast<pf::Action *>(sender);
                                   switch (cmd::MetadataPane(action ? action->tag() : 0)) {
                                   case cmd::MetadataPane::Contents: sidebar->showContentsPane(); break;
                                   case cmd::MetadataPane::TODOs: sidebar->showTODOsPane(); break;
                                   case cmd::MetadataPane::Vazovod: sidebar->showConnectPane(); break;
                                   case cmd::MetadataPane::FileBrowser: sidebar->showFileBrowserPane(); break;
                                   case cmd::MetadataPane::TypesetErrors: sidebar->showTypesetErrorsPane(); break;
                                   case cmd::MetadataPane::Search:
                                       sidebar->showTextSearchPaneFocusingSearchField(false, QString());
                                       break;
                                   }
                               }));
    }
    if (!window->respondsToAction(cmd::bringGlobalSearchToFocus)) {
        window->registerAction(cmd::bringGlobalSearchToFocus, pf::CommandContext::Sidebar,
                               pf::Responder::PlainAction([owner, sidebar] {
                                   if (!owner || !sidebar) {
                                       return;
                                   }
                                   QString selection;
                                   if (auto controller = owner->workspaceController()) {
                                       if (auto editor = controller->editorController()) {
                                           selection = zkc::qStringFromString(editor->selectedText().first);
                                       }
                                   }
                                   owner->setSidebarVisible(true);
                                   sidebar->showTextSearchPaneFocusingSearchField(true, selection);
                               }));
    }
}

QWidget *SidebarPane::widget()
{
    return _sidebar;
}

void SidebarPane::focus()
{
    if (_sidebar) {
        _sidebar->tabContainerView()->makeCurrentTabFirstResponder();
    }
}

void SidebarPane::displayTypesetLog(const std::shared_ptr<TypesetLog> &log)
{
    if (_sidebar) {
        _sidebar->setTypesetLog(log);
    }
}

void SidebarPane::ensureIssuesVisible()
{
    // The window has made the sidebar visible; the results pane opens on its
    // issue list.
    if (_sidebar) {
        _sidebar->showIssuesListTypesetErrorsPane();
    }
}

void SidebarPane::notifyLoadComplete()
{
    if (_sidebar) {
        _sidebar->documentLoadingDidComplete();
    }
}

int SidebarPane::shownPaneTag() const
{
    return _sidebar ? _sidebar->shownPaneTag() : 0;
}

void SidebarPane::showPaneWithTag(int tag)
{
    if (_sidebar) {
        _sidebar->showPaneWithTag(tag);
    }
}

void SidebarPane::showContentsPane()
{
    if (_sidebar) {
        _sidebar->showContentsPane();
    }
}

void SidebarPane::showTODOsPane()
{
    if (_sidebar) {
        _sidebar->showTODOsPane();
    }
}

void SidebarPane::showConnectPane()
{
    if (_sidebar) {
        _sidebar->showConnectPane();
    }
}

void SidebarPane::showFileBrowserPane()
{
    if (_sidebar) {
        _sidebar->showFileBrowserPane();
    }
}

void SidebarPane::showTypesetErrorsPane()
{
    if (_sidebar) {
        _sidebar->showTypesetErrorsPane();
    }
}

void SidebarPane::showIssuesListTypesetErrorsPane()
{
    if (_sidebar) {
        _sidebar->showIssuesListTypesetErrorsPane();
    }
}

void SidebarPane::showRawLogTypesetErrorsPane()
{
    if (_sidebar) {
        _sidebar->showRawLogTypesetErrorsPane();
    }
}

void SidebarPane::showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm)
{
    if (_sidebar) {
        _sidebar->showTextSearchPaneFocusingSearchField(focus, prefillTerm);
    }
}

void SidebarPane::showTagSearchPaneFocusingSearchField(bool focus)
{
    if (_sidebar) {
        _sidebar->showTagSearchPaneFocusingSearchField(focus);
    }
}

} // namespace qd
