#pragma once

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXView.h"

// An image view over which a drag moves the window.
class QDDragthroughImageView : public QDOSXImageView {
    Q_OBJECT
public:
    using QDOSXImageView::QDOSXImageView;
    bool mouseDownCanMoveWindow() const { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
};
