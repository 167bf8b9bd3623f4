#pragma once

// The small views the typeset bar is made of: the separator between its
// groups, the badge naming the kind of typesetting (fading between kinds),
// the typesetting chain (engine chain or build script, then the bibliography
// and index runs with their counts), the error status (red errors, orange
// warnings, or a tick after a clean typeset) and the inert background. Each
// knows the width it needs.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTile.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace qd {
class TypesetConfig;
}

// A thin vertical line in the middle of a tile 10 points wide.
class QDOSXTypesetBarSeparator : public QDOSXTile {
public:
    explicit QDOSXTypesetBarSeparator(double verticalPadding = 4.0);
    static double requiredWidth() { return 10.0; }
};
