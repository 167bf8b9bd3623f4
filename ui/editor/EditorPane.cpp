#include "ui/editor/EditorPane.h"

#include "app/workspace/WorkspaceController.h"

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
        return pane;
    });
}

void EditorPane::focus()
{
    if (_view && _view->textView()) {
        _view->textView()->setFocus(Qt::OtherFocusReason);
    }
}

zkc::Range EditorPane::selectedRange() { return _display->selectedRange(); }

void EditorPane::setSelectedRange(zkc::Range range) { _display->setSelectedRange(range); }

double EditorPane::interpolatedLineAtTopOfEditor() { return _display->interpolatedLineAtTopOfEditor(); }

void EditorPane::setInterpolatedLineAtTopOfEditor(double line) { _display->setInterpolatedLineAtTopOfEditor(line); }

} // namespace qd
