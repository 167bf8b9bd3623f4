#pragma once

#include <memory>

#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/widgets/QDOSXBlockingMessageSheet.h"
#include "ui/widgets/QDPlaceholderMessage.h"

// Sidebar visibility and width, pane layout and the editor's share of the
// width in layout 1.
struct QDOSXProjectWindowPaneLayoutState {
    bool sidebarVisible = false;
    double outlineWidth = 0;
    int32_t layout = 1;
    double editorFraction = 0.5;
};
