#include "ui/projectwindow/EditorPane.h"

#include "app/workspace/WorkspaceController.h"
#include "collab/sync/DocumentMerger.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/SidebarPane.h"

namespace qd {

EditorPane::EditorPane()
{
    _view = new EditorView();
    _display = EditorDisplayAdaptor::create(_view);
}

// The window owns the view once it is plugged in; a pane that never was
// takes its view with it.
EditorPane::~EditorPane()
{
    if (_view && !_view->parentWidget()) {
        delete _view;
    }
}

void EditorPane::registerAsEditorMaker()
{
    QDOSXProjectPanes::setEditorMaker([](const QDOSXProjectPaneContext &context) {
        auto pane = std::make_unique<EditorPane>();
        // The project's documents and places: the path bar and "Jump to" of
        // a completion's info box.
        if (context.workspaceController) {
            pane->editorView()->setWorkspace(context.workspaceController->projectWorkspace(),
                                             context.workspaceController);
        }
        // Merge conflicts of a cloud project are settled in the sheet of the
        // sidebar's cloud pane, made before the editor.
        if (auto *sidebar = context.window ? dynamic_cast<SidebarPane *>(context.window->sidebarPane()) : nullptr) {
            auto merger = sidebar->sidebar() ? sidebar->sidebar()->connectDocumentMerger() : nullptr;
            pane->editorView()->setConnectDocumentMerger(std::dynamic_pointer_cast<DocumentLinkMerger>(merger));
        }
        return pane;
    });
}

void EditorPane::focus()
{
    if (_view && _view->textView()) {
        _view->textView()->setFocus(Qt::OtherFocusReason);
    }
}

zkc::Range EditorPane::selectedRange()
{
    return _display->selectedRange();
}

void EditorPane::setSelectedRange(zkc::Range range)
{
    _display->setSelectedRange(range);
}

double EditorPane::interpolatedLineAtTopOfEditor()
{
    return _display->interpolatedLineAtTopOfEditor();
}

void EditorPane::setInterpolatedLineAtTopOfEditor(double line)
{
    _display->setInterpolatedLineAtTopOfEditor(line);
}

} // namespace qd
