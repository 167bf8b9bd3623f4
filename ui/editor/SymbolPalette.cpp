#include "ui/editor/SymbolPalette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Symbols.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

namespace qd {

namespace {

constexpr int kCellInset = 10;

} // namespace

SymbolPaletteView::SymbolPaletteView(const std::shared_ptr<SymbolTable> &table, QWidget *parent) : QScrollArea(parent)
{
    setAccessibleName(QStringLiteral("Symbol Palette"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    auto *grid = new QWidget;
    grid->setAccessibleName(QStringLiteral("Symbols"));
    const double cellWidth = (double)paletteWidth / columns;
    const int cellHeight = (int)(cellWidth * 0.8 + descriptionHeight);
    int y = 0;
    int stacked = 0;
    const auto categories = table ? table->categories() : std::vector<std::shared_ptr<SymbolCategory>>();
    for (const auto &category : categories) {
        Header header;
        header.original = QRect(0, y, paletteWidth, headerHeight);
        header.button = new QToolButton(this);
        header.button->setText(zkc::qStringFromString(category->name()));
        header.button->setAutoRaise(false);
        header.button->setFocusPolicy(Qt::TabFocus);
        const int target = y - stacked;
        connect(header.button, &QToolButton::clicked, this, [this, target] { paletteScrollTo(target); });
        _headers.push_back(header);
        Segment segment;
        segment.symbols = sortedSymbols(category->symbols());
        const int rows = (int)segment.symbols.size() / columns + 1;
        segment.rect = QRect(0, y + headerHeight, paletteWidth, rows * cellHeight);
        y += headerHeight + segment.rect.height();
        stacked += headerHeight;
        _segments.push_back(std::move(segment));
    }
    grid->setFixedSize(paletteWidth, std::max(y, 1));
    setWidget(grid);
    setFixedWidth(paletteWidth + verticalScrollBar()->sizeHint().width());
    resize(width(), paletteHeight);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateViews(); });
    updateViews();
}

std::vector<std::shared_ptr<Symbol>> SymbolPaletteView::sortedSymbols(std::vector<std::shared_ptr<Symbol>> symbols)
{
    std::stable_sort(symbols.begin(), symbols.end(), [](const auto &a, const auto &b) {
        const auto &x = a->command();
        const auto &y = b->command();
        if (x.length() != y.length()) {
            return x.length() < y.length();
        }
        return x < y;
    });
    return symbols;
}

void SymbolPaletteView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateViews();
}

void SymbolPaletteView::paletteScrollTo(int y)
{
    verticalScrollBar()->setValue(y);
}

void SymbolPaletteView::symbolSelected(const std::shared_ptr<Symbol> &symbol)
{
    if (textEntryHandler && symbol) {
        textEntryHandler(zkc::qStringFromString(symbol->command()));
    }
    if (closeMe) {
        closeMe();
    }
}

QWidget *SymbolPaletteView::createSegmentView(Segment &segment)
{
    auto *view = new QWidget(widget());
    view->setGeometry(segment.rect);
    const double cellWidth = (double)paletteWidth / columns;
    const int cellHeight = (int)(cellWidth * 0.8 + descriptionHeight);
    int column = -1;
    int y = 0;
    for (const auto &symbol : segment.symbols) {
        if (++column >= columns) {
            column = 0;
            y += cellHeight;
        }
        auto *cell = new QToolButton(view);
        const QRect frame((int)(column * cellWidth), y, (int)cellWidth, cellHeight);
        cell->setGeometry(frame.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset));
        cell->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        cell->setAutoRaise(true);
        cell->setFocusPolicy(Qt::StrongFocus);
        const QString command = zkc::qStringFromString(symbol->command());
        cell->setText(command);
        cell->setToolTip(command);
        cell->setAccessibleName(command);
        auto image = symbol->image();
        auto platform = image ? image->platformImage() : nullptr;
        const QImage picture = platform ? pf::qImageFromPlatformImage(platform) : QImage();
        if (!picture.isNull()) {
            cell->setIcon(QIcon(QPixmap::fromImage(picture)));
            cell->setIconSize(QSize(18, 18));
        }
        cell->installEventFilter(this);
        std::weak_ptr<Symbol> weak = symbol;
        connect(cell, &QToolButton::clicked, this, [this, weak] { symbolSelected(weak.lock()); });
        cell->show();
    }
    view->show();
    return view;
}

void SymbolPaletteView::updateViews()
{
    const QRect visible(0, verticalScrollBar()->value(), paletteWidth, viewport()->height());
    for (Segment &segment : _segments) {
        const bool onScreen = segment.rect.intersects(visible);
        if (onScreen && !segment.view) {
            segment.view = createSegmentView(segment);
        } else if (!onScreen && segment.view) {
            delete segment.view;
        }
    }
    // Headers above the visible part pile up at its top, those below at its
    // bottom; the rest sit right above their grids.
    std::vector<int> ys(_headers.size());
    int limit = visible.top();
    for (size_t i = 0; i < _headers.size(); ++i) {
        ys[i] = std::max(_headers[i].original.top(), limit);
        limit = ys[i] + headerHeight;
    }
    limit = visible.bottom() + 1 - headerHeight;
    for (size_t i = _headers.size(); i-- > 0;) {
        ys[i] = std::min(ys[i], limit);
        limit = ys[i] - headerHeight;
        // The headers are the scroll area's own children over its viewport:
        // everything else under them reaches the grid.
        const QPoint at = viewport()->mapTo(this, QPoint(0, ys[i] - visible.top()));
        _headers[i].button->setGeometry(at.x(), at.y(), viewport()->width(), headerHeight);
        _headers[i].button->raise();
        _headers[i].button->show();
    }
}

bool SymbolPaletteView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (auto *cell = qobject_cast<QToolButton *>(watched)) {
                cell->click();
                return true;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace qd
