#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellData.h"

// What a drag of a row carries, by its drag type: 0 nothing (the row is not
// dragged); 1 text and file; 3 a move and file; 4 a move, text and file;
// any other value the file only.
struct QDOSXTableDragCarriage {
    bool move = false;
    bool text = false;
    bool file = false;
};
