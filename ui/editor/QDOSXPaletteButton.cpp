#include "ui/editor/QDOSXPaletteButton.h"

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "ui/widgets/QDOSXPopover.h"

namespace qd {

QDOSXPaletteButton::QDOSXPaletteButton(QWidget *parent)
    : QDOSXToolbarPopoverButton(pf::Rect(0, 0, 20, 20), false, parent)
{
    setToolTip(tr("Symbols"));
    setAccessibleName(tr("Symbols"));
    embeddedButton()->setToolTip(tr("Symbols"));
    embeddedButton()->setAccessibleName(tr("Symbols"));
    // Without the artwork the button still says what it is.
    embeddedButton()->setText(QStringLiteral("∑"));
    setFixedSize(30, 22);
}

std::shared_ptr<Image> QDOSXPaletteButton::iconImage()
{
    return ImageCache::shared()->editorToolbarPaletteIcon();
}

QDOSXPaletteViewController *QDOSXPaletteButton::paletteController()
{
    if (!_lazyController) {
        _lazyController = new QDOSXPaletteViewController(this);
        QPointer<QDOSXPaletteButton> self(this);
        _lazyController->closeMe = [self] {
            if (self) {
                self->closePopover();
            }
        };
    }
    return _lazyController;
}

QWidget *QDOSXPaletteButton::popup() const
{
    return underlyingPopoverView() ? underlyingPopoverView()->window() : nullptr;
}

} // namespace qd
