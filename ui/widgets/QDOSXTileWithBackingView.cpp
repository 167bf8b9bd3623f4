#include "ui/widgets/QDOSXTileWithBackingView.h"

#include <cmath>

#include "app/resources/InterfaceStyle.h"
#include "ui/widgets/QDOSXTile.h"
#include "ui/widgets/TessellationSupport.h"

using tessellation::showTileView;

QDOSXTileWithBackingView::QDOSXTileWithBackingView(const pf::Size &size, const pf::EdgeInsets &insets,
                                                   pf::View *payload, int placement, QDOSXView *customBackingView)
    : QDOSXTile(size, insets, payload, placement)
{
    _backingView = customBackingView ? customBackingView : new QDOSXView(pf::Rect(0, 0, 10, 10));
}

QDOSXTileWithBackingView::~QDOSXTileWithBackingView()
{
    // A backing view that never joined a tessellation belongs to the tile.
    if (_backingView && !_backingView->parentWidget()) {
        delete _backingView.data();
    }
}

void QDOSXTileWithBackingView::updateFrameForOrientation(const pf::Rect &frame, int orientation)
{
    QDOSXTile::updateFrameForOrientation(frame, orientation);
    if (_backingView) {
        _backingView->setFrame(frame);
    }
}

void QDOSXTileWithBackingView::setActive(bool active)
{
    QDOSXTile::setActive(active);
    showTileView(_backingView, active);
}

void QDOSXTileWithBackingView::addBorder(long long components)
{
    auto *style = qd::InterfaceStyle::shared();
    _backingView->setBorderWidth(style->borderWidth());
    _backingView->setBorderColour(style->strongBorderColour());
    _backingView->setBorderComponents(components);
}
