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

// An image view that calls its handler when clicked.
class QDOSXClickableImageView : public QDOSXImageView {
    Q_OBJECT
public:
    using QDOSXImageView::QDOSXImageView;
    bool acceptsFirstMouse() const override { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    void setClickHandler(std::function<void(QEvent *)> handler) { _clickHandler = std::move(handler); }

private:
    std::function<void(QEvent *)> _clickHandler;
};

// An image view over which a drag moves the window.
class QDDragthroughImageView : public QDOSXImageView {
    Q_OBJECT
public:
    using QDOSXImageView::QDOSXImageView;
    bool mouseDownCanMoveWindow() const { return true; }
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
};

// A green tick in a circle that can draw itself stroke by stroke.
class QDOSXTickIconView : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXTickIconView(QWidget *parent = nullptr);

    // Starts the animation, or restarts a running one from the beginning.
    void animateTicking();
    // One frame: the time moves on by a step; another step is scheduled on the
    // main queue while the animation runs.
    void tickAnimation();
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;

    bool animating() const { return _animating; }
    double elapsed() const { return _t; }
    long long steps() const { return _steps; }

    static constexpr double kDimension = 14;
    static constexpr double kLineWidth = 1.25;
    static constexpr double kDuration = 0.3;
    static constexpr double kTimeStep = 1.0 / 60;
    static constexpr double kDownProportion = 0.3;
    static constexpr double kNonlinearity = 4;

private:
    double _t = 0;
    bool _animating = false;
    long long _steps = 0;
    std::shared_ptr<qd::QDColour> _colour;
};
