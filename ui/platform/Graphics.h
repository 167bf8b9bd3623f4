#pragma once

// The interface's colours, fonts and images as Qt's, and text laid out in
// frames over QTextLayout.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <string>

#include "core/base/Colour.h"
#include "core/base/Geometry.h"

namespace qd {
class Font;
class QDColour;
namespace platform {
class PlatformBitmap;
class PlatformImage;
} // namespace platform
} // namespace qd

class QPainter;

namespace pf {

// True when the machine has a graphics device OpenGL's drivers can draw
// with: a DRM node (dri/renderD*, dri/card*) or NVIDIA's device under the
// devices folder. Without one, OpenGL can only be a rasteriser that runs on
// the processor (Mesa's llvmpipe).
bool graphicsDeviceAvailable(const std::string &devicesFolder = "/dev");
// Called before the application is made. The quick guide's web view shares
// its drawing with the windows on a graphics device. Without one OpenGL
// could only be a rasteriser on the processor, which the web engine's
// shared context would load as the application is made (its compiler
// library alone is some 45 MB in memory, with a thread per core) for a
// guide that may never open: there the windows use no OpenGL, and the
// guide's pages are drawn by the scene graph's software renderer. What the
// environment sets already stands.
void chooseOpenGLBeforeTheApplication();

QColor qColorFromColour(const zkc::Colour &colour);
// Transparent for an empty colour.
QColor qColorFromColour(const std::shared_ptr<qd::QDColour> &colour);

// The Qt font of an interface font, in points, so that the desktop's font
// resolution and text scaling apply. The system font (and an empty font)
// takes the family of the desktop's font (QApplication::font()) and a size
// in proportion to it: the kit's standard 12 points become the desktop's
// size. "Menlo", and a named font that is not installed, take the desktop's
// fixed-pitch font the same way. Any other face keeps its family and its
// size in points.
QFont qFontFromFont(const std::shared_ptr<qd::Font> &font);
// The point size the kit's design takes as the desktop's standard size.
constexpr double kStandardPointSize = 12;

// Images every desktop names the same way.
enum class StandardImage {
    Folder,
    Document,
    Search,
};
// The desktop theme's icon for the image (QIcon::fromTheme: "folder",
// "text-x-generic", "edit-find"), else the application's own drawing of it.
// Never null.
QIcon standardIcon(StandardImage image);
// The same as an interface image of `size` points at the screen's scale.
std::shared_ptr<qd::platform::PlatformImage> standardPlatformImage(StandardImage image, const zkc::Size &size);

// Premultiplied pixels; a null image for an empty bitmap.
QImage qImageFromBitmap(const std::shared_ptr<qd::platform::PlatformBitmap> &bitmap);
// The image's pixels with a device pixel ratio of pixels per point.
QImage qImageFromPlatformImage(const std::shared_ptr<qd::platform::PlatformImage> &image);
// An image of the QImage's pixels shown at `size` points.
std::shared_ptr<qd::platform::PlatformImage> platformImageFromQImage(const QImage &image, const zkc::Size &size);

// Text with formatting: one font and colour for the whole, ranges that
// change them, and a paragraph alignment (0 right, 1 left, 2 centred, any
// other value natural).
struct AttributedString {
    QString text;
    QFont font;
    QColor colour = QColor(0, 0, 0);
    bool hasColour = false;
    int alignment = -1;
    QList<QTextLayout::FormatRange> formats;

    // The same formatting over another text; ranges beyond it are cut.
    AttributedString withText(const QString &other) const;
};

// Text laid into a rectangle of a width and height: lines wrap at the width
// (between words, inside a word that is longer than a line) and the lines
// that do not fit in the height are left out.
class TextFrame {
public:
    // Lays out the first `length` UTF-16 units (all for a negative length).
    TextFrame(const AttributedString &string, double width, double height, int length = -1);

    // UTF-16 units of the lines that fit.
    int fittedLength() const { return _fittedLength; }
    int length() const { return _length; }
    bool fitsWhole() const { return _fittedLength >= _length; }
    // The widest line and the height of the lines that fit.
    zkc::Size suggestedSize() const { return _suggested; }
    int lineCount() const { return _lines; }

    // Draws into a y-up painter with the frame's top-left corner at `topLeft`.
    void draw(QPainter &painter, const zkc::Point &topLeft) const;

private:
    std::unique_ptr<QTextLayout> _layout;
    int _length = 0;
    int _fittedLength = 0;
    int _lines = 0;
    zkc::Size _suggested;
};

} // namespace pf
