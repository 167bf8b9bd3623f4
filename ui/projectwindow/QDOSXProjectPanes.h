#pragma once

// The three panes of a project window (sidebar, editor, PDF viewer) and how
// the views that fill them are plugged in. Each pane is an object that gives
// the window its widget and answers what the window and the core ask of it;
// a maker registered here builds the pane for every new project window.
// Until a maker is registered (or when it returns none) the window shows a
// placeholder pane with a message.
//
//   QDOSXProjectPanes::setEditorMaker([](const QDOSXProjectPaneContext &context) {
//       return std::make_unique<MyEditorPane>(context.workspaceController);
//   });
//
// A window's pane can also be replaced while it is open
// (QDOSXProjectWindow::setEditorPane and its siblings). The window takes the
// pane's widget into its splitter (as a child widget it is deleted with the
// window); the pane object itself is destroyed first, while its widget still
// exists.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/text/Range.h"
#include "core/text/String.h"

class QWidget;
class QDOSXProjectWindow;

namespace qd {
class IEditorDisplay;
class IGlobalSearchDisplay;
class IGPUViewer;
class TypesetLog;
class WorkspaceController;
class WorkspaceOutputViewDisplay;
} // namespace qd

// What a maker is given: the window being built and its project.
struct QDOSXProjectPaneContext {
    QDOSXProjectWindow *window = nullptr;
    std::shared_ptr<qd::WorkspaceController> workspaceController;
};

// Common to the three panes.
class QDOSXProjectPane {
public:
    virtual ~QDOSXProjectPane() = default;
    // The pane's view; called once, when the pane is plugged in.
    virtual QWidget *widget() = 0;
    // Keyboard focus into the pane (the text view, the page view...).
    virtual void focus();
};

// The middle pane: the source editor.
class QDOSXEditorPane : public QDOSXProjectPane {
public:
    // The editor display handed to the core (WorkspaceController::
    // createEditorController builds the project's editor controller over
    // it); none: the core has no editor to drive.
    virtual std::shared_ptr<qd::IEditorDisplay> editorDisplay() { return nullptr; }
    // The editor's selection (code points) and the line at its top (lines
    // from 0, with the fraction scrolled past); a revert from disk keeps both.
    virtual zkc::Range selectedRange() { return zkc::Range(0, 0); }
    virtual void setSelectedRange(zkc::Range) {}
    virtual double interpolatedLineAtTopOfEditor() { return 0; }
    virtual void setInterpolatedLineAtTopOfEditor(double) {}
};

// The right pane: the PDF viewer.
class QDOSXViewerPane : public QDOSXProjectPane {
public:
    // The output display the core drives (show a typeset output, jump).
    virtual std::shared_ptr<qd::WorkspaceOutputViewDisplay> outputDisplay() { return nullptr; }
    // The GPU viewers the pane shows, in the window's order.
    virtual std::vector<std::shared_ptr<qd::IGPUViewer>> viewers() { return {}; }
    // A new PDF on disk from a finished typeset.
    virtual void showTypesetOutput(const QString &) {}
    // Whether the PDF on disk lags behind the typeset, and the live
    // typeset's state (its pause button shows only while it is available).
    virtual void updateTypesetState(bool /*pdfOnDiskNeedsSave*/, bool /*liveTypesetAvailable*/,
                                    bool /*liveTypesetPaused*/)
    {
    }
    virtual void setRevealPDFHandler(std::function<void()>) {}
    virtual void setLiveTypesetPauseStateChangeHandler(std::function<void(bool)>) {}
    // Closes the PDF's full-screen windows on other screens.
    virtual void closeAllExternalViews() {}
    // Whether the PDF shows on another screen besides (or instead of) the
    // window's pane.
    virtual bool multipleDisplaysVisible() const { return false; }
};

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

// The registered makers. Each may return none, which leaves the placeholder.
namespace QDOSXProjectPanes {
using EditorMaker = std::function<std::unique_ptr<QDOSXEditorPane>(const QDOSXProjectPaneContext &)>;
using ViewerMaker = std::function<std::unique_ptr<QDOSXViewerPane>(const QDOSXProjectPaneContext &)>;
using SidebarMaker = std::function<std::unique_ptr<QDOSXSidebarPane>(const QDOSXProjectPaneContext &)>;
void setEditorMaker(EditorMaker maker);
void setViewerMaker(ViewerMaker maker);
void setSidebarMaker(SidebarMaker maker);

// The panes the window uses (a registered maker's, else a placeholder).
std::unique_ptr<QDOSXEditorPane> makeEditorPane(const QDOSXProjectPaneContext &context);
std::unique_ptr<QDOSXViewerPane> makeViewerPane(const QDOSXProjectPaneContext &context);
std::unique_ptr<QDOSXSidebarPane> makeSidebarPane(const QDOSXProjectPaneContext &context);
} // namespace QDOSXProjectPanes
