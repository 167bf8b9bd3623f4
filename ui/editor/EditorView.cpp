#include "ui/editor/EditorView.h"

#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Settings.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "core/platform/qt/QtBridge.h"
#include "app/editor/AutocompleteManager.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/editor/EditorToolbar.h"
#include "ui/editor/SymbolPalette.h"
#include "ui/editor/LineNumberView.h"
#include "app/document/DocumentCommon.h"

#include <QGuiApplication>
#include <QScreen>

namespace qd {

// ----- completion pop-up

bool EditorAutocompleteDisplay::autocompleteWindowShowing()
{
    return _view && _view->autocompleteWindowShowing();
}

void EditorAutocompleteDisplay::setAutocompleteWindowShowing(bool showing)
{
    if (!_view) {
        return;
    }
    if (showing) {
        _view->showAutocompleteWindow();
    } else {
        _view->hideAutocompleteWindow();
    }
}

void EditorAutocompleteDisplay::setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                                    const std::shared_ptr<AutocompletePartial> &partial)
{
    _items = items;
    _partial = partial;
    _selectedRow = 0;
    if (_popover && _view) {
        _popover->setAutocompleteList(items, std::max(300, _view->width()));
        placePopover();
    }
}

int64_t EditorAutocompleteDisplay::selectedRow()
{
    return _popover ? _popover->selectedRow() : _selectedRow;
}

void EditorAutocompleteDisplay::selectRow(int64_t row)
{
    _selectedRow = row;
    if (_popover) {
        _popover->selectRow(row);
    }
}

void EditorAutocompleteDisplay::placePopover()
{
    if (!_popover || !_view) {
        return;
    }
    // The word being completed on screen, else the caret.
    TextRange16 word = _view->selectedRange();
    if (_partial) {
        word = _view->storage().utf16RangeForUtf32Range(_partial->range());
    }
    const QRect local = _view->rectOfCharacterRangeInUtf16(word).toAlignedRect();
    const QRect onScreen(_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    QScreen *screen = _view->screen() ? _view->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    _popover->setVisibleRectOfWindow(visible, onScreen);
    if (_popover->currentlyShowing()) {
        _popover->updateFrameFromAnchorPoint();
    }
}

// ----- the editor view

EditorView::EditorView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Editor"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _toolbar = new EditorToolbar(this);
    outer->addWidget(_toolbar);
    _stack = new QStackedLayout;
    outer->addLayout(_stack);

    _textView = new SourceTextView(this);
    _stack->addWidget(_textView);
    _lineNumbers = new LineNumberView(_textView);
    _toolbar->setSyncPDFViewWithCurrentEditorLocationHandler([this] { synchronisePDF(); });
    auto *palette = new SymbolPaletteButton(_toolbar);
    palette->textEntryHandler = [this](const QString &command) {
        _textView->insertText(command, _textView->selectedRange());
        _textView->setFocus(Qt::OtherFocusReason);
    };
    _toolbar->setPaletteButton(palette);

    _placeholder = new QWidget(this);
    _placeholder->setAccessibleName(QStringLiteral("Uneditable Document Placeholder"));
    auto *column = new QVBoxLayout(_placeholder);
    column->addStretch();
    _placeholderTitle = new QLabel(tr("Uneditable Document"), _placeholder);
    QFont title = _placeholderTitle->font();
    title.setPointSizeF(title.pointSizeF() * 2);
    _placeholderTitle->setFont(title);
    _placeholderTitle->setAlignment(Qt::AlignCenter);
    _placeholderMessage = new QLabel(tr("The document may not be edited"), _placeholder);
    _placeholderMessage->setAlignment(Qt::AlignCenter);
    _placeholderMessage->setWordWrap(true);
    column->addWidget(_placeholderTitle);
    column->addWidget(_placeholderMessage);
    column->addStretch();
    _stack->addWidget(_placeholder);
    _stack->setCurrentWidget(_textView);
    setFocusProxy(_textView);

    _popover = new AutocompletePopover(_textView);
    _autocompleteDisplay = std::make_shared<EditorAutocompleteDisplay>(_textView, _popover);
    _textView->autocompleteShownHandler = [this](bool shown) {
        if (!_popover) {
            return;
        }
        if (shown) {
            _autocompleteDisplay->placePopover();
            _popover->show();
        } else if (_popover->currentlyShowing()) {
            _popover->hide();
        }
    };
    _textView->commandHandler = [this](const char *command) { return doCommandBySelector(command); };
    _textView->selectionChangedHandler = [this](TextRange16 previous) { textViewDidChangeSelection(previous); };
    _textView->postMarkedTextUpdateHandler = [this] { textDidChange(); };
    _textView->textChangedHandler = [this] { textDidChange(); };
    connect(_textView, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    connect(_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (auto hub = _textView->synctexDelegate()) {
            hub->editorDidScroll();
        }
    });
    if (auto observable = Settings::shared().observable()) {
        QPointer<EditorView> self(this);
        _settingsToken = observable->addObserverBlock([self] {
            if (self) {
                self->settingsChanged();
            }
        });
    }
}

EditorView::~EditorView()
{
    _settingsToken.reset();
    _lineNumbers->textViewAboutToDealloc();
    if (auto controller = _controller.lock()) {
        controller->setCurrentDocument(nullptr);
    }
    _textView->setEditorController(nullptr);
    _textView->commandHandler = nullptr;
    _textView->selectionChangedHandler = nullptr;
    _textView->postMarkedTextUpdateHandler = nullptr;
    _textView->textChangedHandler = nullptr;
    _textView->autocompleteShownHandler = nullptr;
    delete _popover;
}

void EditorView::setController(const std::weak_ptr<IEditorController> &controller)
{
    _controller = controller;
    _textView->setEditorController(controller.lock());
}

void EditorView::setWorkspace(const std::shared_ptr<Workspace> &workspace, const std::shared_ptr<JumpDelegate> &jumps)
{
    _toolbar->setWorkspace(workspace, jumps);
    _popover->setJumpDelegate(jumps);
}

void EditorView::setEditorEventReceiver(const EditorEventReceiver &receiver)
{
    _receiver = receiver;
    _textView->setEditorEventReceiver(receiver);
    if (_popover) {
        _popover->setEventReceiver(receiver);
    }
}

void EditorView::setConnectDocumentMerger(const std::shared_ptr<DocumentLinkMerger> &merger)
{
    if (merger == _merger) {
        return;
    }
    _merger = merger;
    if (auto controller = _controller.lock()) {
        if (auto link = controller->documentSyncController()) {
            link->setDocumentMerger(merger);
        }
    }
}

void EditorView::replaceTextInRange(TextRange16 range, const QString &text)
{
    // The core's own change, inside its edit: through the text view's road,
    // so that it is reported back and can be undone.
    _textView->replaceCharacters(range, text);
}

void EditorView::setDisplayedText(const QString &text)
{
    if ((size_t)text.size() >= TextViewTextStorage::maximumLength) {
        EditorViewMode mode;
        mode.mode = 1;
        mode.message = zkc::String("The document is too large to be edited here.");
        setEditorView(mode);
        return;
    }
    auto controller = _controller.lock();
    _textView->setDisplayedText(text, controller ? std::shared_ptr<const void>(controller->currentDocument())
                                                 : std::shared_ptr<const void>());
    _lineNumbers->textChanged();
    if (controller) {
        _toolbar->setCurrentBarDocument(controller->currentDocument());
    }
    _requestedTopLine = -1;
}

void EditorView::pushErrors(const std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues)
{
    _issues = issues;
    _lineNumbers->setIssues(issues);
}

void EditorView::flashFindIndicatorForRange(TextRange16 range)
{
    cursorToRange(range);
}

void EditorView::displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                                    const std::shared_ptr<AutocompletePartial> &)
{
    _infoBoxItem = item;
}

bool EditorView::insertTabbable(const zkc::String &text, zkc::Range range)
{
    const TextRange16 range16 = _textView->storage().utf16RangeForUtf32Range(range);
    _textView->insertFancyCommand(zkc::qStringFromString(text), range16);
    return true;
}

void EditorView::setEditorView(const EditorViewMode &mode)
{
    if (mode.mode == 1) {
        _placeholderMessage->setText(zkc::qStringFromString(mode.message));
        _stack->setCurrentWidget(_placeholder);
    } else if (mode.mode == 0) {
        _stack->setCurrentWidget(_textView);
    }
}

bool EditorView::showsPlaceholder() const
{
    return _stack->currentWidget() == _placeholder;
}

QString EditorView::placeholderMessage() const
{
    return _placeholderMessage->text();
}

void EditorView::setSelectedRange(TextRange16 range)
{
    // A range ending past the text selects nothing at the start.
    if (range.end() > _textView->storage().length()) {
        range = {0, 0};
    }
    _textView->setSelectedRange(range);
}

double EditorView::interpolatedLineAtTopOfEditor() const
{
    const int value = _textView->verticalScrollBar()->value();
    if (_requestedTopLine >= 0 && value == _requestedScrollValue) {
        return _requestedTopLine;
    }
    QTextDocument *doc = _textView->document();
    // Visual lines above the view: find the block holding the top one.
    QTextBlock block = doc->findBlockByLineNumber(value);
    if (!block.isValid()) {
        return 0;
    }
    const int lines = std::max(1, block.lineCount());
    const int within = value - block.firstLineNumber();
    return (double)block.blockNumber() + (double)within / lines;
}

void EditorView::setInterpolatedLineAtTopOfEditor(double line)
{
    QTextDocument *doc = _textView->document();
    const double whole = std::floor(std::max(line, 0.0));
    QTextBlock block = doc->findBlockByNumber((int)whole);
    QScrollBar *bar = _textView->verticalScrollBar();
    if (!block.isValid()) {
        bar->setValue(0);
        _requestedTopLine = -1;
        return;
    }
    // Lay the block out so that its visual lines are known.
    _textView->document()->documentLayout()->blockBoundingRect(block);
    const int lines = std::max(1, block.lineCount());
    const int within = std::min(lines - 1, (int)std::floor((line - whole) * lines));
    bar->setValue(block.firstLineNumber() + within);
    _requestedTopLine = line;
    _requestedScrollValue = bar->value();
}

bool EditorView::passControlKey(int code)
{
    auto controller = _controller.lock();
    return controller ? controller->passControlKey(code) : false;
}

int64_t EditorView::selectedLineNumber() const
{
    return (int64_t)_textView->storage().lineForIndexInUtf16(_textView->selectedRange().location) + 1;
}

void EditorView::cursorToRange(TextRange16 range)
{
    _textView->setSelectedRange(range);
    _textView->ensureCursorVisible();
}

void EditorView::settingsChanged()
{
    _textView->setContinuousSpellCheckingEnabled(Settings::shared().continuousSpellCheck());
    _textView->applyTheme();
    if (auto controller = _controller.lock()) {
        controller->settingsDidChange();
    }
}

bool EditorView::doCommandBySelector(const char *command)
{
    if (!_controller.lock()) {
        return false;
    }
    const QString name = QString::fromLatin1(command);
    const TextViewTextStorage &storage = _textView->storage();
    const TextRange16 selection = _textView->selectedRange();
    const size_t L = selection.location;
    const size_t N = storage.length();
    if (name == QLatin1String("insertNewline:")) {
        return passControlKey(19);
    }
    if (name == QLatin1String("insertTab:")) {
        // The next placeholder token within 99 characters.
        for (size_t i = L + 1; i < std::min(L + 100, N); ++i) {
            if (storage.characterAt(i) == 0xFFFC) {
                _textView->setSelectedRange({i, 1});
                return true;
            }
        }
        if (L < N && selection.length == 1 && storage.characterAt(L) == 0xFFFC) {
            return true;
        }
        return passControlKey(20);
    }
    if (name == QLatin1String("insertBacktab:")) {
        const size_t lowest = L >= 99 ? L - 99 : 0;
        for (size_t i = L; i > lowest; --i) {
            if (i - 1 < N && storage.characterAt(i - 1) == 0xFFFC) {
                _textView->setSelectedRange({i - 1, 1});
                return true;
            }
        }
        return false;
    }
    if (name == QLatin1String("deleteBackward:")) {
        return passControlKey(16);
    }
    return false;
}

void EditorView::textViewDidChangeSelection(TextRange16 previous)
{
    const TextViewTextStorage &storage = _textView->storage();
    const TextRange16 selection = _textView->selectedRange();
    const size_t n = storage.length();
    if (selection.location < n) {
        const bool wasToken = previous.length == 1 && previous.location < n &&
                              storage.characterAt(previous.location) == 0xFFFC;
        if (!wasToken && selection.length == 0 && storage.characterAt(selection.location) == 0xFFFC) {
            // A caret landing before a token selects it.
            _textView->setSelectedRange({selection.location, 1});
            return; // the new selection reports itself
        }
    }
    _textView->updateAttachmentHighlights();
    _lineNumbers->setHighlightedLine((int64_t)storage.lineForIndexInUtf16(selection.location));
    EditorEvent event;
    event.type = 2;
    _receiver.send(event);
}

void EditorView::textDidChange()
{
    _lineNumbers->textChanged();
    if (auto controller = _controller.lock()) {
        controller->textDidChange();
    }
}

} // namespace qd
