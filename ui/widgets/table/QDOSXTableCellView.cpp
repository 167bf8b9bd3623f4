#include "ui/widgets/table/QDOSXTableCellView.h"

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

#include <QAccessible>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

QDOSXLabel *makeLabel(const pf::Rect &frame, bool multiline)
{
    auto *label = new QDOSXLabel(frame);
    label->setMultiline(multiline);
    label->setTruncateWithEllipsis(true);
    return label;
}

QDOSXImageView *makeIconView(const QDOSXTableIcon &icon, const pf::EdgeInsets &insets, int verticalAlignment)
{
    auto *view = new QDOSXImageView(pf::Rect(0, 0, 10, 10), insets);
    view->setImage(icon);
    view->setVerticalAlignment(verticalAlignment);
    view->setHorizontalAlignment(2);
    return view;
}

// Replaces the tiles of a list. The old tiles live until the new ones hold
// their views again: a tile that goes while its view is in no superview
// takes the view with it.
void setHead(QDOSXTessellation *tessellation, const std::vector<QDOSXTilePtr> &tiles)
{
    const auto old = tessellation->headTiles();
    tessellation->setHeadTiles(tiles);
}

void setTail(QDOSXTessellation *tessellation, const std::vector<QDOSXTilePtr> &tiles)
{
    const auto old = tessellation->tailTiles();
    tessellation->setTailTiles(tiles);
}

template <typename... Labels>
std::vector<QDOSXLabel *> existing(Labels *...labels)
{
    std::vector<QDOSXLabel *> list;
    for (QDOSXLabel *label : {labels...}) {
        if (label) {
            list.push_back(label);
        }
    }
    return list;
}

} // namespace

// The base view.

QDOSXTableCellView::QDOSXTableCellView(const pf::Rect &frame, int orientation) : QDOSXView(frame)
{
    _container = new QDOSXView(bounds());
    _container->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _container->setBorderWidth(2);
    _container->setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    _container->setBorderComponents(QDOSXBorderAll);
    _container->setBorderColour(nullptr);
    addSubview(_container);
    _contentView = new QDOSXTessellation(_container->bounds(), orientation);
    _contentView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _container->addSubview(_contentView);
}

QDOSXTableCellView::~QDOSXTableCellView() = default;

std::vector<QDOSXTableCellButton> QDOSXTableCellView::cellButtons() const
{
    return _buttonSource ? _buttonSource(this) : std::vector<QDOSXTableCellButton>();
}

void QDOSXTableCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    _objectValue = cell;
    if (cell) {
        resizeSubviewsWithOldSize(frame().size);
    }
}

void QDOSXTableCellView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    recomputeContentViewTessellation();
    _contentView->setFrame(effectiveBoundsRect());
}

void QDOSXTableCellView::drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect)
{
    if (menuVisible()) {
        applyCellHighlightAttributes();
    } else {
        removeCellHighlightAttributes();
    }
    QDOSXView::drawRect(context, dirtyRect);
}

void QDOSXTableCellView::menuWillOpen()
{
    ++_openMenus;
    if (menuVisible()) {
        applyCellHighlightAttributes();
    }
    markForDisplay();
}

void QDOSXTableCellView::menuDidClose()
{
    --_openMenus;
    if (!menuVisible()) {
        removeCellHighlightAttributes();
    }
    markForDisplay();
}

void QDOSXTableCellView::applyCellHighlightAttributes()
{
    _container->setBorderColour(qd::InterfaceStyle::shared()->accentColour());
}

void QDOSXTableCellView::removeCellHighlightAttributes()
{
    _container->setBorderColour(nullptr);
}

void QDOSXTableCellView::styleAllLabels()
{
    updateLabelFonts();
    updateLabelTextColoursForBackgroundStyle(_backgroundStyle);
}

void QDOSXTableCellView::updateLabelFonts()
{
    auto *style = qd::InterfaceStyle::shared();
    const std::pair<std::vector<QDOSXLabel *>, std::shared_ptr<qd::Font>> groups[] = {
        {headerLabels(), style->boldStandardFont()},
        {primaryLabels(), style->tablePrimaryFont()},
        {primaryBoldLabels(), style->tablePrimaryFont()->boldVariant()},
        {secondaryLabels(), style->tableSecondaryFont()},
        {greyedOutLabels(), style->tablePrimaryFont()},
    };
    for (const auto &[labels, font] : groups) {
        for (QDOSXLabel *label : labels) {
            label->setFont(font);
        }
    }
}

void QDOSXTableCellView::updateLabelTextColoursForBackgroundStyle(int style)
{
    if (style != QDOSXTableBackgroundStyleNormal && style != QDOSXTableBackgroundStyleEmphasized) {
        return;
    }
    auto *s = qd::InterfaceStyle::shared();
    const std::pair<std::vector<QDOSXLabel *>, std::pair<std::shared_ptr<qd::QDColour>, std::shared_ptr<qd::QDColour>>>
        groups[] = {
            {headerLabels(), s->tableHeaderTextColours()},
            {primaryLabels(), s->tablePrimaryTextColours()},
            {primaryBoldLabels(), s->tablePrimaryTextColours()},
            {secondaryLabels(), s->tableSecondaryTextColours()},
            {greyedOutLabels(), s->tableGreyedOutTextColours()},
        };
    for (const auto &[labels, pair] : groups) {
        for (QDOSXLabel *label : labels) {
            label->setTextColour(style == QDOSXTableBackgroundStyleNormal ? pair.first : pair.second);
        }
    }
}

void QDOSXTableCellView::setBackgroundStyle(int style)
{
    _backgroundStyle = style;
    updateLabelTextColoursForBackgroundStyle(style);
}

QString QDOSXTableCellView::description() const
{
    return QString::asprintf("{%p} ", static_cast<const void *>(this)) + QLatin1String(metaObject()->className());
}

// Badged cells.

QDOSXTableBadgedCellView::QDOSXTableBadgedCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableBadgedCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setVerticalAlignment(1);
    _titleField->setHorizontalAlignment(1);
    refreshTitle();
    if (_data && !_data->badge().isEmpty()) {
        _badgeField = makeLabel(pf::Rect(0, 0, 50, 30), false);
        _badgeField->setVerticalAlignment(1);
        _badgeField->setHorizontalAlignment(2);
        _badgeField->setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
        _badgeField->setBorderComponents(QDOSXBorderAll);
        _badgeField->setBorderColour(defaultBadgeBorderColour());
        _badgeField->setBorderWidth(qd::InterfaceStyle::shared()->borderWidth());
        _badgeField->setAccessibilityRole(QAccessible::StaticText);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets(), 1);
    }
    styleAllLabels();
    if (_badgeField) {
        _badgeField->setTextColour(defaultBadgeTextColour());
        _badgeField->setFont(qd::InterfaceStyle::shared()->smallFont());
        refreshBadgeValue();
    }
}

std::shared_ptr<qd::QDColour> QDOSXTableBadgedCellView::defaultBadgeBorderColour()
{
    return qd::InterfaceStyle::shared()->borderColour();
}

std::shared_ptr<qd::QDColour> QDOSXTableBadgedCellView::defaultBadgeTextColour()
{
    return qd::InterfaceStyle::shared()->secondaryTextColour();
}

void QDOSXTableBadgedCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto badged = std::dynamic_pointer_cast<QDOSXTableBadgedCellData>(cell)) {
        _data = badged;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

void QDOSXTableBadgedCellView::refreshTitle()
{
    _titleField->setText(_data ? _data->title() : QString());
}

void QDOSXTableBadgedCellView::refreshBadgeValue()
{
    if (_badgeField) {
        _badgeField->setText(_data ? _data->badge() : QString());
    }
    updateBadgeTileWidth();
    contentView()->retile();
}

void QDOSXTableBadgedCellView::updateBadgeTileWidth()
{
    if (!_badgeTile) {
        return;
    }
    double w = 0;
    if (_badgeField && _badgeField->font()) {
        w = _badgeField->font()->widthOfString(zkc::stringFromQString(_badgeField->text()));
    }
    w = std::max(w, 16.0);
    _badgeTile->setSize(pf::Size(w + 2 * badgeTextBorderPadding(), 0));
}

void QDOSXTableBadgedCellView::recomputeContentViewTessellation()
{
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(
            pf::Size(iconTileWidth(), 0), pf::EdgeInsets{0, 1, 0, iconTileWidth() - iconWidth() - 1}, _iconView));
    }
    auto title = std::make_shared<QDOSXTile>(pf::Size(20, 0), defaultTextInsets(), _titleField);
    tiles.push_back(title);
    if (_badgeField) {
        _badgeTile = std::make_shared<QDOSXTile>(pf::Size(10, 0), pf::EdgeInsets{3, 0, 3, 0}, _badgeField);
        updateBadgeTileWidth();
        tiles.push_back(_badgeTile);
    }
    setHead(contentView(), tiles);
    contentView()->designateTileAsMainTile(title, pf::Size(20, 0));
}

void QDOSXTableBadgedCellView::updateLabelTextColoursForBackgroundStyle(int style)
{
    QDOSXTableCellView::updateLabelTextColoursForBackgroundStyle(style);
    if (!_badgeField) {
        return;
    }
    if (style == QDOSXTableBackgroundStyleEmphasized) {
        _badgeField->setTextColour(qd::QDColour::white());
        _badgeField->setBorderColour(qd::QDColour::white());
    } else if (style == QDOSXTableBackgroundStyleNormal) {
        _badgeField->setTextColour(defaultBadgeTextColour());
        _badgeField->setBorderColour(defaultBadgeBorderColour());
    }
}

std::vector<QDOSXLabel *> QDOSXTableBadgedCellView::primaryLabels() const
{
    return existing(_titleField, _badgeField);
}

QDOSXTableHeaderCellView::QDOSXTableHeaderCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableBadgedCellData> &data)
    : QDOSXTableBadgedCellView(frame, data)
{
    // The base styled its labels as a badged view's: now as a header's.
    styleAllLabels();
    if (badgeField()) {
        badgeField()->setTextColour(defaultBadgeTextColour());
        badgeField()->setFont(qd::InterfaceStyle::shared()->smallFont());
    }
}

std::vector<QDOSXLabel *> QDOSXTableHeaderCellView::headerLabels() const
{
    return existing(titleField());
}

std::vector<QDOSXLabel *> QDOSXTableHeaderCellView::secondaryLabels() const
{
    return existing(badgeField());
}

// Detail cells.

QDOSXTableDetailCellView::QDOSXTableDetailCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableDetailCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setText(_data ? _data->title() : QString());
    if (_data && !_data->detail().isEmpty()) {
        _detailField = makeLabel(pf::Rect(0, 0, 10, 10), false);
        _detailField->setText(_data->detail());
        _detailField->setVerticalAlignment(2);
        _detailField->setHorizontalAlignment(1);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets(), 1);
    }
}

void QDOSXTableDetailCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto detail = std::dynamic_pointer_cast<QDOSXTableDetailCellData>(cell)) {
        _data = detail;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

namespace {

// The text tile of detail and two-icon views: the title alone, or the title
// in a strip of `titleHeight` above the detail.
QDOSXTilePtr textTile(QDOSXLabel *title, QDOSXLabel *detail, double width, double height, double titleHeight,
                      const pf::EdgeInsets &insets, QDOSXTessellation *&inner)
{
    if (!detail) {
        if (inner) {
            inner->deleteLater();
            inner = nullptr;
        }
        return std::make_shared<QDOSXTile>(pf::Size(width, 0), insets, title);
    }
    if (!inner) {
        inner = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationVertical);
    }
    setHead(inner, {std::make_shared<QDOSXTile>(pf::Size(0, titleHeight), insets, title)});
    setTail(inner, {std::make_shared<QDOSXTile>(pf::Size(0, std::max(height - titleHeight, 0.0)), insets, detail)});
    return std::make_shared<QDOSXTile>(pf::Size(width, 0), pf::EdgeInsets(), inner);
}

} // namespace

void QDOSXTableDetailCellView::recomputeContentViewTessellation()
{
    const pf::Rect r = effectiveBoundsRect();
    double w = r.size.width;
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(24, 0), pf::EdgeInsets{5, 0, 0, 0}, _iconView));
        w -= 24;
    }
    QDOSXTessellation *inner = findChild<QDOSXTessellation *>(QStringLiteral("detailText"));
    auto text = textTile(_titleField, _detailField, w, r.size.height, 16, defaultTextInsets(), inner);
    if (inner) {
        inner->setObjectName(QStringLiteral("detailText"));
    }
    tiles.push_back(text);
    setHead(contentView(), tiles);
}

std::vector<QDOSXLabel *> QDOSXTableDetailCellView::primaryLabels() const
{
    return existing(_titleField);
}

std::vector<QDOSXLabel *> QDOSXTableDetailCellView::secondaryLabels() const
{
    return existing(_detailField);
}

QString QDOSXTableDetailCellView::description() const
{
    return QStringLiteral("{%1} %2 (%3)")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), _data ? _data->title() : QString(),
             _data ? _data->detail() : QString());
}

// Cells with two icons.

QDOSXTableDoubleIconCellView::QDOSXTableDoubleIconCellView(
    const pf::Rect &frame, const std::shared_ptr<QDOSXTableCellDataWithSecondaryIcon> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _titleField = makeLabel(pf::Rect(0, 0, 10, 10), false);
    _titleField->setText(_data ? _data->title() : QString());
    if (_data && !_data->detail().isEmpty()) {
        _detailField = makeLabel(pf::Rect(0, 0, 10, 10), true);
        _detailField->setText(_data->detail());
        _detailField->setVerticalAlignment(2);
        _detailField->setHorizontalAlignment(1);
    }
    if (_data && _data->icon()) {
        _iconView = makeIconView(_data->icon(), pf::EdgeInsets{4, 0, 0, 4}, 2);
    }
    if (_data && _data->secondaryIcon()) {
        _secondaryIconView = makeIconView(_data->secondaryIcon(), pf::EdgeInsets{4, 0, 0, 4}, 2);
    }
    styleAllLabels();
}

void QDOSXTableDoubleIconCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto data = std::dynamic_pointer_cast<QDOSXTableCellDataWithSecondaryIcon>(cell)) {
        _data = data;
    }
    QDOSXTableCellView::setObjectValue(cell);
}

void QDOSXTableDoubleIconCellView::recomputeContentViewTessellation()
{
    const pf::Rect r = effectiveBoundsRect();
    double w = r.size.width;
    std::vector<QDOSXTilePtr> tiles;
    if (_iconView) {
        tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets(), _iconView));
        w -= 30;
    }
    if (_secondaryIconView) {
        w -= 30;
    }
    // A title wider than its room wraps onto a second line rather than
    // losing its end (a file name is what the row is about).
    double titleHeight = 20;
    if (_titleField) {
        const pf::EdgeInsets insets = defaultTextInsets();
        const QFontMetricsF metrics(pf::qFontFromFont(_titleField->font()));
        const bool wraps = metrics.horizontalAdvance(_titleField->text()) > w - insets.left - insets.right;
        _titleField->setMultiline(wraps);
        if (wraps) {
            titleHeight = std::min(std::ceil(2 * metrics.lineSpacing()) + insets.top + insets.bottom,
                                   std::max(r.size.height - 16, 20.0));
        }
    }
    QDOSXTessellation *inner = findChild<QDOSXTessellation *>(QStringLiteral("detailText"));
    auto text = textTile(_titleField, _detailField, w, r.size.height, titleHeight, defaultTextInsets(), inner);
    if (inner) {
        inner->setObjectName(QStringLiteral("detailText"));
    }
    tiles.push_back(text);
    setHead(contentView(), tiles);
    if (_secondaryIconView) {
        setTail(contentView(), {std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets(), _secondaryIconView)});
    }
}

std::vector<QDOSXLabel *> QDOSXTableDoubleIconCellView::primaryLabels() const
{
    return existing(_titleField);
}

std::vector<QDOSXLabel *> QDOSXTableDoubleIconCellView::secondaryLabels() const
{
    return existing(_detailField);
}
