#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/text/Range.h"
#include "core/text/String.h"
#include "ui/projectwindow/QDOSXProjectPane.h"

namespace qd {
class IEditorDisplay;
class WorkspaceController;
} // namespace qd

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
