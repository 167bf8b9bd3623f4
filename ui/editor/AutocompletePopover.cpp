#include "ui/editor/AutocompletePopover.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "app/core/Settings.h"
#include "app/editor/AutocompleteAppearance.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/observe/Observable.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/Graphics.h"

namespace qd {

namespace {

QFont rowFontFromAppearance()
{
    auto appearance = AutocompleteViewAppearance::shared();
    appearance->updateFromSettings();
    // The editor's font, at most 18 points.
    QFont font = appearance->font ? pf::qFontFromFont(appearance->font) : QFont();
    if (font.pointSizeF() > 18) {
        font.setPointSizeF(18);
    }
    return font;
}

} // namespace

// ----- the rows

// One row: the kind's icon on its tile, then the completion in the editor's
// syntax colours; the selected row in white on the accent colour.
class AutocompleteRowDelegate : public QStyledItemDelegate {
public:
    explicit AutocompleteRowDelegate(AutocompleteListModel *model, QObject *parent)
        : QStyledItemDelegate(parent), _model(model)
    {
        reload();
    }

    void reload()
    {
        auto appearance = AutocompleteViewAppearance::shared();
        _theme = EditorTheme::create((uint64_t)appearance->editorThemeType, appearance->font);
        _iconWidth = (int)std::round(appearance->iconColumnWidth);
        _iconBackground = pf::qColorFromColour(appearance->iconBackgroundColour);
        _tableBackground = pf::qColorFromColour(appearance->tableBackgroundColour);
        _iconColour = pf::qColorFromColour(appearance->textColour);
        auto *style = InterfaceStyle::shared();
        _accent = style && style->accentColour() ? pf::qColorFromColour(style->accentColour())
                                                 : QGuiApplication::palette().color(QPalette::Highlight);
        _icons.clear();
    }

    int iconColumnWidth() const { return _iconWidth; }
    QColor tableBackground() const { return _tableBackground; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &items = _model->items();
        if (!index.isValid() || (size_t)index.row() >= items.size()) {
            return;
        }
        const auto &item = items[(size_t)index.row()];
        const bool selected = option.state & QStyle::State_Selected;
        const QRect row = option.rect;
        const QRect tile(row.left(), row.top(), std::min(_iconWidth, row.width()), row.height());
        const QRect textBox = row.adjusted(tile.width() + 2, 0, -2, 0);
        painter->save();
        painter->fillRect(row, selected ? _accent : _tableBackground);
        painter->fillRect(tile, selected ? _accent : _iconBackground);
        const QImage icon =
            iconFor(item, selected ? QColor(Qt::white) : _iconColour, painter->device()->devicePixelRatioF());
        if (!icon.isNull()) {
            const QSizeF size = icon.deviceIndependentSize();
            painter->drawImage(QPointF(tile.left() + (tile.width() - size.width()) / 2,
                                       tile.top() + (tile.height() - size.height()) / 2),
                               icon);
        }
        if (item) {
            drawText(*painter, zkc::qStringFromString(item->displayText()), textBox, selected);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index);
    }

    // The icon of a row (the generic one when its kind has none), tinted.
    QImage iconFor(const std::shared_ptr<AutocompleteItem> &item, const QColor &colour, double ratio) const
    {
        auto image = item ? autocompleteIconForItem(item) : nullptr;
        if (!image || !image->platformImage()) {
            image = ImageCache::shared()->autocompleteCellIconGeneric();
        }
        if (!image || !image->platformImage()) {
            return {};
        }
        const QString key =
            QString::number((quintptr)image.get()) + colour.name(QColor::HexArgb) + QString::number(ratio);
        if (auto found = _icons.find(key); found != _icons.end()) {
            return found->second;
        }
        QImage pixels = pf::qImageFromPlatformImage(image->platformImage());
        if (pixels.isNull()) {
            return {};
        }
        const double ratioOfPixels = pixels.devicePixelRatio();
        pixels = pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&pixels);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixels.rect(), colour);
        tint.end();
        pixels.setDevicePixelRatio(ratioOfPixels);
        _icons.emplace(key, pixels);
        return pixels;
    }

private:
    // The completion highlighted as LaTeX; one too long for the row shows
    // its end, after "...".
    void drawText(QPainter &painter, const QString &whole, const QRect &box, bool selected) const
    {
        pf::AttributedString string = highlightedAttributedString(whole, 1, _theme);
        QFont font = _theme && _theme->font() ? pf::qFontFromFont(_theme->font()) : painter.font();
        const QFontMetricsF metrics(font);
        QString text = whole;
        int dropped = 0;
        if (metrics.horizontalAdvance(text) > box.width()) {
            const QString dots = QStringLiteral("...");
            while (dropped < whole.size() && metrics.horizontalAdvance(dots + whole.mid(dropped)) > box.width()) {
                dropped += whole.at(dropped).isHighSurrogate() ? 2 : 1;
            }
            text = dots + whole.mid(dropped);
        }
        QList<QTextLayout::FormatRange> formats;
        const int shift = dropped > 0 ? 3 - dropped : 0;
        for (auto range : string.formats) {
            int start = range.start + shift;
            int end = range.start + range.length + shift;
            start = std::max(start, dropped > 0 ? 3 : 0);
            if (end <= start) {
                continue;
            }
            range.start = start;
            range.length = end - start;
            if (selected) {
                range.format.setForeground(Qt::white);
                range.format.clearBackground();
            }
            formats.push_back(range);
        }
        QTextLayout layout(text, font, painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) {
            return;
        }
        painter.setPen(selected ? QColor(Qt::white) : _iconColour);
        const double y = box.top() + (box.height() - line.height()) / 2;
        layout.draw(&painter, QPointF(box.left(), y));
    }

    AutocompleteListModel *_model;
    std::shared_ptr<EditorTheme> _theme;
    int _iconWidth = 30;
    QColor _iconBackground, _tableBackground, _iconColour, _accent;
    mutable std::map<QString, QImage> _icons;
};

void AutocompleteListModel::setItems(const std::vector<std::shared_ptr<AutocompleteItem>> &items)
{
    beginResetModel();
    if (&items != &_items) {
        _items = items;
    }
    endResetModel();
}

int AutocompleteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (int)std::min<size_t>(_items.size(), (size_t)INT32_MAX);
}

QVariant AutocompleteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (size_t)index.row() >= _items.size() || !_items[(size_t)index.row()]) {
        return QVariant();
    }
    const auto &item = _items[(size_t)index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return zkc::qStringFromString(item->displayText());
    case Qt::ToolTipRole: return item->hasInformation() ? zkc::qStringFromString(item->informationText()) : QVariant();
    case Qt::SizeHintRole: return QSize(20, _rowHeight);
    default: return QVariant();
    }
}

// ----- the info box

AutocompleteInfoView::AutocompleteInfoView(const QString &title, QWidget *parent)
    : QDOSXView(pf::Rect(0, 0, minimumWidth, minimumHeight), parent)
{
    setAccessibleName(QStringLiteral("Autocomplete Info Box"));
    setFocusPolicy(Qt::NoFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    if (!title.isEmpty()) {
        _title = new QLabel(title, this);
        _title->setAlignment(Qt::AlignCenter);
        QFont bold = _title->font();
        bold.setBold(true);
        _title->setFont(bold);
        column->addWidget(_title);
    }
    _image = new QLabel(this);
    _image->setAlignment(Qt::AlignCenter);
    _image->setAccessibleName(QStringLiteral("Preview"));
    column->addWidget(_image, 1);
    _description = new QTextBrowser(this);
    _description->setFrameShape(QFrame::NoFrame);
    _description->setFocusPolicy(Qt::NoFocus);
    _description->setTextInteractionFlags(Qt::NoTextInteraction);
    _description->setAccessibleName(QStringLiteral("Description"));
    column->addWidget(_description, 1);
    _jumpTo = new QPushButton(tr("Jump to"), this);
    _jumpTo->setFocusPolicy(Qt::NoFocus);
    connect(_jumpTo, &QPushButton::clicked, this, [this] { jumpClicked(); });
    column->addWidget(_jumpTo, 0, Qt::AlignHCenter);
    relayout();
}

QSize AutocompleteInfoView::requiredWindowSize() const
{
    return QSize(std::max(minimumWidth, _windowSize.width()), std::max(minimumHeight, _windowSize.height()));
}

bool AutocompleteInfoView::showImage() const
{
    return _item && _item->previewImage();
}

bool AutocompleteInfoView::showJumpToButton() const
{
    return !showImage() && _item && _item->location();
}

QString AutocompleteInfoView::descriptionText() const
{
    return _description->toPlainText();
}

void AutocompleteInfoView::setItem(const std::shared_ptr<AutocompleteItem> &item)
{
    _item = item;
    relayout();
}

void AutocompleteInfoView::relayout()
{
    const QSize size = requiredWindowSize();
    _image->setVisible(showImage());
    _description->setVisible(showDescription());
    _jumpTo->setVisible(showJumpToButton());
    if (showImage()) {
        QImage image = pf::qImageFromPlatformImage(_item->previewImage()->platformImage());
        const int reserved = showTitle() ? 40 : 0;
        const QSize box(size.width(), std::max(1, size.height() - reserved));
        if (!image.isNull()) {
            _image->setPixmap(QPixmap::fromImage(
                image.scaled(box * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else {
            _image->clear();
        }
    } else {
        _image->clear();
        if (_item && !_item->parts().empty()) {
            QStringList texts;
            for (const auto &part : _item->parts()) {
                texts << zkc::qStringFromString(part.text);
            }
            _description->setPlainText(texts.join(QLatin1Char('\n')));
        }
    }
}

void AutocompleteInfoView::jumpClicked()
{
    auto delegate = _jumpDelegate.lock();
    if (delegate && _item) {
        delegate->jumpToLocation(_item->location(), true, false, nullptr);
    }
}

// ----- the pop-up

AutocompletePopover::AutocompletePopover(QWidget *editor)
    : QWidget(editor ? editor->window() : nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      _editor(editor)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Autocomplete Popover"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    _table = new QListView(this);
    _table->setAccessibleName(QStringLiteral("Autocomplete Table"));
    _table->setModel(&_model);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setUniformItemSizes(true);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long completion shows its end.
    _table->setTextElideMode(Qt::ElideLeft);
    _table->setFrameShape(QFrame::NoFrame);
    _rows = new AutocompleteRowDelegate(&_model, this);
    _table->setItemDelegate(_rows);
    _info = new AutocompleteInfoView(QString(), this);
    _info->hide();
    column->addWidget(_table);
    column->addWidget(_info);

    // The user's choice of a row (a selection emptied is not reported).
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (_ignoreSelectionChange < 1 && validRow(selectedRow())) {
            send(6, selectedRow());
        }
    });
    connect(_table, &QListView::doubleClicked, this, [this] {
        const int64_t row = selectedRow();
        if (validRow(row)) {
            send(5, row);
        }
    });
    if (auto observable = Settings::shared().observable()) {
        QPointer<AutocompletePopover> self(this);
        _token = observable->addObserverBlock([self] {
            if (self) {
                self->reloadFromSettings();
            }
        });
    }
    if (QWidget *window = editor ? editor->window() : nullptr) {
        window->installEventFilter(this);
    }
    reloadFromSettings();
}

AutocompletePopover::~AutocompletePopover()
{
    _token.reset();
}

void AutocompletePopover::reloadFromSettings()
{
    _rowFont = rowFontFromAppearance();
    _table->setFont(_rowFont);
    _rows->reload();
    {
        QPalette colours = _table->palette();
        colours.setColor(QPalette::Base, _rows->tableBackground());
        _table->setPalette(colours);
    }
    // Rows 1.4 times the height of "I{y", never under 10 points.
    const double height = QFontMetricsF(_rowFont).boundingRect(QStringLiteral("I{y")).height() * rowHeightFactor;
    _rowHeight = std::max(10, (int)std::ceil(height));
    _model.setRowHeight(_rowHeight);
    _model.setItems(_model.items());
    if (_showing) {
        relayoutWindow();
    }
}

double AutocompletePopover::recommendedWidthForList(const std::vector<std::shared_ptr<AutocompleteItem>> &items) const
{
    if (items.empty()) {
        return 300;
    }
    const QFontMetricsF metrics(_rowFont);
    double widest = 0;
    for (size_t i = 0; i < items.size() && i < 50; ++i) {
        if (items[i]) {
            widest = std::max(widest, metrics.horizontalAdvance(zkc::qStringFromString(items[i]->displayText())));
        }
    }
    return std::clamp(widest * 1.4, 300.0, 500.0);
}

void AutocompletePopover::setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                              double maxWidth)
{
    ++_ignoreSelectionChange;
    _width = std::min(maxWidth, recommendedWidthForList(items));
    // The chosen item outlives the swap.
    const auto keep = currentAutocompletion();
    _model.setItems(items);
    --_ignoreSelectionChange;
}

void AutocompletePopover::setVisibleRectOfWindow(const QRect &visible, const QRect &partial)
{
    _visible = visible;
    _partial = partial;
}

void AutocompletePopover::show()
{
    relayoutWindow();
    QWidget::show();
    _showing = true;
}

void AutocompletePopover::hide()
{
    QWidget::hide();
    _showing = false;
    send(4, 0);
}

int64_t AutocompletePopover::selectedRow() const
{
    const QModelIndex current = _table->selectionModel()->currentIndex();
    return current.isValid() && _table->selectionModel()->isSelected(current) ? current.row() : -1;
}

void AutocompletePopover::selectRow(int64_t row)
{
    ++_ignoreSelectionChange;
    if (validRow(row)) {
        const QModelIndex index = _model.index((int)row);
        _table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        _table->scrollTo(index);
    } else {
        _table->selectionModel()->clear();
    }
    relayoutWindow();
    --_ignoreSelectionChange;
}

QImage AutocompletePopover::rowIcon(int64_t row, bool selected) const
{
    if (!validRow(row)) {
        return {};
    }
    auto appearance = AutocompleteViewAppearance::shared();
    const QColor colour = selected ? QColor(Qt::white) : pf::qColorFromColour(appearance->textColour);
    return _rows->iconFor(_model.items()[(size_t)row], colour, devicePixelRatioF());
}

std::shared_ptr<AutocompleteItem> AutocompletePopover::currentAutocompletion() const
{
    const int64_t row = selectedRow();
    return validRow(row) ? _model.items()[(size_t)row] : nullptr;
}

void AutocompletePopover::relayoutWindow()
{
    const int rows = (int)std::min<size_t>(maximumRows, _model.items().size());
    const int tableHeight = _rowHeight * rows;
    _table->setFixedHeight(tableHeight);
    int infoHeight = 0;
    auto current = currentAutocompletion();
    if (current && current->hasInformation()) {
        _info->setItem(current);
        infoHeight = _info->requiredWindowSize().height();
        _info->setFixedHeight(infoHeight);
        _info->show();
    } else {
        _info->hide();
    }
    const QSize size((int)std::round(_width), tableHeight + infoHeight + 2);
    // The placement counts y upwards within the screen.
    const int flip = _visible.top() + _visible.bottom() + 1;
    auto up = [flip](const QRect &r) { return zkc::Rect(r.x(), flip - r.y() - r.height(), r.width(), r.height()); };
    const auto [frame, below] =
        autocompleteWindowFrame(zkc::Size(size.width(), size.height()), up(_visible), up(_partial));
    _below = below;
    // Below the word the list comes first, the info box under it; above,
    // the info box is on top and the list next to the word.
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->removeWidget(_table);
    column->removeWidget(_info);
    if (_below) {
        column->addWidget(_table);
        column->addWidget(_info);
    } else {
        column->addWidget(_info);
        column->addWidget(_table);
    }
    // The completions, after the icon column, line up with the typed text.
    const int x = std::max((int)std::round(frame.minX()) - _rows->iconColumnWidth(), _visible.left());
    const int y = (int)std::round(flip - frame.minY() - frame.size.height);
    setGeometry(x, y, size.width(), size.height());
}

bool AutocompletePopover::eventFilter(QObject *watched, QEvent *event)
{
    // The pop-up goes with the editor's window.
    if (_showing && _editor && watched == _editor->window() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (event->type() == QEvent::Move) {
            auto *move = static_cast<QMoveEvent *>(event);
            const QPoint delta = move->pos() - move->oldPos();
            _partial.translate(delta);
            relayoutWindow();
        }
    }
    if (_showing && _editor && watched == _editor->window() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)) {
        if (event->type() == QEvent::Hide) {
            hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AutocompletePopover::send(int32_t type, int64_t row)
{
    EditorEvent event;
    event.type = type;
    event.range = zkc::Range(row, 0);
    _receiver.send(event);
}

} // namespace qd
