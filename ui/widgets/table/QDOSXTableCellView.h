#pragma once

// Views of table cells: a content tessellation inside a rounded container,
// labels sorted into groups that decide their fonts and colours, and the
// kit's ready-made kinds (badged, header, detail, two icons). The table
// lays a cell's view out at the cell's size and draws it into the row.

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/table/QDOSXTableCellButton.h"
#include "ui/widgets/table/QDOSXTableCellData.h"

#include <functional>

// The background a cell is drawn on: a normal row, or a selected one.
enum QDOSXTableBackgroundStyle : int {
    QDOSXTableBackgroundStyleNormal = 0,
    QDOSXTableBackgroundStyleEmphasized = 1,
};

class QDOSXTableCellView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXTableCellView(const pf::Rect &frame = pf::Rect(),
                                int orientation = QDOSXTessellationOrientationHorizontal);
    ~QDOSXTableCellView() override;

    // The cell shown (nil in the base class until an object value is set).
    virtual std::shared_ptr<QDOSXTableCellData> data() const { return _objectValue; }
    std::shared_ptr<QDOSXTableCellData> objectValue() const { return _objectValue; }
    // Stores the cell and, for a cell, lays the view out again.
    virtual void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell);

    virtual pf::EdgeInsets defaultTextInsets() const { return pf::EdgeInsets(); }
    QDOSXTessellation *contentView() const { return _contentView; }
    QDOSXView *contentContainer() const { return _container; }
    virtual void recomputeContentViewTessellation() {}
    virtual pf::Rect effectiveBoundsRect() const { return bounds(); }
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;

    // Context menus open on the cell: while there is one, the cell shows a
    // rounded frame in the accent colour.
    bool menuVisible() const { return _openMenus > 0; }
    void menuWillOpen();
    void menuDidClose();
    void applyCellHighlightAttributes();
    void removeCellHighlightAttributes();

    virtual std::vector<QDOSXLabel *> headerLabels() const { return {}; }
    virtual std::vector<QDOSXLabel *> primaryLabels() const { return {}; }
    virtual std::vector<QDOSXLabel *> primaryBoldLabels() const { return {}; }
    virtual std::vector<QDOSXLabel *> secondaryLabels() const { return {}; }
    virtual std::vector<QDOSXLabel *> greyedOutLabels() const { return {}; }
    void styleAllLabels();
    void updateLabelFonts();
    // 0: the first colour of each group's pair; 1: the second; any other
    // style changes nothing.
    virtual void updateLabelTextColoursForBackgroundStyle(int style);
    int backgroundStyle() const { return _backgroundStyle; }
    void setBackgroundStyle(int style);

    QString description() const;

    // The buttons drawn in the cell: the view's own, else those the source
    // set by the cell's pane gives.
    virtual std::vector<QDOSXTableCellButton> cellButtons() const;
    void setButtonSource(std::function<std::vector<QDOSXTableCellButton>(const QDOSXTableCellView *)> source)
    {
        _buttonSource = std::move(source);
    }
    // The pointer came into the cell's row, or left it.
    virtual void mouseEntered() {}
    virtual void mouseExited() {}

private:
    std::function<std::vector<QDOSXTableCellButton>(const QDOSXTableCellView *)> _buttonSource;
    QDOSXView *_container;
    QDOSXTessellation *_contentView;
    std::shared_ptr<QDOSXTableCellData> _objectValue;
    long long _openMenus = 0;
    int _backgroundStyle = QDOSXTableBackgroundStyleNormal;
};
