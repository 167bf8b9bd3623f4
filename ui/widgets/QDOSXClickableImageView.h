#pragma once

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXView.h"

// An image view that calls its handler when clicked.
class QDOSXClickableImageView : public QDOSXImageView {
    Q_OBJECT
public:
    using QDOSXImageView::QDOSXImageView;
    bool acceptsFirstMouse() const override { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    void setClickHandler(std::function<void(QEvent *)> handler) { _clickHandler = std::move(handler); }

private:
    std::function<void(QEvent *)> _clickHandler;
};
