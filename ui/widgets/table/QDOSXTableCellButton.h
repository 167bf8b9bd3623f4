#pragma once

// A button drawn inside a table cell. The table draws cells as pictures, so
// the button is no widget: the cell view says where it is and what it does,
// and the table presses it for a pointer at that place and for a screen
// reader that finds it by its name.

#include <QRect>
#include <QString>

#include <functional>

struct QDOSXTableCellButton {
    QString name;
    // What it does, for a screen reader's description (its tooltip).
    QString help;
    // In the cell view's coordinates.
    QRect rect;
    // Whether the table takes the pointer's click there; false where the
    // pane handles it itself, or while a hover button is hidden.
    bool byPointer = true;
    // Given where the button is on the screen (a menu it opens goes there).
    std::function<void(const QRect &onScreen)> press;
};
