#include "ui/widgets/QDOSXLabelWithIcon.h"

#include <QMouseEvent>
#include <QPointer>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/queue/Queue.h"

QDOSXLabelWithIcon::QDOSXLabelWithIcon(const pf::Rect &frame, const QString &title,
                                       const std::shared_ptr<qd::platform::PlatformImage> &icon, QWidget *parent)
    : QDOSXView(frame, parent)
{
    auto *style = qd::InterfaceStyle::shared();
    _imageView = new QDOSXImageView(pf::Rect(0, 0, 10, 10));
    _imageView->setVerticalAlignment(1);
    _label = new QDOSXLabel(pf::Rect(0, 0, 10, 10));
    _label->setBackgroundColour(qd::QDColour::withWhite(0.85, 1));
    _label->setFont(style->smallFont());
    _label->setHorizontalPadding(2);
    _label->setTextColour(qd::QDColour::withWhite(0.25, 1));
    _label->setHorizontalAlignment(1);
    _label->setVerticalAlignment(1);
    _label->setText(title.isNull() ? QString(QLatin1String("")) : title);
    addSubview(_imageView);
    addSubview(_label);
    _baseColour = style->tertiaryTextColour();
    _hoverColour = qd::QDColour::standardBlue();
    setRespondToMouseOver(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(icon);
}

void QDOSXLabelWithIcon::setTitle(const QString &title)
{
    _label->setText(title.isNull() ? QString(QLatin1String("")) : title);
    redoLayout();
}

void QDOSXLabelWithIcon::setIcon(const std::shared_ptr<qd::platform::PlatformImage> &icon)
{
    _plainIcon = icon;
    setDisplayForegroundColour(_baseColour);
    redoLayout();
}

void QDOSXLabelWithIcon::setFont(const std::shared_ptr<qd::Font> &font)
{
    _label->setFont(font);
    redoLayout();
}

void QDOSXLabelWithIcon::setBaseForegroundColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _baseColour = colour;
    redoLayout();
}

void QDOSXLabelWithIcon::setHoverForegroundColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _hoverColour = colour;
    redoLayout();
}

void QDOSXLabelWithIcon::setDisplayForegroundColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _displayColour = colour;
    _label->setTextColour(colour);
    _imageView->setImage(_plainIcon ? qd::imageRecolouredWithColour(_plainIcon, colour) : nullptr);
}

void QDOSXLabelWithIcon::redoLayout()
{
    _imageView->setHidden(!_imageView->image());
    _label->setHidden(_label->text().isEmpty());
    const pf::Rect b = bounds();
    double advance = 0;
    if (_imageView->isHidden()) {
        _imageView->setFrame(pf::Rect());
    } else {
        const double width = _imageView->image()->size().width;
        _imageView->setFrame(pf::Rect(0, 0, width, frame().size.height));
        advance = width + 3;
    }
    if (_label->isHidden()) {
        _label->setFrame(pf::Rect());
    } else {
        pf::Rect f(advance, 0, frame().size.width - advance, frame().size.height);
        f.origin.y = (b.size.height - f.size.height) / 2;
        if (_imageView->isHidden()) {
            f.origin.x = 0;
        }
        _label->setFrame(f);
    }
}

void QDOSXLabelWithIcon::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    redoLayout();
}

void QDOSXLabelWithIcon::mouseOccupancyChanged()
{
    animateToColor(mouseIsInside() ? _hoverColour : _baseColour);
    QDOSXView::mouseOccupancyChanged();
}

void QDOSXLabelWithIcon::animateToColor(const std::shared_ptr<qd::QDColour> &colour)
{
    const long long generation = ++_animationCounter;
    auto start = _displayColour;
    QPointer<QDOSXLabelWithIcon> self(this);
    for (int k = 0; k <= 10; ++k) {
        const double fraction = k / 10.0;
        zkc::Queue::mainQueue()->asyncAfter(
            [self, generation, start, colour, fraction] {
                if (!self || self->_animationCounter != generation) {
                    return;
                }
                const zkc::Colour a = start ? start->rgbaComponents() : zkc::Colour(0, 0, 0, 0);
                const zkc::Colour b = colour ? colour->rgbaComponents() : zkc::Colour(0, 0, 0, 0);
                auto mix = [fraction](double x, double y) { return x + (y - x) * fraction; };
                self->setDisplayForegroundColour(qd::QDColour::withRGBA(
                    mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha())));
            },
            k * 0.02);
    }
}

void QDOSXLabelWithIcon::viewMouseDown(const pf::Point &, QMouseEvent *event)
{
    event->accept();
    QPointer<QDOSXLabelWithIcon> self(this);
    if (_popupMenu) {
        _popupMenu->exec(event->globalPosition().toPoint());
        if (!self) {
            return;
        }
    }
    if (_handler) {
        const QPointF inWindow = mapTo(window(), event->position().toPoint());
        auto handler = _handler;
        handler(pf::Rect(inWindow.x(), window()->height() - inWindow.y(), 0, 0));
    } else if (!_action.empty()) {
        pf::sendAction(_action, _target, this);
    }
}
