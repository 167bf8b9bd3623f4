#pragma once

// The project window's left pane: the project sidebar, wired to the
// project's workspace controller (searches start through it, matches jump
// its editor, Escape in a search field gives the editor the keyboard back)
// and to the window's commands that switch panes.

#include <QPointer>

#include <memory>

#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXProjectPaneContext.h"
#include "ui/projectwindow/QDOSXSidebarPane.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"

namespace qd {

class SidebarPane : public QDOSXSidebarPane {
public:
    explicit SidebarPane(const QDOSXProjectPaneContext &context);
    ~SidebarPane() override;

    // Makes the sidebar of every new project window.
    static void registerAsSidebarMaker();

    QDOSXProjectSidebar *sidebar() const { return _sidebar; }
    // How many of the project's searches have ended (cleared ones too).
    int completedSearches() const;

    QWidget *widget() override;
    void focus() override;
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log) override;
    void ensureIssuesVisible() override;
    void notifyLoadComplete() override;
    std::shared_ptr<IGlobalSearchDisplay> globalSearchDisplay() override { return _searchDisplay; }
    void showContentsPane() override;
    void showTODOsPane() override;
    void showConnectPane() override;
    void showFileBrowserPane() override;
    void showTypesetErrorsPane() override;
    void showIssuesListTypesetErrorsPane() override;
    void showRawLogTypesetErrorsPane() override;
    void showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm) override;
    void showTagSearchPaneFocusingSearchField(bool focus) override;
    int shownPaneTag() const override;
    void showPaneWithTag(int tag) override;

private:
    void registerWindowActions(QDOSXProjectWindow *window);

    QPointer<QDOSXProjectSidebar> _sidebar;
    std::shared_ptr<IGlobalSearchDisplay> _searchDisplay;
};

} // namespace qd
