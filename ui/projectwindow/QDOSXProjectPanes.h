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
#include "ui/projectwindow/QDOSXProjectPaneContext.h"
#include "ui/projectwindow/QDOSXEditorPane.h"
#include "ui/projectwindow/QDOSXViewerPane.h"
#include "ui/projectwindow/QDOSXSidebarPane.h"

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
