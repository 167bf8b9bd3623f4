#pragma once

#include <QPointer>

#include <memory>

#include "ui/editor/QDOSXPaletteViewController.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"

namespace qd {

class Image;

// The editor bar's button that shows the palette in a popover, made at the
// first press and kept, so that it opens where it was left.
class QDOSXPaletteButton : public QDOSXToolbarPopoverButton {
    Q_OBJECT
public:
    explicit QDOSXPaletteButton(QWidget *parent = nullptr);

    std::shared_ptr<Image> iconImage() override;
    QDOSXViewController *createViewController() override { return paletteController(); }
    QDOSXPaletteViewController *paletteController();
    // The popover's window while it shows.
    QWidget *popup() const;

private:
    QPointer<QDOSXPaletteViewController> _lazyController;
};

} // namespace qd
