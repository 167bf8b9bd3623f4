#pragma once

#include <QAction>

#include <memory>

#include "ui/platform/View.h"

// What a tool-bar popover button's content offers the tool bar's overflow
// menu.
class QDOSXToolbarPopoverButtonContentController {
public:
    virtual ~QDOSXToolbarPopoverButtonContentController() = default;
    virtual QAction *overFlowMenuItem() = 0;
};
