#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>

#include <memory>

#include "ui/platform/View.h"

namespace qd {
class Image;
class QDColour;
namespace platform {
class PlatformImage;
}
} // namespace qd
class QDOSXPopover;
class QDOSXViewController;

// A tool-bar button that opens a popover with the content a subclass makes
// (createViewController) and closes it on a second press. Its icon
// (iconImage) is tinted and scaled while the popover is closed.
class QDOSXToolbarPopoverButton : public pf::View {
    Q_OBJECT
public:
    QDOSXToolbarPopoverButton(const pf::Rect &frame, bool bordered, QWidget *parent = nullptr);

    // Hooks of subclasses.
    virtual std::shared_ptr<qd::Image> iconImage() { return nullptr; }
    virtual QDOSXViewController *createViewController() { return nullptr; }
    virtual void aboutToShowPopup() {}

    // Made by createViewController at the first call, then kept.
    QDOSXViewController *containedController();
    // The content's overflow item, when the content offers one.
    QAction *overFlowItem();

    void didPushToolbarButton();
    bool showingDropdown() const { return _showingDropdown; }
    void setShowingDropdown(bool flag);
    void popoverDidClose();
    void closePopover();

    double imageScale() const { return _imageScale; }
    void setImageScale(double scale);
    std::shared_ptr<qd::QDColour> imageTintColour() const { return _tintColour; }
    void setImageTintColour(const std::shared_ptr<qd::QDColour> &colour);
    pf::Size currentImageSize();
    // The image the button shows now.
    std::shared_ptr<qd::platform::PlatformImage> displayedImage() const { return _displayedImage; }
    void updateImageTint();

    QToolButton *embeddedButton() const { return _button; }
    QDOSXPopover *underlyingPopoverView() const { return _popover; }
    bool enabled() const { return _button->isEnabled(); }
    void setEnabled(bool flag) { _button->setEnabled(flag); }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPlainImage();
    // Sets the button's check without taking it for a press.
    void setButtonState(bool on);

    QToolButton *_button;
    QPointer<QDOSXPopover> _popover;
    QPointer<QDOSXViewController> _controller;
    std::shared_ptr<qd::platform::PlatformImage> _plainImage;
    std::shared_ptr<qd::platform::PlatformImage> _displayedImage;
    bool _imageLoaded = false;
    pf::Size _baseImageSize;
    double _imageScale = 1;
    std::shared_ptr<qd::QDColour> _tintColour;
    bool _showingDropdown = false;
    bool _settingState = false;
    // The popover closed with the pointer over the button, when: the press
    // that follows at once is the one that closed it (a window manager
    // hands the press on after the popover has lost the keyboard), and it
    // must not open the popover again.
    QElapsedTimer _closedUnderPointer;
    bool _swallowingRelease = false;
};
