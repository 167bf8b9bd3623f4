#pragma once

#include <climits>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXTile.h"

// The thin separator of small tool bars.
class QDOSXMiniToolbarSeparator : public QDOSXTile {
public:
    QDOSXMiniToolbarSeparator();
};
