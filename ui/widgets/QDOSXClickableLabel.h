#pragma once

#include <memory>
#include <optional>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXView.h"

// A label that calls its handler on mouse-down and passes the click on.
class QDOSXClickableLabel : public QDOSXLabel {
    Q_OBJECT
public:
    explicit QDOSXClickableLabel(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    bool acceptsFirstMouse() const override { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    void setClickHandler(std::function<void(QEvent *)> handler) { _clickHandler = std::move(handler); }
    bool accessibilityPerformPress() override;

private:
    std::function<void(QEvent *)> _clickHandler;
};
