#include "ui/editor/SourceTextAccessible.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

#include "ui/editor/SourceTextView.h"

namespace qd {

namespace {

// How far a word or a sentence is looked for on each side of an index: a
// unit longer than that is cut there (a long line is never read whole).
constexpr size_t kWordReach = 1024;
constexpr size_t kSentenceReach = 8192;
// A change is told a reader in parts of at most this many units.
constexpr size_t kEventPart = 64 * 1024;

// Set while the view's own text events are handed on.
bool tellingOwnEvent = false;
QAccessible::UpdateHandler handedOnTo = nullptr;

SourceTextView *sourceViewOf(QObject *object)
{
    if (!object) {
        return nullptr;
    }
    if (auto *view = qobject_cast<SourceTextView *>(object)) {
        return view;
    }
    // (The document's control and the viewport stand under the view.)
    return qobject_cast<SourceTextView *>(object->parent());
}

void handOn(QAccessibleEvent *event)
{
    if (handedOnTo) {
        handedOnTo(event);
        return;
    }
    // The platform's own road, which runs when no handler is installed.
    const QAccessible::UpdateHandler ours = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ours);
}

// The document's text events count its positions: they are held back, and
// the view tells its own from the storage. Caret and selection events carry
// the text's offsets.
void filterEvent(QAccessibleEvent *event)
{
    SourceTextView *view = tellingOwnEvent ? nullptr : sourceViewOf(event->object());
    if (view) {
        switch (event->type()) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated: return;
        case QAccessible::TextCaretMoved:
            if (auto *moved = dynamic_cast<QAccessibleTextCursorEvent *>(event)) {
                moved->setCursorPosition((int)view->caretIndex());
            }
            break;
        case QAccessible::TextSelectionChanged:
            if (auto *selected = dynamic_cast<QAccessibleTextSelectionEvent *>(event)) {
                const TextRange16 range = view->selectedRange();
                selected->setSelection((int)range.location, (int)range.end());
                selected->setCursorPosition((int)view->caretIndex());
            }
            break;
        default: break;
        }
    }
    handOn(event);
}

void tell(QAccessibleEvent &event)
{
    const bool was = tellingOwnEvent;
    tellingOwnEvent = true;
    QAccessible::updateAccessibility(&event);
    tellingOwnEvent = was;
}

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<SourceTextView *>(object)) {
        return new SourceTextAccessible(view);
    }
    return nullptr;
}

} // namespace

SourceTextAccessible::SourceTextAccessible(SourceTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

SourceTextView *SourceTextAccessible::view() const
{
    return static_cast<SourceTextView *>(widget());
}

void SourceTextAccessible::giveFaceTo(SourceTextView *view)
{
    install();
    // A face made while the view was being built (by an event its base
    // class sent) is Qt's own: it goes, and the next query makes ours.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view);
    if (face && !dynamic_cast<SourceTextAccessible *>(face)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    }
}

void SourceTextAccessible::install()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    QAccessible::installFactory(factory);
    handedOnTo = QAccessible::installUpdateHandler(filterEvent);
}

void SourceTextAccessible::textReplaced(SourceTextView *view, size_t location, size_t removedLength,
                                        const QString &removed, const QString &inserted)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // A long change goes in parts: each removal at the same place, each
    // insertion after the part before.
    if (removedLength > 0) {
        if (!removed.isNull() && (size_t)removed.size() <= kEventPart) {
            QAccessibleTextRemoveEvent event(view, (int)location, removed);
            tell(event);
        } else {
            // Only the length of a long removal is known: blanks stand for
            // its text.
            const QString blanks((qsizetype)std::min(removedLength, kEventPart), QLatin1Char(' '));
            for (size_t left = removedLength; left > 0;) {
                const size_t part = std::min(left, kEventPart);
                QAccessibleTextRemoveEvent event(view, (int)location,
                                                 part == (size_t)blanks.size() ? blanks : blanks.left((qsizetype)part));
                tell(event);
                left -= part;
            }
        }
    }
    for (qsizetype at = 0; at < inserted.size(); at += (qsizetype)kEventPart) {
        QAccessibleTextInsertEvent event(view, (int)(location + (size_t)at), inserted.mid(at, (qsizetype)kEventPart));
        tell(event);
    }
}

QAccessible::State SourceTextAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.selectableText = true;
    s.multiLine = true;
    if (view()->isReadOnly()) {
        s.readOnly = true;
    } else {
        s.editable = true;
    }
    return s;
}

QString SourceTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value) {
        return view()->storage().string();
    }
    return QAccessibleWidget::text(t);
}

void *SourceTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface *>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

size_t SourceTextAccessible::clamped(int offset) const
{
    return std::min((size_t)std::max(offset, 0), view()->storage().length());
}

// ----- caret and selection

void SourceTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const TextRange16 range = view()->selectedRange();
    if (selectionIndex != 0 || range.length == 0) {
        return;
    }
    *startOffset = (int)range.location;
    *endOffset = (int)range.end();
}

int SourceTextAccessible::selectionCount() const
{
    return view()->selectedRange().length > 0 ? 1 : 0;
}

void SourceTextAccessible::addSelection(int startOffset, int endOffset)
{
    // One selection at most: a new one takes the place of the old.
    setSelection(0, startOffset, endOffset);
}

void SourceTextAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        const size_t caret = view()->caretIndex();
        view()->setSelectionWithCaret(caret, caret);
    }
}

void SourceTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0) {
        return;
    }
    view()->setSelectionWithCaret(clamped(startOffset), clamped(endOffset));
}

int SourceTextAccessible::cursorPosition() const
{
    return (int)view()->caretIndex();
}

void SourceTextAccessible::setCursorPosition(int position)
{
    const size_t index = clamped(position);
    view()->setSelectionWithCaret(index, index);
}

// ----- text

int SourceTextAccessible::characterCount() const
{
    return (int)std::min<size_t>(view()->storage().length(), INT_MAX);
}

QString SourceTextAccessible::text(int startOffset, int endOffset) const
{
    const size_t n = view()->storage().length();
    const size_t start = clamped(startOffset);
    const size_t end = endOffset < 0 ? n : std::max(start, clamped(endOffset));
    return view()->storage().substring({start, end - start});
}

QString SourceTextAccessible::rangeText(std::pair<size_t, size_t> range, int *startOffset, int *endOffset) const
{
    *startOffset = (int)range.first;
    *endOffset = (int)range.second;
    return view()->storage().substring({range.first, range.second - range.first});
}

std::pair<size_t, size_t> SourceTextAccessible::boundaryFinderUnitAt(size_t index, int type, size_t reach) const
{
    const TextViewTextStorage &storage = view()->storage();
    const size_t n = storage.length();
    const size_t from = index > reach ? index - reach : 0;
    const size_t to = std::min(n, index + reach);
    const QString window = storage.substring({from, to - from});
    QTextBoundaryFinder finder(QTextBoundaryFinder::BoundaryType(type), window);
    const qsizetype at = (qsizetype)(index - from);
    finder.setPosition(at);
    qsizetype start = at;
    if (!finder.isAtBoundary()) {
        start = finder.toPreviousBoundary();
        if (start < 0) {
            start = 0;
        }
        finder.setPosition(at);
    }
    qsizetype end = finder.toNextBoundary();
    if (end < 0) {
        end = window.size();
    }
    return {from + (size_t)start, from + (size_t)std::max(end, start)};
}

std::pair<size_t, size_t> SourceTextAccessible::lineAt(size_t index) const
{
    SourceTextView *v = view();
    const TextViewTextStorage &storage = v->storage();
    const HangingIndentStateCache &cache = storage.stateCache();
    const TextRange16 logical = storage.rangeAround(index);
    // The line as the screen shows it, where the document holds it laid out.
    if (v->isShown(index)) {
        const int position = v->viewPositionForStorageIndex(index);
        const QTextBlock block = v->document()->findBlock(position);
        const QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
        if (layout && layout->lineCount() > 0) {
            const QTextLine line = layout->lineForTextPosition(position - block.position());
            if (line.isValid()) {
                const int first = block.position() + line.textStart();
                const int last = first + line.textLength();
                size_t start =
                    std::min(std::max(logical.location, v->storageIndexForViewPosition(first)), logical.end());
                size_t end = v->storageIndexForViewPosition(last);
                // The block's last row ends with the line's break, unless the
                // line goes on in the next piece.
                const bool lastRow = line.lineNumber() == layout->lineCount() - 1;
                if (lastRow && !v->blockContinuesLine(block.next())) {
                    end = logical.end();
                }
                end = std::clamp(end, start, logical.end());
                if (start <= index && (index < end || end == logical.end())) {
                    return {start, end};
                }
            }
        }
    }
    // Not laid out: the line, or its piece of a long line.
    if (logical.length <= HangingIndentStateCache::longestBlock) {
        return {logical.location, logical.end()};
    }
    size_t start = logical.location;
    size_t end = logical.end();
    const size_t k = cache.piecesBefore(index + 1);
    if (k > 0 && cache.pieceStart(k - 1) > start) {
        start = cache.pieceStart(k - 1);
    }
    if (k < cache.pieceCount() && cache.pieceStart(k) < end) {
        end = cache.pieceStart(k);
    }
    if (end - start > HangingIndentStateCache::longestBlock) {
        // Pieces not made yet: one of the piece length around the index.
        const size_t piece = HangingIndentStateCache::pieceLength;
        start += (index - start) / piece * piece;
        end = std::min(end, start + piece);
    }
    return {start, end};
}

std::pair<size_t, size_t> SourceTextAccessible::unitAt(size_t index, QAccessible::TextBoundaryType boundaryType) const
{
    const TextViewTextStorage &storage = view()->storage();
    const size_t n = storage.length();
    if (boundaryType == QAccessible::NoBoundary) {
        return {0, n};
    }
    if (n == 0) {
        return {0, 0};
    }
    if (index >= n) {
        if (boundaryType == QAccessible::CharBoundary) {
            return {n, n};
        }
        index = n - 1;
    }
    switch (boundaryType) {
    case QAccessible::CharBoundary: {
        size_t start = index;
        if (start > 0 && QChar::isLowSurrogate(storage.characterAt(start)) &&
            QChar::isHighSurrogate(storage.characterAt(start - 1))) {
            --start;
        }
        size_t end = start + 1;
        if (end < n && QChar::isHighSurrogate(storage.characterAt(start)) &&
            QChar::isLowSurrogate(storage.characterAt(end))) {
            ++end;
        }
        // A CR LF pair is one break.
        if (storage.characterAt(start) == u'\n' && start > 0 && storage.characterAt(start - 1) == u'\r') {
            --start;
        } else if (storage.characterAt(start) == u'\r' && end < n && storage.characterAt(end) == u'\n') {
            ++end;
        }
        return {start, end};
    }
    case QAccessible::WordBoundary: return boundaryFinderUnitAt(index, QTextBoundaryFinder::Word, kWordReach);
    case QAccessible::SentenceBoundary:
        return boundaryFinderUnitAt(index, QTextBoundaryFinder::Sentence, kSentenceReach);
    case QAccessible::ParagraphBoundary: {
        const TextRange16 line = storage.rangeAround(index);
        return {line.location, line.end()};
    }
    case QAccessible::LineBoundary: return lineAt(index);
    case QAccessible::NoBoundary: break;
    }
    return {0, n};
}

QString SourceTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                           int *endOffset) const
{
    return rangeText(unitAt(clamped(offset), boundaryType), startOffset, endOffset);
}

QString SourceTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                               int *endOffset) const
{
    const auto at = unitAt(clamped(offset), boundaryType);
    if (boundaryType == QAccessible::NoBoundary || at.first == 0) {
        return rangeText({0, 0}, startOffset, endOffset);
    }
    return rangeText(unitAt(at.first - 1, boundaryType), startOffset, endOffset);
}

QString SourceTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                              int *endOffset) const
{
    const size_t n = view()->storage().length();
    const size_t index = clamped(offset);
    const auto at = unitAt(index, boundaryType);
    if (boundaryType == QAccessible::NoBoundary || at.second >= n || at.second <= index) {
        return rangeText({n, n}, startOffset, endOffset);
    }
    return rangeText(unitAt(at.second, boundaryType), startOffset, endOffset);
}

// ----- geometry

QRect SourceTextAccessible::characterRect(int offset) const
{
    SourceTextView *v = view();
    const size_t index = clamped(offset);
    if (offset < 0 || index >= v->storage().length() || !v->isShown(index)) {
        return QRect();
    }
    QTextCursor cursor(v->document());
    cursor.setPosition(v->viewPositionForStorageIndex(index));
    QRect r = v->cursorRect(cursor);
    const char16_t c = v->storage().characterAt(index);
    const QFontMetrics metrics(v->storage().font());
    const int width = c == u'\n' || c == u'\r' ? 0 : metrics.horizontalAdvance(QChar(c));
    r.setWidth(width);
    r.moveTopLeft(v->viewport()->mapToGlobal(r.topLeft()));
    return r;
}

int SourceTextAccessible::offsetAtPoint(const QPoint &point) const
{
    SourceTextView *v = view();
    const QPoint local = v->viewport()->mapFromGlobal(point);
    if (!v->viewport()->rect().contains(local)) {
        return -1;
    }
    return (int)v->characterIndexForPoint(local);
}

void SourceTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    SourceTextView *v = view();
    const size_t start = clamped(startIndex);
    const size_t end = std::max(start, clamped(endIndex));
    if (v->windowed()) {
        v->revealIndex(start);
    } else if (end > v->shownUpTo()) {
        v->fillAll();
    }
    // The view scrolls to a caret of its own: one is put at the end and then
    // the start of the range, and the caret put back without scrolling, with
    // no one told of the moves.
    const QTextCursor kept = v->textCursor();
    int down = 0;
    int across = 0;
    {
        const QSignalBlocker quiet(v);
        QTextCursor target(v->document());
        target.setPosition(v->viewPositionForStorageIndex(end));
        v->setTextCursor(target);
        target.setPosition(v->viewPositionForStorageIndex(start));
        v->setTextCursor(target);
        down = v->verticalScrollBar()->value();
        across = v->horizontalScrollBar()->value();
        v->setTextCursor(kept);
    }
    v->verticalScrollBar()->setValue(down);
    v->horizontalScrollBar()->setValue(across);
}

QString SourceTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font for the whole text.
    const size_t n = view()->storage().length();
    *startOffset = 0;
    *endOffset = (int)std::max(n, clamped(offset));
    const QFont font = view()->storage().font();
    QString out = QStringLiteral("font-family:\"%1\";font-size:%2pt;")
                      .arg(font.family())
                      .arg(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize());
    if (font.bold()) {
        out += QStringLiteral("font-weight:bold;");
    }
    if (font.italic()) {
        out += QStringLiteral("font-style:italic;");
    }
    return out;
}

// ----- editing

void SourceTextAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void SourceTextAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void SourceTextAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    const size_t start = clamped(startOffset);
    const size_t end = std::max(start, clamped(endOffset));
    // The accessibility bridge cuts a text to the length the reader gives,
    // in UTF-16 units: a reader counting characters may leave half a pair
    // at its end. Half a character never goes into the text.
    QString whole;
    whole.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            whole += unit;
            whole += text.at(++i);
        } else if (!unit.isSurrogate()) {
            whole += unit;
        }
    }
    view()->replaceFromOutside({start, end - start}, whole);
}

} // namespace qd
