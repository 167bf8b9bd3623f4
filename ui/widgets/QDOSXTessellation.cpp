#include "ui/widgets/QDOSXTessellation.h"

#include <QAccessible>

#include "app/resources/InterfaceStyle.h"
#include "ui/widgets/QDOSXTile.h"

#include <cmath>

namespace {

bool sameRect(const pf::Rect &a, const pf::Rect &b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

} // namespace

QDOSXTessellation::QDOSXTessellation(const pf::Rect &frame, int orientation, QWidget *parent)
    : QDOSXView(frame, parent), _orientation(orientation)
{
    setAutoresizesSubviews(true);
    retileIgnoringOptimisations(false);
}

std::vector<QDOSXTilePtr> QDOSXTessellation::allTiles() const
{
    std::vector<QDOSXTilePtr> all = _headTiles;
    all.insert(all.end(), _tailTiles.begin(), _tailTiles.end());
    return all;
}

bool QDOSXTessellation::contains(const QDOSXTilePtr &tile) const
{
    for (const auto &list : {&_headTiles, &_tailTiles}) {
        for (const auto &t : *list) {
            if (t == tile) {
                return true;
            }
        }
    }
    return false;
}

void QDOSXTessellation::addPayloadAsSubview(const QDOSXTilePtr &tile)
{
    if (!tile || !tile->payload()) {
        return;
    }
    if (auto *backing = tile->backingView()) {
        addSubview(backing);
        backing->raise();
    }
    addSubview(tile->payload());
    tile->payload()->raise();
}

void QDOSXTessellation::removePayloadAsSubview(const QDOSXTilePtr &tile)
{
    if (!tile || !tile->payload()) {
        return;
    }
    if (auto *backing = tile->backingView()) {
        backing->removeFromSuperview();
    }
    tile->payload()->removeFromSuperview();
}

void QDOSXTessellation::replaceList(std::vector<QDOSXTilePtr> &list, const std::vector<QDOSXTilePtr> &tiles)
{
    for (const auto &tile : list) {
        removePayloadAsSubview(tile);
    }
    list = tiles;
    for (const auto &tile : list) {
        addPayloadAsSubview(tile);
    }
    nilMainTileNoLongerInTessellation();
    retileIgnoringOptimisations(false);
    sizeHintsChanged();
}

void QDOSXTessellation::setHeadTiles(const std::vector<QDOSXTilePtr> &tiles)
{
    replaceList(_headTiles, tiles);
}

void QDOSXTessellation::setTailTiles(const std::vector<QDOSXTilePtr> &tiles)
{
    replaceList(_tailTiles, tiles);
}

void QDOSXTessellation::updatePayloadOfTile(const QDOSXTilePtr &tile, pf::View *payload)
{
    if (!contains(tile)) {
        return;
    }
    removePayloadAsSubview(tile);
    tile->updatePayload(payload);
    addPayloadAsSubview(tile);
}

void QDOSXTessellation::designateTileAsMainTile(const QDOSXTilePtr &tile, const pf::Size &minimumMainTileSize)
{
    if (tile) {
        if (!contains(tile)) {
            return;
        }
        _mainTile = tile;
        _minimumMainTileSize = minimumMainTileSize;
        retileIgnoringOptimisations(false);
    } else if (_mainTile) {
        _mainTile.reset();
        retileIgnoringOptimisations(false);
    }
    sizeHintsChanged();
}

void QDOSXTessellation::nilMainTileNoLongerInTessellation()
{
    if (_mainTile && !contains(_mainTile)) {
        _mainTile.reset();
    }
}

double QDOSXTessellation::requiredSpan() const
{
    if (_orientation != QDOSXTessellationOrientationHorizontal &&
        _orientation != QDOSXTessellationOrientationVertical) {
        return 0;
    }
    double span = 0;
    for (const auto &tile : allTiles()) {
        if (!tile->shouldHide()) {
            span += _orientation == QDOSXTessellationOrientationHorizontal ? tile->size().width : tile->size().height;
        }
    }
    return span;
}

namespace {

int wholePixels(double value)
{
    return std::isfinite(value) && value > 0 ? int(std::min(std::ceil(value - 1e-6), double(QWIDGETSIZE_MAX))) : 0;
}

} // namespace

double QDOSXTessellation::spanOfActiveTiles(bool onlyNeverHidden) const
{
    const bool horizontal = _orientation == QDOSXTessellationOrientationHorizontal;
    double span = 0;
    for (const auto &tile : allTiles()) {
        if (!tile->active() || (onlyNeverHidden && tile->priority() != QDOSXTile::highestPossiblePriority())) {
            continue;
        }
        const pf::Size size = tile == _mainTile ? _minimumMainTileSize : tile->size();
        span += horizontal ? size.width : size.height;
    }
    return span;
}

QSize QDOSXTessellation::sizeHint() const
{
    const QSize preferred = QDOSXView::sizeHint();
    switch (_orientation) {
    case QDOSXTessellationOrientationHorizontal:
        return QSize(wholePixels(spanOfActiveTiles(false)), preferred.height());
    case QDOSXTessellationOrientationVertical: return QSize(preferred.width(), wholePixels(spanOfActiveTiles(false)));
    default: return preferred;
    }
}

QSize QDOSXTessellation::minimumSizeHint() const
{
    switch (_orientation) {
    case QDOSXTessellationOrientationHorizontal: return QSize(wholePixels(spanOfActiveTiles(true)), 0);
    case QDOSXTessellationOrientationVertical: return QSize(0, wholePixels(spanOfActiveTiles(true)));
    default: return QDOSXView::minimumSizeHint();
    }
}

void QDOSXTessellation::resetHiddenStatusOfAllTiles()
{
    for (const auto &tile : allTiles()) {
        tile->setShouldHide(false);
    }
}

std::vector<QDOSXTilePtr> QDOSXTessellation::currentLowestPriorityShownTile() const
{
    const auto all = allTiles();
    bool any = false;
    long long lowest = QDOSXTile::highestPossiblePriority();
    for (const auto &tile : all) {
        if (!tile->shouldHide()) {
            lowest = any ? std::min(lowest, tile->priority()) : tile->priority();
            any = true;
        }
    }
    std::vector<QDOSXTilePtr> result;
    if (!any || lowest == QDOSXTile::highestPossiblePriority()) {
        return result;
    }
    for (const auto &tile : all) {
        if (!tile->shouldHide() && tile->priority() == lowest) {
            result.push_back(tile);
        }
    }
    return result;
}

void QDOSXTessellation::retileIgnoringOptimisations(bool ignore)
{
    const pf::Rect B = bounds();
    if (!(B.size.width > 0) || !(B.size.height > 0)) {
        return;
    }
    if (_initialLayoutComplete && ignore && sameRect(B, _cachedFrame)) {
        return;
    }
    const bool horizontal = _orientation == QDOSXTessellationOrientationHorizontal;
    const bool vertical = _orientation == QDOSXTessellationOrientationVertical;
    if (_mainTile) {
        _mainTile->setSize(_minimumMainTileSize);
    }
    const auto all = allTiles();
    resetHiddenStatusOfAllTiles();
    for (const auto &tile : all) {
        if (!tile->active()) {
            tile->setShouldHide(true);
        }
    }
    const double L = horizontal ? B.size.width : B.size.height;
    double s = requiredSpan();
    while (s > L) {
        auto lowest = currentLowestPriorityShownTile();
        if (lowest.empty()) {
            break;
        }
        for (const auto &tile : lowest) {
            tile->setShouldHide(true);
        }
        s = requiredSpan();
    }
    for (const auto &tile : all) {
        if (tile->payload()) {
            tile->payload()->setHidden(tile->shouldHide());
        }
    }
    auto along = [&](const QDOSXTilePtr &tile) { return horizontal ? tile->size().width : tile->size().height; };
    if (_mainTile) {
        double r = L;
        for (const auto &tile : all) {
            if (!tile->shouldHide() && tile != _mainTile) {
                r -= along(tile);
            }
        }
        const double minimum = horizontal ? _minimumMainTileSize.width : _minimumMainTileSize.height;
        const double extent = r > minimum ? r : minimum;
        _mainTile->setSize(horizontal ? pf::Size(extent, B.size.height) : pf::Size(B.size.width, extent));
    }
    if (horizontal) {
        double x = 0;
        for (const auto &tile : _headTiles) {
            if (tile->shouldHide()) {
                continue;
            }
            tile->updateFrameForOrientation(pf::Rect(x, B.origin.y, tile->size().width, B.size.height), _orientation);
            x += tile->size().width;
        }
        x = B.size.width;
        for (const auto &tile : _tailTiles) {
            if (tile->shouldHide()) {
                continue;
            }
            x -= tile->size().width;
            tile->updateFrameForOrientation(pf::Rect(x, B.origin.y, tile->size().width, B.size.height), _orientation);
        }
    } else if (vertical) {
        double y = B.size.height;
        for (const auto &tile : _headTiles) {
            if (tile->shouldHide()) {
                continue;
            }
            y -= tile->size().height;
            tile->updateFrameForOrientation(pf::Rect(B.origin.x, y, B.size.width, tile->size().height), _orientation);
        }
        y = 0;
        for (const auto &tile : _tailTiles) {
            if (tile->shouldHide()) {
                continue;
            }
            tile->updateFrameForOrientation(pf::Rect(B.origin.x, y, B.size.width, tile->size().height), _orientation);
            y += tile->size().height;
        }
    }
    _cachedFrame = B;
    _initialLayoutComplete = true;
    ++_completedLayouts;
}

void QDOSXTessellation::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    retileIgnoringOptimisations(true);
}
