#pragma once

// Helpers that the classes of Tessellation share.

#include <cmath>

namespace tessellation {

// Shows or hides a tile's view. A view in no superview yet is only marked:
// shown there it would open as a window of its own (taking the keyboard
// focus from the application's window); the tessellation that takes it in
// shows it unless it was hidden.
inline void showTileView(QWidget *view, bool shown)
{
    if (!view) {
        return;
    }
    if (shown && view->isWindow()) {
        view->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        return;
    }
    view->setHidden(!shown);
}

} // namespace tessellation
