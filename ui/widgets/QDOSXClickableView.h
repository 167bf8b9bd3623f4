#pragma once

#include <cfloat>
#include <functional>
#include <memory>
#include <string>

#include "ui/platform/View.h"
#include "ui/widgets/QDOSXControl.h"

// The simplest clickable control: a mouse-down calls the click handler. It
// takes the keyboard focus (Tab, a click), and Space or Return, or a screen
// reader's press, call the handler as a click does (with the key event, or
// none).
class QDOSXClickableView : public QDOSXControl {
    Q_OBJECT
public:
    explicit QDOSXClickableView(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    bool acceptsFirstMouse() const override { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    bool accessibilityPerformPress() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
