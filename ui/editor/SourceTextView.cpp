#include "ui/editor/SourceTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

#include "app/core/Settings.h"
#include "app/editor/EditorManipulations.h"
#include "app/editor/EditorTheme.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/DroppedFile.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/editor/HangingIndentLayout.h"
#include "ui/editor/KeptUndoHistories.h"
#include "ui/editor/ReplacementCommand.h"
#include "ui/editor/SourceTextAccessible.h"
#include "ui/editor/platform/SpellChecker.h"
#include "ui/editor/SpellingWords.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/platform/Commands.h"
#include "ui/platform/Graphics.h"

namespace qd {

namespace {

constexpr char16_t kToken = 0xFFFC;
// The setting "editor wrap mode" that keeps every line on one line.
constexpr int kNoWrapMode = 3;
// A change's first blocks are coloured at once, the rest when shown.
constexpr int kColouredAtOnceBlocks = 256;
// Lines cut by the view's top and bottom edges, shown in part.
constexpr int kPartlyShownLines = 2;
// Keys whose text is a control character (below the space, or DEL) type
// nothing.
constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kDeleteCharacter = 0x7F;

} // namespace

// ----- the view

SourceTextView::SourceTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new HangingIndentLayout(doc, this));
    doc->setUndoRedoEnabled(false);
    // The arrows move the caret on screen, through right-to-left text too.
    doc->setDefaultCursorMoveStyle(Qt::VisualMoveStyle);
    setDocument(doc);
    _tokens = new PlaceholderTokenObject(this);
    doc->documentLayout()->registerHandler(PlaceholderTokenObject::objectType, _tokens);
    setUndoRedoEnabled(false);
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Text View"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(doc, &QTextDocument::contentsChange, this, &SourceTextView::documentContentsChanged);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // The document's caret moved on its own (a mouse drag) while the
        // selection reaches out of the window: its anchor stays where it is
        // in the text.
        if (_windowed && !_placingCursor && !_movingWindow && _pendingSelection.location != SIZE_MAX) {
            const size_t anchor = anchorIndex();
            const size_t caret = storageIndexForViewPosition(textCursor().position());
            _pendingSelection = {std::min(anchor, caret), (size_t)std::abs((ptrdiff_t)caret - (ptrdiff_t)anchor)};
            _pendingCaretAtStart = caret < anchor;
        }
        const TextRange16 previous = _lastSelection;
        _lastSelection = selectedRange();
        if (selectionChangedHandler) {
            selectionChangedHandler(previous);
        }
        updateAttachmentHighlights();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { updateAttachmentHighlights(); });
    // A windowed text's window follows the view, and its scroll bar over
    // the whole text shows where the view is.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scheduleFollow();
        syncWholeTextScrollBar();
    });
    _wholeBar = new QScrollBar(Qt::Vertical, this);
    _wholeBar->setAccessibleName(QStringLiteral("Text Scroll Bar"));
    _wholeBar->hide();
    connect(_wholeBar, &QScrollBar::valueChanged, this, [this](int line) {
        if (!_syncingWholeBar) {
            scrollWholeTextTo(line);
        }
    });
    _diffToken = _storage.diffObservable()->addObserverBlock([this](StorageDiff diff) {
        _classes.textReplaced(diff.range, diff.changeInLength);
        // The document holds the text up to the fill point: a change there
        // or before it moves it.
        // The ends of a waiting selection move with the text around them.
        auto moved = [&](size_t index) {
            if (index >= diff.range.end()) {
                return (size_t)((int64_t)index + diff.changeInLength);
            }
            return std::min(index, diff.range.location);
        };
        if (_pendingSelection.location != SIZE_MAX) {
            const size_t start = moved(_pendingSelection.location);
            _pendingSelection = {start, moved(_pendingSelection.end()) - start};
        }
        // A change before the window moves it; one reaching into it from
        // before moves its start to the change (the window is shown again).
        if (diff.range.end() < _windowStart) {
            _windowStart = (size_t)((int64_t)_windowStart + diff.changeInLength);
        } else if (diff.range.location < _windowStart) {
            _windowStart = diff.range.location;
        }
        if (diff.range.location <= _fillPoint) {
            _fillPoint =
                (size_t)std::max<int64_t>((int64_t)diff.range.location, (int64_t)_fillPoint + diff.changeInLength);
        }
    });
    _storage.setLayoutChangedHandler([this] { applyTheme(); });
    // A screen reader hears of changes in the text's own offsets (the
    // document's own reports, in its positions, are held back).
    SourceTextAccessible::giveFaceTo(this);
    _storage.setReplacementWatcher({[] { return QAccessible::isActive(); },
                                    [this](TextRange16 range, const QString &removed, const QString &inserted) {
                                        SourceTextAccessible::textReplaced(this, range.location, range.length, removed,
                                                                           inserted);
                                    }});
    setContinuousSpellCheckingEnabled(Settings::shared().continuousSpellCheck());
    applyTheme();
}

SourceTextView::~SourceTextView()
{
    _storage.setLayoutChangedHandler(nullptr);
    disconnect(document(), nullptr, this, nullptr);
}

void SourceTextView::setEditorEventReceiver(const EditorEventReceiver &receiver)
{
    _receiver = receiver;
    _storage.setEventReceiver(receiver);
}

bool SourceTextView::passControlKey(int code)
{
    auto controller = _controller.lock();
    return controller ? controller->passControlKey(code) : false;
}

bool SourceTextView::tryHandleKey(QKeyEvent *event)
{
    const int code = editorControlKeyForKey(event->key(), event->modifiers() & ~Qt::KeypadModifier, event->text());
    return passControlKey(code);
}

void SourceTextView::performUserEdit(const std::function<void()> &edit)
{
    auto controller = _controller.lock();
    if (!controller) {
        return;
    }
    const bool outermost = _userEditDepth == 0;
    const bool wasCompletionEdit = _completionEdit;
    if (outermost) {
        _completionEdit = _autocompleteShowing;
    }
    ++_userEditDepth;
    controller->performEdit(edit);
    --_userEditDepth;
    if (outermost) {
        _completionEdit = wasCompletionEdit;
    }
}

// ----- positions

size_t SourceTextView::storageIndexForViewPosition(int position) const
{
    const HangingIndentStateCache &cache = _storage.stateCache();
    const size_t base = _windowStart > 0 ? cache.viewIndexForIndex(_windowStart) : 0;
    return cache.indexForViewIndex((size_t)std::max(position, 0) + base);
}

int SourceTextView::viewPositionForStorageIndex(size_t index) const
{
    // Before the window: its start; past what the document holds: its end.
    const HangingIndentStateCache &cache = _storage.stateCache();
    const size_t base = _windowStart > 0 ? cache.viewIndexForIndex(_windowStart) : 0;
    const size_t view = cache.viewIndexForIndex(std::clamp(index, _windowStart, std::max(_windowStart, _fillPoint)));
    return (int)std::min<size_t>(view - std::min(view, base), (size_t)std::max(0, document()->characterCount() - 1));
}

int SourceTextView::viewPositionBeforePiece(size_t index) const
{
    const HangingIndentStateCache &cache = _storage.stateCache();
    const size_t base = _windowStart > 0 ? cache.viewIndexForIndex(_windowStart) : 0;
    const size_t view =
        cache.viewIndexForIndexBeforePiece(std::clamp(index, _windowStart, std::max(_windowStart, _fillPoint)));
    return (int)std::min<size_t>(view - std::min(view, base), (size_t)std::max(0, document()->characterCount() - 1));
}

bool SourceTextView::blockContinuesLine(const QTextBlock &block) const
{
    const HangingIndentStateCache &cache = _storage.stateCache();
    if (cache.pieceCount() == 0 || !block.isValid() || block.position() == 0) {
        return false;
    }
    const size_t index = storageIndexForViewPosition(block.position());
    return cache.isPieceStart(index) && viewPositionForStorageIndex(index) == block.position();
}

QTextBlock SourceTextView::blockForLine(size_t line) const
{
    const HangingIndentStateCache &cache = _storage.stateCache();
    // A line outside the window has no block.
    const size_t first = _windowStart > 0 ? cache.lineForIndex(_windowStart) : 0;
    if (line < first) {
        return QTextBlock();
    }
    if (cache.pieceCount() == 0) {
        return document()->findBlockByNumber((int)std::min<size_t>(line - first, INT_MAX));
    }
    if (line > (size_t)cache.lineBreakCount() || cache.lineStart(line) > _fillPoint) {
        return QTextBlock();
    }
    return document()->findBlock(viewPositionForStorageIndex(cache.lineStart(line)));
}

size_t SourceTextView::lineForBlock(const QTextBlock &block) const
{
    if (_storage.stateCache().pieceCount() == 0) {
        const size_t first = _windowStart > 0 ? _storage.stateCache().lineForIndex(_windowStart) : 0;
        return first + (size_t)std::max(0, block.blockNumber());
    }
    return _storage.stateCache().lineForIndex(storageIndexForViewPosition(block.position()));
}

TextRange16 SourceTextView::selectedRange() const
{
    if (_pendingSelection.location != SIZE_MAX) {
        return _pendingSelection;
    }
    const QTextCursor cursor = textCursor();
    const size_t start = storageIndexForViewPosition(cursor.selectionStart());
    const size_t end = storageIndexForViewPosition(cursor.selectionEnd());
    return {start, end - start};
}

void SourceTextView::setSelectedRange(TextRange16 range)
{
    const size_t n = _storage.length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (_windowed) {
        setWindowedSelection(range.location, range.end(), true);
        return;
    }
    // A place the document does not hold yet is taken when it comes.
    _pendingSelection.location = SIZE_MAX;
    _pendingCaretAtStart = false;
    if (range.end() > _fillPoint) {
        _pendingSelection = range;
    }
    QTextCursor cursor = textCursor();
    cursor.setPosition(viewPositionForStorageIndex(range.location));
    cursor.setPosition(range.length == 0 ? cursor.position() : viewPositionBeforePiece(range.end()),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

size_t SourceTextView::caretIndex() const
{
    if (_pendingSelection.location != SIZE_MAX) {
        return _pendingCaretAtStart ? _pendingSelection.location : _pendingSelection.end();
    }
    return storageIndexForViewPosition(textCursor().position());
}

size_t SourceTextView::anchorIndex() const
{
    if (_pendingSelection.location != SIZE_MAX) {
        return _pendingCaretAtStart ? _pendingSelection.end() : _pendingSelection.location;
    }
    return storageIndexForViewPosition(textCursor().anchor());
}

void SourceTextView::setSelectionWithCaret(size_t anchor, size_t caret)
{
    const size_t n = _storage.length();
    anchor = std::min(anchor, n);
    caret = std::min(caret, n);
    if (_windowed) {
        setWindowedSelection(anchor, caret, true);
        return;
    }
    if (caret >= anchor || std::max(anchor, caret) > _fillPoint) {
        // (Past what the document holds, the selection waits as a range.)
        setSelectedRange({std::min(anchor, caret), (size_t)std::abs((ptrdiff_t)caret - (ptrdiff_t)anchor)});
        return;
    }
    _pendingSelection.location = SIZE_MAX;
    QTextCursor cursor = textCursor();
    cursor.setPosition(viewPositionBeforePiece(anchor));
    cursor.setPosition(viewPositionForStorageIndex(caret), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool SourceTextView::replaceFromOutside(TextRange16 range, const QString &text)
{
    if (isReadOnly()) {
        return false;
    }
    // (An offset between a pair's halves moves off it, as the storage would
    // move it, so the caret lands where the text went.)
    range = _storage.wholeCharacterRange(range);
    // Where the anchor and caret go: along with the text after the range,
    // to the range's start from inside it.
    size_t anchor = anchorIndex();
    size_t caret = caretIndex();
    auto moved = [&](size_t index) {
        if (index >= range.end()) {
            return index - range.length + (size_t)text.size();
        }
        return std::min(index, range.location);
    };
    bool done = false;
    auto edit = [&] {
        breakUndoCoalescing();
        done = replaceCharacters(range, text);
        breakUndoCoalescing();
        setSelectionWithCaret(moved(anchor), moved(caret));
    };
    if (_controller.lock()) {
        performUserEdit(edit);
    } else {
        edit();
    }
    if (done && textChangedHandler) {
        textChangedHandler();
    }
    return done;
}

size_t SourceTextView::characterIndexForPoint(const QPoint &point) const
{
    return storageIndexForViewPosition(cursorForPosition(point).position());
}

QRectF SourceTextView::rectOfCharacterRangeInUtf16(TextRange16 range) const
{
    if (range.end() > _storage.length()) {
        zkc::error("[SourceTextView rectOfCharacterRangeInUtf16:] range {", (long long)range.location, ", ",
                   (long long)range.length, "} is bad for storage length of ", (long long)_storage.length(),
                   "; clamped");
        range.location = std::min(range.location, _storage.length());
        range.length = std::min(range.length, _storage.length() - range.location);
    }
    QTextCursor cursor(document());
    cursor.setPosition(viewPositionForStorageIndex(range.location));
    QRectF r = cursorRect(cursor);
    if (range.length > 0) {
        cursor.setPosition(viewPositionForStorageIndex(range.end()));
        r = r.united(cursorRect(cursor));
    }
    return r;
}

TextRange16 SourceTextView::visibleCharacterRangeInUTF16() const
{
    const int first = cursorForPosition(QPoint(0, 0)).position();
    const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position();
    const size_t a = storageIndexForViewPosition(first);
    const size_t b = storageIndexForViewPosition(last);
    return {a, b >= a ? b - a : 0};
}

bool SourceTextView::hasMarkedText() const
{
    const QTextLayout *layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

// ----- changes

QString SourceTextView::documentTextFor(const QString &storageText) const
{
    // The document would end a block at these; they are shown as U+FFFD and
    // kept as they are in the storage.
    // The text is shared, not copied, when it holds none of them.
    auto special = [](char16_t c) { return c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1; };
    const char16_t *units = reinterpret_cast<const char16_t *>(storageText.constData());
    const qsizetype n = storageText.size();
    qsizetype first = 0;
    while (first < n && !special(units[first])) {
        ++first;
    }
    if (first == n) {
        return storageText;
    }
    QString out = storageText;
    for (qsizetype i = first; i < n; ++i) {
        if (special(out.at(i).unicode())) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

namespace {

// Lines are put into the document a part at a time: about this many units,
// or blocks, at once.
constexpr size_t kFillUnits = 64 * 1024;
constexpr int kFillBlocks = 400;
// The first part, put in at once: most texts are whole after it.
constexpr size_t kFirstUnits = 256 * 1024;
constexpr int kFirstBlocks = 2000;
// How long one turn of the filling runs before the window answers again.
constexpr qint64 kFillTurnMilliseconds = 20;

} // namespace

size_t SourceTextView::shownBlocks(size_t from, size_t budget, QString &out, int blockBudget)
{
    HangingIndentStateCache &cache = const_cast<HangingIndentStateCache &>(_storage.stateCache());
    const size_t n = _storage.length();
    std::vector<size_t> pieces;
    size_t at = from;
    size_t used = 0;
    int blocks = 0;
    while (at < n && used < budget && blocks < blockBudget) {
        bool continues = false;
        const size_t end = cache.freshBlockEnd(at, continues);
        out += documentTextFor(_storage.substring({at, end - at}));
        used += end - at;
        ++blocks;
        if (continues) {
            out += QChar(QChar::ParagraphSeparator);
            pieces.push_back(end);
            at = end;
            continue;
        }
        // The line's break as it stands (the document reads a CR LF pair as
        // one break).
        const TextRange16 line = cache.lineRangeAtIndex(at);
        const size_t lineEnd = std::max(line.end(), end);
        out += _storage.substring({end, lineEnd - end});
        used += lineEnd - end;
        at = lineEnd;
        if (lineEnd == end) {
            break; // the last line, without a break
        }
    }
    cache.insertPieceStarts(pieces);
    return std::max(at, std::min(from, n));
}

void SourceTextView::markTokens(int from, int to)
{
    // Tokens in the text are drawn as tokens.
    QTextCursor cursor(document());
    for (int p = from; p < to; ++p) {
        if (document()->characterAt(p).unicode() != kToken) {
            continue;
        }
        cursor.setPosition(p);
        cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
        QTextCharFormat token;
        token.setObjectType(PlaceholderTokenObject::objectType);
        cursor.setCharFormat(token);
    }
}

void SourceTextView::showStorageText()
{
    const bool wasWindowed = _windowed;
    _windowed = _storage.numberOfLines() > windowedLines;
    if (cursorWidth() == 0) {
        setCursorWidth(1);
    }
    if (_windowed != wasWindowed) {
        showWholeTextScrollBar();
    }
    if (_windowed) {
        if (_fillTimer) {
            _fillTimer->stop();
        }
        _fillScheduled = false;
        showWindowAround(0);
        return;
    }
    _windowStart = 0;
    const_cast<HangingIndentStateCache &>(_storage.stateCache()).clearPieceStarts();
    QString out;
    _fillPoint = 0;
    const size_t next = shownBlocks(0, kFirstUnits, out, kFirstBlocks);
    const bool was = _applyingToDocument;
    _applyingToDocument = true;
    document()->setPlainText(out);
    _fillPoint = next;
    _colouredBlocks = 0;
    if (_storage.stateCache().length() > 0 && out.contains(QChar(kToken))) {
        markTokens(0, (int)out.size());
    }
    _applyingToDocument = was;
    if (!filled() && !_fillScheduled) {
        _fillScheduled = true;
        scheduleFill();
    }
}

void SourceTextView::fillSome()
{
    _fillScheduled = false;
    QElapsedTimer clock;
    clock.start();
    // A slice at a time, so that the window answers between them.
    while (!filled() && clock.elapsed() < kFillTurnMilliseconds) {
        appendFillSlice(kFillUnits, kFillBlocks);
    }
    if (filled()) {
        takePendingSelection();
        return;
    }
    _fillScheduled = true;
    scheduleFill();
}

void SourceTextView::scheduleFill()
{
    // A timer of no interval runs when the window's own events are done:
    // input and painting come first.
    if (!_fillTimer) {
        _fillTimer = new QTimer(this);
        _fillTimer->setSingleShot(true);
        _fillTimer->setInterval(0);
        connect(_fillTimer, &QTimer::timeout, this, [this] { fillSome(); });
    }
    _fillTimer->start();
}

void SourceTextView::fillAll()
{
    // A windowed text is never shown whole.
    while (!_windowed && !filled()) {
        appendFillSlice(SIZE_MAX / 2, INT_MAX);
    }
    takePendingSelection();
}

void SourceTextView::appendFillSlice(size_t units, int blocks)
{
    QString out;
    const size_t next = shownBlocks(_fillPoint, units, out, blocks);
    const bool was = _applyingToDocument;
    _applyingToDocument = true;
    _filling = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int at = cursor.position();
    cursor.insertText(out, QTextCharFormat());
    _fillPoint = next;
    if (out.contains(QChar(kToken))) {
        markTokens(at, at + (int)out.size());
    }
    _filling = false;
    _applyingToDocument = was;
}

void SourceTextView::takePendingSelection()
{
    if (_pendingSelection.location != SIZE_MAX && _pendingSelection.end() <= _fillPoint) {
        const TextRange16 range = _pendingSelection;
        _pendingSelection.location = SIZE_MAX;
        setSelectedRange(range);
    }
}

namespace {

// The window moves when the caret or the view comes within this many
// blocks of an edge that is not the text's own.
constexpr int kWindowEdgeBlocks = 600;

} // namespace

void SourceTextView::showWindowAround(size_t index)
{
    HangingIndentStateCache &cache = const_cast<HangingIndentStateCache &>(_storage.stateCache());
    const size_t n = _storage.length();
    index = std::min(index, n);
    // Up to half the window's lines and units before the index's line.
    const size_t line = cache.lineForIndex(index);
    const size_t lineStart = cache.lineStart(line);
    size_t start = cache.lineStart(line > (size_t)windowBlocks / 2 ? line - (size_t)windowBlocks / 2 : 0);
    if (lineStart - start > windowUnits / 2) {
        start = std::min(lineStart, cache.lineStart(cache.lineForIndex(lineStart - windowUnits / 2) + 1));
    }
    cache.clearPieceStarts();
    QString out;
    _windowStart = start;
    size_t next = shownBlocks(start, windowUnits, out, windowBlocks);
    // The index's own line comes in whole, however long, and the window
    // ends at a line's start.
    while (next < n && (next <= index || cache.lineStart(cache.lineForIndex(next)) != next)) {
        next = shownBlocks(next, kFillUnits, out, kFillBlocks);
    }
    const bool was = _applyingToDocument;
    _applyingToDocument = true;
    _fillPoint = next;
    _windowStale = false;
    document()->setPlainText(out);
    _colouredBlocks = 0;
    if (out.contains(QChar(kToken))) {
        markTokens(0, (int)out.size());
    }
    _applyingToDocument = was;
}

bool SourceTextView::nearWindowEdge(const QTextBlock &block) const
{
    if (!_windowed || !block.isValid()) {
        return false;
    }
    const int number = block.blockNumber();
    return (_windowStart > 0 && number < kWindowEdgeBlocks) ||
           (_fillPoint < _storage.length() && number > document()->blockCount() - kWindowEdgeBlocks);
}

void SourceTextView::revealIndex(size_t index)
{
    if (!_windowed || _movingWindow) {
        return;
    }
    index = std::min(index, _storage.length());
    if (index >= _windowStart && index <= _fillPoint &&
        !nearWindowEdge(document()->findBlock(viewPositionForStorageIndex(index)))) {
        return;
    }
    moveWindowTo(index, false);
}

void SourceTextView::moveWindowTo(size_t index, bool keepTop)
{
    _movingWindow = true;
    const size_t anchor = anchorIndex();
    const size_t caret = caretIndex();
    QScrollBar *bar = verticalScrollBar();
    const QTextBlock top = firstVisibleBlock();
    const size_t topIndex = top.isValid() ? storageIndexForViewPosition(top.position()) : 0;
    const int within = top.isValid() ? std::max(0, bar->value() - top.firstLineNumber()) : 0;
    const int across = horizontalScrollBar()->value();
    {
        // No one hears of the caret's passing moves.
        const QSignalBlocker quiet(this);
        showWindowAround(index);
        setWindowedSelection(anchor, caret, false);
    }
    if (keepTop && isShown(topIndex)) {
        const QTextBlock block = document()->findBlock(viewPositionForStorageIndex(topIndex));
        document()->documentLayout()->blockBoundingRect(block);
        bar->setValue(block.firstLineNumber() + std::min(within, std::max(0, block.lineCount() - 1)));
        horizontalScrollBar()->setValue(across);
    }
    _lastSelection = selectedRange();
    _movingWindow = false;
    syncWholeTextScrollBar();
    emit windowMoved();
    viewport()->update();
}

void SourceTextView::setWindowedSelection(size_t anchor, size_t caret, bool reveal)
{
    const size_t n = _storage.length();
    anchor = std::min(anchor, n);
    caret = std::min(caret, n);
    if (reveal && !_movingWindow) {
        // (The window goes to the caret; the selection's other end may lie
        // beyond it.)
        _pendingSelection.location = SIZE_MAX;
        revealIndex(caret);
    }
    auto inside = [&](size_t index) { return index >= _windowStart && index <= _fillPoint; };
    const size_t start = std::min(anchor, caret);
    const size_t end = std::max(anchor, caret);
    if (inside(anchor) && inside(caret)) {
        _pendingSelection.location = SIZE_MAX;
    } else {
        _pendingSelection = {start, end - start};
    }
    _pendingCaretAtStart = caret < anchor;
    // A caret the view was scrolled away from is not drawn at the window's
    // edge.
    setCursorWidth(inside(caret) ? 1 : 0);
    // The document shows the part of the selection it holds.
    QTextCursor cursor = textCursor();
    cursor.setPosition(caret < anchor ? viewPositionBeforePiece(anchor) : viewPositionForStorageIndex(anchor));
    cursor.setPosition(caret > anchor ? viewPositionBeforePiece(caret) : viewPositionForStorageIndex(caret),
                       QTextCursor::KeepAnchor);
    _placingCursor = true;
    setTextCursor(cursor);
    _placingCursor = false;
}

void SourceTextView::followCaretAndView()
{
    _followScheduled = false;
    if (!_windowed || _movingWindow) {
        return;
    }
    // The bottom as far down as the view's height in unwrapped lines (the
    // edge lies hundreds of blocks away: no hit test is needed).
    const QTextBlock top = firstVisibleBlock();
    const int shown = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    const QTextBlock bottom =
        top.isValid() ? document()->findBlockByNumber(std::min(top.blockNumber() + shown, document()->blockCount() - 1))
                      : QTextBlock();
    if (nearWindowEdge(top) || nearWindowEdge(bottom)) {
        moveWindowTo(storageIndexForViewPosition(top.position()), true);
    }
    syncWholeTextScrollBar();
}

void SourceTextView::scheduleFollow()
{
    if (!_windowed || _movingWindow || _followScheduled) {
        return;
    }
    _followScheduled = true;
    QTimer::singleShot(0, this, [this] { followCaretAndView(); });
}

void SourceTextView::setViewportMargins(int left, int top, int right, int bottom)
{
    _margins = QMargins(left, top, right, bottom);
    const int bar = _wholeBar && _windowed ? _wholeBar->sizeHint().width() : 0;
    QPlainTextEdit::setViewportMargins(left, top, right + bar, bottom);
    if (_wholeBar && _windowed) {
        const QRect content = contentsRect();
        const int below = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
        _wholeBar->setGeometry(content.right() + 1 - right - bar, content.top() + top, bar,
                               content.height() - top - bottom - below);
    }
}

void SourceTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    if (_windowed) {
        setViewportMargins(_margins.left(), _margins.top(), _margins.right(), _margins.bottom());
        syncWholeTextScrollBar();
    }
}

void SourceTextView::showWholeTextScrollBar()
{
    setVerticalScrollBarPolicy(_windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    _wholeBar->setVisible(_windowed);
    setViewportMargins(_margins.left(), _margins.top(), _margins.right(), _margins.bottom());
    syncWholeTextScrollBar();
}

void SourceTextView::syncWholeTextScrollBar()
{
    if (!_windowed || _movingWindow || _syncingWholeBar) {
        return;
    }
    const QTextBlock top = firstVisibleBlock();
    const int lines = (int)std::min<size_t>(_storage.numberOfLines(), INT_MAX);
    const int page = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
    _syncingWholeBar = true;
    _wholeBar->setRange(0, std::max(0, lines - 1));
    _wholeBar->setPageStep(page);
    _wholeBar->setSingleStep(1);
    if (top.isValid()) {
        _wholeBar->setValue((int)std::min<size_t>(lineForBlock(top), INT_MAX));
    }
    _syncingWholeBar = false;
}

void SourceTextView::scrollWholeTextTo(int line)
{
    if (!_windowed) {
        return;
    }
    const HangingIndentStateCache &cache = _storage.stateCache();
    const size_t target = std::min<size_t>((size_t)std::max(line, 0), (size_t)cache.lineBreakCount());
    const size_t index = cache.lineStart(target);
    QTextBlock block = index >= _windowStart && index <= _fillPoint
                           ? document()->findBlock(viewPositionForStorageIndex(index))
                           : QTextBlock();
    if (!block.isValid() || nearWindowEdge(block)) {
        moveWindowTo(index, false);
        block = document()->findBlock(viewPositionForStorageIndex(index));
    }
    document()->documentLayout()->blockBoundingRect(block);
    // (The view's own bar then follows; the whole text's bar keeps the line
    // it was dragged to.)
    _syncingWholeBar = true;
    verticalScrollBar()->setValue(block.firstLineNumber());
    _wholeBar->setValue(line);
    _syncingWholeBar = false;
}

void SourceTextView::selectAll()
{
    if (!_windowed) {
        QPlainTextEdit::selectAll();
        return;
    }
    setWindowedSelection(0, _storage.length(), true);
}

void SourceTextView::normaliseBlocks(int from, int to)
{
    HangingIndentStateCache &cache = const_cast<HangingIndentStateCache &>(_storage.stateCache());
    QTextDocument *doc = document();
    QTextBlock block = doc->findBlock(std::max(0, from));
    if (block.isValid() && block.previous().isValid()) {
        block = block.previous();
    }
    const bool was = _applyingToDocument;
    _applyingToDocument = true;
    int last = to;
    // The blocks of the range, and one on each side.
    int after = 0;
    while (block.isValid() && (block.position() <= last + 1 || after++ < 1)) {
        const int length = block.length() - 1;
        const int position = block.position();
        const size_t index = storageIndexForViewPosition(position);
        if (length == 0 && cache.pieceCount() > 0 && cache.isPieceStart(index)) {
            // An emptied piece: one of the piece breaks beside it goes.
            const bool after = viewPositionForStorageIndex(index) == position && position > 0;
            QTextCursor cursor(doc);
            cursor.setPosition(after ? position - 1 : position);
            cursor.setPosition((after ? position - 1 : position) + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cache.removePieceStart(index);
            --last;
            block = doc->findBlock(std::max(0, position - 1));
            continue;
        }
        if ((size_t)length > HangingIndentStateCache::longestBlock) {
            // A block grown too long is split: its end stays where it is.
            const size_t end = index + (size_t)length;
            std::vector<size_t> pieces;
            size_t at = index;
            while (end - at > HangingIndentStateCache::longestBlock) {
                bool continues = false;
                const size_t next = cache.freshBlockEnd(at, continues);
                if (!continues || next >= end || next <= at) {
                    break;
                }
                pieces.push_back(next);
                at = next;
            }
            QTextCursor cursor(doc);
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
                cursor.setPosition(position + (int)(*it - index));
                cursor.insertText(QString(QChar(QChar::ParagraphSeparator)), QTextCharFormat());
            }
            cache.insertPieceStarts(pieces);
            last += (int)pieces.size();
            block = doc->findBlock(position + length + (int)pieces.size());
            if (!block.isValid()) {
                break;
            }
            block = block.next();
            continue;
        }
        block = block.next();
    }
    _applyingToDocument = was;
}

bool SourceTextView::replaceCharacters(TextRange16 range, const QString &text, bool undoable)
{
    const size_t n = _storage.length();
    if (range.location > n || range.length > n - range.location) {
        zkc::error("[SourceTextView replaceCharacters:] range {", (long long)range.location, ", ",
                   (long long)range.length, "} is bad for storage length of ", (long long)n, "; clamped");
    }
    // Clamped, and moved off the middle of any surrogate pair as the storage
    // moves it, so the document redoes the part the storage changed.
    range = _storage.wholeCharacterRange(range);
    const QString old = undoable ? _storage.substring(range) : QString();
    // The document's part to redo takes in a CR before and an LF after the
    // range, whose pairing the change may make or break.
    TextRange16 shown = range;
    if (shown.location > 0 && _storage.characterAt(shown.location - 1) == u'\r') {
        --shown.location;
        ++shown.length;
    }
    if (shown.end() < n && _storage.characterAt(shown.end()) == u'\n') {
        ++shown.length;
    }
    // Past what the document holds yet, the storage alone changes; a
    // change across that point waits for the document to hold it all.
    if (_windowed) {
        // Outside the window the storage alone changes; a change across its
        // edge shows the window again (once the edit under way is done).
        const bool inside = shown.location >= _windowStart && (shown.end() < _fillPoint || _fillPoint >= n);
        if (!_windowStale && !inside) {
            // The selection is kept in the text's positions, which move
            // with the change, until the window is shown again.
            const size_t anchor = anchorIndex();
            const size_t caret = caretIndex();
            _pendingSelection = {std::min(anchor, caret), (size_t)std::abs((ptrdiff_t)caret - (ptrdiff_t)anchor)};
            _pendingCaretAtStart = caret < anchor;
        }
        if (_windowStale || !inside) {
            const bool before = shown.end() < _windowStart;
            const bool after = shown.location > _fillPoint;
            if (!_storage.replaceCharactersInRange(range, text)) {
                return false;
            }
            if (undoable && !_undoing) {
                pushUndo(range, old, text);
            }
            if (!before && !after) {
                _windowStale = true;
            }
            if (_windowStale && _outerEdits == 0) {
                settleWindow(range.location);
            } else if (before) {
                emit windowMoved();
            }
            return true;
        }
    } else if (!filled() && shown.end() > _fillPoint) {
        if (shown.location > _fillPoint) {
            if (!_storage.replaceCharactersInRange(range, text)) {
                return false;
            }
            if (undoable && !_undoing) {
                pushUndo(range, old, text);
            }
            return true;
        }
        fillAll();
    }
    // A piece's break before or after the range stays where it is.
    const int from = viewPositionForStorageIndex(shown.location);
    const int to = shown.length == 0 ? from : std::max(from, viewPositionBeforePiece(shown.end()));
    if (!_storage.replaceCharactersInRange(range, text)) {
        return false;
    }
    const size_t newLength = shown.length - range.length + (size_t)text.size();
    {
        const bool was = _applyingToDocument;
        _applyingToDocument = true;
        QTextCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        const QString segment = documentTextFor(_storage.substring({shown.location, newLength}));
        // Tokens carry their format; the rest is plain.
        qsizetype start = 0;
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        for (qsizetype i = 0; i <= segment.size(); ++i) {
            if (i == segment.size() || segment.at(i).unicode() == kToken) {
                if (i > start) {
                    cursor.insertText(segment.mid(start, i - start), QTextCharFormat());
                }
                if (i < segment.size()) {
                    QTextCharFormat token;
                    token.setObjectType(PlaceholderTokenObject::objectType);
                    cursor.insertText(QString(QChar(kToken)), token);
                }
                start = i + 1;
            }
        }
        cursor.endEditBlock();
        _applyingToDocument = was;
        markBlocksDirty(from, from + (int)segment.size());
        normaliseBlocks(from, from + (int)segment.size());
    }
    if (undoable && !_undoing) {
        pushUndo(range, old, text);
    }
    // A window grown well past its bounds (a large paste into it) is shown
    // again around the change.
    if (_windowed && !_windowStale &&
        (document()->blockCount() > 2 * windowBlocks || (size_t)document()->characterCount() > 2 * windowUnits)) {
        const size_t anchor = anchorIndex();
        const size_t caret = caretIndex();
        _pendingSelection = {std::min(anchor, caret), (size_t)std::abs((ptrdiff_t)caret - (ptrdiff_t)anchor)};
        _pendingCaretAtStart = caret < anchor;
        _windowStale = true;
        if (_outerEdits == 0) {
            settleWindow(range.location + (size_t)text.size());
        }
    }
    return true;
}

void SourceTextView::documentContentsChanged(int position, int removed, int added)
{
    if (_applyingToDocument || _applyingFormats) {
        return;
    }
    // A change the document made itself (typing, an input method, the
    // accessibility interface): into the storage, as an edit of the
    // controller when none is running.
    // The change is widened to whole blocks, whose old text is the
    // storage's (each break, and each piece's break, shown as one
    // separator) and whose new text is the document's; only the units that
    // differ are replaced, so that the line ends that stay keep their kind.
    QTextDocument *doc = document();
    const HangingIndentStateCache &cache = _storage.stateCache();
    const QTextBlock firstBlock = doc->findBlock(position);
    const int start = firstBlock.isValid() ? firstBlock.position() : position;
    QTextBlock lastBlock = doc->findBlock(position + added);
    if (!lastBlock.isValid()) {
        lastBlock = doc->lastBlock();
    }
    const int newEnd = std::max(position + added, lastBlock.position() + lastBlock.length() - 1);
    const int oldEnd = newEnd - added + removed;
    const size_t from0 = storageIndexForViewPosition(start);
    const size_t to0 = std::max(from0, std::min(storageIndexForViewPosition(oldEnd), _fillPoint));
    auto special = [](char16_t c) { return c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1; };
    QString oldShown;
    std::vector<size_t> unitOf; // storage index of each shown character
    std::vector<bool> piece;    // whether it is a piece's break
    {
        const QString old = _storage.substring({from0, to0 - from0});
        oldShown.reserve(old.size());
        unitOf.reserve((size_t)old.size() + 1);
        size_t k = cache.pieceCount() > 0 ? cache.piecesBefore(from0 + 1) : 0;
        for (qsizetype i = 0; i < old.size(); ++i) {
            const size_t index = from0 + (size_t)i;
            while (k < cache.pieceCount() && cache.pieceStart(k) == index) {
                oldShown += QChar(QChar::ParagraphSeparator);
                unitOf.push_back(index);
                piece.push_back(true);
                ++k;
            }
            const char16_t c = old.at(i).unicode();
            unitOf.push_back(index);
            piece.push_back(false);
            if (c == u'\r' || c == u'\n') {
                oldShown += QChar(QChar::ParagraphSeparator);
                if (c == u'\r' && i + 1 < old.size() && old.at(i + 1) == u'\n') {
                    ++i;
                }
            } else {
                oldShown += special(c) ? QChar(QChar::ReplacementCharacter) : QChar(c);
            }
        }
        unitOf.push_back(to0);
        piece.push_back(false);
    }
    QString text;
    {
        QTextCursor cursor(doc);
        cursor.setPosition(start);
        cursor.setPosition(std::min(newEnd, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        text = cursor.selectedText();
    }
    const size_t shownLength = (size_t)oldShown.size();
    size_t prefix = 0;
    while (prefix < shownLength && prefix < (size_t)text.size() &&
           oldShown.at((qsizetype)prefix) == text.at((qsizetype)prefix)) {
        ++prefix;
    }
    // The shared start and end never end inside a surrogate pair: a new
    // character whose high half is the old one's (U+100001 put before
    // U+100000) would otherwise go in as two lone halves.
    if (prefix > 0 && text.at((qsizetype)prefix - 1).isHighSurrogate()) {
        --prefix;
    }
    size_t suffix = 0;
    while (suffix < shownLength - prefix && suffix < (size_t)text.size() - prefix &&
           oldShown.at((qsizetype)(shownLength - 1 - suffix)) == text.at(text.size() - 1 - (qsizetype)suffix)) {
        ++suffix;
    }
    if (suffix > 0 && text.at(text.size() - (qsizetype)suffix).isLowSurrogate()) {
        --suffix;
    }
    if (prefix == shownLength && prefix == (size_t)text.size()) {
        return; // formats only
    }
    const size_t from = unitOf[prefix];
    const size_t to = unitOf[shownLength - suffix];
    // The pieces' breaks taken out with the text go; one that stood right
    // after an insertion at its own index moves with the inserted text.
    std::vector<size_t> goneBreaks;
    for (size_t k = prefix; k < shownLength - suffix; ++k) {
        if (piece[k]) {
            goneBreaks.push_back(unitOf[k]);
        }
    }
    const bool breakFollows = from == to && shownLength - suffix < piece.size() && piece[shownLength - suffix] &&
                              unitOf[shownLength - suffix] == from;
    text = text.mid((qsizetype)prefix, text.size() - (qsizetype)(prefix + suffix));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QString oldText = _storage.substring({from, to - from});
    auto apply = [&, from, to] {
        HangingIndentStateCache &pieces = const_cast<HangingIndentStateCache &>(_storage.stateCache());
        for (size_t index : goneBreaks) {
            pieces.removePieceStart(index);
        }
        if (breakFollows) {
            pieces.removePieceStart(from);
        }
        const TextRange16 range{from, to - from};
        if (!_storage.replaceCharactersInRange(range, text)) {
            rebuildDocumentFromStorage();
            return;
        }
        if (breakFollows) {
            pieces.insertPieceStarts({from + (size_t)text.size()});
        }
        markBlocksDirty(position, position + added);
        normaliseBlocks(start, start + (int)(text.size() + prefix));
        // A new LF after a lone CR (or a CR before an LF) pairs them into one
        // break: the document has one block too many then.
        const size_t end = from + (size_t)text.size();
        const bool pairedBefore = from > 0 && _storage.characterAt(from - 1) == u'\r' && end < _storage.length() + 1 &&
                                  from < _storage.length() && _storage.characterAt(from) == u'\n';
        const bool pairedAfter = end > 0 && end < _storage.length() && _storage.characterAt(end - 1) == u'\r' &&
                                 _storage.characterAt(end) == u'\n';
        if (pairedBefore || pairedAfter) {
            rebuildDocumentFromStorage();
        }
        if (!_undoing) {
            pushUndo(range, oldText, text);
        }
    };
    if (_userEditDepth > 0) {
        apply();
    } else if (auto controller = _controller.lock()) {
        ++_userEditDepth;
        controller->performEdit(apply);
        --_userEditDepth;
    } else {
        apply();
    }
}

void SourceTextView::settleWindow(size_t index)
{
    if (!_windowStale) {
        return;
    }
    // (The selection waits in the text's positions meanwhile.)
    moveWindowTo(index, true);
}

void SourceTextView::rebuildDocumentFromStorage()
{
    if (_windowed) {
        _windowStale = true;
        settleWindow(caretIndex());
        return;
    }
    const TextRange16 selection = selectedRange();
    const int scroll = verticalScrollBar()->value();
    showStorageText();
    setSelectedRange(selection);
    verticalScrollBar()->setValue(scroll);
}

void SourceTextView::pushUndo(TextRange16 range, const QString &oldText, const QString &newText)
{
    if (oldText.isEmpty() && newText.isEmpty()) {
        return;
    }
    // While the completion list is up (or the edit began with it up) its
    // previews, the keys typed over them and the chosen completion all join
    // the step they started in: undo never shows a preview as text.
    if ((_autocompleteShowing || _completionEdit) && _undoGroupDepth == 0 && !_completionStepBroken &&
        _undoStack->index() == _undoStack->count() && _undoStack->index() > 0) {
        auto *top = dynamic_cast<ReplacementCommand *>(
            const_cast<QUndoCommand *>(_undoStack->command(_undoStack->index() - 1)));
        if (top && top->absorb(range.location, oldText, newText)) {
            return;
        }
    }
    if (_undoGroupDepth > 0 && !_macroOpen) {
        _undoStack->beginMacro(QStringLiteral("Typing"));
        _macroOpen = true;
    }
    const bool joins = _typing && !_coalescingBroken && _undoGroupDepth == 0;
    _undoStack->push(new ReplacementCommand(this, range.location, oldText, newText, _typing, joins));
    _coalescingBroken = !_typing;
    _completionStepBroken = false;
}

void SourceTextView::insertText(const QString &text, TextRange16 range)
{
    performUserEdit([&] {
        // With the list up the changes join the completion's step already.
        const bool group = autocompleteWindowShowing() && _completionStepBroken;
        if (group) {
            beginUndoGrouping();
        }
        replaceCharacters(range, text);
        setSelectedRange({range.location + (size_t)text.size(), 0});
        if (group) {
            endUndoGrouping();
        }
    });
}

void SourceTextView::performGroupedChange(const std::function<void()> &changes)
{
    if (_outerEdits > 0) {
        changes();
        return;
    }
    const bool was = _applyingToDocument;
    QTextCursor outer(document());
    outer.beginEditBlock();
    ++_outerEdits;
    changes();
    _applyingToDocument = true;
    outer.endEditBlock();
    --_outerEdits;
    _applyingToDocument = was;
    // A window a change left stale is shown again once, where the caret is.
    settleWindow(caretIndex());
}

void SourceTextView::replaceRanges(const std::vector<std::pair<TextRange16, QString>> &edits)
{
    if (edits.empty()) {
        return;
    }
    performUserEdit([&] {
        beginUndoGrouping();
        // The view's document takes every change in one edit of its own: it
        // lays out, tells its watchers and repaints once, not once a hit.
        // The change it reports at the end is ours, as each one was.
        const bool was = _applyingToDocument;
        QTextCursor outer(document());
        outer.beginEditBlock();
        ++_outerEdits;
        // From the last, so that each range still names the text it did.
        for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
            replaceCharacters(edit->first, edit->second);
        }
        _applyingToDocument = true;
        outer.endEditBlock();
        --_outerEdits;
        _applyingToDocument = was;
        size_t end = edits.back().first.end();
        for (const auto &[range, text] : edits) {
            end = end - range.length + (size_t)text.size();
        }
        settleWindow(end);
        setSelectedRange({end, 0});
        endUndoGrouping();
    });
}

void SourceTextView::setDisplayedText(const QString &text, const std::shared_ptr<const void> &document)
{
    showDocumentText(
        document, (size_t)text.size(), [&] { return (size_t)qHash(text); }, [&] { setDisplayedText(text); });
}

void SourceTextView::setDisplayedASCII(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender,
                                       const std::shared_ptr<const void> &document)
{
    auto units = [&] { return QString::fromLatin1(reinterpret_cast<const char *>(bytes), (qsizetype)count); };
    showDocumentText(
        document, count, [&] { return (size_t)qHash(units()); },
        [&] {
            if (count >= TextViewTextStorage::maximumLength) {
                zkc::error("[SourceTextView setDisplayedASCII:] a text of ", (long long)count,
                           " units is larger than the editor can hold");
                return;
            }
            bool borrowed = false;
            executeWhilstSuppressingStorageNotifications(
                [&] { borrowed = _storage.setBorrowedText(bytes, count, lender); });
            if (borrowed) {
                storageTextReplaced();
            } else {
                setDisplayedText(units());
            }
        });
}

void SourceTextView::showDocumentText(const std::shared_ptr<const void> &document, size_t length,
                                      const std::function<size_t()> &hash, const std::function<void()> &set)
{
    const auto shown = _shownDocument.lock();
    if (!document || shown == document) {
        set();
        _shownDocument = document;
        return;
    }
    if (shown && _undoStack->count() > 0 && _undoGroupDepth == 0) {
        _keptHistories.keep(shown, std::move(_undoStack), _storage.string());
        _undoStack = std::make_unique<QUndoStack>();
    }
    std::unique_ptr<QUndoStack> kept = _keptHistories.take(document, length, hash);
    set();
    _shownDocument = document;
    if (kept) {
        _undoStack = std::move(kept);
    }
}

void SourceTextView::recordChangeOfHiddenDocument(const std::shared_ptr<const void> &document, const QString &before,
                                                  const QString &after)
{
    if (!document || document == _shownDocument.lock() || before == after) {
        return;
    }
    // The step holds only the part that changed.
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (head < shorter && before.at(head) == after.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail)) {
        ++tail;
    }
    auto *step = new ReplacementCommand(this, (size_t)head, before.mid(head, before.size() - head - tail),
                                        after.mid(head, after.size() - head - tail), false, false);
    step->setText(QStringLiteral("Convert to Native Line Endings"));
    // Already done: pushing runs redo, which the first time does nothing.
    _keptHistories.pushDone(document, before, after, step);
}

void SourceTextView::setDisplayedText(const QString &text)
{
    if ((size_t)text.size() >= TextViewTextStorage::maximumLength) {
        zkc::error("[SourceTextView setDisplayedText:] a text of ", (long long)text.size(),
                   " UTF-16 units is larger than the editor can hold");
        return;
    }
    executeWhilstSuppressingStorageNotifications([&] {
        _storage.replaceCharactersInRange({0, _storage.length()}, text);
    });
    storageTextReplaced();
}

void SourceTextView::storageTextReplaced()
{
    _pendingSelection.location = SIZE_MAX;
    showStorageText();
    // A new text starts with its caret at its start (the document's own
    // cursor was carried past the text put in, and each part of a long text
    // added after it): typing goes there, and a screen reader reads from
    // there, until whoever shows the text puts the caret at its place.
    setSelectedRange({0, 0});
    _undoStack->clear();
    _coalescingBroken = true;
    _completionStepBroken = true;
    _lastSelection = selectedRange();
}

void SourceTextView::insertFancyCommand(const QString &text, TextRange16 range)
{
    if (replaceCharacters(range, QString(QChar(kToken)))) {
        const int at = viewPositionForStorageIndex(range.location);
        _applyingToDocument = true;
        QTextCursor cursor(document());
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        QTextCharFormat token;
        token.setObjectType(PlaceholderTokenObject::objectType);
        token.setProperty(PlaceholderTokenObject::textProperty, text);
        cursor.setCharFormat(token);
        _applyingToDocument = false;
    }
    if (textChangedHandler) {
        textChangedHandler();
    }
}

void SourceTextView::executeWhilstSuppressingStorageNotifications(const std::function<void()> &block)
{
    _storage.suspendChangeNotifications();
    block();
    _storage.resumeChangeNotifications();
}

// ----- undo

void SourceTextView::undo()
{
    if (!_undoStack->canUndo()) {
        return;
    }
    // A completion's preview goes first (into the step it belongs to), so
    // that redo brings back what was typed, not what was offered.
    if (_autocompleteShowing) {
        passControlKey(EditorControlKey::Escape);
    }
    if (auto controller = _controller.lock()) {
        controller->willUndoOrRedo();
    }
    performUserEdit([this] { runHistoryStep(true); });
    _coalescingBroken = true;
    _completionStepBroken = true;
}

void SourceTextView::runHistoryStep(bool undo)
{
    _undoing = true;
    _collectingStepCaret = true;
    _stepCaret = {SIZE_MAX, 0};
    {
        // The step's changes (a replace-all's are thousands) reach the view's
        // document as one edit of its own, as they were made: it lays out,
        // tells its watchers and repaints once, and the caret is placed once,
        // after the last change.
        const bool was = _applyingToDocument;
        QTextCursor outer(document());
        outer.beginEditBlock();
        ++_outerEdits;
        if (undo) {
            _undoStack->undo();
        } else {
            _undoStack->redo();
        }
        _applyingToDocument = true;
        outer.endEditBlock();
        --_outerEdits;
        _applyingToDocument = was;
    }
    _collectingStepCaret = false;
    settleWindow(_stepCaret.location != SIZE_MAX ? _stepCaret.location : _lastSelection.location);
    if (_stepCaret.location != SIZE_MAX) {
        setSelectedRange(_stepCaret);
    }
    _undoing = false;
}

void SourceTextView::placeCaretAfterStep(TextRange16 range)
{
    if (_collectingStepCaret) {
        _stepCaret = range;
    } else {
        setSelectedRange(range);
    }
}

void SourceTextView::redo()
{
    if (!_undoStack->canRedo()) {
        return;
    }
    if (auto controller = _controller.lock()) {
        controller->willUndoOrRedo();
    }
    performUserEdit([this] { runHistoryStep(false); });
    _coalescingBroken = true;
    _completionStepBroken = true;
}

void SourceTextView::beginUndoGrouping()
{
    // The step opens with its first change: a group that changes nothing
    // leaves no empty step behind.
    ++_undoGroupDepth;
}

void SourceTextView::endUndoGrouping()
{
    if (_undoGroupDepth > 0 && --_undoGroupDepth == 0) {
        if (_macroOpen) {
            _undoStack->endMacro();
            _macroOpen = false;
        }
        _coalescingBroken = true;
    }
}

// ----- highlighting

void SourceTextView::markBlocksDirty(int from, int to)
{
    // Only blocks coloured since the text was last set can be stale.
    if (_colouredBlocks == 0) {
        return;
    }
    QTextBlock block = document()->findBlock(from);
    while (block.isValid() && block.position() <= to) {
        block.setUserState(0);
        block = block.next();
    }
}

void SourceTextView::colourStaleBlocks(int from, int to)
{
    // Blocks added by the filling are coloured when first shown.
    if (_colouredBlocks == 0 || _filling) {
        return;
    }
    QTextDocument *doc = document();
    QTextBlock block = doc->findBlock(from);
    QTextBlock last = doc->findBlock(to);
    if (!last.isValid()) {
        last = doc->lastBlock();
    }
    const QTextBlock end = last.next();
    // The blocks of a change are walked without asking each one where it
    // is. Past the first few, only those in sight are coloured now: a change
    // over much of the text (a replace-all) leaves the others marked stale,
    // to be coloured when first painted, as the filling's are.
    int budget = kColouredAtOnceBlocks;
    while (block.isValid() && block != end && budget-- > 0) {
        if (block.userState() == 0) {
            colourBlock(block, false);
        }
        block = block.next();
    }
    if (!block.isValid() || block == end) {
        return;
    }
    const QTextBlock top = firstVisibleBlock();
    if (!top.isValid()) {
        return;
    }
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const int firstShown = top.blockNumber();
    const int lastShown = firstShown + viewport()->height() / lineHeight + kPartlyShownLines;
    const int lastChanged = last.blockNumber();
    int number = std::max(block.blockNumber(), firstShown);
    for (block = doc->findBlockByNumber(number); block.isValid() && number <= std::min(lastChanged, lastShown);
         block = block.next(), ++number) {
        if (block.userState() == 0) {
            colourBlock(block, false);
        }
    }
}

void SourceTextView::highlightRange(TextRange16 range, uint8_t syntaxClass)
{
    const std::optional<TextRange16> changed = _classes.highlight(range, syntaxClass);
    // (Nothing outside the window is shown.)
    if (!changed || changed->end() < _windowStart || changed->location > _fillPoint) {
        return;
    }
    markBlocksDirty(viewPositionForStorageIndex(changed->location), viewPositionForStorageIndex(changed->end()));
}

void SourceTextView::didRehighlight()
{
    _classes.settle();
    applyFormatsToVisibleBlocks();
}

SpellChecker *SourceTextView::ensureSpellChecker()
{
    if (!_spellChecker) {
        _spellChecker = std::make_unique<SpellChecker>();
    }
    return _spellChecker.get();
}

bool SourceTextView::isMarkedMisspelt(TextRange16 word) const
{
    if (!_spellChecking || !_spellChecker || !_spellChecker->isAvailable() || word.length == 0) {
        return false;
    }
    // A command name (a word right after a backslash) is never marked.
    if (word.location > 0 && _storage.characterAt(word.location - 1) == u'\\') {
        return false;
    }
    return !_spellChecker->isCorrect(_storage.substring(word));
}

void SourceTextView::colourBlock(QTextBlock block, bool relayout)
{
    auto theme = Settings::shared().editorTheme();
    const size_t start = storageIndexForViewPosition(block.position());
    const int length = block.length() - 1;
    QList<QTextLayout::FormatRange> formats;
    int runStart = 0;
    for (int i = 1; i <= length; ++i) {
        if (i == length || syntaxClassAt(start + (size_t)i) != syntaxClassAt(start + (size_t)runStart)) {
            QTextLayout::FormatRange f;
            f.start = runStart;
            f.length = i - runStart;
            f.format = syntaxClassFormat(theme, syntaxClassAt(start + (size_t)runStart));
            formats.push_back(f);
            runStart = i;
        }
    }
    if (_spellChecking && _spellChecker && _spellChecker->isAvailable()) {
        // The words Check Document Now stops at, by the same rule: a line is
        // scanned from its start, where no argument is open.
        const QString text = block.text();
        qsizetype i = 0;
        while (i < length) {
            const TextRange16 word = misspellingBetween(text, i, i, length, *_spellChecker);
            if (word.location == (size_t)-1 || word.length == 0) {
                break;
            }
            QTextLayout::FormatRange f;
            f.start = int(word.location);
            f.length = int(word.length);
            f.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            f.format.setUnderlineColor(Qt::red);
            formats.push_back(f);
            i = qsizetype(word.location + word.length);
        }
    }
    _applyingFormats = true;
    block.layout()->setFormats(formats);
    block.setUserState(1);
    ++_colouredBlocks;
    if (relayout) {
        // The block alone is laid out again; the layout asks for the repaint
        // of its rectangle (of everything below when its height changed).
        document()->markContentsDirty(block.position(), block.length());
    }
    _applyingFormats = false;
}

void SourceTextView::applyFormatsToVisibleBlocks()
{
    // The blocks are walked down from the first visible one, each one's top
    // the last one's bottom (asking the view for each block's geometry
    // would walk from the top block again every time).
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) {
        return;
    }
    const int height = viewport()->height();
    double top = blockBoundingGeometry(block).translated(contentOffset()).top();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    while (block.isValid() && top <= height) {
        if (block.userState() != 1) {
            colourBlock(block, true);
        }
        if (block.isVisible()) {
            top += layout->blockBoundingRect(block).height();
        }
        block = block.next();
    }
}

void SourceTextView::applyTheme()
{
    auto theme = Settings::shared().editorTheme();
    const QFont font = _storage.font();
    if (document()->defaultFont() != font) {
        document()->setDefaultFont(font);
    }
    setFont(font);
    QTextOption option = document()->defaultTextOption();
    option.setTabStopDistance(_storage.tabWidthInPoints());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setLineWrapMode(Settings::shared().editorWrapMode() == kNoWrapMode ? QPlainTextEdit::NoWrap
                                                                       : QPlainTextEdit::WidgetWidth);
    if (theme && theme->colourScheme()) {
        auto scheme = theme->colourScheme();
        QPalette p = palette();
        p.setColor(QPalette::Base, pf::qColorFromColour(scheme->backgroundColour()));
        p.setColor(QPalette::Text, pf::qColorFromColour(scheme->textColour()));
        if (scheme->selectionBackgroundColour()) {
            p.setColor(QPalette::Highlight, pf::qColorFromColour(scheme->selectionBackgroundColour()));
            p.setColor(QPalette::HighlightedText, pf::qColorFromColour(scheme->textColour()));
        }
        setPalette(p);
        viewport()->setPalette(p);
        viewport()->setAutoFillBackground(true);
    }
    // Every block is coloured and laid out again.
    if (_colouredBlocks > 0) {
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            b.setUserState(0);
        }
        _colouredBlocks = 0;
    }
    _applyingFormats = true;
    document()->markContentsDirty(0, document()->characterCount());
    _applyingFormats = false;
    viewport()->update();
}

void SourceTextView::setContinuousSpellCheckingEnabled(bool enabled)
{
    if (enabled != Settings::shared().continuousSpellCheck()) {
        Settings::shared().setContinuousSpellCheck(enabled);
    }
    if (enabled && !_spellChecker) {
        _spellChecker = std::make_unique<SpellChecker>();
    }
    if (enabled != _spellChecking) {
        _spellChecking = enabled;
        markBlocksDirty(0, document()->characterCount());
        viewport()->update();
    }
}

// ----- tokens and selection

bool SourceTextView::tokenSelected(int viewPosition) const
{
    return viewPosition == _selectedToken;
}

void SourceTextView::updateAttachmentHighlights()
{
    const QTextCursor cursor = textCursor();
    int selected = -1;
    if (cursor.selectionEnd() - cursor.selectionStart() == 1 &&
        document()->characterAt(cursor.selectionStart()).unicode() == kToken) {
        selected = cursor.selectionStart();
    }
    if (selected != _selectedToken) {
        _selectedToken = selected;
        viewport()->update();
    }
}

QString SourceTextView::plainStringOfSelection(bool withTokens) const
{
    QString text = _storage.substring(selectedRange());
    return withTokens ? text : QDExtendedEncoding::stringByStrippingAttachments(text);
}

// ----- keys and commands

bool SourceTextView::doCommand(const char *command)
{
    return commandHandler ? commandHandler(command) : false;
}

void SourceTextView::keyPressEvent(QKeyEvent *event)
{
    // A modifier pressed alone (Ctrl before the Z of an undo, Shift before a
    // capital) is no key of the text: it never reaches the controller, which
    // would take it as a key typed over a completion's preview.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: QPlainTextEdit::keyPressEvent(event); return;
    default: break;
    }
    // The user's own place wins over one waiting for the text to come (a
    // windowed text's selection reaching out of the window is the user's).
    if (!_windowed) {
        _pendingSelection.location = SIZE_MAX;
    } else if (!isShown(caretIndex()) && caretIndex() != _fillPoint) {
        // A caret the view was scrolled away from: the window comes back
        // to it first.
        setWindowedSelection(anchorIndex(), caretIndex(), true);
    }
    // The menu's commands come before the controller, as key equivalents.
    static const std::pair<QKeySequence::StandardKey, void (SourceTextView::*)()> commands[] = {
        {QKeySequence::Undo, &SourceTextView::undo},   {QKeySequence::Redo, &SourceTextView::redo},
        {QKeySequence::Copy, &SourceTextView::copy},   {QKeySequence::Cut, &SourceTextView::cut},
        {QKeySequence::Paste, &SourceTextView::paste}, {QKeySequence::SelectAll, &SourceTextView::selectAll},
    };
    // A key that types a character with no command modifier is none of
    // them (their bindings carry Ctrl, or are keys without text).
    const QString typed = event->text();
    const bool plainTyping = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                             !typed.isEmpty() && typed.at(0).unicode() >= kFirstPrintable &&
                             typed.at(0).unicode() != kDeleteCharacter;
    for (const auto &[sequence, command] : commands) {
        if (!plainTyping && event->matches(sequence)) {
            (this->*command)();
            return;
        }
    }
    // Alt with a letter or digit is a menu's key (the snippets'): when no
    // item took it, it types nothing either.
    if ((event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier) && !typed.isEmpty() &&
        typed.at(0).isLetterOrNumber()) {
        event->accept();
        return;
    }
    if (!_controller.lock()) {
        event->accept();
        return;
    }
    if (_windowed && windowedKey(event)) {
        event->accept();
        followCaretAndView();
        return;
    }
    performUserEdit([&] {
        const bool wasTyping = _typing;
        _typing = true;
        if (!tryHandleKey(event)) {
            const auto mods = event->modifiers() & ~Qt::KeypadModifier;
            const int key = event->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & ~Qt::ShiftModifier)) {
                if (!doCommand(cmd::insertNewline.name())) {
                    insertText(QStringLiteral("\n"), selectedRange());
                }
            } else if (key == Qt::Key_Tab && mods == Qt::NoModifier) {
                if (!doCommand(cmd::insertTab.name())) {
                    insertText(QStringLiteral("\t"), selectedRange());
                }
            } else if (key == Qt::Key_Backtab) {
                if (!doCommand(cmd::insertBacktab.name())) {
                    QPlainTextEdit::keyPressEvent(event);
                }
            } else if (key == Qt::Key_Backspace && mods == Qt::ShiftModifier) {
                if (!doCommand(cmd::deleteBackward.name())) {
                    QPlainTextEdit::keyPressEvent(event);
                }
            } else if (_windowed && _pendingSelection.location != SIZE_MAX &&
                       (((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier) ||
                        plainTyping)) {
                // A selection reaching out of the window is replaced in the
                // storage, whole.
                insertText(plainTyping ? typed : QString(), selectedRange());
            } else if (!deleteAcrossPieceBreak(event)) {
                if (_windowed) {
                    _pendingSelection.location = SIZE_MAX;
                }
                QPlainTextEdit::keyPressEvent(event);
            }
        }
        _typing = wasTyping;
    });
    event->accept();
    followCaretAndView();
}

bool SourceTextView::windowedKey(QKeyEvent *event)
{
    // The text's start and end, which the document may not hold.
    const size_t n = _storage.length();
    if (event->matches(QKeySequence::MoveToStartOfDocument) || event->matches(QKeySequence::MoveToEndOfDocument)) {
        const size_t to = event->matches(QKeySequence::MoveToStartOfDocument) ? 0 : n;
        setWindowedSelection(to, to, true);
        ensureCursorVisible();
        return true;
    }
    if (event->matches(QKeySequence::SelectStartOfDocument) || event->matches(QKeySequence::SelectEndOfDocument)) {
        const size_t to = event->matches(QKeySequence::SelectStartOfDocument) ? 0 : n;
        setWindowedSelection(anchorIndex(), to, true);
        ensureCursorVisible();
        return true;
    }
    // A selection reaching out of the window grows or shrinks from its own
    // anchor as the caret moves in the document.
    if (_pendingSelection.location != SIZE_MAX && (event->modifiers() & Qt::ShiftModifier) && event->text().isEmpty()) {
        const size_t anchor = anchorIndex();
        _pendingSelection.location = SIZE_MAX;
        QPlainTextEdit::keyPressEvent(event);
        setWindowedSelection(anchor, caretIndex(), true);
        return true;
    }
    return false;
}

bool SourceTextView::deleteAcrossPieceBreak(QKeyEvent *event)
{
    // Backspace at the start of a long line's piece, or Delete at the end of
    // the piece before one, takes the character on the other side of the
    // piece's break (which is no character of the text).
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool back = event->key() == Qt::Key_Backspace;
    if ((!back && event->key() != Qt::Key_Delete) || mods != Qt::NoModifier ||
        _storage.stateCache().pieceCount() == 0 || textCursor().hasSelection()) {
        return false;
    }
    const int position = textCursor().position();
    const size_t index = storageIndexForViewPosition(position);
    if (!_storage.stateCache().isPieceStart(index)) {
        return false;
    }
    const bool atPieceStart = viewPositionForStorageIndex(index) == position;
    if (back && atPieceStart && index > 0) {
        const size_t from = index - (index >= 2 && QChar::isLowSurrogate(_storage.characterAt(index - 1)) ? 2 : 1);
        replaceCharacters({from, index - from}, QString());
        setSelectedRange({from, 0});
        return true;
    }
    if (!back && !atPieceStart && index < _storage.length()) {
        const size_t to = index + (QChar::isHighSurrogate(_storage.characterAt(index)) ? 2 : 1);
        replaceCharacters({index, std::min(to, _storage.length()) - index}, QString());
        setSelectedRange({index, 0});
        return true;
    }
    return false;
}

void SourceTextView::inputMethodEvent(QInputMethodEvent *event)
{
    performUserEdit([&] {
        const bool wasTyping = _typing;
        _typing = true;
        QPlainTextEdit::inputMethodEvent(event);
        _typing = wasTyping;
    });
    if (postMarkedTextUpdateHandler) {
        postMarkedTextUpdateHandler();
    }
}

// ----- pasteboard

QMimeData *SourceTextView::createMimeDataFromSelection() const
{
    // Dragged text, and the desktop's selection: without tokens.
    auto *data = new QMimeData;
    data->setText(plainStringOfSelection(false));
    return data;
}

bool SourceTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() || source->hasUrls();
}

void SourceTextView::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText()) {
        insertText(source->text(), selectedRange());
    }
}

void SourceTextView::paste()
{
    hideAutocompleteWindow();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (data && data->hasText()) {
        const QString text = data->text();
        performUserEdit([&] {
            const TextRange16 range = selectedRange();
            replaceCharacters(range, text);
            setSelectedRange({range.location + (size_t)text.size(), 0});
        });
    }
}

void SourceTextView::copy()
{
    const TextRange16 range = selectedRange();
    if (range.length > 0) {
        QApplication::clipboard()->setText(_storage.substring(range));
    }
}

void SourceTextView::cut()
{
    const TextRange16 range = selectedRange();
    if (range.length > 0) {
        QApplication::clipboard()->setText(_storage.substring(range));
        insertText(QString(), range);
    }
    hideAutocompleteWindow();
}

// ----- drops

void SourceTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this) {
        QPlainTextEdit::dragEnterEvent(event);
        return;
    }
    const DroppedFile file(event->mimeData());
    if (!file.isEmpty()) {
        if (file.referenced() && (event->possibleActions() & Qt::LinkAction)) {
            event->setDropAction(Qt::LinkAction);
            event->accept();
            return;
        }
        QPlainTextEdit::dragEnterEvent(event);
        return;
    }
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void SourceTextView::dragMoveEvent(QDragMoveEvent *event)
{
    QPlainTextEdit::dragMoveEvent(event);
    if (event->source() != this && !DroppedFile(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    }
}

void SourceTextView::dropEvent(QDropEvent *event)
{
    auto controller = _controller.lock();
    if (!controller) {
        event->ignore();
        return;
    }
    if (event->source() == this) {
        // A move inside the view: the document moves the text and reports it.
        performUserEdit([&] { QPlainTextEdit::dropEvent(event); });
        return;
    }
    const size_t index = characterIndexForPoint(event->position().toPoint());
    const DroppedFile file(event->mimeData());
    if (!file.isEmpty()) {
        if (event->possibleActions() & Qt::LinkAction) {
            const zkc::Range at = _storage.utf32RangeForUtf16Range({index, 0});
            controller->insertFileReference(zkc::stringFromQString(file.path()), at.location);
        }
        event->setDropAction(Qt::LinkAction);
        event->accept();
        return;
    }
    if (event->mimeData()->hasText()) {
        insertText(event->mimeData()->text(), {index, 0});
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

// ----- mouse, painting, menu

void SourceTextView::mousePressEvent(QMouseEvent *event)
{
    _pendingSelection.location = SIZE_MAX;
    if (_windowed) {
        setCursorWidth(1);
    }
    hideAutocompleteWindow();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const size_t index = characterIndexForPoint(event->position().toPoint());
        if (auto hub = _synctexHub.lock()) {
            hub->syncPDFToCharacterIndex(_storage.utf32RangeForUtf16Range({index, 0}).location);
        }
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void SourceTextView::syncPDFToCursor()
{
    if (auto hub = _synctexHub.lock()) {
        hub->syncPDFToCharacterIndex(_storage.utf32RangeForUtf16Range({selectedRange().location, 0}).location);
    }
}

void SourceTextView::paintEvent(QPaintEvent *event)
{
    applyFormatsToVisibleBlocks();
    QPlainTextEdit::paintEvent(event);
}

void SourceTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *undoAction = menu.addAction(tr("Undo"), this, &SourceTextView::undo);
    undoAction->setEnabled(_undoStack->canUndo());
    QAction *redoAction = menu.addAction(tr("Redo"), this, &SourceTextView::redo);
    redoAction->setEnabled(_undoStack->canRedo());
    menu.addSeparator();
    const bool selection = textCursor().hasSelection();
    menu.addAction(tr("Cut"), this, &SourceTextView::cut)->setEnabled(selection);
    menu.addAction(tr("Copy"), this, &SourceTextView::copy)->setEnabled(selection);
    menu.addAction(tr("Paste"), this, &SourceTextView::paste);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &SourceTextView::selectAll);
    menu.addSeparator();
    menu.addAction(tr("Synchronise PDF (Ctrl-click)"), this, &SourceTextView::syncPDFToCursor);
    menu.exec(event->globalPos());
}

} // namespace qd
