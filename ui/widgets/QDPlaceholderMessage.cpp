#include "ui/widgets/QDPlaceholderMessage.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>
#include <mutex>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXImageView.h"

PlaceholderMessageAppearance qd::defaultPlaceholderMessageAppearance() { return PlaceholderMessageAppearance(); }

// ----- the message

QDPlaceholderMessage::QDPlaceholderMessage(const QString &title,
                                           const std::shared_ptr<qd::platform::PlatformImage> &icon,
                                           const PlaceholderMessageAppearance &appearance)
    : _title(title), _icon(icon), _appearance(appearance)
{
    std::shared_ptr<zkc::BaseError<>> error;
    _observable = zkc::BaseObservable<>::create(error);
    if (error) {
        zkc::error("Failed to create an observable for the placeholder message: ", error->message);
    }
}

std::shared_ptr<QDPlaceholderMessage> QDPlaceholderMessage::withTitle(const QString &title,
                                                                      const PlaceholderMessageAppearance &appearance)
{
    return std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withIcon(const std::shared_ptr<qd::platform::PlatformImage> &icon,
                               const PlaceholderMessageAppearance &appearance)
{
    return std::make_shared<QDPlaceholderMessage>(QString(), icon, appearance);
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withProgressIndicator(const QString &title, const PlaceholderMessageAppearance &appearance)
{
    auto message = std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
    message->_usesProgressIndicator = true;
    return message;
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withCustomAuxView(const QString &title, pf::View *view,
                                        const PlaceholderMessageAppearance &appearance)
{
    auto message = std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
    message->_customAuxView = view;
    return message;
}

void QDPlaceholderMessage::setTitle(const QString &title)
{
    if (title == _title) {
        return;
    }
    _title = title;
    if (_observable) {
        _observable->notifyObservers();
    }
}

// ----- the spinner

QDOSXProgressSpinner::QDOSXProgressSpinner(const pf::Rect &frame, QWidget *parent) : pf::View(frame, parent)
{
    setAccessibilityRole(QAccessible::Animation);
    setAccessibilityLabel(QStringLiteral("Progress"));
    _timer = startTimer(1000 / 12);
}

void QDOSXProgressSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _timer) {
        pf::View::timerEvent(event);
        return;
    }
    _step = (_step + 1) % 12;
    setNeedsDisplay();
}

void QDOSXProgressSpinner::drawRect(pf::GraphicsContext &context, const pf::Rect &)
{
    QPainter &painter = context.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    double side = std::min(bounds().size.width, bounds().size.height);
    QPointF centre(bounds().size.width / 2, bounds().size.height / 2);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(std::max(1.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // The spoke of the current step is darkest; the others fade behind it.
        int age = (_step - i + 12) % 12;
        colour.setAlphaF(1.0 - age / 13.0);
        pen.setColor(colour);
        painter.setPen(pen);
        double angle = i * M_PI / 6;
        QPointF direction(std::sin(angle), std::cos(angle));
        painter.drawLine(centre + direction * side * 0.25, centre + direction * side * 0.45);
    }
}

// ----- one message's view

std::shared_ptr<qd::Font> QDOSXPlaceholderMessageView::fontForScale(int scale)
{
    static std::once_flag once;
    static std::shared_ptr<qd::Font> fonts[4];
    std::call_once(once, [] {
        const double sizes[4] = {12, 14, 22, 26};
        for (int i = 0; i < 4; ++i) {
            fonts[i] = qd::Font::systemFont(sizes[i]);
        }
    });
    // A scale outside 1 to 4 takes the default, 2.
    return fonts[(scale >= 1 && scale <= 4 ? scale : 2) - 1];
}

std::shared_ptr<qd::QDColour> QDOSXPlaceholderMessageView::colourForScale(int)
{
    return qd::InterfaceStyle::shared()->secondaryTextColour();
}

QDOSXPlaceholderMessageView *QDOSXPlaceholderMessageView::create(const pf::Rect &frame,
                                                                 const std::shared_ptr<QDPlaceholderMessage> &message)
{
    return message ? new QDOSXPlaceholderMessageView(frame, message) : nullptr;
}

QDOSXPlaceholderMessageView::QDOSXPlaceholderMessageView(const pf::Rect &frame,
                                                         const std::shared_ptr<QDPlaceholderMessage> &message)
    : QDOSXTessellation(frame, message->appearance().arrangement == 2 || message->appearance().arrangement == 3
                                   ? QDOSXTessellationOrientationHorizontal
                                   : QDOSXTessellationOrientationVertical),
      _message(message)
{
    PlaceholderMessageAppearance appearance = message->appearance();
    int placement = QDOSXTilePayloadPlacementFill;
    if (message->customAuxView()) {
        _auxiliaryView = message->customAuxView();
        placement = QDOSXTilePayloadPlacementCentre;
    } else if (message->usesProgressIndicator()) {
        _auxiliaryView = new QDOSXProgressSpinner(pf::Rect(0, 0, 12, 12));
    } else if (message->icon()) {
        auto *icon = new QDOSXImageView(pf::Rect(0, 0, appearance.auxiliaryViewSize.width,
                                                 appearance.auxiliaryViewSize.height));
        icon->setImage(message->icon());
        icon->setVerticalAlignment(1);
        icon->setHorizontalAlignment(2);
        _auxiliaryView = icon;
    }
    if (_auxiliaryView) {
        _auxiliaryViewTile = std::make_shared<QDOSXTile>(auxiliaryViewTileSize(), appearance.auxiliaryViewEdgeInsets,
                                                         _auxiliaryView, placement);
    }
    if (!message->title().isEmpty()) {
        auto *label = new QDOSXLabel(pf::Rect(0, 0, 10, 10));
        label->setMultiline(false);
        label->setFont(fontForScale(appearance.scale));
        label->setText(message->title());
        label->setTextColour(colourForScale(appearance.scale));
        label->setVerticalAlignment(1);
        label->setHorizontalAlignment(appearance.horizontalTextAlignment);
        _titleField = label;
        double width = bounds().size.width;
        pf::EdgeInsets insets;
        insets.left = titleTextEdgeInsets();
        insets.right = titleTextEdgeInsets();
        _titleTile = std::make_shared<QDOSXTile>(pf::Size(width, heightOfTitleTileWithParentWidth(width)), insets,
                                                 label, QDOSXTilePayloadPlacementFill);
    }
    std::vector<QDOSXTilePtr> head, tail;
    switch (appearance.arrangement) {
    case 0:
    case 2:
        if (_auxiliaryViewTile) {
            head.push_back(_auxiliaryViewTile);
        }
        if (_titleTile) {
            tail.push_back(_titleTile);
        }
        break;
    case 1:
    case 3:
        if (_titleTile) {
            head.push_back(_titleTile);
        }
        if (_auxiliaryViewTile) {
            tail.push_back(_auxiliaryViewTile);
        }
        break;
    default:
        break;
    }
    setHeadTiles(head);
    setTailTiles(tail);
    if (_titleTile) {
        designateTileAsMainTile(_titleTile, _titleTile->size());
    }
    if (_message->observable()) {
        QPointer<QDOSXPlaceholderMessageView> weak(this);
        _messageUpdateToken = _message->observable()->addObserverBlock([weak] {
            if (weak) {
                weak->messageUpdated();
            }
        });
    }
    setAccessibilityRole(QAccessible::StaticText);
    setAccessibilityLabel(QStringLiteral("Placeholder Message"));
    setAccessibilityValue(message->title());
    setAccessibilityIdentifier(QString::number(appearance.scale));
}

void QDOSXPlaceholderMessageView::messageUpdated()
{
    if (_titleField) {
        _titleField->setText(_message->title());
    }
}

pf::Size QDOSXPlaceholderMessageView::auxiliaryViewTileSize() const
{
    PlaceholderMessageAppearance a = _message->appearance();
    return pf::Size(a.auxiliaryViewSize.width + a.auxiliaryViewEdgeInsets.left + a.auxiliaryViewEdgeInsets.right,
                    a.auxiliaryViewSize.height + a.auxiliaryViewEdgeInsets.top + a.auxiliaryViewEdgeInsets.bottom);
}

double QDOSXPlaceholderMessageView::widthOfTitleTileWithParentWidth(double width) const
{
    return width - 2 * titleTextPadding() - _message->appearance().auxiliaryViewSize.width;
}

double QDOSXPlaceholderMessageView::heightOfTitleTileWithParentWidth(double width) const
{
    if (!_titleField) {
        return minimumHeightOfTitleTile();
    }
    auto font = _titleField->font();
    double text = font ? font->heightOfStringConstrainedToWidth(zkc::stringFromQString(_titleField->text()),
                                                                std::max(1.0, widthOfTitleTileWithParentWidth(width)))
                       : 0;
    return std::max(text + 2 * titleTextPadding(), minimumHeightOfTitleTile());
}

pf::Size QDOSXPlaceholderMessageView::requiredSizeWithParentWidth(double width) const
{
    double title = _titleField ? heightOfTitleTileWithParentWidth(width) : minimumHeightOfTitleTile();
    if (!_auxiliaryViewTile) {
        return pf::Size(width, title);
    }
    PlaceholderMessageAppearance a = _message->appearance();
    if (orientation() == QDOSXTessellationOrientationVertical) {
        return pf::Size(width, title + a.auxiliaryViewSize.height + a.auxiliaryViewEdgeInsets.top +
                                   a.auxiliaryViewEdgeInsets.bottom);
    }
    if (orientation() == QDOSXTessellationOrientationHorizontal) {
        return pf::Size(width, std::max(title, a.auxiliaryViewSize.height));
    }
    return pf::Size(width, title);
}

void QDOSXPlaceholderMessageView::retileMessage()
{
    // The title's height follows the width the view has now (it was made at
    // a placeholder width).
    if (_titleTile) {
        double width = bounds().size.width;
        pf::Size size(width, heightOfTitleTileWithParentWidth(width));
        _titleTile->setSize(size);
        designateTileAsMainTile(_titleTile, size);
    }
    // A horizontal message lines its auxiliary view up with the title's
    // first line when the view is lower than that line.
    if (_titleField && _auxiliaryViewTile && orientation() == QDOSXTessellationOrientationHorizontal) {
        PlaceholderMessageAppearance a = _message->appearance();
        auto font = _titleField->font();
        double line = font ? font->lineHeight() : 0;
        if (a.auxiliaryViewSize.height < line) {
            _auxiliaryViewTile->setPayloadPlacement(QDOSXTilePayloadPlacementEnd);
            pf::EdgeInsets insets = a.auxiliaryViewEdgeInsets;
            insets.top = (line - a.auxiliaryViewSize.height) * 0.5 + titleTextPadding() + a.auxiliaryViewEdgeInsets.top;
            _auxiliaryViewTile->setEdgeInsets(insets);
        }
    }
    retile();
}

void QDOSXPlaceholderMessageView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    retileMessage();
    QDOSXTessellation::resizeSubviewsWithOldSize(oldSize);
}

// ----- the stack of messages

QDOSXPlaceholderView::QDOSXPlaceholderView(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    _tessellation = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationVertical);
    _tessellation->setParent(nullptr);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Placeholder"));
}

QDOSXPlaceholderView::~QDOSXPlaceholderView()
{
    // Until the first messages the stack is in no view: it is this view's.
    if (_tessellation && !_tessellation->superview()) {
        delete _tessellation;
    }
}

void QDOSXPlaceholderView::setMessages(const std::vector<std::shared_ptr<QDPlaceholderMessage>> &messages)
{
    if (_tessellation->superview()) {
        _tessellation->removeFromSuperview();
    }
    _messages = messages;
    // Every call builds the views anew; the old ones go with their tiles.
    _tessellation->setHeadTiles({});
    _messageTiles.clear();
    std::vector<QDOSXTilePtr> tiles;
    for (const auto &message : messages) {
        if (!tiles.empty()) {
            tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(0, _interMessagePadding), pf::EdgeInsets(), nullptr));
        }
        QDOSXPlaceholderMessageView *view = QDOSXPlaceholderMessageView::create(pf::Rect(0, 0, 10, 10), message);
        if (!view) {
            continue;
        }
        auto tile = std::make_shared<QDOSXTile>(view->requiredSizeWithParentWidth(bounds().size.width),
                                                pf::EdgeInsets(), view, QDOSXTilePayloadPlacementFill);
        tiles.push_back(tile);
        _messageTiles.push_back(tile);
    }
    _tessellation->setHeadTiles(tiles);
    updateTessellationFrame();
    addSubview(_tessellation);
}

void QDOSXPlaceholderView::setInterMessagePadding(double padding)
{
    if (padding == _interMessagePadding) {
        return;
    }
    _interMessagePadding = padding;
    redraw();
}

void QDOSXPlaceholderView::redraw()
{
    ++_redraws;
    recomputeTileSizes();
    updateTessellationFrame();
}

double QDOSXPlaceholderView::requiredHeightOfTessellation() const
{
    double height = 0;
    for (const auto &tile : _messageTiles) {
        height += tile->size().height;
    }
    if (_messageTiles.size() > 1) {
        height += (_messageTiles.size() - 1) * _interMessagePadding;
    }
    return height;
}

void QDOSXPlaceholderView::updateTessellationFrame()
{
    pf::Rect area = bounds();
    double required = requiredHeightOfTessellation();
    double y = area.size.height > required ? (area.size.height - required) / 1.5 : area.origin.y;
    _tessellation->setFrame(pf::Rect(area.origin.x, y, area.size.width, required));
    _tessellation->retile();
}

void QDOSXPlaceholderView::recomputeTileSizes()
{
    for (const auto &tile : _messageTiles) {
        if (auto *view = qobject_cast<QDOSXPlaceholderMessageView *>(tile->payload())) {
            tile->setSize(view->requiredSizeWithParentWidth(bounds().size.width));
        }
    }
}

void QDOSXPlaceholderView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    redraw();
}
