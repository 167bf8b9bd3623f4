#pragma once

#include <QPointer>

#include <climits>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

enum QDOSXTessellationOrientation : int {
    QDOSXTessellationOrientationHorizontal = 1,
    QDOSXTessellationOrientationVertical = 2,
};

enum QDOSXTilePayloadPlacement : int {
    QDOSXTilePayloadPlacementUnchanged = 0,
    QDOSXTilePayloadPlacementFill = 1,
    QDOSXTilePayloadPlacementCentre = 2,
    QDOSXTilePayloadPlacementStart = 3,
    QDOSXTilePayloadPlacementEnd = 4,
};

// One place in a tessellation's run, with the view it places.
class QDOSXTile {
public:
    QDOSXTile(const pf::Size &size, const pf::EdgeInsets &insets, pf::View *payload,
              int placement = QDOSXTilePayloadPlacementFill);
    // A payload that is in no view belongs to the tile.
    virtual ~QDOSXTile();

    static long long highestPossiblePriority() { return LLONG_MAX; }

    void updatePayload(pf::View *payload);
    virtual void setActive(bool active);
    virtual void updateFrameForOrientation(const pf::Rect &frame, int orientation);
    virtual pf::View *backingView() const { return nullptr; }

    pf::Size size() const { return _size; }
    void setSize(const pf::Size &size) { _size = size; }
    pf::EdgeInsets edgeInsets() const { return _insets; }
    void setEdgeInsets(const pf::EdgeInsets &insets) { _insets = insets; }
    long long priority() const { return _priority; }
    void setPriority(long long priority) { _priority = priority; }
    int payloadPlacement() const { return _placement; }
    void setPayloadPlacement(int placement) { _placement = placement; }
    bool shouldHide() const { return _shouldHide; }
    void setShouldHide(bool flag) { _shouldHide = flag; }
    pf::View *payload() const { return _payload; }
    pf::Rect payloadOriginalFrame() const { return _payloadOriginalFrame; }
    bool active() const { return _active; }
    pf::Rect frame() const { return _frame; }

private:
    pf::Size _size;
    pf::EdgeInsets _insets;
    QPointer<pf::View> _payload;
    pf::Rect _payloadOriginalFrame;
    int _placement;
    long long _priority = LLONG_MAX;
    bool _active = true;
    bool _shouldHide = false;
    pf::Rect _frame;
    int _cachedOrientation = 1;
};

// A tile with a view behind its payload over the whole tile.
class QDOSXTileWithBackingView : public QDOSXTile {
public:
    QDOSXTileWithBackingView(const pf::Size &size, const pf::EdgeInsets &insets, pf::View *payload,
                             int placement = QDOSXTilePayloadPlacementFill, QDOSXView *customBackingView = nullptr);
    ~QDOSXTileWithBackingView() override;
    pf::View *backingView() const override { return _backingView; }
    QDOSXView *backingQDView() const { return _backingView; }
    void updateFrameForOrientation(const pf::Rect &frame, int orientation) override;
    void setActive(bool active) override;
    void addBorder(long long components);

private:
    QPointer<QDOSXView> _backingView;
};

// The thin separator of small tool bars.
class QDOSXMiniToolbarSeparator : public QDOSXTile {
public:
    QDOSXMiniToolbarSeparator();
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
