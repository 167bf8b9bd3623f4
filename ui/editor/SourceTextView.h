#pragma once

#include <functional>
#include <memory>
#include <set>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextObjectInterface>
#include <QUndoStack>

#include "app/editor/EditorController.h"
#include "core/text/String.h"
#include "ui/editor/GapBuffer.h"
#include "ui/editor/TextViewTextStorage.h"

class QMimeData;

namespace qd {

class SpellChecker;
class SyncTexHubProtocol;
class SourceTextView;

// The code of an editing key or block command offered to the editor
// controller (0-22), or -1 when the key goes to the generic step's caller.
// Pure: the same key always gives the same code.
int editorControlKeyForKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);

// Draws placeholder tokens: a rounded box with the token's text, grey, or
// in the accent colour while the token alone is selected.
class PlaceholderTokenObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 1;
    static constexpr int textProperty = QTextFormat::UserProperty + 1;

    explicit PlaceholderTokenObject(SourceTextView *view);
    QSizeF intrinsicSize(QTextDocument *doc, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int position,
                    const QTextFormat &format) override;

private:
    SourceTextView *_view;
};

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
    // Replaces everything without telling the core; the undo stack is emptied.
    void setDisplayedText(const QString &text);
    // A placeholder token showing the text, over the range, as the core asks
    // (not wrapped in an edit: the core is editing already).
    void insertFancyCommand(const QString &text, TextRange16 range);
    void executeWhilstSuppressingStorageNotifications(const std::function<void()> &block);

    TextRange16 selectedRange() const;
    void setSelectedRange(TextRange16 range);
    size_t storageIndexForViewPosition(int position) const;
    int viewPositionForStorageIndex(size_t index) const;
    // The character index under a point of the viewport.
    size_t characterIndexForPoint(const QPoint &point) const;
    QRectF rectOfCharacterRangeInUtf16(TextRange16 range) const;
    TextRange16 visibleCharacterRangeInUTF16() const;
    bool hasMarkedText() const;

    // Undo: typing coalesces until breakUndoCoalescing; groups nest.
    QUndoStack *undoStack() { return &_undoStack; }
    void undo();
    void redo();
    void breakUndoCoalescing() { _coalescingBroken = true; }
    void beginUndoGrouping();
    void endUndoGrouping();

    // Syntax classes, shown as the theme's colours without changing the text.
    void highlightRange(TextRange16 range, uint8_t syntaxClass);
    void didRehighlight();
    uint8_t syntaxClassAt(size_t index) const { return index < _classes.size() ? _classes[index] : 0; }
    void applyTheme();

    void setContinuousSpellCheckingEnabled(bool enabled);
    bool continuousSpellCheckingEnabled() const { return _spellChecking; }
    SpellChecker *spellChecker() const { return _spellChecker.get(); }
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
    static const std::set<zkc::String> &handledExtensions();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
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
    // The line numbers' room at the left.
    using QPlainTextEdit::setViewportMargins;
    void paste();
    void cut();
    void copy();

private:
    friend class ReplacementCommand;
    void documentContentsChanged(int position, int removed, int added);
    void applyStorageReplacementToDocument(TextRange16 oldRange, size_t newLength, size_t tokenAt,
                                           const QString &tokenText);
    void rebuildDocumentFromStorage();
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
    GapBuffer<uint8_t> _classes;
    std::shared_ptr<zkc::Deferred> _diffToken;
    std::weak_ptr<IEditorController> _controller;
    std::weak_ptr<SyncTexHubProtocol> _synctexHub;
    EditorEventReceiver _receiver;
    QUndoStack _undoStack;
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
    bool _undoing = false;
    uint64_t _anchor = 0;
    int _selectedToken = -1;
    // Blocks whose formats were set since the whole text was last set.
    size_t _colouredBlocks = 0;
    TextRange16 _lastSelection;
};

} // namespace qd
