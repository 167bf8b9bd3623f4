#include "ui/widgets/QDOSXToolbarPopoverButton.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QPixmap>

#include <cmath>

#include "app/resources/Image.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXToolbarPopoverButtonContentController.h"

namespace {

zkc::Colour componentsOf(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return zkc::Colour(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

} // namespace

QDOSXToolbarPopoverButton::QDOSXToolbarPopoverButton(const pf::Rect &frame, bool bordered, QWidget *parent)
    : pf::View(frame, parent)
{
    _button = new QToolButton();
    _button->setCheckable(true);
    _button->setAutoRaise(!bordered);
    _button->setFocusPolicy(Qt::StrongFocus);
    _button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addFillingWidget(_button);
    setFocusProxy(_button);
    _button->installEventFilter(this);
    // A press (mouse, Space, a screen reader's press) toggles the button,
    // and so does a screen reader's toggle: either way the popover follows
    // the new state.
    connect(_button, &QToolButton::toggled, this, [this](bool on) {
        if (!_settingState && on != _showingDropdown) {
            setShowingDropdown(on);
        }
    });
}

bool QDOSXToolbarPopoverButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _button && event->type() == QEvent::MouseButtonPress && _closedUnderPointer.isValid()) {
        const bool closing = _closedUnderPointer.elapsed() < QApplication::doubleClickInterval();
        _closedUnderPointer.invalidate();
        if (closing && !_showingDropdown) {
            _swallowingRelease = true;
            return true;
        }
    } else if (watched == _button && event->type() == QEvent::MouseButtonRelease) {
        _closedUnderPointer.invalidate();
        if (_swallowingRelease) {
            _swallowingRelease = false;
            return true;
        }
    }
    return pf::View::eventFilter(watched, event);
}

void QDOSXToolbarPopoverButton::loadPlainImage()
{
    if (_imageLoaded) {
        return;
    }
    _imageLoaded = true;
    if (auto image = iconImage()) {
        if (auto platform = image->platformImage()) {
            _plainImage = platform->copy();
            _plainImage->setTemplate(true);
            _baseImageSize = _plainImage->size();
        }
    }
}

void QDOSXToolbarPopoverButton::showEvent(QShowEvent *event)
{
    pf::View::showEvent(event);
    if (!_imageLoaded) {
        updateImageTint();
    }
}

void QDOSXToolbarPopoverButton::changeEvent(QEvent *event)
{
    pf::View::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        updateImageTint();
    }
}

QDOSXViewController *QDOSXToolbarPopoverButton::containedController()
{
    if (!_controller) {
        _controller = createViewController();
        if (_controller && !_controller->parent()) {
            _controller->setParent(this);
        }
    }
    return _controller;
}

QAction *QDOSXToolbarPopoverButton::overFlowItem()
{
    auto *content = dynamic_cast<QDOSXToolbarPopoverButtonContentController *>(containedController());
    return content ? content->overFlowMenuItem() : nullptr;
}

void QDOSXToolbarPopoverButton::setButtonState(bool on)
{
    _settingState = true;
    _button->setChecked(on);
    _settingState = false;
}

void QDOSXToolbarPopoverButton::didPushToolbarButton()
{
    setShowingDropdown(!_showingDropdown);
}

void QDOSXToolbarPopoverButton::setShowingDropdown(bool flag)
{
    if (flag == _showingDropdown) {
        setButtonState(flag && _popover && _popover->isShown());
        return;
    }
    _showingDropdown = flag;
    QDOSXPopover::dismiss();
    if (!flag) {
        updateImageTint();
        setButtonState(false);
        return;
    }
    if (_popover && _popover->isShown()) {
        updateImageTint();
        setButtonState(true);
        return;
    }
    aboutToShowPopup();
    if (_popover) {
        _popover->deleteLater();
    }
    auto *popover = new QDOSXPopover(this);
    popover->setBehaviour(QDOSXPopoverBehaviourTransient);
    popover->setContentViewController(containedController());
    connect(popover, &QDOSXPopover::popoverDidClose, this, [this, popover] {
        if (popover == _popover) {
            popoverDidClose();
        }
    });
    _popover = popover;
    const bool shown = popover->tryShowRelativeToRect(bounds(), this, QDOSXRectEdgeMinY);
    // Not shown (another popover held the place): the button stays off and
    // the next press tries again.
    _showingDropdown = shown;
    updateImageTint();
    setButtonState(shown);
}

void QDOSXToolbarPopoverButton::popoverDidClose()
{
    if (_button->rect().contains(_button->mapFromGlobal(QCursor::pos()))) {
        _closedUnderPointer.start();
    }
    setShowingDropdown(false);
}

void QDOSXToolbarPopoverButton::closePopover()
{
    if (_popover && _popover->isShown()) {
        _popover->close();
    }
}

void QDOSXToolbarPopoverButton::setImageScale(double scale)
{
    if (scale == _imageScale) {
        return;
    }
    _imageScale = scale;
    updateImageTint();
}

void QDOSXToolbarPopoverButton::setImageTintColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _tintColour = colour;
    updateImageTint();
}

pf::Size QDOSXToolbarPopoverButton::currentImageSize()
{
    loadPlainImage();
    return pf::Size(_baseImageSize.width * _imageScale, _baseImageSize.height * _imageScale);
}

void QDOSXToolbarPopoverButton::updateImageTint()
{
    loadPlainImage();
    if (!_plainImage) {
        return;
    }
    std::shared_ptr<qd::platform::PlatformImage> image = _plainImage;
    if (_tintColour && !_showingDropdown) {
        image = qd::imageRecolouredWithColour(image, _tintColour);
        if (image) {
            image->setTemplate(false);
        }
    }
    if (image && _imageScale != 1 && !_showingDropdown) {
        image = image->rescaledToSize(currentImageSize());
    }
    if (!image) {
        return;
    }
    _displayedImage = image;
    // A template icon takes the button's text colour.
    std::shared_ptr<qd::platform::PlatformImage> drawn = image;
    if (image->isTemplate()) {
        drawn = image->recolouredWithColour(componentsOf(_button->palette().color(QPalette::ButtonText)));
    }
    if (!drawn) {
        return;
    }
    const QImage pixels = pf::qImageFromPlatformImage(drawn);
    _button->setIcon(QIcon(QPixmap::fromImage(pixels)));
    _button->setIconSize(QSize(int(std::ceil(image->size().width)), int(std::ceil(image->size().height))));
}
