#include "ui/widgets/QDOSXTile.h"

#include <cmath>

#include "ui/widgets/TessellationSupport.h"

using tessellation::showTileView;

namespace {

bool isZeroRect(const pf::Rect &r)
{
    return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0;
}

} // namespace

QDOSXTile::QDOSXTile(const pf::Size &size, const pf::EdgeInsets &insets, pf::View *payload, int placement)
    : _size(size), _insets(insets), _placement(placement)
{
    updatePayload(payload);
    QDOSXTile::setActive(true);
    _priority = highestPossiblePriority();
    _shouldHide = false;
}

QDOSXTile::~QDOSXTile()
{
    if (_payload && !_payload->parentWidget()) {
        delete _payload.data();
    }
}

void QDOSXTile::updatePayload(pf::View *payload)
{
    _payload = payload;
    if (payload) {
        _payloadOriginalFrame = payload->frame();
        if (!isZeroRect(_frame)) {
            updateFrameForOrientation(_frame, _cachedOrientation);
        }
    }
}

void QDOSXTile::setActive(bool active)
{
    _active = active;
    showTileView(_payload, active);
}

void QDOSXTile::updateFrameForOrientation(const pf::Rect &frame, int orientation)
{
    _frame = frame;
    _cachedOrientation = orientation;
    const pf::Rect I = QDOSXView::rectFromRectSubtractingEdgeInsets(frame, _insets);
    const pf::Rect P = _payloadOriginalFrame;
    pf::Rect result = P;
    if (_placement == QDOSXTilePayloadPlacementFill) {
        result = I;
    } else if (_placement >= 2 && _placement <= 4) {
        if (orientation == QDOSXTessellationOrientationHorizontal) {
            double offset = P.origin.y;
            if (P.size.height < I.size.height) {
                double spare = I.size.height - P.size.height;
                offset = _placement == 2 ? spare / 2 : _placement == 3 ? 0 : spare;
            }
            result = pf::Rect(I.origin.x + P.origin.x, I.origin.y + offset, I.size.width, P.size.height);
        } else if (orientation == QDOSXTessellationOrientationVertical) {
            double offset = P.origin.x;
            if (P.size.width < I.size.width) {
                double spare = I.size.width - P.size.width;
                offset = _placement == 2 ? spare / 2 : _placement == 3 ? 0 : spare;
            }
            result = pf::Rect(I.origin.x + offset, I.origin.y + P.origin.y, P.size.width, I.size.height);
        } else {
            result = pf::Rect(P.origin.x + I.origin.x, P.origin.y + I.origin.y, P.size.width, P.size.height);
        }
    }
    if (_payload) {
        _payload->setFrame(result);
    }
}
