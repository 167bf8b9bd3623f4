#include "ui/sidebar/LogTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/text/StringStorage.h"

namespace {

constexpr int kMargin = 4;

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

unsigned char folded(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The UTF-8 bytes of a span as shown: tabs as spaces.
QString shownText(const char *bytes, uint64_t size)
{
    QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
    text.replace(u'\t', u' ');
    return text;
}

// The view as a screen reader reads it: a read-only text whose offsets are
// the view's UTF-16 units, lines read one at a time (never the whole log at
// once unless asked for).
class LogTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogTextAccessible(LogTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}
    // Both bases name a text(): the widget's by kind, the text interface's by range.
    using QAccessibleWidget::text;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = units(view()->selectionStart());
            *end = units(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->setSelection(view()->cursorPosition(), view()->cursorPosition()); }
    void setSelection(int, int start, int end) override { view()->setSelection(offset(start), offset(end)); }
    int cursorPosition() const override { return units(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(offset(position), offset(position)); }
    QString text(int start, int end) const override { return view()->rawText(offset(start), offset(end)); }
    int characterCount() const override { return static_cast<int>(std::min<int64_t>(INT32_MAX, view()->unitCount())); }
    QRect characterRect(int position) const override
    {
        const QRect local = view()->characterRect(offset(position));
        return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return units(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { view()->ensureVisible(offset(start)); }
    QString attributes(int position, int *start, int *end) const override
    {
        *start = *end = position;
        return QString();
    }

    // Lines (paragraphs and sentences too) and characters read without the
    // whole text; words within their line.
    QString textAtOffset(int position, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        const uint64_t at = offset(position);
        uint64_t from = at;
        uint64_t to = at;
        boundaries(at, type, &from, &to);
        *start = units(from);
        *end = units(to);
        return view()->rawText(from, to);
    }
    QString textBeforeOffset(int position, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        uint64_t from = 0;
        uint64_t to = 0;
        boundaries(offset(position), type, &from, &to);
        if (from == 0) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(units(from) - 1, type, start, end);
    }
    QString textAfterOffset(int position, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        uint64_t from = 0;
        uint64_t to = 0;
        boundaries(offset(position), type, &from, &to);
        if (to >= view()->length() || to == from) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(units(to), type, start, end);
    }

private:
    LogTextView *view() const { return static_cast<LogTextView *>(widget()); }
    int units(uint64_t offset) const
    {
        return static_cast<int>(std::min<int64_t>(INT32_MAX, view()->unitsBefore(offset)));
    }
    uint64_t offset(int units) const { return view()->offsetOfUnits(units); }

    void boundaries(uint64_t at, QAccessible::TextBoundaryType type, uint64_t *from, uint64_t *to) const
    {
        LogTextView *text = view();
        const int64_t line = text->lineOfOffset(at);
        if (line < 0 || line >= text->lineCount()) {
            *from = *to = at;
            return;
        }
        const uint64_t start = text->lineStart(line);
        const uint64_t next = text->lineNextStart(line);
        if (type == QAccessible::CharBoundary) {
            *from = at;
            *to = std::min(next, text->offsetOfUnits(text->unitsBefore(at) + 1));
            return;
        }
        if (type == QAccessible::WordBoundary) {
            const QString whole = text->rawText(start, next);
            const int64_t inLine = text->unitsBefore(at) - text->unitsBefore(start);
            qsizetype b = std::clamp<qsizetype>(static_cast<qsizetype>(inLine), 0, whole.size());
            qsizetype e = b;
            while (b > 0 && whole.at(b - 1).isLetterOrNumber()) {
                --b;
            }
            while (e < whole.size() && whole.at(e).isLetterOrNumber()) {
                ++e;
            }
            while (e < whole.size() && !whole.at(e).isLetterOrNumber()) {
                ++e;
            }
            *from = text->offsetOfUnits(text->unitsBefore(start) + b);
            *to = text->offsetOfUnits(text->unitsBefore(start) + e);
            return;
        }
        *from = start;
        *to = next;
    }
};

QAccessibleInterface *logTextAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogTextView") && object && object->isWidgetType()) {
        return new LogTextAccessible(static_cast<LogTextView *>(object));
    }
    return nullptr;
}

} // namespace

LogTextView::LogTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(logTextAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    updateMetrics();
}

LogTextView::~LogTextView() = default;

void LogTextView::setPieces(std::vector<Piece> pieces)
{
    _pieces.clear();
    _pieceStarts.clear();
    _length = 0;
    for (auto &piece : pieces) {
        if (!piece.storage || static_cast<uint64_t>(piece.storage->byteLength()) == 0) {
            continue;
        }
        _pieceStarts.push_back(_length);
        _length += static_cast<uint64_t>(piece.storage->byteLength());
        _pieces.push_back(std::move(piece));
    }
    _lineStarts.assign(1, 0);
    _lineStarts.shrink_to_fit();
    _unitsAtBlock.assign(1, 0);
    _unitsIndexed = 0;
    _indexedTo = 0;
    _afterCR = false;
    _lineBytes = 0;
    _longestLine = 0;
    _anchor = _cursor = 0;
    _wantedColumn = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

bool LogTextView::indexStep(uint64_t bytes)
{
    if (indexed()) {
        return true;
    }
    const uint64_t end = std::min(_length, _indexedTo + std::max<uint64_t>(bytes, 1));
    size_t piece = pieceOfOffset(_indexedTo);
    while (_indexedTo < end && piece < _pieces.size()) {
        const char *data = _pieces[piece].storage->bytes();
        const uint64_t base = _pieceStarts[piece];
        const uint64_t stop = std::min(end, base + static_cast<uint64_t>(_pieces[piece].storage->byteLength()));
        for (uint64_t at = _indexedTo; at < stop; ++at) {
            const unsigned char c = static_cast<unsigned char>(data[at - base]);
            if (at % kUnitBlock == 0 && at != 0) {
                _unitsAtBlock.push_back(_unitsIndexed);
            }
            // A UTF-16 unit a character, two for one past the first plane.
            _unitsIndexed += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
            if (c > '\r') {
                _afterCR = false;
                ++_lineBytes;
                continue;
            }
            if (c == '\n') {
                if (_afterCR) {
                    // CR LF: the line starts after the LF.
                    _lineStarts.back() = at + 1;
                } else {
                    _longestLine = std::max(_longestLine, _lineBytes);
                    _lineStarts.push_back(at + 1);
                }
                _lineBytes = 0;
                _afterCR = false;
            } else if (c == '\r') {
                _longestLine = std::max(_longestLine, _lineBytes);
                _lineStarts.push_back(at + 1);
                _lineBytes = 0;
                _afterCR = true;
            } else {
                _afterCR = false;
                ++_lineBytes;
            }
        }
        _indexedTo = stop;
        if (_indexedTo >= base + static_cast<uint64_t>(_pieces[piece].storage->byteLength())) {
            ++piece;
        }
    }
    if (indexed()) {
        _longestLine = std::max(_longestLine, _lineBytes);
        _lineStarts.shrink_to_fit();
    }
    updateScrollBars();
    viewport()->update();
    return indexed();
}

void LogTextView::indexAll()
{
    while (!indexStep(uint64_t(64) << 20)) {}
}

size_t LogTextView::pieceOfOffset(uint64_t offset) const
{
    auto it = std::upper_bound(_pieceStarts.begin(), _pieceStarts.end(), offset);
    return it == _pieceStarts.begin() ? 0 : static_cast<size_t>(it - _pieceStarts.begin() - 1);
}

template <typename F>
void LogTextView::forEachSpan(uint64_t from, uint64_t to, F &&f) const
{
    to = std::min(to, _length);
    if (from >= to) {
        return;
    }
    for (size_t piece = pieceOfOffset(from); piece < _pieces.size() && from < to; ++piece) {
        const uint64_t base = _pieceStarts[piece];
        const uint64_t end = std::min(to, base + static_cast<uint64_t>(_pieces[piece].storage->byteLength()));
        if (end > from) {
            f(Span{_pieces[piece].storage->bytes() + (from - base), end - from, from, _pieces[piece].bold});
            from = end;
        }
    }
}

unsigned char LogTextView::byteAt(uint64_t offset) const
{
    if (offset >= _length) {
        return 0;
    }
    const size_t piece = pieceOfOffset(offset);
    return static_cast<unsigned char>(_pieces[piece].storage->bytes()[offset - _pieceStarts[piece]]);
}

uint64_t LogTextView::characterStartAtOrBefore(uint64_t offset) const
{
    offset = std::min(offset, _length);
    while (offset > 0 && offset < _length && isContinuation(byteAt(offset))) {
        --offset;
    }
    return offset;
}

uint64_t LogTextView::nextCharacter(uint64_t offset) const
{
    if (offset >= _length) {
        return _length;
    }
    const int64_t line = lineOfOffset(offset);
    if (offset >= lineContentEnd(line)) {
        return lineNextStart(line);
    }
    ++offset;
    while (offset < _length && isContinuation(byteAt(offset))) {
        ++offset;
    }
    return offset;
}

uint64_t LogTextView::previousCharacter(uint64_t offset) const
{
    if (offset == 0) {
        return 0;
    }
    const int64_t line = lineOfOffset(offset);
    if (offset == lineStart(line) && line > 0) {
        return lineContentEnd(line - 1);
    }
    return characterStartAtOrBefore(offset - 1);
}

uint64_t LogTextView::lineNextStart(int64_t line) const
{
    return line + 1 < lineCount() ? _lineStarts[static_cast<size_t>(line + 1)] : _indexedTo;
}

uint64_t LogTextView::lineContentEnd(int64_t line) const
{
    if (line + 1 >= lineCount()) {
        return _indexedTo;
    }
    const uint64_t start = lineStart(line);
    uint64_t end = lineNextStart(line);
    if (end > start && byteAt(end - 1) == '\n') {
        --end;
        if (end > start && byteAt(end - 1) == '\r') {
            --end;
        }
    } else if (end > start && byteAt(end - 1) == '\r') {
        --end;
    }
    return end;
}

int64_t LogTextView::lineOfOffset(uint64_t offset) const
{
    auto it = std::upper_bound(_lineStarts.begin(), _lineStarts.end(), offset);
    return static_cast<int64_t>(it - _lineStarts.begin()) - 1;
}

QString LogTextView::textInRange(uint64_t from, uint64_t to) const
{
    to = std::min(to, _length);
    if (from >= to) {
        return QString();
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(to - from));
    forEachSpan(from, to, [&](const Span &span) { bytes.append(span.bytes, static_cast<qsizetype>(span.size)); });
    // Line ends as LF: CR LF loses its CR, a lone CR becomes LF.
    qsizetype out = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                continue;
            }
            c = '\n';
        }
        bytes[out++] = c;
    }
    bytes.truncate(out);
    return QString::fromUtf8(bytes);
}

int64_t LogTextView::unitsBefore(uint64_t offset) const
{
    offset = std::min(offset, _indexedTo);
    const size_t block = std::min<size_t>(offset / kUnitBlock, _unitsAtBlock.size() - 1);
    int64_t units = _unitsAtBlock[block];
    forEachSpan(block * kUnitBlock, offset, [&](const Span &span) {
        for (uint64_t i = 0; i < span.size; ++i) {
            const unsigned char c = static_cast<unsigned char>(span.bytes[i]);
            units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
        }
    });
    return units;
}

uint64_t LogTextView::offsetOfUnits(int64_t units) const
{
    if (units <= 0) {
        return 0;
    }
    if (units >= _unitsIndexed) {
        return _indexedTo;
    }
    auto it = std::upper_bound(_unitsAtBlock.begin(), _unitsAtBlock.end(), units);
    const size_t block = static_cast<size_t>(it - _unitsAtBlock.begin()) - 1;
    int64_t seen = _unitsAtBlock[block];
    uint64_t offset = block * kUnitBlock;
    bool done = false;
    forEachSpan(offset, _indexedTo, [&](const Span &span) {
        for (uint64_t i = 0; i < span.size && !done; ++i) {
            const unsigned char c = static_cast<unsigned char>(span.bytes[i]);
            if ((c & 0xC0) == 0x80) {
                continue;
            }
            if (seen >= units) {
                offset = span.offset + i;
                done = true;
                return;
            }
            seen += c >= 0xF0 ? 2 : 1;
        }
    });
    return done ? offset : _indexedTo;
}

QString LogTextView::rawText(uint64_t from, uint64_t to) const
{
    QByteArray bytes;
    forEachSpan(from, std::min(to, _indexedTo),
                [&](const Span &span) { bytes.append(span.bytes, static_cast<qsizetype>(span.size)); });
    return QString::fromUtf8(bytes);
}

QRect LogTextView::characterRect(uint64_t offset) const
{
    const int64_t line = lineOfOffset(offset);
    const int64_t row = line - firstVisibleLine();
    const double x =
        kMargin + static_cast<double>(columnOf(line, offset)) * _columnWidth - horizontalScrollBar()->value();
    return QRect(static_cast<int>(x), kMargin + static_cast<int>(row) * _lineHeight,
                 static_cast<int>(std::ceil(_columnWidth)), _lineHeight);
}

bool LogTextView::isBoldAt(uint64_t offset) const
{
    return offset < _length && _pieces[pieceOfOffset(offset)].bold;
}

void LogTextView::setSelection(uint64_t anchor, uint64_t position)
{
    _anchor = characterStartAtOrBefore(anchor);
    _cursor = characterStartAtOrBefore(position);
    _wantedColumn = -1;
    viewport()->update();
    emit selectionChanged();
}

void LogTextView::copy() const
{
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

int64_t LogTextView::columnOf(int64_t line, uint64_t offset) const
{
    int64_t column = 0;
    forEachSpan(lineStart(line), std::min(offset, lineContentEnd(line)), [&](const Span &span) {
        for (uint64_t i = 0; i < span.size; ++i) {
            if (!isContinuation(static_cast<unsigned char>(span.bytes[i]))) {
                ++column;
            }
        }
    });
    return column;
}

uint64_t LogTextView::offsetOfColumn(int64_t line, int64_t column) const
{
    const uint64_t end = lineContentEnd(line);
    uint64_t offset = lineStart(line);
    int64_t seen = 0;
    bool done = false;
    forEachSpan(offset, end, [&](const Span &span) {
        for (uint64_t i = 0; i < span.size && !done; ++i) {
            if (!isContinuation(static_cast<unsigned char>(span.bytes[i]))) {
                if (seen == column) {
                    offset = span.offset + i;
                    done = true;
                    return;
                }
                ++seen;
            }
        }
    });
    return done ? offset : end;
}

int64_t LogTextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int64_t LogTextView::visibleLineCount() const
{
    return std::max(1, (viewport()->height() - kMargin) / std::max(1, _lineHeight));
}

void LogTextView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    _columnWidth = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    _lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    _ascent = static_cast<int>(std::ceil(metrics.ascent()));
    updateScrollBars();
}

void LogTextView::updateScrollBars()
{
    const int64_t lines = lineCount();
    const int64_t visible = visibleLineCount();
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(0, lines - visible))));
    verticalScrollBar()->setPageStep(static_cast<int>(visible));
    verticalScrollBar()->setSingleStep(1);
    const double width = static_cast<double>(std::max(_longestLine, _lineBytes)) * _columnWidth + 2 * kMargin;
    const int overflow = static_cast<int>(std::min<double>(INT32_MAX / 2, std::max(0.0, width - viewport()->width())));
    horizontalScrollBar()->setRange(0, overflow);
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(_columnWidth * 2)));
}

void LogTextView::ensureVisible(uint64_t offset)
{
    const int64_t line = lineOfOffset(offset);
    const int64_t first = firstVisibleLine();
    const int64_t visible = visibleLineCount();
    if (line < first) {
        verticalScrollBar()->setValue(static_cast<int>(line));
    } else if (line >= first + visible) {
        verticalScrollBar()->setValue(static_cast<int>(line - visible + 1));
    }
    const double x = static_cast<double>(columnOf(line, offset)) * _columnWidth;
    const int left = horizontalScrollBar()->value();
    const int width = viewport()->width() - 2 * kMargin;
    if (x < left) {
        horizontalScrollBar()->setValue(static_cast<int>(x));
    } else if (x + _columnWidth > left + width) {
        horizontalScrollBar()->setValue(static_cast<int>(x + _columnWidth - width));
    }
    viewport()->update();
}

uint64_t LogTextView::offsetAtPoint(const QPoint &point) const
{
    if (lineCount() == 0) {
        return 0;
    }
    int64_t line = firstVisibleLine() + (point.y() - kMargin) / std::max(1, _lineHeight);
    if (point.y() < kMargin) {
        line = firstVisibleLine() - 1;
    }
    if (line < 0) {
        return 0;
    }
    if (line >= lineCount()) {
        return _indexedTo;
    }
    const double x = point.x() - kMargin + horizontalScrollBar()->value();
    const int64_t column = std::max<int64_t>(0, static_cast<int64_t>(std::lround(x / _columnWidth)));
    return offsetOfColumn(line, column);
}

void LogTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    QFont regular = font();
    QFont bold = font();
    bold.setBold(true);
    const int64_t first = firstVisibleLine();
    const int64_t last = std::min(lineCount() - 1, first + visibleLineCount() + 1);
    const int scrolledX = horizontalScrollBar()->value();
    const int64_t firstColumn = static_cast<int64_t>(scrolledX / _columnWidth);
    const int64_t columns = static_cast<int64_t>(viewport()->width() / _columnWidth) + 2;
    const uint64_t selectFrom = selectionStart();
    const uint64_t selectTo = selectionEnd();
    for (int64_t line = first; line <= last; ++line) {
        const int top = kMargin + static_cast<int>(line - first) * _lineHeight;
        const uint64_t end = lineContentEnd(line);
        // The line end shows as selected when the selection runs past it.
        if (selectFrom <= end && selectTo > end && end < lineNextStart(line)) {
            const double x = kMargin + static_cast<double>(columnOf(line, end)) * _columnWidth - scrolledX;
            painter.fillRect(QRectF(x, top, _columnWidth / 2, _lineHeight), colours.color(QPalette::Highlight));
        }
        // Only the columns that show are laid out.
        const uint64_t from = offsetOfColumn(line, firstColumn);
        int64_t column = firstColumn;
        int64_t left = columns;
        uint64_t at = from;
        while (at < end && left > 0) {
            // A run of characters of one piece and one side of the
            // selection's edges.
            const size_t piece = pieceOfOffset(at);
            uint64_t stop =
                std::min(end, _pieceStarts[piece] + static_cast<uint64_t>(_pieces[piece].storage->byteLength()));
            const bool selected = at >= selectFrom && at < selectTo;
            if (selected) {
                stop = std::min(stop, selectTo);
            } else if (selectFrom > at) {
                stop = std::min(stop, selectFrom);
            }
            const char *bytes = _pieces[piece].storage->bytes() + (at - _pieceStarts[piece]);
            uint64_t size = 0;
            int64_t count = 0;
            while (at + size < stop && count < left) {
                ++size;
                while (at + size < stop && isContinuation(static_cast<unsigned char>(bytes[size]))) {
                    ++size;
                }
                ++count;
            }
            const double x = kMargin + static_cast<double>(column) * _columnWidth - scrolledX;
            if (selected) {
                painter.fillRect(QRectF(x, top, static_cast<double>(count) * _columnWidth, _lineHeight),
                                 colours.color(QPalette::Highlight));
            }
            painter.setFont(_pieces[piece].bold ? bold : regular);
            painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
            const QString text = shownText(bytes, size);
            if (static_cast<uint64_t>(count) == size) {
                painter.drawText(QPointF(x, top + _ascent), text);
            } else {
                // Each character in its own column, whatever the font's
                // advance for it.
                double cx = x;
                for (qsizetype i = 0; i < text.size(); ++i) {
                    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                    painter.drawText(QPointF(cx, top + _ascent), text.mid(i, n));
                    cx += _columnWidth;
                    i += n - 1;
                }
            }
            at += size;
            column += count;
            left -= count;
        }
        if (hasFocus() && _cursorShown && lineOfOffset(_cursor) == line) {
            const double x = kMargin + static_cast<double>(columnOf(line, _cursor)) * _columnWidth - scrolledX;
            painter.fillRect(QRectF(x, top, 1, _lineHeight), colours.color(QPalette::Text));
        }
    }
}

void LogTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LogTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void LogTextView::moveCursor(uint64_t position, bool keepAnchor)
{
    _cursor = std::min(position, _indexedTo);
    if (!keepAnchor) {
        _anchor = _cursor;
    }
    ensureVisible(_cursor);
    emit selectionChanged();
}

void LogTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool keep = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int64_t line = lineOfOffset(_cursor);
    const auto toLine = [&](int64_t target) {
        target = std::clamp<int64_t>(target, 0, lineCount() - 1);
        if (_wantedColumn < 0) {
            _wantedColumn = columnOf(line, _cursor);
        }
        const int64_t wanted = _wantedColumn;
        moveCursor(offsetOfColumn(target, wanted), keep);
        _wantedColumn = wanted;
    };
    switch (event->key()) {
    case Qt::Key_Left:
        _wantedColumn = -1;
        moveCursor(previousCharacter(_cursor), keep);
        return;
    case Qt::Key_Right:
        _wantedColumn = -1;
        moveCursor(nextCharacter(_cursor), keep);
        return;
    case Qt::Key_Up: toLine(line - 1); return;
    case Qt::Key_Down: toLine(line + 1); return;
    case Qt::Key_PageUp:
        verticalScrollBar()->setValue(static_cast<int>(firstVisibleLine() - visibleLineCount()));
        toLine(line - visibleLineCount());
        return;
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(static_cast<int>(firstVisibleLine() + visibleLineCount()));
        toLine(line + visibleLineCount());
        return;
    case Qt::Key_Home:
        _wantedColumn = -1;
        moveCursor(control ? 0 : lineStart(line), keep);
        return;
    case Qt::Key_End:
        _wantedColumn = -1;
        moveCursor(control ? _indexedTo : lineContentEnd(line), keep);
        return;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    _wantedColumn = -1;
    moveCursor(offsetAtPoint(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        _wantedColumn = -1;
        moveCursor(offsetAtPoint(event->position().toPoint()), true);
    }
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The word under the pointer: letters, digits and underscores.
    const uint64_t at = offsetAtPoint(event->position().toPoint());
    const int64_t line = lineOfOffset(at);
    const uint64_t start = lineStart(line);
    const uint64_t end = lineContentEnd(line);
    const auto wordByte = [](unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; };
    uint64_t from = at;
    uint64_t to = at;
    while (from > start && wordByte(byteAt(from - 1))) {
        --from;
    }
    while (to < end && wordByte(byteAt(to))) {
        ++to;
    }
    setSelection(from, to);
}

void LogTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void LogTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    _cursorShown = true;
    viewport()->update();
}

void LogTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    _cursorShown = false;
    viewport()->update();
}

int64_t LogTextView::findForward(const QByteArray &needle, bool foldCase, uint64_t from, uint64_t to) const
{
    const uint64_t n = static_cast<uint64_t>(needle.size());
    const unsigned char first = folded(static_cast<unsigned char>(needle[0]));
    for (size_t piece = pieceOfOffset(from); piece < _pieces.size(); ++piece) {
        const char *data = _pieces[piece].storage->bytes();
        const uint64_t base = _pieceStarts[piece];
        const uint64_t size = static_cast<uint64_t>(_pieces[piece].storage->byteLength());
        if (base >= to) {
            break;
        }
        const uint64_t begin = from > base ? from - base : 0;
        const uint64_t stop = std::min(size, to - base);
        for (uint64_t i = begin; i + n <= stop; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if ((foldCase ? folded(c) : c) != first) {
                continue;
            }
            uint64_t k = 1;
            while (k < n && (foldCase ? folded(static_cast<unsigned char>(data[i + k])) ==
                                            folded(static_cast<unsigned char>(needle[k]))
                                      : data[i + k] == needle[k])) {
                ++k;
            }
            if (k == n) {
                return static_cast<int64_t>(base + i);
            }
        }
    }
    return -1;
}

int64_t LogTextView::findBackward(const QByteArray &needle, bool foldCase, uint64_t from, uint64_t to) const
{
    // The last match that ends at or before `to` and starts at or after `from`.
    const uint64_t n = static_cast<uint64_t>(needle.size());
    if (to < n || _pieces.empty()) {
        return -1;
    }
    for (size_t piece = pieceOfOffset(to - 1) + 1; piece-- > 0;) {
        const char *data = _pieces[piece].storage->bytes();
        const uint64_t base = _pieceStarts[piece];
        const uint64_t size = static_cast<uint64_t>(_pieces[piece].storage->byteLength());
        if (base + size <= from) {
            break;
        }
        const uint64_t stop = std::min(size, to - base);
        if (stop < n) {
            continue;
        }
        const uint64_t lowest = from > base ? from - base : 0;
        for (uint64_t i = stop - n + 1; i-- > lowest;) {
            uint64_t k = 0;
            while (k < n && (foldCase ? folded(static_cast<unsigned char>(data[i + k])) ==
                                            folded(static_cast<unsigned char>(needle[k]))
                                      : data[i + k] == needle[k])) {
                ++k;
            }
            if (k == n) {
                return static_cast<int64_t>(base + i);
            }
        }
    }
    return -1;
}

bool LogTextView::find(const QString &needle, bool backwards)
{
    if (needle.isEmpty() || _length == 0) {
        return false;
    }
    indexAll();
    const QByteArray bytes = needle.toUtf8();
    bool ascii = true;
    for (const char c : bytes) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    int64_t found = -1;
    if (backwards) {
        found = findBackward(bytes, ascii, 0, selectionStart());
        if (found < 0) {
            found = findBackward(bytes, ascii, 0, _length);
        }
    } else {
        found = findForward(bytes, ascii, selectionEnd(), _length);
        if (found < 0) {
            found = findForward(bytes, ascii, 0, _length);
        }
    }
    if (found < 0) {
        return false;
    }
    _anchor = static_cast<uint64_t>(found);
    _cursor = _anchor + static_cast<uint64_t>(bytes.size());
    _wantedColumn = -1;
    ensureVisible(_cursor);
    ensureVisible(_anchor);
    emit selectionChanged();
    return true;
}
