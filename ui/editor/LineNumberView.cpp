#include "ui/editor/LineNumberView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <QTextBlock>
#include <QWindow>

#include <cmath>

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/InterfaceStyle.h"
#include "core/observe/Observable.h"
#include "ui/editor/IssueMiniView.h"
#include "ui/editor/SourceTextView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXPopover.h"

namespace qd {

namespace {

// The largest distance from the highlighted line that has a colour of its
// own; every farther line takes the next grade.
constexpr int kFarGrade = 4;
// A click this close to a marker's middle opens its issues.
constexpr double kMarkerReach = 40;

} // namespace

LineNumberView::LineNumberView(SourceTextView *textView)
    : pf::View(pf::Rect(0, 0, 30, textView ? textView->height() : 0), textView)
{
    setAccessibleName(QStringLiteral("Line Numbers"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetricsF metrics(_font);
    _digitColumnWidth = 0;
    _digitHeight = 0;
    for (char c = '0'; c <= '9'; ++c) {
        const QRectF box = metrics.tightBoundingRect(QString(QLatin1Char(c)));
        _digitColumnWidth =
            std::max(_digitColumnWidth, std::max(box.width(), metrics.horizontalAdvance(QLatin1Char(c))));
        _digitHeight = std::max(_digitHeight, box.height());
    }
    _digitSpacing = 1;

    QPointer<LineNumberView> self(this);
    if (auto observable = Settings::shared().observable()) {
        _themeToken = observable->addObserverBlock([self] {
            if (self) {
                self->updateFromSettings();
                self->fullRecalculateAndDraw();
            }
        });
    }
    _textView = textView;
    if (textView) {
        _textStorage = &textView->storage();
        _diffToken = _textStorage->diffObservable()->addObserverBlock([self](StorageDiff diff) {
            if (self) {
                self->_stackedDiffs.push_back(diff);
            }
        });
        textView->installEventFilter(this);
        textView->viewport()->installEventFilter(this);
        connect(textView, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
            // A repaint of part of the viewport (a typed line, the caret)
            // moves no line: the visible lines are looked at again only
            // after a scroll or a repaint of the whole height.
            if (dy != 0 || (_textView && rect.top() <= 0 && rect.bottom() >= _textView->viewport()->height() - 1)) {
                visibilityChanged();
            }
            if (dy != 0) {
                update();
            }
        });
        connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { visibilityChanged(); });
        // Another window of a windowed text: its lines have other blocks.
        connect(textView, &SourceTextView::windowMoved, this, [this] { fullRecalculateAndDraw(); });
    }
    updateFromSettings();
    placeInTextView();
    fullRecalculateAndDraw();
}

LineNumberView::~LineNumberView()
{
    _diffToken.reset();
    _themeToken.reset();
    if (_textView) {
        _textView->removeEventFilter(this);
        _textView->viewport()->removeEventFilter(this);
    }
}

void LineNumberView::textViewAboutToDealloc()
{
    if (_textView) {
        _textView->removeEventFilter(this);
        _textView->viewport()->removeEventFilter(this);
    }
    _diffToken.reset();
    _textView = nullptr;
    _textStorage = nullptr;
    _frozenLineNumbers.clear();
    _lineSpanCache.clear();
    update();
}

void LineNumberView::updateFromSettings()
{
    _lineHeight = _textStorage ? QFontMetricsF(_textStorage->font()).height() : QFontMetricsF(_font).height();
    const bool shown = Settings::shared().showLineNumbersInEditor();
    if (shown != isVisibleTo(parentWidget()) || _shownWidth < 0) {
        setVisible(shown);
        _shownWidth = -1;
        placeInTextView();
    }
}

int LineNumberView::requiredDigitColumns() const
{
    if (!_textStorage) {
        return 1;
    }
    size_t lines = _textStorage->numberOfLines();
    int digits = 1;
    while (lines >= 10) {
        lines /= 10;
        ++digits;
    }
    return digits;
}

int LineNumberView::requiredWidth() const
{
    const float width = (float)std::max(2, requiredDigitColumns()) * (float)_digitColumnWidth + 10.0f;
    return std::max(22, (int)std::ceil(width));
}

void LineNumberView::placeInTextView()
{
    if (!_textView) {
        return;
    }
    const int width = isVisibleTo(_textView) ? requiredWidth() : 0;
    if (width != _shownWidth) {
        _shownWidth = width;
        _textView->setViewportMargins(width, 0, 0, 0);
    }
    const QRect content = _textView->contentsRect();
    setGeometry(content.left(), content.top(), std::max(width, 0), content.height());
}

bool LineNumberView::eventFilter(QObject *watched, QEvent *event)
{
    // The text view lays its lines out again after its own handling of the
    // resize: the lines are measured once that is done.
    if (_textView && (watched == _textView || watched == _textView->viewport()) && event->type() == QEvent::Resize) {
        if (watched == _textView) {
            placeInTextView();
        }
        if (!_recalculationPending) {
            _recalculationPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _recalculationPending = false;
                    fullRecalculateAndDraw();
                },
                Qt::QueuedConnection);
        }
    }
    return pf::View::eventFilter(watched, event);
}

void LineNumberView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        _cachedLineNumberColours.clear();
    }
    pf::View::changeEvent(event);
}

void LineNumberView::fullRecalculateAndDraw()
{
    clearSpanCacheFrom(0);
    _visibleFirst = -1;
    visibilityChanged();
    updateFrozenDrawable();
    update();
}

void LineNumberView::setHighlightedLine(int64_t line)
{
    if (line != _highlightedLine) {
        _highlightedLine = line;
        update();
    }
}

void LineNumberView::setIssues(const TypesetIssueList &issues)
{
    _displayedErrors = issues;
    _errorsByLineNumber.clear();
    for (const auto &issue : issues) {
        if (issue && issue->line() > 0) {
            _errorsByLineNumber[(uint64_t)issue->line()].push_back(issue);
        }
    }
    _errorsByYCoordinate.clear();
    update();
}

// ----- line positions

LineNumberView::LineSpan LineNumberView::calculateLineSpan(uint64_t line, bool &valid)
{
    ++_spanCalculations;
    valid = false;
    LineSpan span;
    if (!_textView || !_textStorage || line >= _textStorage->numberOfLines()) {
        return span;
    }
    const size_t start = _textStorage->characterIndexForLineNumberInUtf16(line);
    if (start > _textStorage->length()) {
        return span;
    }
    // A long line shown in pieces: its first piece.
    const QTextBlock block = _textView->blockForLine(line);
    if (!block.isValid()) {
        return span;
    }
    const QRectF box = _textView->document()->documentLayout()->blockBoundingRect(block);
    if (box.height() <= 0) {
        return span;
    }
    span.height = box.height();
    span.rows = block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    span.characterRange = _textStorage->rangeAround(start);
    valid = true;
    return span;
}

std::pair<LineNumberView::LineSpan, bool> LineNumberView::cachedLineSpan(uint64_t line)
{
    auto found = _lineSpanCache.find(line);
    if (found != _lineSpanCache.end()) {
        return found->second;
    }
    bool valid = false;
    LineSpan span = calculateLineSpan(line, valid);
    _lineSpanCache[line] = {span, valid};
    return {span, valid};
}

void LineNumberView::clearSpanCacheFrom(uint64_t line)
{
    _lineSpanCache.erase(_lineSpanCache.lower_bound(line), _lineSpanCache.end());
}

void LineNumberView::visibilityChanged()
{
    if (!_textView) {
        return;
    }
    const QTextBlock first = _textView->firstVisibleBlock();
    if (!first.isValid()) {
        return;
    }
    const double top = _textView->blockBoundingGeometry(first).translated(_textView->contentOffset()).top();
    // The line at the viewport's bottom edge: the lines are walked down from
    // the first visible one, each one's top the last one's bottom (a hit
    // test at the edge would lay out and search its line).
    const double bottom = _textView->viewport()->height();
    QAbstractTextDocumentLayout *layout = _textView->document()->documentLayout();
    QTextBlock block = first;
    double y = top;
    for (;;) {
        y += block.isVisible() ? layout->blockBoundingRect(block).height() : 0;
        const QTextBlock next = block.next();
        if (y > bottom || !next.isValid()) {
            break;
        }
        block = next;
    }
    const int64_t last = (int64_t)_textView->lineForBlock(block);
    const int64_t firstLine = (int64_t)_textView->lineForBlock(first);
    if (firstLine == _visibleFirst && last == _visibleLast && top == _visibleTop) {
        return;
    }
    _visibleFirst = firstLine;
    _visibleLast = last;
    _visibleTop = top;
    updateFrozenDrawable();
    update();
}

void LineNumberView::updateFrozenDrawable()
{
    _frozenLineNumbers.clear();
    if (!_textView || _visibleFirst < 0) {
        return;
    }
    // One line past the last visible one, so that the line after a final
    // visible break is counted.
    const int64_t lastLine =
        std::min<int64_t>(_visibleLast + 1, (int64_t)(_textStorage ? _textStorage->numberOfLines() : 0) - 1);
    const double viewportTop = _textView->viewport()->geometry().top() - geometry().top();
    const QPointF offset = _textView->contentOffset();
    const double limit = height();
    // Each number stands where the text view has laid its line out now: a
    // height measured earlier (before the view had its width, say) would
    // move every number below it.
    // The first line's top comes from the view; each next one's is the last
    // one's bottom, as the view places them (asking the view for each
    // line's geometry would walk down from the top line every time).
    QTextBlock block = _textView->blockForLine((size_t)_visibleFirst);
    if (!block.isValid()) {
        return;
    }
    // The first visible block may continue a line begun above the view.
    {
        const QTextBlock shown = _textView->firstVisibleBlock();
        if (shown.isValid() && shown.position() > block.position() &&
            (int64_t)_textView->lineForBlock(shown) == _visibleFirst) {
            block = shown;
        }
    }
    QAbstractTextDocumentLayout *layout = _textView->document()->documentLayout();
    double top = _textView->blockBoundingGeometry(block).translated(offset).top();
    for (; block.isValid(); block = block.next()) {
        // The pieces of a long line after its first carry no number.
        const bool continues = _textView->blockContinuesLine(block);
        const int64_t lineNumber = (int64_t)_textView->lineForBlock(block);
        if (lineNumber > lastLine) {
            break;
        }
        const double height = block.isVisible() ? layout->blockBoundingRect(block).height() : 0;
        const double y = viewportTop + top;
        top += height;
        if (y >= limit) {
            break;
        }
        if (height <= 0 || continues) {
            continue;
        }
        // The visible lines' spans are kept for the edits' bookkeeping.
        cachedLineSpan((uint64_t)lineNumber);
        _frozenLineNumbers.push_back({lineNumber, y, height});
    }
}

void LineNumberView::textChanged()
{
    if (_stackedDiffs.empty()) {
        return;
    }
    const std::vector<StorageDiff> diffs = std::move(_stackedDiffs);
    _stackedDiffs.clear();
    placeInTextView();
    if (diffs.size() == 1 && handlePartialUpdateFromDiff(diffs.front())) {
        return;
    }
    clearSpanCacheFrom(0);
    _visibleFirst = -1;
    visibilityChanged();
    update();
}

bool LineNumberView::handlePartialUpdateFromDiff(const StorageDiff &diff)
{
    if (_lineSpanCache.empty() || !_textStorage) {
        clearSpanCacheFrom(0);
        return false;
    }
    const size_t a = diff.range.location;
    const size_t b = diff.range.length;
    const int64_t g = diff.changeInLength;
    int64_t first = -1;
    int64_t lastHolding = -1;
    for (const auto &[line, entry] : _lineSpanCache) {
        if (!entry.second) {
            continue;
        }
        const TextRange16 range = entry.first.characterRange;
        if (a >= range.location && a + b < range.location + range.length) {
            if (first < 0) {
                first = (int64_t)line;
            }
            lastHolding = (int64_t)line;
        }
    }
    if (first < 0) {
        clearSpanCacheFrom(0);
        return false;
    }
    const int64_t h = (int64_t)_textStorage->lineForIndexInUtf16(a);
    const int64_t m = (int64_t)_textStorage->lineForIndexInUtf16((size_t)std::max<int64_t>(0, (int64_t)(a + b) + g));
    if (first != h || lastHolding - first != m - h) {
        // Line breaks came or went.
        clearSpanCacheFrom((uint64_t)first);
        _visibleFirst = -1;
        visibilityChanged();
        update();
        return true;
    }
    for (int64_t j = first; j <= lastHolding; ++j) {
        auto found = _lineSpanCache.find((uint64_t)j);
        bool valid = false;
        const LineSpan now = calculateLineSpan((uint64_t)j, valid);
        if (found == _lineSpanCache.end() || !found->second.second || !valid) {
            clearSpanCacheFrom(0);
            return false;
        }
        if (now.height != found->second.first.height || now.rows != found->second.first.rows) {
            // The line wraps differently now.
            clearSpanCacheFrom((uint64_t)j);
            _visibleFirst = -1;
            visibilityChanged();
            update();
            return true;
        }
    }
    // The geometry stands; the characters after the edit moved by g. The
    // numbers stand where they were: nothing is drawn again.
    for (auto it = _lineSpanCache.lower_bound((uint64_t)first); it != _lineSpanCache.end(); ++it) {
        if (!it->second.second) {
            continue;
        }
        TextRange16 &range = it->second.first.characterRange;
        if ((int64_t)it->first <= lastHolding) {
            range = _textStorage->rangeAround(_textStorage->characterIndexForLineNumberInUtf16(it->first));
        } else {
            // A line after the edit: the same line, moved by g.
            range.location = (size_t)((int64_t)range.location + g);
        }
    }
    return true;
}

// ----- drawing

int LineNumberView::gradeOfLine(int64_t line) const
{
    const int64_t distance = std::llabs(_highlightedLine - line);
    return (int)std::min<int64_t>(distance, kFarGrade);
}

QColor LineNumberView::colourOfGrade(int grade)
{
    grade = std::clamp(grade, 0, kFarGrade);
    while ((int)_cachedLineNumberColours.size() <= grade) {
        auto theme = Settings::shared().editorTheme();
        auto scheme = theme ? theme->colourScheme() : nullptr;
        QColor colour = scheme
                            ? pf::qColorFromColour(scheme->lineNumberColour((int64_t)_cachedLineNumberColours.size()))
                            : palette().color(QPalette::PlaceholderText);
        _cachedLineNumberColours.push_back(colour);
    }
    return _cachedLineNumberColours[(size_t)grade];
}

QColor LineNumberView::markerColourForIssueType(int32_t type)
{
    auto *style = InterfaceStyle::shared();
    switch (type) {
    case 0:
    case 3: return pf::qColorFromColour(style->redColour());
    case 1:
    case 4: return pf::qColorFromColour(style->orangeColour());
    case 2: return pf::qColorFromColour(style->greenColour());
    default: return QColor(128, 128, 128);
    }
}

double LineNumberView::baselineForTop(double top) const
{
    // y upwards, as the digits are placed, then snapped to device pixels.
    const double scale = std::max(1.0, devicePixelRatioF());
    const double y0 = height() - top - _lineHeight;
    const double up = std::round((y0 + (_lineHeight - _digitHeight) / 2) * scale) / scale;
    return height() - up;
}

void LineNumberView::paintEvent(QPaintEvent *event)
{
    if (!_textView) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setFont(_font);
    painter.setRenderHint(QPainter::Antialiasing);
    _errorsByYCoordinate.clear();
    updateFrozenDrawable();
    static const TypesetIssueList none;
    for (const FrozenLineNumber &entry : _frozenLineNumbers) {
        auto found = _errorsByLineNumber.find((uint64_t)entry.lineNumber + 1);
        drawLineNumber(painter, entry, found == _errorsByLineNumber.end() ? none : found->second);
    }
}

void LineNumberView::drawLineNumber(QPainter &painter, const FrozenLineNumber &entry, const TypesetIssueList &issues)
{
    const double h = _lineHeight;
    const double w = width();
    const double top = entry.top;
    QColor digits;
    if (issues.empty()) {
        digits = colourOfGrade(gradeOfLine(entry.lineNumber));
    } else {
        QPainterPath arrow;
        arrow.moveTo(3, top);
        arrow.lineTo(w - 3, top);
        arrow.lineTo(w, top + h / 2);
        arrow.lineTo(w - 3, top + h);
        arrow.lineTo(3, top + h);
        arrow.closeSubpath();
        painter.fillPath(arrow, markerColourForIssueType(issues.front()->type()));
        // The key is the marker's middle, y upwards.
        auto &group = _errorsByYCoordinate[height() - (top + h / 2)];
        group.insert(group.end(), issues.begin(), issues.end());
        digits = Qt::white;
    }
    painter.setPen(digits);
    // The digits are laid out once (shaping a digit for every line at each
    // paint cost more than the rest of a keystroke); each is drawn with its
    // baseline on the snapped one.
    if (_digitTexts.empty()) {
        _digitTexts.reserve(10);
        for (char16_t d = u'0'; d <= u'9'; ++d) {
            QStaticText text{QString(QChar(d))};
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), _font);
            _digitTexts.push_back(text);
        }
        _digitAscent = QFontMetricsF(_font).ascent();
    }
    const double baseline = baselineForTop(top);
    int64_t number = entry.lineNumber + 1;
    double x = w - 5;
    do {
        x -= _digitColumnWidth;
        painter.drawStaticText(QPointF(x, baseline - _digitAscent), _digitTexts[(size_t)(number % 10)]);
        x -= _digitSpacing;
        number /= 10;
    } while (number > 0);
}

// ----- clicks

void LineNumberView::mousePressEvent(QMouseEvent *event)
{
    if (!_textView) {
        event->accept();
        return;
    }
    const double y = height() - event->position().y();
    const TypesetIssueList *chosen = nullptr;
    double chosenKey = 0;
    double best = kMarkerReach;
    for (const auto &[key, issues] : _errorsByYCoordinate) {
        const double distance = std::fabs(key - y);
        if (distance < best) {
            best = distance;
            chosen = &issues;
            chosenKey = key;
        }
    }
    if (chosen) {
        if (_popover) {
            _popover->close();
            _popover->deleteLater();
        }
        _popover = new QDOSXPopover(this);
        _popover->setContentViewController(new IssueMiniViewController(*chosen));
        _popover->setBehaviour(QDOSXPopoverBehaviourTransient);
        _popover->showRelativeToRect(pf::Rect(0, chosenKey - 1, width(), 2), this, QDOSXRectEdgeMaxX);
        event->accept();
        return;
    }
    forwardToTextView(event);
    _textView->setFocus(Qt::MouseFocusReason);
}

void LineNumberView::mouseReleaseEvent(QMouseEvent *event)
{
    if (_textView) {
        forwardToTextView(event);
    }
}

void LineNumberView::forwardToTextView(QMouseEvent *event)
{
    QWidget *viewport = _textView->viewport();
    const QPointF at(0, viewport->mapFromGlobal(mapToGlobal(event->position())).y());
    QMouseEvent forwarded(event->type(), at, viewport->mapToGlobal(at), event->button(), event->buttons(),
                          event->modifiers());
    QApplication::sendEvent(viewport, &forwarded);
    event->accept();
}

} // namespace qd
