#pragma once

// Helpers that the classes of Slideshow share.

namespace slideshow {

inline QFont slideshowFont(const QWidget *widget, double points)
{
    QFont font = widget->font();
    // Sizes are for the desktop's usual 10-point font and follow its size.
    double base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10;
    font.setPointSizeF(points * base / 13.0);
    return font;
}

} // namespace slideshow
