#pragma once

// The project window's middle pane: an editor view and the editor display
// the core drives it through. The window's project builds its editor
// controller over editorDisplay(); the selection and the top line pass
// through the display, so they are in code points of the document's text.

#include <QPointer>

#include <memory>

#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXEditorPane.h"

namespace qd {

class EditorPane : public QDOSXEditorPane {
public:
    EditorPane();
    ~EditorPane() override;

    // Makes the editor pane of every new project window.
    static void registerAsEditorMaker();

    EditorView *editorView() const { return _view; }

    QWidget *widget() override { return _view; }
    void focus() override;
    std::shared_ptr<IEditorDisplay> editorDisplay() override { return _display; }
    zkc::Range selectedRange() override;
    void setSelectedRange(zkc::Range range) override;
    double interpolatedLineAtTopOfEditor() override;
    void setInterpolatedLineAtTopOfEditor(double line) override;

private:
    QPointer<EditorView> _view;
    std::shared_ptr<EditorDisplayAdaptor> _display;
};

} // namespace qd
