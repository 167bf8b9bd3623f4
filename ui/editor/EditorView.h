#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorController.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/editor/SourceTextView.h"
#include "ui/platform/Commands.h"
#include "ui/platform/View.h"

class QLabel;
class QStackedLayout;

namespace qd {

class AutocompletePopover;
class EditorToolbar;
class EditorView;
class JumpDelegate;
class Workspace;
class LineNumberView;

// The completion pop-up as the core drives it, over the text view.
class EditorAutocompleteDisplay : public IAutocompleteDisplay {
public:
    EditorAutocompleteDisplay(SourceTextView *view, AutocompletePopover *popover) : _view(view), _popover(popover) {}
    bool autocompleteWindowShowing() override;
    void setAutocompleteWindowShowing(bool showing) override;
    void setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                             const std::shared_ptr<AutocompletePartial> &partial) override;
    int64_t selectedRow() override;
    void selectRow(int64_t row) override;
    size_t itemCount() const { return _items.size(); }
    // Places the pop-up at the word being completed, inside the screen.
    void placePopover();

private:
    QPointer<SourceTextView> _view;
    QPointer<AutocompletePopover> _popover;
    std::vector<std::shared_ptr<AutocompleteItem>> _items;
    std::shared_ptr<AutocompletePartial> _partial;
    int64_t _selectedRow = 0;
};

// The source-editor pane: the text view, or in its place a placeholder when
// the current document cannot be edited. It is what the core's editor
// display drives (through EditorDisplayAdaptor, which converts positions);
// every position here is in UTF-16 units of the text view's text.
//
// It answers the menu's editing commands while the keyboard is in it (the
// text or its find bar): undo and redo of its own history, the pasteboard,
// block comment and indent, completion, find and replace, case changes and
// spelling.
class FindBar;

class EditorView : public QWidget, public pf::Responder {
    Q_OBJECT
public:
    explicit EditorView(QWidget *parent = nullptr);
    ~EditorView() override;

    SourceTextView *textView() const { return _textView; }
    TextViewTextStorage *textStorage() { return _textView ? &_textView->storage() : nullptr; }

    // ----- what the core's display asks for
    void willRehighlight() {}
    void didRehighlight() { _textView->didRehighlight(); }
    void replaceTextInRange(TextRange16 range, const QString &text);
    void performGroupedChange(const std::function<void()> &changes);
    void highlightRange(TextRange16 range, uint8_t syntaxClass) { _textView->highlightRange(range, syntaxClass); }
    void setDisplayedText(const QString &text);
    // The same for `count` ASCII bytes, read in place while `lender` lives.
    void setDisplayedASCII(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender);
    QString displayedText() const { return _textView->storage().string(); }
    void breakUndoCoalescing() { _textView->breakUndoCoalescing(); }
    void updateTextViewAttributes() { settingsChanged(); }
    void setEditorEventReceiver(const EditorEventReceiver &receiver);
    std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() const { return _merger; }
    void setConnectDocumentMerger(const std::shared_ptr<DocumentLinkMerger> &merger);
    void flashFindIndicatorForRange(TextRange16 range);
    void pushErrors(const std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues);
    LineNumberView *lineNumberView() const { return _lineNumbers; }
    AutocompletePopover *autocompletePopover() const { return _popover; }
    EditorToolbar *toolbar() const { return _toolbar; }
    // The project whose documents show here, and where its places open.
    void setWorkspace(const std::shared_ptr<Workspace> &workspace, const std::shared_ptr<JumpDelegate> &jumps);
    const std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues() const { return _issues; }
    std::shared_ptr<AutocompleteItem> infoBoxItem() const { return _infoBoxItem; }
    // Shows the item's info box ("Preview") in a popover beside the partial
    // command at the caret, or hides it for none; the text keeps the keyboard.
    void displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                            const std::shared_ptr<AutocompletePartial> &partial);
    AutocompleteInfoView *infoView() const { return _infoView; }
    QDOSXPopover *infoPopover() const { return _infoPopover; }
    bool editorContainsProvisionalText() const { return _textView->hasMarkedText(); }
    std::shared_ptr<IAutocompleteDisplay> autocompleteDisplay() const { return _autocompleteDisplay; }
    bool insertTabbable(const zkc::String &text, zkc::Range range);
    void setEditorView(const EditorViewMode &mode);
    bool showsPlaceholder() const;
    QString placeholderMessage() const;
    std::shared_ptr<SyncTexHubProtocol> synctexController() const { return _textView->synctexDelegate(); }
    void setSynctexController(const std::weak_ptr<SyncTexHubProtocol> &hub) { _textView->setSynctexDelegate(hub); }
    std::weak_ptr<IEditorController> controller() const { return _controller; }
    void setController(const std::weak_ptr<IEditorController> &controller);
    double interpolatedLineAtTopOfEditor() const;
    void setInterpolatedLineAtTopOfEditor(double line);
    TextRange16 selectedRange() const { return _textView->selectedRange(); }
    void setSelectedRange(TextRange16 range);

    // ----- commands
    bool passControlKey(int code);
    void blockIndent() { passControlKey(0); }
    void blockUnindent() { passControlKey(1); }
    void blockComment() { passControlKey(2); }
    void blockUncomment() { passControlKey(3); }
    void toggleBlockComment() { passControlKey(4); }
    void synchronisePDF() { _textView->syncPDFToCursor(); }
    // 1-based line of the selection.
    int64_t selectedLineNumber() const;
    void cursorToRange(TextRange16 range);
    void settingsChanged();

    // ----- menu commands
    FindBar *findBar() const { return _findBar; }
    // The find menu's command of its item's tag.
    void performFindPanelAction(cmd::FindPanelAction action);
    // 0 upper case, 1 lower case, 2 capitalised: the selection, or the word
    // at the caret, as one edit.
    void transformCase(int how);
    // Selects the next word Hunspell does not know after the selection
    // (command names, citation keys and labels are not words), going round
    // the end; false when there is none.
    bool selectNextMisspelling();
    // A block command (0 indent, 1 unindent, 4 toggle comment, ...) as one
    // step to undo.
    bool performBlockCommand(int code);
    // Scrolls so that the selection is in the middle of the view.
    void centerSelectionInVisibleArea();
    // Every CR LF of the text, then every lone CR, becomes LF, as one edit;
    // how many line ends changed.
    size_t convertLineEndings();
    // A document not shown was changed from `before` to `after` elsewhere:
    // the change is one undo step of its history, for when it is shown.
    void recordChangeOfHiddenDocument(const std::shared_ptr<const void> &document, const QString &before,
                                      const QString &after);

    // The pasteboard and undo commands belong to a field of the find bar
    // while it has the keyboard.
    bool respondsToAction(const std::string &name) const override;
    bool validateAction(const std::string &name, QAction *action) override;
    pf::Responder *nextResponder() const override;

private:
    void registerCommands();
    // Shows a new text of `length` units: `show` puts it in the text view
    // for the current document; a text too long to edit is refused.
    void showText(size_t length, const std::function<void(const std::shared_ptr<const void> &)> &show);
    bool editable() const;
    bool doCommandBySelector(const char *command);
    void textViewDidChangeSelection(TextRange16 previous);
    void textDidChange();

    SourceTextView *_textView = nullptr;
    LineNumberView *_lineNumbers = nullptr;
    EditorToolbar *_toolbar = nullptr;
    FindBar *_findBar = nullptr;
    QWidget *_spellingPanel = nullptr;
    QPointer<AutocompletePopover> _popover;
    QStackedLayout *_stack = nullptr;
    QWidget *_placeholder = nullptr;
    QLabel *_placeholderTitle = nullptr;
    QLabel *_placeholderMessage = nullptr;
    std::shared_ptr<EditorAutocompleteDisplay> _autocompleteDisplay;
    std::weak_ptr<IEditorController> _controller;
    EditorEventReceiver _receiver;
    std::shared_ptr<DocumentLinkMerger> _merger;
    std::shared_ptr<AutocompleteItem> _infoBoxItem;
    AutocompleteInfoView *_infoView = nullptr;
    QDOSXViewController *_infoViewController = nullptr;
    QPointer<QDOSXPopover> _infoPopover;
    // What the info popover is shown beside: a view over the text's
    // viewport that lets every event through.
    QPointer<pf::View> _infoAnchor;
    std::vector<std::shared_ptr<MarqelTypesetIssue>> _issues;
    std::shared_ptr<zkc::Deferred> _settingsToken;
    // The last top line asked for, and the scroll position it gave: the
    // view scrolls by whole lines, so the fraction is kept while the view
    // stays there.
    double _requestedTopLine = -1;
    int _requestedScrollValue = -1;
    bool _flashing = false;
};

} // namespace qd
