#include "ui/widgets/QDOSXPlaceholderMessageView.h"

#include <QAccessible>

#include <cmath>
#include <mutex>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXProgressSpinner.h"
#include "ui/widgets/QDPlaceholderMessage.h"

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
        auto *icon =
            new QDOSXImageView(pf::Rect(0, 0, appearance.auxiliaryViewSize.width, appearance.auxiliaryViewSize.height));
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
    default: break;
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
