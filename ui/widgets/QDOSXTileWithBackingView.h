#pragma once

#include <QPointer>

#include <climits>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXTile.h"
#include "ui/widgets/QDOSXView.h"

// A tile with a view behind its payload over the whole tile.
class QDOSXTileWithBackingView : public QDOSXTile {
public:
    QDOSXTileWithBackingView(const pf::Size &size, const pf::EdgeInsets &insets, pf::View *payload,
                             int placement = QDOSXTilePayloadPlacementFill, QDOSXView *customBackingView = nullptr);
    ~QDOSXTileWithBackingView() override;
    pf::View *backingView() const override { return _backingView; }
    QDOSXView *backingQDView() const { return _backingView; }
    void updateFrameForOrientation(const pf::Rect &frame, int orientation) override;
    void setActive(bool active) override;
    void addBorder(long long components);

private:
    QPointer<QDOSXView> _backingView;
};
