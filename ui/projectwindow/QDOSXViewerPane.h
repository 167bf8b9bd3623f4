#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/text/String.h"
#include "ui/projectwindow/QDOSXProjectPane.h"

namespace qd {
class IGPUViewer;
class WorkspaceOutputViewDisplay;
} // namespace qd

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
    {}
    virtual void setRevealPDFHandler(std::function<void()>) {}
    virtual void setLiveTypesetPauseStateChangeHandler(std::function<void(bool)>) {}
    // Closes the PDF's full-screen windows on other screens.
    virtual void closeAllExternalViews() {}
    // Whether the PDF shows on another screen besides (or instead of) the
    // window's pane.
    virtual bool multipleDisplaysVisible() const { return false; }
};
