#pragma once

#include "app/core/BackupManager.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zkc {
class Deferred;
}

namespace qd {

class AutocompleteItem;
class AutocompleteManager;
class AutocompletePartial;
class ExpiryTimer;
class FileSystemItem;
class IEditorController;
class MarqelTypesetIssue;
class Snippet;
class Symbol;
class SyncTexHubProtocol;

// One event of the editor view: 0 a text change (text now stands where range
// stood, positions in code points before the change), 1 a control key, 2 a
// selection change; other types come from the completion popup and are only
// passed on to the editing behaviours.
struct EditorEvent {
    int32_t type = 0;
    zkc::String text;
    zkc::Range range{0, 0};
    int32_t key = 0;
};

// What the editor view shows: 0 the text, 1 a placeholder with a message.
struct EditorViewMode {
    int32_t mode = 0;
    zkc::String message;
};

// Hands the view's events to a delegate held weakly; drops them while the
// empty flag is set or the delegate is gone.
class EditorEventReceiver {
public:
    class IEventReceiverDelegate {
    public:
        virtual ~IEventReceiverDelegate() = default;
        virtual void receiveEvent(const EditorEvent &event) = 0;
    };
    EditorEventReceiver() = default;
    EditorEventReceiver(std::weak_ptr<IEventReceiverDelegate> delegate, bool empty)
        : _delegate(std::move(delegate)), _empty(empty)
    {}
    void send(const EditorEvent &event) const
    {
        if (_empty) {
            return;
        }
        if (auto delegate = _delegate.lock()) {
            delegate->receiveEvent(event);
        }
    }
    bool isEmpty() const { return _empty; }

private:
    std::weak_ptr<IEventReceiverDelegate> _delegate;
    bool _empty = true;
};

// The completion popup, as the core sees it.
class IAutocompleteDisplay {
public:
    virtual ~IAutocompleteDisplay() = default;
    virtual bool autocompleteWindowShowing() = 0;
    virtual void setAutocompleteWindowShowing(bool showing) = 0;
    virtual void setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                     const std::shared_ptr<AutocompletePartial> &partial) = 0;
    virtual int64_t selectedRow() = 0;
    virtual void selectRow(int64_t row) = 0;
};

// The source editor's view, as the core sees it: the view layer's adaptor
// implements it, converting every position between the document's code
// points and its own storage. Each operation has a neutral default, so that
// a display implements what it serves.
class IEditorDisplay {
public:
    virtual ~IEditorDisplay() = default;
    // The project that synchronises the editor with the PDF, held weakly.
    virtual std::weak_ptr<SyncTexHubProtocol> synctexController() { return {}; }
    virtual void setSynctexController(const std::weak_ptr<SyncTexHubProtocol> &) {}
    virtual std::weak_ptr<IEditorController> controller() { return {}; }
    virtual void setController(const std::weak_ptr<IEditorController> &) {}
    virtual double interpolatedLineAtTopOfEditor() { return 0; }
    virtual void setInterpolatedLineAtTopOfEditor(double) {}
    virtual void willRehighlight() {}
    virtual void didRehighlight() {}
    // Replaces the range in the view; the view reports it back as an event
    // of type 0.
    virtual void replaceTextInRange(zkc::Range, const zkc::String &) {}
    // Runs the changes (replaceTextInRange calls) as one change of the
    // view: it lays out and repaints once, after the last.
    virtual void performGroupedChange(const std::function<void()> &changes) { changes(); }
    virtual void setEditorView(const EditorViewMode &) {}
    virtual void highlightRange(zkc::Range, uint8_t) {}
    // The selection, (-1, 0) when there is none.
    virtual zkc::Range selectedRange() { return zkc::Range(-1, 0); }
    virtual void setSelectedRange(zkc::Range) {}
    // Replaces the whole text without reporting a text change.
    virtual void setDisplayedText(const zkc::String &) {}
    virtual zkc::String displayedText() { return zkc::String(); }
    virtual void breakUndoCoalescing() {}
    virtual void updateTextViewAttributes() {}
    virtual bool insertTabbable(const zkc::String &, zkc::Range) { return false; }
    virtual std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() { return nullptr; }
    virtual void flashFindIndicatorForRange(zkc::Range) {}
    virtual bool capableOfDisplayingTypesetErrors() { return false; }
    virtual void pushErrors(const std::vector<std::shared_ptr<MarqelTypesetIssue>> &) {}
    virtual std::shared_ptr<AutocompleteItem> infoBoxItem() { return nullptr; }
    virtual void displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &,
                                    const std::shared_ptr<AutocompletePartial> &)
    {}
    virtual int64_t lineForIndexInUtf16(int64_t) { return 0; }
    virtual bool editorContainsProvisionalText() { return false; }
    virtual void setEditorEventReceiver(const EditorEventReceiver &) {}
    virtual std::shared_ptr<IAutocompleteDisplay> autocompleteDisplay() { return nullptr; }
};

// How the editing behaviours read and change the editor.
class IEditorManipulator {
public:
    virtual ~IEditorManipulator() = default;
    virtual uint16_t characterAtIndex(int64_t index) = 0;
    virtual bool characterFlagAtIndex(int64_t index) = 0;
    virtual int64_t textLength() = 0;
    virtual void replaceRange(const zkc::String &text, zkc::Range range) = 0;
    virtual void setSelectedRange(zkc::Range range) = 0;
    virtual zkc::Range selectedRange() = 0;
    virtual zkc::String modelText() = 0;
    // The partial command before the index (read in modelText() unless the
    // editor reads its text in place).
    virtual std::shared_ptr<AutocompletePartial> partialAtIndex(int64_t index);
    virtual bool usesLatexBehaviours() = 0;
    virtual IAutocompleteDisplay *autocompleteDisplay() = 0;
    virtual zkc::Range *manipulationRange() = 0;
    virtual bool insertTabbable(const zkc::String &text, zkc::Range range) = 0;
};

// One editing behaviour (newline, indent, comment, tab, backspace,
// completion). It holds the editor weakly: the editor owns it.
class IEditorManipulation {
public:
    virtual ~IEditorManipulation() = default;
    virtual void handleEvent(const EditorEvent &event) = 0;
    virtual bool handleControlKey(int64_t key) = 0;
    virtual void setManipulator(const std::weak_ptr<IEditorManipulator> &manipulator) = 0;
};

class IAutocompleteManipulation : public IEditorManipulation {
public:
    virtual void willUndoOrRedo() = 0;
};

// What the editor asks of its project (the workspace controller).
class IEditorControllerDelegate {
public:
    virtual ~IEditorControllerDelegate() = default;
    // The file of a loaded graphics document whose name matches, or null.
    virtual std::shared_ptr<FileSystemItem> graphicsItemForName(const zkc::String &name) = 0;
    // The user changed the text of the shown document at the line.
    virtual void editorTextDidChangeAtLine(int64_t) {}
    // No text change for the idle interval: collaboration commits and
    // automatic typesetting may go.
    virtual void editorIdleTimerFired() {}
};

// The controller behind one source editor, as the view and the project see it.
class IEditorController {
public:
    virtual ~IEditorController() = default;
    virtual void setDelegate(const std::weak_ptr<IEditorControllerDelegate> &delegate) = 0;
    virtual std::shared_ptr<DocumentCommon> currentDocument() = 0;
    virtual void setCurrentDocument(const std::shared_ptr<DocumentCommon> &document) = 0;
    virtual std::shared_ptr<DocumentCommon> rootDocument() = 0;
    virtual void setRootDocument(const std::shared_ptr<DocumentCommon> &document) = 0;
    virtual std::shared_ptr<IEditorDisplay> editorDisplay() = 0;
    virtual std::pair<zkc::String, bool> selectedText() = 0;
    virtual void settingsDidChange() = 0;
    virtual void textDidChange() = 0;
    virtual void insertSnippet(const std::shared_ptr<Snippet> &snippet) = 0;
    virtual void insertSymbol(const std::shared_ptr<Symbol> &symbol) = 0;
    virtual std::shared_ptr<DocumentCollaborationLink> documentSyncController() = 0;
    virtual void attachToDocumentModel() = 0;
    virtual bool hasEditedText() = 0;
    virtual std::shared_ptr<AutocompleteManager> autocompleteManager() = 0;
    virtual void performEdit(const std::function<void()> &edit) = 0;
    virtual void idleTimerFired() = 0;
    virtual bool jumpToLineAndCharacter(int64_t line, int64_t character) = 0;
    virtual bool jumpToLineAndCharacterString(const zkc::String &text) = 0;
    virtual std::shared_ptr<AutocompleteItem> infoBoxItemForSelection(std::shared_ptr<AutocompletePartial> *out) = 0;
    virtual std::shared_ptr<DocumentModel> documentModel() = 0;
    virtual void replaceTextInRange(const zkc::String &text, zkc::Range range) = 0;
    virtual void insertFileReference(const zkc::String &path, int64_t location) = 0;
    virtual void replaceSelection(const zkc::String &text) = 0;
    virtual void insertFileReferenceAtSelection(const zkc::String &path) = 0;
    virtual bool passControlKey(int64_t key) = 0;
    virtual void willUndoOrRedo() = 0;
};

// The platform-independent controller behind one source editor: the text
// lives in the current document's model, the view shows a copy. Every change
// goes through the view (replaceTextInRange) and comes back as a text-change
// event, so view, model and collaboration see the same sequence. Main thread
// only; always owned by a shared pointer.
class EditorController : public std::enable_shared_from_this<EditorController>,
                         public IEditorController,
                         public IEditorManipulator,
                         public EditorEventReceiver::IEventReceiverDelegate,
                         public IDocumentModelHighlightReceiver,
                         public DocumentEditor,
                         public IBackupSource {
public:
    using ManipulationFactory =
        std::function<std::vector<std::shared_ptr<IEditorManipulation>>(const std::shared_ptr<AutocompleteManager> &)>;

    EditorController() = default;
    EditorController(const EditorController &) = delete;
    EditorController &operator=(const EditorController &) = delete;
    ~EditorController() override;

    // A new controller over the display, with the editing behaviours that
    // the registered factory makes, or else the built-in ones (completion first).
    static std::shared_ptr<EditorController> create(const std::shared_ptr<IEditorDisplay> &display,
                                                    const std::shared_ptr<AutocompleteManager> &autocompleteManager);
    // The same with the given behaviours, in dispatch order.
    static std::shared_ptr<EditorController> create(const std::shared_ptr<IEditorDisplay> &display,
                                                    const std::shared_ptr<AutocompleteManager> &autocompleteManager,
                                                    std::vector<std::shared_ptr<IEditorManipulation>> manipulations);

    void safeInit(const std::shared_ptr<IEditorDisplay> &display,
                  const std::shared_ptr<AutocompleteManager> &autocompleteManager,
                  std::vector<std::shared_ptr<IEditorManipulation>> manipulations);

    // 8 s while background work is allowed, else 3 s.
    static double idleInterval();

    // ----- IEditorController
    void setDelegate(const std::weak_ptr<IEditorControllerDelegate> &delegate) override { _delegate = delegate; }
    std::shared_ptr<DocumentCommon> currentDocument() override { return _currentDocument; }
    void setCurrentDocument(const std::shared_ptr<DocumentCommon> &document) override;
    std::shared_ptr<DocumentCommon> rootDocument() override { return _rootDocument; }
    void setRootDocument(const std::shared_ptr<DocumentCommon> &document) override { _rootDocument = document; }
    std::shared_ptr<IEditorDisplay> editorDisplay() override { return _display; }
    std::pair<zkc::String, bool> selectedText() override;
    void settingsDidChange() override;
    void textDidChange() override;
    void insertSnippet(const std::shared_ptr<Snippet> &snippet) override;
    void insertSymbol(const std::shared_ptr<Symbol> &symbol) override;
    std::shared_ptr<DocumentCollaborationLink> documentSyncController() override;
    void attachToDocumentModel() override;
    bool hasEditedText() override { return _hasEditedText; }
    std::shared_ptr<AutocompleteManager> autocompleteManager() override { return _autocompleteManager; }
    void performEdit(const std::function<void()> &edit) override;
    void idleTimerFired() override;
    bool jumpToLineAndCharacter(int64_t line, int64_t character) override;
    bool jumpToLineAndCharacterString(const zkc::String &text) override;
    std::shared_ptr<AutocompleteItem> infoBoxItemForSelection(std::shared_ptr<AutocompletePartial> *out) override;
    std::shared_ptr<DocumentModel> documentModel() override;
    void replaceTextInRange(const zkc::String &text, zkc::Range range) override;
    void insertFileReference(const zkc::String &path, int64_t location) override;
    void replaceSelection(const zkc::String &text) override;
    void insertFileReferenceAtSelection(const zkc::String &path) override;
    bool passControlKey(int64_t key) override;
    void willUndoOrRedo() override;

    // The model of the shown document (the parsers' name).
    virtual std::shared_ptr<DocumentModel> currentDocumentModel() { return documentModel(); }

    // ----- events
    void receiveEvent(const EditorEvent &event) override;

    // ----- IEditorManipulator
    uint16_t characterAtIndex(int64_t index) override;
    bool characterFlagAtIndex(int64_t index) override;
    int64_t textLength() override;
    void replaceRange(const zkc::String &text, zkc::Range range) override { replaceTextInRange(text, range); }
    void setSelectedRange(zkc::Range range) override;
    zkc::Range selectedRange() override;
    zkc::String modelText() override;
    std::shared_ptr<AutocompletePartial> partialAtIndex(int64_t index) override;
    bool usesLatexBehaviours() override;
    IAutocompleteDisplay *autocompleteDisplay() override;
    zkc::Range *manipulationRange() override { return &_manipulationRange; }
    bool insertTabbable(const zkc::String &text, zkc::Range range) override;

    // ----- IDocumentModelHighlightReceiver
    void needsFullHighlight() { _highlightState = 1; }
    void needsHighlightInRange(zkc::Range range);
    void highlightingInvalidated() override { needsFullHighlight(); }
    void highlightingChangedInRange(zkc::Range range) override { needsHighlightInRange(range); }

    // ----- DocumentEditor (the document's road into the editor)
    void replaceTextInRange(zkc::Range range, const zkc::String &text) override { replaceTextInRange(text, range); }
    void performGroupedEdit(const std::function<void()> &edits) override;
    void documentModelReplaced() override;
    std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() override;

    // ----- IBackupSource
    bool hasCurrentDocument() override { return _currentDocument != nullptr; }
    zkc::String currentDocumentPathOnDisk() override;
    std::function<std::shared_ptr<zkc::Data>()> displayedBytes() override;
    zkc::String displayedText() override;

    // ----- selection, highlighting, wrapping
    void flashFindIndicatorIfAppropriate();
    void updateEditorView();
    int64_t editDepth() const { return _editDepth; }
    int32_t highlightState() const { return _highlightState; }
    // What waits to be coloured: from the first pending range to the end of
    // the last.
    zkc::Range pendingHighlightRange() const;
    const std::vector<std::shared_ptr<IEditorManipulation>> &manipulations() const { return _manipulations; }
    std::shared_ptr<ExpiryTimer> idleTimer() const { return _idleTimer; }
    std::shared_ptr<ExpiryTimer> infoBoxTimer() const { return _infoBoxTimer; }
    void showInfoBoxForSelection();

    // The one observable told, from a task on the main queue, whenever the
    // selection of any editor changes.
    static std::shared_ptr<zkc::BaseObservable<>> selectionChangedObservable();
    // Posts that notification to the main queue.
    static void postSelectionChanged();

    // Opening and closing an edit transaction.
    void beginEdit();
    void endEdit();

private:
    void textWasChanged(const zkc::String &text, zkc::Range range);
    void _didChangeSelection();
    void flushHighlighting();
    void rehighlightRange(zkc::Range range);
    void rehighlightRanges(const std::vector<zkc::Range> &ranges);
    void hardWrapRange(zkc::Range range);
    void _wrapWholeModelIfNeeded();
    void _dispatch(const EditorEvent &event);

    std::shared_ptr<IEditorDisplay> _display;
    std::shared_ptr<DocumentCommon> _currentDocument;
    std::shared_ptr<DocumentCommon> _rootDocument;
    std::shared_ptr<AutocompleteManager> _autocompleteManager;
    zkc::Range _manipulationRange{0, 0};
    int64_t _editDepth = 0;
    std::vector<EditorEvent> _queuedEvents;
    size_t _queuedHead = 0;
    std::vector<zkc::Range> _pendingWrapRanges;
    std::shared_ptr<ExpiryTimer> _idleTimer;
    std::shared_ptr<ExpiryTimer> _infoBoxTimer;
    bool _hasEditedText = false;
    bool _isSettingDocument = false;
    bool _needsHighlightFlush = false;
    std::shared_ptr<zkc::Deferred> _powerObserverToken;
    std::shared_ptr<zkc::Deferred> _settingsObserverToken;
    std::shared_ptr<zkc::Deferred> _documentObserverToken;
    std::weak_ptr<IEditorControllerDelegate> _delegate;
    std::shared_ptr<BackupManager> _backupManager;
    std::vector<std::shared_ptr<IEditorManipulation>> _manipulations;
    std::shared_ptr<IAutocompleteManipulation> _autocompleteManipulation;
    int32_t _highlightState = 0;
    // In the order told; flushing sorts and joins them.
    std::vector<zkc::Range> _pendingHighlightRanges;
};

// Where a broken line of LaTeX may start, within column: the break of
// findHardWrapBreak, moved back until it stands in LaTeX code (never inside a
// comment or verbatim text); -1 when there is none.
int64_t latexCodeWrapBreak(const std::shared_ptr<DocumentModel> &model, const zkc::String &text, int64_t location,
                           uint64_t length, int64_t column);
// The model's text with every overlong line broken at such breaks.
zkc::String hardWrapLatexCode(const std::shared_ptr<DocumentModel> &model, int64_t column);

} // namespace qd
