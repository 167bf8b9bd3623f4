#pragma once

#include <QPointer>

#include <climits>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXTile.h"

enum QDOSXTessellationOrientation : int {
    QDOSXTessellationOrientationHorizontal = 1,
    QDOSXTessellationOrientationVertical = 2,
};

using QDOSXTilePtr = std::shared_ptr<QDOSXTile>;

// Lays a row (or column) of tiles out: head tiles from the start, tail tiles
// from the end, an optional main tile taking the span left over; when the
// span is too short, tiles of the lowest priority are hidden, group by group.
class QDOSXTessellation : public QDOSXView {
    Q_OBJECT
public:
    QDOSXTessellation(const pf::Rect &frame, int orientation, QWidget *parent = nullptr);

    int orientation() const { return _orientation; }
    const std::vector<QDOSXTilePtr> &headTiles() const { return _headTiles; }
    const std::vector<QDOSXTilePtr> &tailTiles() const { return _tailTiles; }
    void setHeadTiles(const std::vector<QDOSXTilePtr> &tiles);
    void setTailTiles(const std::vector<QDOSXTilePtr> &tiles);
    std::vector<QDOSXTilePtr> allTiles() const;

    void addPayloadAsSubview(const QDOSXTilePtr &tile);
    void removePayloadAsSubview(const QDOSXTilePtr &tile);
    void updatePayloadOfTile(const QDOSXTilePtr &tile, pf::View *payload);

    void designateTileAsMainTile(const QDOSXTilePtr &tile, const pf::Size &minimumMainTileSize);
    QDOSXTilePtr mainTile() const { return _mainTile; }
    void nilMainTileNoLongerInTessellation();

    double requiredSpan() const;
    // Qt's layouts: the active tiles side by side (the main one at its
    // minimum), the frame's extent across; at least the tiles that are never
    // hidden (those of the highest priority).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void resetHiddenStatusOfAllTiles();
    std::vector<QDOSXTilePtr> currentLowestPriorityShownTile() const;

    void retile() { retileIgnoringOptimisations(false); }
    void retileIgnoringOptimisations(bool ignore);
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    // How many layouts ran to completion.
    long long completedLayouts() const { return _completedLayouts; }

private:
    bool contains(const QDOSXTilePtr &tile) const;
    // The length along the orientation of the active tiles (the main one at
    // its minimum), or of those among them that are never hidden.
    double spanOfActiveTiles(bool onlyNeverHidden) const;
    void replaceList(std::vector<QDOSXTilePtr> &list, const std::vector<QDOSXTilePtr> &tiles);

    int _orientation;
    std::vector<QDOSXTilePtr> _headTiles;
    std::vector<QDOSXTilePtr> _tailTiles;
    QDOSXTilePtr _mainTile;
    pf::Size _minimumMainTileSize;
    pf::Rect _cachedFrame;
    bool _initialLayoutComplete = false;
    long long _completedLayouts = 0;
};
