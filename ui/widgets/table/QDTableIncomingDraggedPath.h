#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/table/QDOSXTableRowData.h"

// One file of a dropped file or folder: where it lies, and the relative path
// it should take where it is imported.
struct QDTableIncomingDraggedPath {
    QString originalPath;
    QString importPath;
    bool operator==(const QDTableIncomingDraggedPath &other) const
    {
        return originalPath == other.originalPath && importPath == other.importPath;
    }
};
