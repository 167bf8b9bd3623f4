#pragma once

#include <functional>
#include <memory>

#include <QMargins>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QUndoStack>

#include "app/editor/EditorController.h"
#include "core/text/String.h"
#include "ui/editor/EditorControlKeyForKey.h"
#include "ui/editor/KeptUndoHistories.h"
#include "ui/editor/PlaceholderTokenObject.h"
#include "ui/editor/SyntaxClassRuns.h"
#include "ui/editor/TextViewTextStorage.h"

class QMimeData;
class QScrollBar;
class QTimer;

namespace qd {

class SpellChecker;
class SyncTexHubProtocol;

// The text view in which a source file is edited. It never changes its text
// on its own: each change the user starts (keys, input-method text, paste,
// cut, drops, undo) runs inside the editor controller's performEdit, and
// reaches the core from the text storage as a text-replaced event. Keys are
// offered to the controller first. The storage holds the exact text (CR LF
// pairs and lone CRs included); the document underneath shows each line as
// one block.
class SourceTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SourceTextView(QWidget *parent = nullptr);
    ~SourceTextView() override;

    TextViewTextStorage &storage() { return _storage; }

    void setEditorController(const std::shared_ptr<IEditorController> &controller) { _controller = controller; }
    std::shared_ptr<IEditorController> editorController() const { return _controller.lock(); }
    void setEditorEventReceiver(const EditorEventReceiver &receiver);
    void setSynctexDelegate(const std::weak_ptr<SyncTexHubProtocol> &hub) { _synctexHub = hub; }
    std::shared_ptr<SyncTexHubProtocol> synctexDelegate() const { return _synctexHub.lock(); }

    bool passControlKey(int code);
    // Offers the key to the controller; true when it took it.
    bool tryHandleKey(QKeyEvent *event);

    // The road of every change made here: the storage first (which reports
    // it), then the shown document. Undoable changes join the undo stack.
    bool replaceCharacters(TextRange16 range, const QString &text, bool undoable = true);
    // The change as an edit of the controller (dropped without one).
    void insertText(const QString &text, TextRange16 range);
    // Each range (in order, none overlapping) replaced by its text, as one
    // edit and one step to undo; the caret after the last.
    void replaceRanges(const std::vector<std::pair<TextRange16, QString>> &edits);
    // Runs the changes (replaceCharacters calls made elsewhere, such as
    // another user's commits) as one edit of the shown document: it lays
    // out, tells its watchers and repaints once, after the last.
    void performGroupedChange(const std::function<void()> &changes);
    // Replaces everything without telling the core; the undo stack is emptied.
    // With a document, the history of the text shown so far is kept under its
    // own document, and the new document's kept history comes back when its
    // text is still the one it was left with.
    void setDisplayedText(const QString &text);
    void setDisplayedText(const QString &text, const std::shared_ptr<const void> &document);
    // A document not shown now, changed elsewhere from `before` to `after`:
    // the change joins its kept history (begun when there is none, or when
    // the kept one was for another text) as one step, undone once the
    // document is shown again.
    void recordChangeOfHiddenDocument(const std::shared_ptr<const void> &document, const QString &before,
                                      const QString &after);
    // The same for a text of `count` ASCII bytes, which the storage reads in
    // place while `lender` lives (no copy of the text is made to show it).
    void setDisplayedASCII(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender,
                           const std::shared_ptr<const void> &document);
    // A placeholder token showing the text, over the range, as the core asks
    // (not wrapped in an edit: the core is editing already).
    void insertFancyCommand(const QString &text, TextRange16 range);
    void executeWhilstSuppressingStorageNotifications(const std::function<void()> &block);

    TextRange16 selectedRange() const;
    void setSelectedRange(TextRange16 range);
    // The caret's storage index: the end of the selection where the caret
    // stands (the end of one waiting for its text to come).
    size_t caretIndex() const;
    // A selection from the anchor to the caret, which may stand before it.
    void setSelectionWithCaret(size_t anchor, size_t caret);
    // The storage's index up to which the document holds the text.
    size_t shownUpTo() const { return _fillPoint; }
    // The storage's index of the document's first character: a text of more
    // lines than windowedLines is shown a window of whole lines at a time,
    // moved along with the caret and the view.
    size_t shownFrom() const { return _windowStart; }
    bool isShown(size_t index) const { return index >= _windowStart && index < _fillPoint; }
    static constexpr size_t windowedLines = 100000;
    // The most lines (or pieces of lines) and units a window holds, besides
    // the line it is moved to.
    static constexpr int windowBlocks = 4000;
    static constexpr size_t windowUnits = 2 * 1024 * 1024;
    bool windowed() const { return _windowed; }
    // Brings the index into the document (moving the window when the text
    // is windowed and the index lies near or past its edge).
    void revealIndex(size_t index);
    // The whole text selected, the caret at its end.
    void selectAll();
    // A change asked for from outside the keyboard (a screen reader): one
    // edit and one step to undo; the caret and selection stay on their text.
    // False while the view is read-only.
    bool replaceFromOutside(TextRange16 range, const QString &text);
    size_t storageIndexForViewPosition(int position) const;
    // At the start of a piece of a long line, the start of that piece's
    // block; `viewPositionBeforePiece` gives the end of the block before.
    int viewPositionForStorageIndex(size_t index) const;
    int viewPositionBeforePiece(size_t index) const;
    // Lines longer than the storage's longest block are shown as several
    // blocks (pieces), each laid out on its own.
    bool blockContinuesLine(const QTextBlock &block) const;
    QTextBlock blockForLine(size_t line) const;
    size_t lineForBlock(const QTextBlock &block) const;
    // Whether the document holds all it is to hold yet: a large text is
    // shown from its start and the rest is added while the window stays
    // live; a windowed text's window is put in at once.
    bool filled() const { return _windowed || _fillPoint >= _storage.length(); }
    void fillAll();
    // The character index under a point of the viewport.
    size_t characterIndexForPoint(const QPoint &point) const;
    QRectF rectOfCharacterRangeInUtf16(TextRange16 range) const;
    TextRange16 visibleCharacterRangeInUTF16() const;
    bool hasMarkedText() const;

    // Undo: typing coalesces until breakUndoCoalescing; groups nest.
    QUndoStack *undoStack() { return _undoStack.get(); }
    void undo();
    void redo();
    // Where a step of the history leaves the caret: at once, or after the
    // step's last change while a step is undone or redone.
    void placeCaretAfterStep(TextRange16 range);
    void breakUndoCoalescing()
    {
        _coalescingBroken = true;
        _completionStepBroken = true;
    }
    void beginUndoGrouping();
    void endUndoGrouping();

    // Syntax classes, shown as the theme's colours without changing the text.
    void highlightRange(TextRange16 range, uint8_t syntaxClass);
    void didRehighlight();
    uint8_t syntaxClassAt(size_t index) const { return _classes.classAt(index); }
    // How many runs of one class hold the classes (for measurements).
    size_t syntaxClassRunCount() const { return _classes.runCount(); }
    void applyTheme();

    void setContinuousSpellCheckingEnabled(bool enabled);
    bool continuousSpellCheckingEnabled() const { return _spellChecking; }
    SpellChecker *spellChecker() const { return _spellChecker.get(); }
    // The checker, made when there is none yet (checking the document by
    // command needs it while continuous checking is off).
    SpellChecker *ensureSpellChecker();
    // Whether the word at the range would be marked now.
    bool isMarkedMisspelt(TextRange16 word) const;

    // Forward synchronisation from the caret.
    void syncPDFToCursor();

    // The completion pop-up's state; the core shows and hides it through
    // the autocomplete display.
    bool autocompleteWindowShowing() const { return _autocompleteShowing; }
    void showAutocompleteWindow()
    {
        _autocompleteShowing = true;
        if (autocompleteShownHandler) {
            autocompleteShownHandler(true);
        }
    }
    void hideAutocompleteWindow()
    {
        const bool was = _autocompleteShowing;
        _autocompleteShowing = false;
        if (was && autocompleteShownHandler) {
            autocompleteShownHandler(false);
        }
    }
    // Shows or hides the pop-up itself.
    std::function<void(bool shown)> autocompleteShownHandler;
    uint64_t utf32AutocompleteAnchoringIndex() const { return _anchor; }
    void setUtf32AutocompleteAnchoringIndex(uint64_t index) { _anchor = index; }

    // Hooks of the editor view.
    std::function<bool(const char *command)> commandHandler;
    std::function<void(TextRange16 previous)> selectionChangedHandler;
    std::function<void()> textChangedHandler;
    std::function<void()> postMarkedTextUpdateHandler;

    // Colours again the blocks in the range marked stale by a change (the
    // layout calls it before it lays them out).
    void colourStaleBlocks(int from, int to);
    bool tokenSelected(int viewPosition) const;
    void updateAttachmentHighlights();
    QString plainStringOfSelection(bool withTokens) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

public:
    // Dragged text and the desktop's selection: without tokens.
    QMimeData *createMimeDataFromSelection() const override;
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
    using QPlainTextEdit::firstVisibleBlock;
    // The line numbers' room at the left (a windowed text's scroll bar
    // takes room at the right of its own).
    void setViewportMargins(int left, int top, int right, int bottom);
    // A windowed text's scroll bar, over the whole text in lines (the
    // view's own scroll bar, hidden then, runs over the window).
    QScrollBar *wholeTextScrollBar() const { return _wholeBar; }
    void paste();
    void cut();
    void copy();

signals:
    // The document now holds another window of the text.
    void windowMoved();

private:
    void documentContentsChanged(int position, int removed, int added);
    void applyStorageReplacementToDocument(TextRange16 oldRange, size_t newLength, size_t tokenAt,
                                           const QString &tokenText);
    void rebuildDocumentFromStorage();
    // The document's text for the storage's blocks from `from` (a block
    // start) on, up to about `budget` units; the piece starts it makes are
    // added to the storage's records. Returns the storage index after it.
    size_t shownBlocks(size_t from, size_t budget, QString &out, int blockBudget);
    // Shows the storage's text from the start, the first part at once.
    void showStorageText();
    void fillSome();
    // Appends the next part of the storage's text to the document (up to
    // `units` and `blocks`), its tokens marked.
    void appendFillSlice(size_t units, int blocks);
    void scheduleFill();
    void takePendingSelection();
    // The window of whole lines around the index put in the document.
    void showWindowAround(size_t index);
    // The window moved to the index, the selection and the top line kept.
    void moveWindowTo(size_t index, bool keepTop);
    // Moves the window when the caret or the view comes near its edge.
    void followCaretAndView();
    bool nearWindowEdge(const QTextBlock &block) const;
    void scheduleFollow();
    size_t anchorIndex() const;
    void setWindowedSelection(size_t anchor, size_t caret, bool reveal);
    bool windowedKey(QKeyEvent *event);
    // Splits blocks grown too long and drops emptied pieces around the
    // view's range.
    void normaliseBlocks(int from, int to);
    void markTokens(int from, int to);
    bool deleteAcrossPieceBreak(QKeyEvent *event);
    void pushUndo(TextRange16 range, const QString &oldText, const QString &newText);
    void markBlocksDirty(int from, int to);
    // Sets a block's formats from the syntax classes (and spelling);
    // `relayout` lays it out again, which a block about to be laid out
    // by the document does not need.
    void colourBlock(QTextBlock block, bool relayout);
    void applyFormatsToVisibleBlocks();
    void performUserEdit(const std::function<void()> &edit);
    bool doCommand(const char *command);
    QString documentTextFor(const QString &storageText) const;

    TextViewTextStorage _storage;
    SyntaxClassRuns _classes;
    std::shared_ptr<zkc::Deferred> _diffToken;
    std::weak_ptr<IEditorController> _controller;
    std::weak_ptr<SyncTexHubProtocol> _synctexHub;
    EditorEventReceiver _receiver;
    std::unique_ptr<QUndoStack> _undoStack = std::make_unique<QUndoStack>();
    KeptUndoHistories _keptHistories;
    // Shows a new text (`set` puts it in the storage) of the document,
    // keeping the histories as setDisplayedText says; `hash` is asked only
    // when a kept history of the document may apply.
    void showDocumentText(const std::shared_ptr<const void> &document, size_t length,
                          const std::function<size_t()> &hash, const std::function<void()> &set);
    // What follows a new text in the storage: the view shows it, with no
    // history.
    void storageTextReplaced();
    std::weak_ptr<const void> _shownDocument;
    PlaceholderTokenObject *_tokens = nullptr;
    std::unique_ptr<SpellChecker> _spellChecker;
    bool _spellChecking = false;
    bool _applyingToDocument = false;
    bool _applyingFormats = false;
    bool _coalescingBroken = true;
    bool _typing = false;
    bool _autocompleteShowing = false;
    int _userEditDepth = 0;
    int _undoGroupDepth = 0;
    bool _macroOpen = false;
    // The outermost edit under way began with the completion list up.
    bool _completionEdit = false;
    // No completion may join the step on top (undo, redo, a new text, a
    // break asked for by the controller came in between).
    bool _completionStepBroken = true;
    bool _undoing = false;
    // While a step is undone or redone: the caret it leaves, placed once.
    bool _collectingStepCaret = false;
    TextRange16 _stepCaret{SIZE_MAX, 0};
    void runHistoryStep(bool undo);
    uint64_t _anchor = 0;
    int _selectedToken = -1;
    // Blocks whose formats were set since the whole text was last set.
    size_t _colouredBlocks = 0;
    TextRange16 _lastSelection;
    // The storage's index up to which the document holds the text.
    size_t _fillPoint = 0;
    bool _fillScheduled = false;
    bool _filling = false;
    QTimer *_fillTimer = nullptr;
    // A selection asked for past what the document holds yet (in a
    // windowed text, one reaching out of the window), and whether its
    // caret stands at its start.
    TextRange16 _pendingSelection{SIZE_MAX, 0};
    bool _pendingCaretAtStart = false;
    // The storage's index of the document's first character (a line start).
    size_t _windowStart = 0;
    bool _windowed = false;
    bool _movingWindow = false;
    // The window no longer matches the storage (a change reached across its
    // edge): it is shown again once the outermost edit under way is done.
    bool _windowStale = false;
    int _outerEdits = 0;
    void settleWindow(size_t index);
    bool _followScheduled = false;
    bool _placingCursor = false;
    QScrollBar *_wholeBar = nullptr;
    bool _syncingWholeBar = false;
    QMargins _margins;
    void showWholeTextScrollBar();
    void syncWholeTextScrollBar();
    void scrollWholeTextTo(int line);
};

} // namespace qd
