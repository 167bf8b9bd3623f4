#pragma once

#include "ui/widgets/platform/SheetWindow.h"

// The base of the application's sheets: Escape cancels; the owner ends the
// sheet as done or as cancelled. Callers present it with beginSheet and treat
// QDOSXModalResponseContinue as done, anything else as cancelled.
constexpr long QDOSXModalResponseContinue = pf::kModalResponseContinue;
constexpr long QDOSXModalResponseAbort = pf::kModalResponseAbort;

class QDOSXSheet : public pf::SheetWindow {
    Q_OBJECT
public:
    explicit QDOSXSheet(Qt::WindowFlags flags = {});

    bool canBecomeKeyWindow() const { return true; }
    bool acceptsFirstResponder() const { return true; }
    // Escape.
    void cancelOperation() override { closeSheetAsCancelled(); }
    bool currentlyShowing() const { return isVisible(); }

    void closeSheetAsDone() { endSheet(QDOSXModalResponseContinue); }
    void closeSheetAsCancelled() { endSheet(QDOSXModalResponseAbort); }
};
