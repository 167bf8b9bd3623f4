#include "ui/widgets/QDOSXPlaceholderView.h"

#include <QAccessible>

#include <cmath>
#include <mutex>

#include "app/resources/Font.h"
#include "core/base/Log.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXPlaceholderMessageView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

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
