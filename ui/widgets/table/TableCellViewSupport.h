#pragma once

// Helpers that the classes of TableCellView share.

#include <algorithm>
#include <cmath>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXTile.h"

namespace tablecells {

inline QDOSXLabel *makeLabel(const pf::Rect &frame, bool multiline)
{
    auto *label = new QDOSXLabel(frame);
    label->setMultiline(multiline);
    label->setTruncateWithEllipsis(true);
    return label;
}

inline QDOSXImageView *makeIconView(const QDOSXTableIcon &icon, const pf::EdgeInsets &insets, int verticalAlignment)
{
    auto *view = new QDOSXImageView(pf::Rect(0, 0, 10, 10), insets);
    view->setImage(icon);
    view->setVerticalAlignment(verticalAlignment);
    view->setHorizontalAlignment(2);
    return view;
}

// Replaces the tiles of a list. The old tiles live until the new ones hold
// their views again: a tile that goes while its view is in no superview
// takes the view with it.
inline void setHead(QDOSXTessellation *tessellation, const std::vector<QDOSXTilePtr> &tiles)
{
    const auto old = tessellation->headTiles();
    tessellation->setHeadTiles(tiles);
}

inline void setTail(QDOSXTessellation *tessellation, const std::vector<QDOSXTilePtr> &tiles)
{
    const auto old = tessellation->tailTiles();
    tessellation->setTailTiles(tiles);
}

template <typename... Labels>
std::vector<QDOSXLabel *> existing(Labels *...labels)
{
    std::vector<QDOSXLabel *> list;
    for (QDOSXLabel *label : {labels...}) {
        if (label) {
            list.push_back(label);
        }
    }
    return list;
}

// The text tile of detail and two-icon views: the title alone, or the title
// in a strip of `titleHeight` above the detail.
inline QDOSXTilePtr textTile(QDOSXLabel *title, QDOSXLabel *detail, double width, double height, double titleHeight,
                             const pf::EdgeInsets &insets, QDOSXTessellation *&inner)
{
    if (!detail) {
        if (inner) {
            inner->deleteLater();
            inner = nullptr;
        }
        return std::make_shared<QDOSXTile>(pf::Size(width, 0), insets, title);
    }
    if (!inner) {
        inner = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationVertical);
    }
    setHead(inner, {std::make_shared<QDOSXTile>(pf::Size(0, titleHeight), insets, title)});
    setTail(inner, {std::make_shared<QDOSXTile>(pf::Size(0, std::max(height - titleHeight, 0.0)), insets, detail)});
    return std::make_shared<QDOSXTile>(pf::Size(width, 0), pf::EdgeInsets(), inner);
}

} // namespace tablecells
