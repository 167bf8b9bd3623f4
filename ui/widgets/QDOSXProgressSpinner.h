#pragma once

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

// A spinning progress indicator (twelve spokes turning), for progress
// messages.
class QDOSXProgressSpinner : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXProgressSpinner(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
    int step() const { return _step; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int _step = 0;
    int _timer = 0;
};
