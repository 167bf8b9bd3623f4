#include "ui/editor/EditorView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "app/core/Settings.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "core/platform/qt/QtBridge.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorManipulations.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/editor/EditorToolbar.h"
#include "ui/editor/FindBar.h"
#include "ui/editor/platform/SpellChecker.h"
#include "ui/editor/SpellingWords.h"
#include "ui/platform/Action.h"
#include "ui/editor/SymbolPalette.h"
#include "ui/editor/LineNumberView.h"
#include "ui/platform/Commands.h"
#include "app/document/DocumentCommon.h"
#include "ui/editor/QDOSXPaletteButton.h"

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

    _textView = new SourceTextView(this);
    _findBar = new FindBar(_textView, this);
    outer->addWidget(_findBar);
    outer->addLayout(_stack);
    _stack->addWidget(_textView);
    _lineNumbers = new LineNumberView(_textView);
    _toolbar->setSyncPDFViewWithCurrentEditorLocationHandler([this] { synchronisePDF(); });
    auto *palette = new QDOSXPaletteButton(_toolbar);
    palette->paletteController()->textEntryHandler = [this](const QString &command) {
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
    _infoViewController = new QDOSXViewController(this);
    _infoView = new AutocompleteInfoView(tr("Preview"));
    _infoView->setFrame(pf::Rect(0, 0, 320, 320));
    _infoView->setWindowSize(QSize(320, 320));
    _infoView->setAccessibilityLabel(QStringLiteral("Info Popover"));
    _infoViewController->setView(_infoView);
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
    registerCommands();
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
    _infoView->setJumpDelegate(jumps);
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

void EditorView::performGroupedChange(const std::function<void()> &changes)
{
    _textView->performGroupedChange(changes);
}

void EditorView::setDisplayedText(const QString &text)
{
    showText((size_t)text.size(),
             [&](const std::shared_ptr<const void> &document) { _textView->setDisplayedText(text, document); });
}

void EditorView::setDisplayedASCII(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender)
{
    showText(count, [&](const std::shared_ptr<const void> &document) {
        _textView->setDisplayedASCII(bytes, count, lender, document);
    });
}

void EditorView::showText(size_t length, const std::function<void(const std::shared_ptr<const void> &)> &show)
{
    if (length >= TextViewTextStorage::maximumLength) {
        EditorViewMode mode;
        mode.mode = 1;
        mode.message = zkc::String("The document is too large to be edited here.");
        setEditorView(mode);
        return;
    }
    auto controller = _controller.lock();
    show(controller ? std::shared_ptr<const void>(controller->currentDocument()) : std::shared_ptr<const void>());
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
    // The move itself changes the selection, after which the controller
    // looks for a bracket's partner again: from a bracket in a run of
    // nested ones that would go back and forth without end.
    if (_flashing) {
        return;
    }
    _flashing = true;
    cursorToRange(range);
    _flashing = false;
}

void EditorView::displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                                    const std::shared_ptr<AutocompletePartial> &partial)
{
    _infoBoxItem = item;
    if (_infoView->item() == item) {
        return;
    }
    _infoView->setItem(item);
    QDOSXPopover::dismiss();
    if (!item || !partial) {
        return;
    }
    if (_infoPopover) {
        _infoPopover->deleteLater();
    }
    _infoPopover = new QDOSXPopover(this);
    _infoPopover->setContentViewController(_infoViewController);
    _infoPopover->setRefuseFirstResponder(true);
    _infoPopover->setContentSize(_infoView->frame().size);
    // The partial's characters in the text, grown by 3 points on every side.
    QWidget *viewport = _textView->viewport();
    const TextRange16 range = _textView->storage().utf16RangeForUtf32Range(partial->range());
    const QRectF around = _textView->rectOfCharacterRangeInUtf16(range).adjusted(-3, -3, 3, 3);
    if (!_infoAnchor) {
        _infoAnchor = new pf::View(pf::Rect(), viewport);
        _infoAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        _infoAnchor->setFocusPolicy(Qt::NoFocus);
    }
    _infoAnchor->setFrame(pf::Rect(0, 0, viewport->width(), viewport->height()));
    _infoAnchor->show();
    const pf::Point low = _infoAnchor->viewPointFromWidgetPoint(around.bottomLeft());
    const pf::Point high = _infoAnchor->viewPointFromWidgetPoint(around.topRight());
    _infoPopover->showRelativeToRect(pf::Rect(low.x, low.y, high.x - low.x, high.y - low.y), _infoAnchor,
                                     QDOSXRectEdgeMaxX);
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
    // A long line's later pieces count as its end.
    if (_textView->blockContinuesLine(block)) {
        return (double)_textView->lineForBlock(block) + 0.999;
    }
    return (double)_textView->lineForBlock(block) + (double)within / lines;
}

void EditorView::setInterpolatedLineAtTopOfEditor(double line)
{
    const double whole = std::floor(std::max(line, 0.0));
    // (A windowed text's window goes to the line first.)
    _textView->revealIndex(_textView->storage().characterIndexForLineNumberInUtf16((size_t)whole));
    QTextBlock block = _textView->blockForLine((size_t)whole);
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
    if (name == QLatin1String(cmd::insertNewline.name())) {
        return passControlKey(EditorControlKey::Return);
    }
    if (name == QLatin1String(cmd::insertTab.name())) {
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
        return passControlKey(EditorControlKey::Tab);
    }
    if (name == QLatin1String(cmd::insertBacktab.name())) {
        const size_t lowest = L >= 99 ? L - 99 : 0;
        for (size_t i = L; i > lowest; --i) {
            if (i - 1 < N && storage.characterAt(i - 1) == 0xFFFC) {
                _textView->setSelectedRange({i - 1, 1});
                return true;
            }
        }
        return false;
    }
    if (name == QLatin1String(cmd::deleteBackward.name())) {
        return passControlKey(EditorControlKey::Backspace);
    }
    return false;
}

void EditorView::textViewDidChangeSelection(TextRange16 previous)
{
    const TextViewTextStorage &storage = _textView->storage();
    const TextRange16 selection = _textView->selectedRange();
    const size_t n = storage.length();
    if (selection.location < n) {
        const bool wasToken =
            previous.length == 1 && previous.location < n && storage.characterAt(previous.location) == 0xFFFC;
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
    _findBar->textChanged();
    _lineNumbers->textChanged();
    if (auto controller = _controller.lock()) {
        controller->textDidChange();
    }
}

// ----- menu commands

// A small window that shows the selected misspelt word with Hunspell's
// guesses: Change puts the chosen guess in, Find Next goes on, Ignore and
// Learn take the word as correct (Learn keeps it for later runs).
class EditorSpellingPanel : public QDialog {
public:
    explicit EditorSpellingPanel(EditorView *editor) : QDialog(editor->window()), _editor(editor)
    {
        setWindowTitle(QStringLiteral("Spelling"));
        setAccessibleName(QStringLiteral("Spelling"));
        setModal(false);
        auto *column = new QVBoxLayout(this);
        _word = new QLabel(this);
        _word->setAccessibleName(QStringLiteral("Misspelt Word"));
        column->addWidget(_word);
        _guesses = new QListWidget(this);
        _guesses->setAccessibleName(QStringLiteral("Guesses"));
        column->addWidget(_guesses);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *change = buttons->addButton(QStringLiteral("Change"), QDialogButtonBox::ActionRole);
        QPushButton *next = buttons->addButton(QStringLiteral("Find Next"), QDialogButtonBox::ActionRole);
        QPushButton *ignore = buttons->addButton(QStringLiteral("Ignore"), QDialogButtonBox::ActionRole);
        QPushButton *learn = buttons->addButton(QStringLiteral("Learn"), QDialogButtonBox::ActionRole);
        column->addWidget(buttons);
        connect(change, &QPushButton::clicked, this, [this] { this->change(); });
        connect(_guesses, &QListWidget::itemActivated, this, [this] { this->change(); });
        connect(next, &QPushButton::clicked, this, [this] { findNext(); });
        connect(ignore, &QPushButton::clicked, this, [this] { takeAsCorrect(false); });
        connect(learn, &QPushButton::clicked, this, [this] { takeAsCorrect(true); });
    }

    void findNext()
    {
        if (!_editor) {
            return;
        }
        const bool found = _editor->selectNextMisspelling();
        _guesses->clear();
        if (!found) {
            _word->setText(QStringLiteral("No misspelt word"));
            return;
        }
        SourceTextView *view = _editor->textView();
        const QString word = view->storage().substring(view->selectedRange());
        _word->setText(word);
        if (SpellChecker *checker = view->ensureSpellChecker()) {
            _guesses->addItems(checker->suggestions(word));
            if (_guesses->count() > 0) {
                _guesses->setCurrentRow(0);
            }
        }
    }

private:
    void change()
    {
        QListWidgetItem *chosen = _guesses->currentItem();
        if (!_editor || !chosen) {
            return;
        }
        SourceTextView *view = _editor->textView();
        const TextRange16 selection = view->selectedRange();
        if (view->storage().substring(selection) != _word->text()) {
            return; // the user moved on in the text
        }
        view->insertText(chosen->text(), selection);
        findNext();
    }
    void takeAsCorrect(bool learn)
    {
        if (!_editor || _word->text().isEmpty()) {
            return;
        }
        if (SpellChecker *checker = _editor->textView()->ensureSpellChecker()) {
            learn ? checker->learn(_word->text()) : checker->ignore(_word->text());
            _editor->textView()->didRehighlight();
        }
        findNext();
    }

    QPointer<EditorView> _editor;
    QLabel *_word = nullptr;
    QListWidget *_guesses = nullptr;
};

bool EditorView::editable() const
{
    return !showsPlaceholder() && !_textView->isReadOnly() && !_controller.expired() && _controller.lock();
}

pf::Responder *EditorView::nextResponder() const
{
    if (explicitNextResponder()) {
        return Responder::nextResponder();
    }
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (pf::Responder *responder = pf::responderOf(w)) {
            return responder;
        }
    }
    return nullptr;
}

bool EditorView::performBlockCommand(int code)
{
    _textView->beginUndoGrouping();
    const bool done = passControlKey(code);
    _textView->endUndoGrouping();
    return done;
}

void EditorView::centerSelectionInVisibleArea()
{
    _textView->centerCursor();
}

size_t EditorView::convertLineEndings()
{
    if (!editable()) {
        return 0;
    }
    const QString text = _textView->storage().string();
    const qsizetype first = text.indexOf(u'\r');
    if (first < 0) {
        return 0;
    }
    const qsizetype last = text.lastIndexOf(u'\r');
    const qsizetype end = last + 1 < text.size() && text.at(last + 1) == u'\n' ? last + 2 : last + 1;
    // Every CR LF, then every CR left alone, becomes LF: one edit over the
    // span between the first and the last, undone as one.
    QString span = text.mid(first, end - first);
    const size_t count = (size_t)span.count(u'\r');
    span.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    span.replace(u'\r', u'\n');
    const TextRange16 selection = _textView->selectedRange();
    _textView->insertText(span, {(size_t)first, (size_t)(end - first)});
    _textView->setSelectedRange({std::min(selection.location, _textView->storage().length()), 0});
    return count;
}

void EditorView::recordChangeOfHiddenDocument(const std::shared_ptr<const void> &document, const QString &before,
                                              const QString &after)
{
    _textView->recordChangeOfHiddenDocument(document, before, after);
}

void EditorView::performFindPanelAction(cmd::FindPanelAction action)
{
    using cmd::FindPanelAction;
    switch (action) {
    case FindPanelAction::ShowFindInterface: _findBar->showFind(false); break;
    case FindPanelAction::ShowReplaceInterface: _findBar->showFind(true); break;
    case FindPanelAction::NextMatch:
    case FindPanelAction::PreviousMatch:
        if (_findBar->findText().isEmpty()) {
            _findBar->showFind(false);
        } else {
            _findBar->findNext(action == FindPanelAction::NextMatch);
        }
        break;
    case FindPanelAction::SetSearchString: _findBar->useSelectionForFind(); break;
    }
}

void EditorView::transformCase(int how)
{
    const TextViewTextStorage &storage = _textView->storage();
    TextRange16 range = _textView->selectedRange();
    if (range.length == 0) {
        // The word at the caret.
        size_t start = range.location, end = range.location;
        while (start > 0 && spellingLetter(QChar(storage.characterAt(start - 1)))) {
            --start;
        }
        while (end < storage.length() && spellingLetter(QChar(storage.characterAt(end)))) {
            ++end;
        }
        range = {start, end - start};
    }
    if (range.length == 0) {
        return;
    }
    const QString old = storage.substring(range);
    QString text;
    if (how == 0) {
        text = old.toUpper();
    } else if (how == 1) {
        text = old.toLower();
    } else {
        // Each word's first letter upper case, the rest lower case.
        text = old.toLower();
        bool atStart = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (spellingLetter(text.at(i))) {
                if (atStart) {
                    text[i] = text.at(i).toUpper();
                }
                atStart = false;
            } else {
                atStart = text.at(i) != u'\'';
            }
        }
    }
    if (text == old) {
        return;
    }
    _textView->insertText(text, range);
    _textView->setSelectedRange({range.location, (size_t)text.size()});
}

bool EditorView::selectNextMisspelling()
{
    SpellChecker *checker = _textView->ensureSpellChecker();
    if (!checker || !checker->isAvailable()) {
        return false;
    }
    const QString text = _textView->storage().string();
    const qsizetype from = (qsizetype)_textView->selectedRange().end();
    TextRange16 found = misspellingBetween(text, spellingLineStart(text, from), from, text.size(), *checker);
    if (found.location == (size_t)-1) {
        found = misspellingBetween(text, 0, 0, from, *checker);
    }
    if (found.location == (size_t)-1) {
        return false;
    }
    _textView->setSelectedRange(found);
    _textView->centerCursor();
    return true;
}

void EditorView::registerCommands()
{
    registerAction(cmd::undo, pf::CommandContext::Editor, PlainAction([this] { _textView->undo(); }));
    registerAction(cmd::redo, pf::CommandContext::Editor, PlainAction([this] { _textView->redo(); }));
    registerAction(cmd::cut, pf::CommandContext::Editor, PlainAction([this] { _textView->cut(); }));
    registerAction(cmd::copy, pf::CommandContext::Editor, PlainAction([this] { _textView->copy(); }));
    registerAction(cmd::paste, pf::CommandContext::Editor, PlainAction([this] { _textView->paste(); }));
    registerAction(cmd::delete_, pf::CommandContext::Editor, PlainAction([this] {
                       const TextRange16 range = _textView->selectedRange();
                       if (range.length > 0) {
                           _textView->insertText(QString(), range);
                       }
                   }));
    registerAction(cmd::selectAll, pf::CommandContext::Editor, PlainAction([this] { _textView->selectAll(); }));
    registerAction(cmd::toggleBlockComment, pf::CommandContext::Editor,
                   PlainAction([this] { performBlockCommand(EditorControlKey::ToggleBlockComment); }));
    registerAction(cmd::blockIndent, pf::CommandContext::Editor,
                   PlainAction([this] { performBlockCommand(EditorControlKey::BlockIndent); }));
    registerAction(cmd::blockUnindent, pf::CommandContext::Editor,
                   PlainAction([this] { performBlockCommand(EditorControlKey::BlockUnindent); }));
    registerAction(cmd::autocompleteButtonPressed, pf::CommandContext::Editor, PlainAction([this] {
                       _textView->setFocus(Qt::OtherFocusReason);
                       passControlKey(EditorControlKey::Escape);
                   }));
    registerAction(cmd::performFindPanelAction, pf::CommandContext::Editor, SenderAction([this](QObject *sender) {
                       auto *action = qobject_cast<pf::Action *>(sender);
                       performFindPanelAction(action ? cmd::FindPanelAction(action->tag())
                                                     : cmd::FindPanelAction::ShowFindInterface);
                   }));
    registerAction(cmd::centerSelectionInVisibleArea, pf::CommandContext::Editor,
                   PlainAction([this] { centerSelectionInVisibleArea(); }));
    registerAction(cmd::uppercaseWord, pf::CommandContext::Editor, PlainAction([this] { transformCase(0); }));
    registerAction(cmd::lowercaseWord, pf::CommandContext::Editor, PlainAction([this] { transformCase(1); }));
    registerAction(cmd::capitalizeWord, pf::CommandContext::Editor, PlainAction([this] { transformCase(2); }));
    registerAction(cmd::checkSpelling, pf::CommandContext::Editor, PlainAction([this] { selectNextMisspelling(); }));
    registerAction(cmd::showGuessPanel, pf::CommandContext::Editor, PlainAction([this] {
                       if (!_spellingPanel) {
                           _spellingPanel = new EditorSpellingPanel(this);
                       }
                       _spellingPanel->show();
                       _spellingPanel->raise();
                       static_cast<EditorSpellingPanel *>(_spellingPanel)->findNext();
                   }));
}

bool EditorView::respondsToAction(const std::string &name) const
{
    static const std::set<std::string> fieldCommands = {cmd::undo,  cmd::redo,    cmd::cut,      cmd::copy,
                                                        cmd::paste, cmd::delete_, cmd::selectAll};
    if (fieldCommands.count(name) && QApplication::focusWidget() && QApplication::focusWidget() != _textView &&
        _findBar->isAncestorOf(QApplication::focusWidget())) {
        return false;
    }
    return pf::Responder::respondsToAction(name);
}

bool EditorView::validateAction(const std::string &name, QAction *action)
{
    const bool canEdit = editable();
    const bool selection = _textView->selectedRange().length > 0;
    if (name == cmd::undo) {
        return canEdit && _textView->undoStack()->canUndo();
    }
    if (name == cmd::redo) {
        return canEdit && _textView->undoStack()->canRedo();
    }
    if (name == cmd::copy) {
        return selection && !showsPlaceholder();
    }
    if (name == cmd::cut || name == cmd::delete_) {
        return canEdit && selection;
    }
    if (name == cmd::paste) {
        const QMimeData *data = QApplication::clipboard()->mimeData();
        return canEdit && data && data->hasText();
    }
    if (name == cmd::selectAll || name == cmd::performFindPanelAction || name == cmd::centerSelectionInVisibleArea) {
        return !showsPlaceholder();
    }
    if (name == cmd::checkSpelling || name == cmd::showGuessPanel) {
        return !showsPlaceholder() && _textView->ensureSpellChecker()->isAvailable();
    }
    if (!canEdit) {
        return false;
    }
    return pf::Responder::validateAction(name, action);
}

} // namespace qd
