#pragma once

#include <QImage>

#include "core/base/Colour.h"
#include "ui/widgets/QDOSXView.h"

namespace qd::platform {
class PlatformImage;
}

// One image (usually an icon) aligned in the view, optionally recoloured with
// a tint, its origin snapped to device pixels.
class QDOSXImageView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXImageView(const pf::Rect &frame = pf::Rect(), const pf::EdgeInsets &insets = pf::EdgeInsets(),
                            QWidget *parent = nullptr);
    ~QDOSXImageView() override;

    std::shared_ptr<qd::platform::PlatformImage> image() const { return _image; }
    void setImage(const std::shared_ptr<qd::platform::PlatformImage> &image);
    std::shared_ptr<qd::QDColour> tintColour() const { return _tintColour; }
    void setTintColour(const std::shared_ptr<qd::QDColour> &colour);
    bool whiteout() const { return _whiteout; }
    void setWhiteout(bool flag);
    pf::Size imageBox() const { return _imageBox; }
    void setImageBox(const pf::Size &size);
    int horizontalAlignment() const { return _horizontalAlignment; }
    void setHorizontalAlignment(int alignment);
    int verticalAlignment() const { return _verticalAlignment; }
    void setVerticalAlignment(int alignment);
    pf::EdgeInsets edgeInsets() const { return _insets; }

    void updateImageViewFromSourceImage();
    void relayoutImageView();
    std::shared_ptr<qd::QDColour> resolvedTintColour() const;
    void disposeOfCachedImage();

    pf::Rect imageFrame() const { return _imageFrame; }
    // How many recoloured images were made (the cache at work).
    long long recolourings() const { return _recolourings; }

    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    void viewDidChangeEffectiveAppearance() override;

private:
    std::shared_ptr<qd::platform::PlatformImage> _image;
    pf::EdgeInsets _insets;
    pf::Size _imageBox;
    int _horizontalAlignment = 2;
    int _verticalAlignment = 1;
    std::shared_ptr<qd::QDColour> _tintColour;
    bool _whiteout = false;
    pf::Rect _imageFrame;
    QImage _cachedImage;
    bool _hasCachedImage = false;
    zkc::Colour _lastGeneratedColour;
    long long _recolourings = 0;
};
