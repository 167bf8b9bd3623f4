#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

// The bar's button-shaped background; every click goes through it.
class QDOSXProjecToolbarDeadButton : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjecToolbarDeadButton(const pf::Rect &frame, QWidget *parent = nullptr);
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
};
