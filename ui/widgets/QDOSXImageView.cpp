#include "ui/widgets/QDOSXImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <cmath>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "ui/platform/Graphics.h"

QDOSXImageView::QDOSXImageView(const pf::Rect &frame, const pf::EdgeInsets &insets, QWidget *parent)
    : QDOSXView(frame, parent), _insets(insets)
{
    relayoutImageView();
}

QDOSXImageView::~QDOSXImageView()
{
    disposeOfCachedImage();
}

void QDOSXImageView::setImage(const std::shared_ptr<qd::platform::PlatformImage> &image)
{
    if (image == _image) {
        return;
    }
    disposeOfCachedImage();
    _image = image;
    updateImageViewFromSourceImage();
}

void QDOSXImageView::setTintColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _tintColour = colour;
    disposeOfCachedImage();
    updateImageViewFromSourceImage();
}

void QDOSXImageView::setWhiteout(bool flag)
{
    _whiteout = flag;
    disposeOfCachedImage();
    updateImageViewFromSourceImage();
}

void QDOSXImageView::setImageBox(const pf::Size &size)
{
    _imageBox = size;
    disposeOfCachedImage();
    updateImageViewFromSourceImage();
}

void QDOSXImageView::setHorizontalAlignment(int alignment)
{
    if (alignment != _horizontalAlignment) {
        _horizontalAlignment = alignment;
        disposeOfCachedImage();
        relayoutImageView();
    }
}

void QDOSXImageView::setVerticalAlignment(int alignment)
{
    if (alignment != _verticalAlignment) {
        _verticalAlignment = alignment;
        disposeOfCachedImage();
        relayoutImageView();
    }
}

void QDOSXImageView::updateImageViewFromSourceImage()
{
    if (_image) {
        relayoutImageView();
    }
}

void QDOSXImageView::relayoutImageView()
{
    const pf::Rect B = bounds();
    pf::Size S;
    if (_imageBox.width != 0 || _imageBox.height != 0) {
        S = _imageBox;
    } else if (_image) {
        S = _image->size();
    }
    const double W = B.size.width - S.width - _insets.left - _insets.right;
    const double H = B.size.height - S.height - _insets.top - _insets.bottom;
    const double dx = _horizontalAlignment == 0 ? W : _horizontalAlignment == 2 ? W / 2 : 0;
    const double dy = _verticalAlignment == 2 ? H : _verticalAlignment == 1 ? H / 2 : 0;
    const double x = snapCoordinate(_insets.left + dx);
    const double y = snapCoordinate(_insets.bottom + dy);
    _imageFrame = pf::Rect(x, y, S.width, S.height);
    markForDisplay();
}

std::shared_ptr<qd::QDColour> QDOSXImageView::resolvedTintColour() const
{
    if (_whiteout) {
        return qd::QDColour::white();
    }
    if (_tintColour) {
        return _tintColour;
    }
    if (_image && _image->isTemplate()) {
        return qd::InterfaceStyle::shared()->primaryTextColour();
    }
    return nullptr;
}

void QDOSXImageView::disposeOfCachedImage()
{
    _cachedImage = QImage();
    _hasCachedImage = false;
}

void QDOSXImageView::drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect)
{
    QDOSXView::drawRect(context, dirtyRect);
    if (!_image) {
        return;
    }
    if (auto tint = resolvedTintColour()) {
        const zkc::Colour c = tint->rgbaComponents();
        if (_hasCachedImage && c.rgba32() != _lastGeneratedColour.rgba32()) {
            disposeOfCachedImage();
        }
        if (!_hasCachedImage) {
            _cachedImage = pf::qImageFromBitmap(qd::createImageRecolouredWithColour(_image, &c));
            _hasCachedImage = !_cachedImage.isNull();
            _lastGeneratedColour = c;
            ++_recolourings;
        }
    } else if (!_hasCachedImage) {
        _cachedImage = pf::qImageFromBitmap(_image->bitmap());
        _hasCachedImage = !_cachedImage.isNull();
    }
    if (!_hasCachedImage) {
        zkc::error("[QDOSXImageView drawRect:] got a null image through, bailing before crash.");
        return;
    }
    QPainter &painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stored top row first: flip it into the y-up frame. Its
    // top-left corner sits on a device pixel wherever the view is.
    const pf::Point corner =
        deviceAlignedPoint(pf::Point(_imageFrame.origin.x, _imageFrame.origin.y + _imageFrame.size.height));
    painter.translate(corner.x, corner.y);
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, _imageFrame.size.width, _imageFrame.size.height), _cachedImage);
    painter.restore();
}

void QDOSXImageView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    relayoutImageView();
}

void QDOSXImageView::viewDidChangeEffectiveAppearance()
{
    // A system tint resolves anew at the next drawing; the frame's snapping
    // may follow a new pixel ratio.
    relayoutImageView();
}
