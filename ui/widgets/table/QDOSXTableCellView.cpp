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
        // clang-format off
        groups[] = {
            {headerLabels(), s->tableHeaderTextColours()},
            {primaryLabels(), s->tablePrimaryTextColours()},
            {primaryBoldLabels(), s->tablePrimaryTextColours()},
            {secondaryLabels(), s->tableSecondaryTextColours()},
            {greyedOutLabels(), s->tableGreyedOutTextColours()},
        };
    // clang-format on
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

// Detail cells.

// Cells with two icons.
