#pragma once

#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellData.h"

namespace qd {
class QDColour;
}

// The look and behaviour of a table, read once when the table is made
// (except transparency, which the backing view reads at each call).
class QDOSXTableDisplayParameters {
public:
    QDOSXTableDisplayParameters();

    bool isTransparent() const { return _transparent; }
    std::shared_ptr<qd::QDColour> backgroundColour() const { return _backgroundColour; }
    void setTransparent();
    // An empty colour stores the interface style's faint tint.
    void setNonTransparentWithBackgroundColour(const std::shared_ptr<qd::QDColour> &colour);

    double indentationPerLevel() const { return _indentation; }
    void setIndentationPerLevel(double points) { _indentation = points; }
    bool usesAlternatingRowBackgroundColors() const { return _alternating; }
    void setUsesAlternatingRowBackgroundColors(bool flag) { _alternating = flag; }
    bool allowsMultipleSelection() const { return _multiple; }
    void setAllowsMultipleSelection(bool flag) { _multiple = flag; }
    // The formats the table accepts in drops besides its own private one:
    // text, file lists and promised files by default.
    QStringList dragDropPasteboardTypes() const { return _types; }
    void setDragDropPasteboardTypes(const QStringList &types) { _types = types; }

private:
    bool _transparent = true;
    std::shared_ptr<qd::QDColour> _backgroundColour;
    double _indentation = 12;
    bool _alternating = false;
    bool _multiple = false;
    QStringList _types;
};
