#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/text/String.h"
#include "ui/projectwindow/QDOSXProjectPane.h"

namespace qd {
class IGlobalSearchDisplay;
class TypesetLog;
} // namespace qd

// The left pane: the project sidebar. The window's menus and hot keys switch
// its panes through the show operations (the window makes the sidebar
// visible first where the command asks for it).
class QDOSXSidebarPane : public QDOSXProjectPane {
public:
    virtual void displayTypesetLog(const std::shared_ptr<qd::TypesetLog> &) {}
    // Brings the list of the typeset's issues into view.
    virtual void ensureIssuesVisible() {}
    virtual void notifyLoadComplete() {}
    // Where the project's searches report (none: the project has no search).
    virtual std::shared_ptr<qd::IGlobalSearchDisplay> globalSearchDisplay() { return nullptr; }
    virtual void showContentsPane() {}
    virtual void showTODOsPane() {}
    virtual void showConnectPane() {}
    // Nothing while the project has no root file.
    virtual void showFileBrowserPane() {}
    virtual void showTypesetErrorsPane() {}
    virtual void showIssuesListTypesetErrorsPane() {}
    virtual void showRawLogTypesetErrorsPane() {}
    // A non-empty term goes into the search field (no search starts).
    virtual void showTextSearchPaneFocusingSearchField(bool /*focus*/, const QString & /*prefillTerm*/) {}
    virtual void showTagSearchPaneFocusingSearchField(bool /*focus*/) {}
    // The pane shown, by the tags of selectProjectMetadataPane: (1 contents
    // ... 6 search); 0 for none. Showing a tag the sidebar does not list
    // does nothing.
    virtual int shownPaneTag() const { return 0; }
    virtual void showPaneWithTag(int /*tag*/) {}
};
