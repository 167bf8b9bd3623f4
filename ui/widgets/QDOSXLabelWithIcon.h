#pragma once

#include <QMenu>
#include <QPointer>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"

// A small clickable icon and title whose colour fades to a hover colour while
// the pointer is over it.
class QDOSXLabelWithIcon : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXLabelWithIcon(const pf::Rect &frame = pf::Rect(), const QString &title = QString(),
                                const std::shared_ptr<qd::platform::PlatformImage> &icon = nullptr,
                                QWidget *parent = nullptr);

    QString title() const { return _label->text(); }
    void setTitle(const QString &title);
    std::shared_ptr<qd::platform::PlatformImage> icon() const { return _imageView->image(); }
    void setIcon(const std::shared_ptr<qd::platform::PlatformImage> &icon);
    std::shared_ptr<qd::Font> font() const { return _label->font(); }
    void setFont(const std::shared_ptr<qd::Font> &font);
    std::shared_ptr<qd::QDColour> baseForegroundColour() const { return _baseColour; }
    void setBaseForegroundColour(const std::shared_ptr<qd::QDColour> &colour);
    std::shared_ptr<qd::QDColour> hoverForegroundColour() const { return _hoverColour; }
    void setHoverForegroundColour(const std::shared_ptr<qd::QDColour> &colour);
    std::shared_ptr<qd::QDColour> displayForegroundColour() const { return _displayColour; }
    void setDisplayForegroundColour(const std::shared_ptr<qd::QDColour> &colour);

    long long tag() const { return _tag; }
    void setTag(long long tag) { _tag = tag; }
    const std::string &action() const { return _action; }
    void setAction(const std::string &action) { _action = action; }
    QObject *target() const { return _target; }
    void setTarget(QObject *target) { _target = target; }
    QMenu *popupMenu() const { return _popupMenu; }
    void setPopupMenu(QMenu *menu) { _popupMenu = menu; }
    void setMouseDownEventHandler(std::function<void(const pf::Rect &)> handler) { _handler = std::move(handler); }

    void redoLayout();
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    void mouseOccupancyChanged() override;
    // Fades the shown colour to `colour` in eleven steps over 0.2 s; a newer
    // fade stops the steps of an older one.
    void animateToColor(const std::shared_ptr<qd::QDColour> &colour);
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;

    QDOSXLabel *label() const { return _label; }
    QDOSXImageView *imageView() const { return _imageView; }

private:
    QDOSXLabel *_label;
    QDOSXImageView *_imageView;
    std::shared_ptr<qd::platform::PlatformImage> _plainIcon;
    std::shared_ptr<qd::QDColour> _baseColour;
    std::shared_ptr<qd::QDColour> _hoverColour;
    std::shared_ptr<qd::QDColour> _displayColour;
    long long _tag = 0;
    QPointer<QMenu> _popupMenu;
    std::string _action;
    QPointer<QObject> _target;
    std::function<void(const pf::Rect &)> _handler;
    long long _animationCounter = 0;
};
