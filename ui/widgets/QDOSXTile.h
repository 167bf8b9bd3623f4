#pragma once

#include <QPointer>

#include <climits>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

enum QDOSXTilePayloadPlacement : int {
    QDOSXTilePayloadPlacementUnchanged = 0,
    QDOSXTilePayloadPlacementFill = 1,
    QDOSXTilePayloadPlacementCentre = 2,
    QDOSXTilePayloadPlacementStart = 3,
    QDOSXTilePayloadPlacementEnd = 4,
};

// One place in a tessellation's run, with the view it places.
class QDOSXTile {
public:
    QDOSXTile(const pf::Size &size, const pf::EdgeInsets &insets, pf::View *payload,
              int placement = QDOSXTilePayloadPlacementFill);
    // A payload that is in no view belongs to the tile.
    virtual ~QDOSXTile();

    static long long highestPossiblePriority() { return LLONG_MAX; }

    void updatePayload(pf::View *payload);
    virtual void setActive(bool active);
    virtual void updateFrameForOrientation(const pf::Rect &frame, int orientation);
    virtual pf::View *backingView() const { return nullptr; }

    pf::Size size() const { return _size; }
    void setSize(const pf::Size &size) { _size = size; }
    pf::EdgeInsets edgeInsets() const { return _insets; }
    void setEdgeInsets(const pf::EdgeInsets &insets) { _insets = insets; }
    long long priority() const { return _priority; }
    void setPriority(long long priority) { _priority = priority; }
    int payloadPlacement() const { return _placement; }
    void setPayloadPlacement(int placement) { _placement = placement; }
    bool shouldHide() const { return _shouldHide; }
    void setShouldHide(bool flag) { _shouldHide = flag; }
    pf::View *payload() const { return _payload; }
    pf::Rect payloadOriginalFrame() const { return _payloadOriginalFrame; }
    bool active() const { return _active; }
    pf::Rect frame() const { return _frame; }

private:
    pf::Size _size;
    pf::EdgeInsets _insets;
    QPointer<pf::View> _payload;
    pf::Rect _payloadOriginalFrame;
    int _placement;
    long long _priority = LLONG_MAX;
    bool _active = true;
    bool _shouldHide = false;
    pf::Rect _frame;
    int _cachedOrientation = 1;
};
