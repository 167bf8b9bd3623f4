#pragma once

// What the Typesetting pane's tabs share: their warning colours, pictures of
// the application's images, and work handed back to the main thread.

#include <QColor>
#include <QPixmap>
#include <QSize>

#include <functional>
#include <memory>

class QObject;

namespace qd {
class Image;
}

// The red of a missing tool and the orange of "None" and "Updating...",
// readable on light and dark palettes.
QColor typesettingPrefsRedColour();
QColor typesettingPrefsOrangeColour();
// The image at the size (device pixels follow the screen's scale); empty
// without one.
QPixmap typesettingPrefsPixmap(const std::shared_ptr<qd::Image> &image, const QSize &size);
// Runs the work on the main thread: at once when called there, else queued
// (the work checks there whether its view is still alive).
void typesettingPrefsOnMainThread(std::function<void()> work);
