#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/text/String.h"

class QDOSXProjectWindow;
namespace qd {
class WorkspaceController;
}

// What a maker is given: the window being built and its project.
struct QDOSXProjectPaneContext {
    QDOSXProjectWindow *window = nullptr;
    std::shared_ptr<qd::WorkspaceController> workspaceController;
};
