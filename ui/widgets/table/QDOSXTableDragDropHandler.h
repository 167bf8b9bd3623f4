#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"

// The client's answers to drags and drops; each is optional.
struct QDOSXTableDragDropHandler {
    // (dragged row, its parent or nil at the top level, target row): 1 refuses.
    std::function<int32_t(const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &)>
        dragPermissibilityChecker;
    // (dragged row, its parent, target row, child index): non-zero ends the handling.
    std::function<int32_t(const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, const QDOSXTableRowPtr &, long)>
        dropHandlerForRows;
    // (absolute paths, target row, child index): non-zero ends the handling.
    std::function<int32_t(const QStringList &, const QDOSXTableRowPtr &, long)> dropHandlerForRawPaths;
    // (every file under the dropped paths, target row, child index).
    std::function<int32_t(const std::vector<QDTableIncomingDraggedPath> &, const QDOSXTableRowPtr &, long)>
        dropHandlerForRecursiveFileList;
};
