#include "app/editor/EditorController.h"

#include <algorithm>

#include <atomic>

#include "app/core/ExpiryTimer.h"
#include "app/core/PowerMonitor.h"
#include "app/core/Settings.h"
#include "app/core/Snippets.h"
#include "app/core/Symbols.h"
#include "app/core/Utilities.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorManipulations.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/parser/FileKinds.h"
#include "core/base/Log.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"
#include "core/text/CharacterSet.h"

#include <mutex>

namespace qd {

namespace {

const zkc::Range editorNoRange(-1, 0);

bool editorIsNone(zkc::Range range)
{
    return range.location == -1 && range.length == 0;
}

EditorController::ManipulationFactory &editorManipulationFactory()
{
    static EditorController::ManipulationFactory factory;
    return factory;
}

bool editorHardWrapOn()
{
    return Settings::shared().editorWrapMode() == 3;
}

} // namespace

// ----- construction

EditorController::~EditorController() = default;

std::shared_ptr<EditorController> EditorController::create(const std::shared_ptr<IEditorDisplay> &display,
                                                           const std::shared_ptr<AutocompleteManager> &manager)
{
    std::vector<std::shared_ptr<IEditorManipulation>> manipulations =
        editorManipulationFactory() ? editorManipulationFactory()(manager) : makeEditorManipulations(manager);
    return create(display, manager, std::move(manipulations));
}

std::shared_ptr<EditorController>
EditorController::create(const std::shared_ptr<IEditorDisplay> &display,
                         const std::shared_ptr<AutocompleteManager> &manager,
                         std::vector<std::shared_ptr<IEditorManipulation>> manipulations)
{
    auto controller = std::make_shared<EditorController>();
    controller->safeInit(display, manager, std::move(manipulations));
    return controller;
}

double EditorController::idleInterval()
{
    return PowerMonitor::shouldSavePower() ? 8.0 : 3.0;
}

void EditorController::safeInit(const std::shared_ptr<IEditorDisplay> &display,
                                const std::shared_ptr<AutocompleteManager> &autocompleteManager,
                                std::vector<std::shared_ptr<IEditorManipulation>> manipulations)
{
    auto self = shared_from_this(); // bad_weak_ptr when not owned by a shared pointer
    std::weak_ptr<EditorController> weak = self;
    _display = display;
    _isSettingDocument = false;
    _editDepth = 0;
    _pendingWrapRanges.clear();
    _queuedEvents.clear();
    _queuedHead = 0;
    _needsHighlightFlush = false;
    _hasEditedText = false;
    _autocompleteManager = autocompleteManager;
    _manipulations = std::move(manipulations);
    _autocompleteManipulation =
        _manipulations.empty() ? nullptr : std::dynamic_pointer_cast<IAutocompleteManipulation>(_manipulations.front());
    _idleTimer = ExpiryTimer::create([weak] {
        if (auto controller = weak.lock()) {
            controller->idleTimerFired();
        }
    });
    _infoBoxTimer = ExpiryTimer::create([weak] {
        if (auto controller = weak.lock()) {
            controller->showInfoBoxForSelection();
        }
    });
    _infoBoxTimer->setInterval(1.0);
    _idleTimer->setInterval(idleInterval());
    if (_display) {
        _display->setEditorEventReceiver(
            EditorEventReceiver(std::static_pointer_cast<EditorEventReceiver::IEventReceiverDelegate>(self), false));
        _display->setController(std::static_pointer_cast<IEditorController>(self));
    }
    _manipulationRange = editorNoRange;
    if (auto monitor = PowerMonitor::shared(); monitor && monitor->observable()) {
        _powerObserverToken = monitor->observable()->addObserverBlock([weak] {
            if (auto controller = weak.lock()) {
                controller->_idleTimer->setInterval(idleInterval());
            }
        });
    }
    if (auto observable = Settings::shared().observable()) {
        _settingsObserverToken = observable->addObserverBlock([weak] {
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            auto model = controller->documentModel();
            if (model && model->length() > 0 && editorHardWrapOn()) {
                controller->beginEdit();
                controller->_needsHighlightFlush = true;
                controller->hardWrapRange(zkc::Range(0, model->length()));
                controller->endEdit();
            }
            controller->_idleTimer->setInterval(idleInterval());
        });
    }
    auto archive = std::get<0>(FileSystemManager::shared()->recentDocumentsArchiveDirectory());
    if (archive) {
        zkc::String folder = archive->path;
        if (auto fileSystem = FileSystemManager::shared()->fileSystemForIdentifier(archive->fileSystem)) {
            folder = fileSystem->pathOnDiskForItem(archive);
        }
        _backupManager = std::make_shared<BackupManager>(folder, std::static_pointer_cast<IBackupSource>(self));
    }
}

// ----- documents

std::shared_ptr<DocumentModel> EditorController::documentModel()
{
    return _currentDocument ? _currentDocument->documentModel() : nullptr;
}

std::shared_ptr<DocumentCollaborationLink> EditorController::documentSyncController()
{
    return _currentDocument ? _currentDocument->documentSyncController() : nullptr;
}

void EditorController::attachToDocumentModel()
{
    auto self = shared_from_this();
    for (const auto &manipulation : _manipulations) {
        manipulation->setManipulator(
            std::weak_ptr<IEditorManipulator>(std::static_pointer_cast<IEditorManipulator>(self)));
    }
    _highlightState = 1;
    if (auto model = documentModel()) {
        model->setHighlightReceiver(std::static_pointer_cast<IDocumentModelHighlightReceiver>(self));
    }
}

void EditorController::setCurrentDocument(const std::shared_ptr<DocumentCommon> &document)
{
    if (_display) {
        _display->breakUndoCoalescing();
    }
    _manipulationRange = editorNoRange;
    if (document == _currentDocument) {
        return;
    }
    beginEdit();
    _needsHighlightFlush = true;
    if (_backupManager && _currentDocument) {
        _backupManager->willSetEditorControllerDocument();
    }
    if (_display) {
        _display->displayInfoBoxItem(nullptr, nullptr);
        _display->pushErrors({});
    }
    if (_currentDocument) {
        _currentDocument->setEditorController(std::weak_ptr<DocumentEditor>());
        if (auto model = _currentDocument->documentModel()) {
            model->setHighlightReceiver(std::weak_ptr<IDocumentModelHighlightReceiver>());
        }
    }
    if (auto link = documentSyncController()) {
        link->setDocumentMerger(nullptr);
        link->sendQueuedCommits();
    }
    _isSettingDocument = true;
    _currentDocument = document;
    if (!document) {
        _documentObserverToken.reset();
    } else {
        auto model = document->documentModel();
        if (model && editorHardWrapOn()) {
            zkc::String wrapped = hardWrapLatexCode(model, Settings::hardWrapColumn());
            if (wrapped != model->text()) {
                model->setText(wrapped);
            }
        }
        attachToDocumentModel();
        if (_display) {
            _display->setDisplayedText(model ? model->text() : zkc::String());
            _display->updateTextViewAttributes();
        }
        auto self = shared_from_this();
        document->setEditorController(std::static_pointer_cast<DocumentEditor>(self));
        if (auto link = documentSyncController()) {
            link->setDocumentMerger(_display ? _display->connectDocumentMerger() : nullptr);
            link->notifyQueuedCommits();
        }
        _highlightState = 1;
        _documentObserverToken.reset();
        if (auto encoding = document->encodingFailedObservable()) {
            std::weak_ptr<EditorController> weak = self;
            _documentObserverToken = encoding->observable()->addObserverBlock([weak] {
                zkc::Queue::mainQueue()->async([weak] {
                    if (auto controller = weak.lock()) {
                        controller->updateEditorView();
                    }
                });
            });
        }
    }
    _isSettingDocument = false;
    if (_backupManager && document) {
        _backupManager->didSetEditorControllerDocument();
    }
    endEdit();
    updateEditorView();
}

void EditorController::updateEditorView()
{
    if (!_display) {
        return;
    }
    EditorViewMode mode;
    if (!_currentDocument) {
        mode.mode = 1;
        mode.message = zkc::String("Project subfile is not editable");
    } else if (!_currentDocument->isViewable()) {
        mode.mode = 1;
        mode.message = zkc::String("Project subfile ") + _currentDocument->path().lastPathComponent() +
                       zkc::String(" is not editable in Marqel. Please select another file to continue editing your "
                                   "documents.");
    } else if (_currentDocument->encodingFailedObservable() && _currentDocument->encodingFailedObservable()->get()) {
        mode.mode = 1;
        mode.message = zkc::String("Project subfile ") + _currentDocument->path().lastPathComponent() +
                       zkc::String(" is not editable as it has encoding incosistent with that set app-wide in Marqel. "
                                   "Please select another file to continue editing your documents.");
    }
    _display->setEditorView(mode);
}

void EditorController::documentModelReplaced()
{
    if (!_currentDocument) {
        return;
    }
    beginEdit();
    _needsHighlightFlush = true;
    attachToDocumentModel();
    if (_display) {
        if (auto model = documentModel()) {
            _display->setDisplayedText(model->text());
        }
    }
    endEdit();
}

std::shared_ptr<DocumentLinkMerger> EditorController::connectDocumentMerger()
{
    return _display ? _display->connectDocumentMerger() : nullptr;
}

zkc::String EditorController::currentDocumentPathOnDisk()
{
    if (!_currentDocument) {
        return zkc::String();
    }
    auto item = _currentDocument->fileSystemItem();
    if (!item) {
        return zkc::String();
    }
    auto fileSystem = FileSystemManager::shared()->fileSystemForIdentifier(item->fileSystem);
    return fileSystem ? fileSystem->pathOnDiskForItem(item) : zkc::String();
}

zkc::String EditorController::displayedText()
{
    return _display ? _display->displayedText() : zkc::String();
}

std::function<std::shared_ptr<zkc::Data>()> EditorController::displayedBytes()
{
    // The model holds the text the editor shows: taken here a pointer a
    // block and made UTF-8 on the backup queue, so that a long text is not
    // copied on the main thread at every switch of document.
    auto model = documentModel();
    if (!model || !_display) {
        return IBackupSource::displayedBytes();
    }
    constexpr uint32_t utf8 = 0x08000100;
    auto text = model->encodableText(utf8);
    return [text] { return text->encoded(); };
}

// ----- transactions and events

void EditorController::beginEdit()
{
    if (_editDepth == 0) {
        _needsHighlightFlush = false;
    }
    ++_editDepth;
}

void EditorController::_dispatch(const EditorEvent &event)
{
    // A copy: a behaviour may replace the controller's list while it runs.
    auto manipulations = _manipulations;
    for (const auto &manipulation : manipulations) {
        manipulation->handleEvent(event);
    }
}

void EditorController::endEdit()
{
    --_editDepth;
    if (_editDepth > 0) {
        return;
    }
    while (_queuedHead < _queuedEvents.size()) {
        _editDepth = 1;
        EditorEvent event = std::move(_queuedEvents[_queuedHead++]);
        _dispatch(event);
        _editDepth = 0;
    }
    _queuedEvents.clear();
    _queuedHead = 0;
    while (!_pendingWrapRanges.empty()) {
        ++_editDepth;
        zkc::Range range = _pendingWrapRanges.front();
        _pendingWrapRanges.erase(_pendingWrapRanges.begin());
        hardWrapRange(range);
        --_editDepth;
    }
    if (_needsHighlightFlush) {
        flushHighlighting();
        _needsHighlightFlush = false;
    }
}

void EditorController::receiveEvent(const EditorEvent &event)
{
    if (event.type == 0) {
        beginEdit();
        textWasChanged(event.text, event.range);
        endEdit();
    } else if (event.type == 2) {
        _didChangeSelection();
    }
    if (_editDepth > 0) {
        _queuedEvents.push_back(event);
    } else {
        beginEdit();
        _dispatch(event);
        endEdit();
    }
}

void EditorController::performGroupedEdit(const std::function<void()> &edits)
{
    // A batch of the document's own changes (another user's commits) is one
    // change of the view, laid out once, not once a change.
    if (_display) {
        _display->performGroupedChange([&] { performEdit(edits); });
    } else {
        performEdit(edits);
    }
}

void EditorController::performEdit(const std::function<void()> &edit)
{
    beginEdit();
    edit(); // an empty function throws std::bad_function_call
    endEdit();
}

void EditorController::textWasChanged(const zkc::String &text, zkc::Range range)
{
    auto model = documentModel();
    if (!model) {
        return;
    }
    _hasEditedText = true;
    beginEdit();
    _manipulationRange = editorNoRange;
    int64_t line = _display ? _display->lineForIndexInUtf16(range.location) : 0;
    // Into the model and, for a document shared live, to the collaboration
    // session (a refused commit gives the session up; the text stays).
    _currentDocument->userEditInRange(range, text);
    if (editorHardWrapOn()) {
        _pendingWrapRanges.push_back(zkc::Range(range.location, text.length()));
    }
    _hasEditedText = true;
    if (_idleTimer) {
        _idleTimer->eventHappened();
    }
    if (_infoBoxTimer) {
        _infoBoxTimer->eventHappened();
    }
    if (auto delegate = _delegate.lock()) {
        delegate->editorTextDidChangeAtLine(line);
    }
    endEdit();
}

void EditorController::idleTimerFired()
{
    if (!_currentDocument) {
        return;
    }
    // A pause in typing sends the edits of a collaborated document.
    if (auto link = documentSyncController()) {
        link->sendQueuedCommits();
    }
    if (auto delegate = _delegate.lock()) {
        delegate->editorIdleTimerFired();
    }
}

// ----- editing operations

void EditorController::replaceTextInRange(const zkc::String &text, zkc::Range range)
{
    beginEdit();
    _needsHighlightFlush = true;
    _manipulationRange = editorNoRange;
    if (!editorIsNone(range) && _display) {
        _display->replaceTextInRange(range, text);
    }
    endEdit();
}

void EditorController::replaceSelection(const zkc::String &text)
{
    if (!_display) {
        return;
    }
    zkc::Range selection = _display->selectedRange();
    if (!editorIsNone(selection)) {
        replaceTextInRange(text, selection);
    }
}

std::pair<zkc::String, bool> EditorController::selectedText()
{
    auto model = documentModel();
    if (!_display || !model) {
        return {zkc::String(), false};
    }
    zkc::Range selection = _display->selectedRange();
    if (editorIsNone(selection)) {
        return {zkc::String(), false};
    }
    return {model->substringInRange(selection), true};
}

void EditorController::insertFileReference(const zkc::String &path, int64_t location)
{
    if (location < 0) {
        return;
    }
    zkc::String relative = path;
    if (_rootDocument && !_rootDocument->path().isEmpty()) {
        relative = _rootDocument->path().stringByDeletingLastPathComponent().relativePathTo(path);
    }
    const zkc::String extension = path.pathExtension().lowercaseString();
    const char *format = nullptr;
    if (imageFileExtensions().count(extension)) {
        format = "\\includegraphics{";
    } else if (texFileExtensions().count(extension)) {
        format = "\\include{";
    } else if (bibFileExtensions().count(extension)) {
        format = "\\bibliography{";
    }
    if (!format) {
        return;
    }
    replaceTextInRange(zkc::String(format) + relative.stringByDeletingPathExtension() + zkc::String("}"),
                       zkc::Range(location, 0));
}

void EditorController::insertFileReferenceAtSelection(const zkc::String &path)
{
    if (!_display) {
        return;
    }
    zkc::Range selection = _display->selectedRange();
    if (!editorIsNone(selection)) {
        insertFileReference(path, selection.location);
    }
}

void EditorController::insertSnippet(const std::shared_ptr<Snippet> &snippet)
{
    auto self = shared_from_this();
    if (!_display || !snippet) {
        return;
    }
    _display->breakUndoCoalescing();
    beginEdit();
    _needsHighlightFlush = true;
    auto [selected, valid] = selectedText();
    zkc::Range range = _display->selectedRange();
    zkc::String body = snippet->contents();
    if (!valid || body.isEmpty()) {
        endEdit();
        return;
    }
    const zkc::String placeholder("<SELECTION>");
    unsigned long long found = body.indexOfString(placeholder);
    bool hasPlaceholder = found != (unsigned long long)-1 && found < body.length();
    int64_t offset = hasPlaceholder ? (int64_t)found : (int64_t)body.length();
    if (hasPlaceholder) {
        body = body.stringByReplacingRange(zkc::Range(offset, placeholder.length()), selected);
    }
    replaceTextInRange(body, range);
    if (hasPlaceholder) {
        _display->setSelectedRange(zkc::Range(range.location + offset, range.length));
    } else {
        // The caret after the inserted text, also when a selection was
        // replaced (the old selection's length could reach past the text).
        _display->setSelectedRange(zkc::Range(range.location + offset, 0));
    }
    endEdit();
}

void EditorController::insertSymbol(const std::shared_ptr<Symbol> &symbol)
{
    if (!_display || !symbol) {
        return;
    }
    _display->breakUndoCoalescing();
    beginEdit();
    _needsHighlightFlush = true;
    zkc::Range range = _display->selectedRange();
    if (editorIsNone(range)) {
        endEdit();
        return;
    }
    const zkc::String command = symbol->command();
    replaceSelection(command);
    _display->setSelectedRange(zkc::Range(range.location + (int64_t)command.length(), 0));
    endEdit();
}

bool EditorController::passControlKey(int64_t key)
{
    if (_display && _display->editorContainsProvisionalText()) {
        return false;
    }
    beginEdit();
    _needsHighlightFlush = true;
    if (key != 16) {
        _manipulationRange = editorNoRange;
    }
    bool handled = false;
    auto manipulations = _manipulations;
    for (const auto &manipulation : manipulations) {
        if (manipulation->handleControlKey(key)) {
            handled = true;
            break;
        }
    }
    EditorEvent event;
    event.type = 1;
    event.range = zkc::Range(0, 0);
    event.key = (int32_t)key;
    _queuedEvents.push_back(event);
    endEdit();
    return handled;
}

void EditorController::willUndoOrRedo()
{
    if (_autocompleteManipulation) {
        _autocompleteManipulation->willUndoOrRedo();
    }
}

bool EditorController::jumpToLineAndCharacter(int64_t line, int64_t character)
{
    if (!_display || line < 0) {
        return false;
    }
    zkc::String text = _display->displayedText();
    zkc::Range lineRange = text.rangeOfLine((size_t)line);
    if (lineRange.location < 0 || (int64_t)lineRange.length < character) {
        return false;
    }
    _display->setSelectedRange(zkc::Range(lineRange.location + character, 0));
    return true;
}

bool EditorController::jumpToLineAndCharacterString(const zkc::String &text)
{
    static const zkc::CharacterSet digitsAndColon(zkc::String("1234567890:"));
    std::vector<zkc::String> parts =
        text.filteredByCharacterSet(digitsAndColon).componentsSeparatedByString(zkc::String(":"));
    auto oneBased = [](long value) -> int64_t { return value == 0 ? 0 : (int64_t)value - 1; };
    if (parts.size() == 2) {
        return jumpToLineAndCharacter(oneBased(parts[0].longValue()), oneBased(parts[1].longValue()));
    }
    if (parts.size() == 1) {
        return jumpToLineAndCharacter(oneBased(parts[0].longValue()), 0);
    }
    return false;
}

// ----- the manipulator

uint16_t EditorController::characterAtIndex(int64_t index)
{
    auto model = documentModel();
    return model && index >= 0 ? model->characterAtIndex((unsigned long long)index) : 0;
}

bool EditorController::characterFlagAtIndex(int64_t index)
{
    auto model = documentModel();
    return model && index >= 0 ? model->isLatexCodeAtIndex((unsigned long long)index) : false;
}

int64_t EditorController::textLength()
{
    auto model = documentModel();
    return model ? (int64_t)model->length() : 0;
}

void EditorController::setSelectedRange(zkc::Range range)
{
    if (_display) {
        _display->setSelectedRange(range);
    }
}

zkc::Range EditorController::selectedRange()
{
    return _display ? _display->selectedRange() : editorNoRange;
}

zkc::String EditorController::modelText()
{
    auto model = documentModel();
    return model ? model->text() : zkc::String();
}

std::shared_ptr<AutocompletePartial> IEditorManipulator::partialAtIndex(int64_t index)
{
    return AutocompletePartial::partialAtIndex(index, modelText());
}

std::shared_ptr<AutocompletePartial> EditorController::partialAtIndex(int64_t index)
{
    // Read in the model in place: no copy of the whole text per keystroke.
    auto model = documentModel();
    return model ? AutocompletePartial::partialAtIndex(index, *model) : nullptr;
}

bool EditorController::usesLatexBehaviours()
{
    auto model = documentModel();
    return model && model->isLatexFamily();
}

IAutocompleteDisplay *EditorController::autocompleteDisplay()
{
    return _display ? _display->autocompleteDisplay().get() : nullptr;
}

bool EditorController::insertTabbable(const zkc::String &text, zkc::Range range)
{
    return _display ? _display->insertTabbable(text, range) : false;
}

// ----- selection changes

std::shared_ptr<zkc::BaseObservable<>> EditorController::selectionChangedObservable()
{
    static std::once_flag once;
    static std::shared_ptr<zkc::BaseObservable<>> observable;
    std::call_once(once, [] {
        std::shared_ptr<zkc::BaseError<>> error;
        observable = zkc::BaseObservable<>::create(error);
        if (!observable) {
            observable = std::make_shared<zkc::BaseObservable<>>();
        }
    });
    return observable;
}

void EditorController::postSelectionChanged()
{
    // One notice waits on the main queue at a time: a burst of changes (each
    // key typed moves the selection) is told once, after the last of them
    // that came before it ran, not once per change.
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) {
        return;
    }
    zkc::Queue::mainQueue()->async([] {
        pending = false;
        selectionChangedObservable()->notifyObservers();
    });
}

void EditorController::_didChangeSelection()
{
    _manipulationRange = editorNoRange;
    flashFindIndicatorIfAppropriate();
    auto item = infoBoxItemForSelection(nullptr);
    if (_display && item != _display->infoBoxItem()) {
        _display->displayInfoBoxItem(nullptr, nullptr);
    }
    if (_infoBoxTimer) {
        _infoBoxTimer->eventHappened();
    }
    postSelectionChanged();
    if (_display) {
        zkc::Range selection = _display->selectedRange();
        if (!editorIsNone(selection) && !_isSettingDocument && _currentDocument) {
            _currentDocument->setSavedSelectedRange(selection);
        }
    }
}

void EditorController::showInfoBoxForSelection()
{
    std::shared_ptr<AutocompletePartial> partial;
    auto item = infoBoxItemForSelection(&partial);
    if (_display) {
        _display->displayInfoBoxItem(item, partial);
    }
}

void EditorController::flashFindIndicatorIfAppropriate()
{
    if (!_display) {
        return;
    }
    zkc::Range selection = _display->selectedRange();
    if (editorIsNone(selection)) {
        return;
    }
    auto model = documentModel();
    if (!model) {
        zkc::error("EditorController::flashFindIndicatorIfAppropriate() null model");
        return;
    }
    // The model's code points read in place (no copy of the whole text on
    // every move of the caret), no farther than a bounded distance: a
    // bracket whose partner lies farther (or that has none) is not flashed,
    // so that a move in a huge text stays quick.
    const DocumentModel &text = *model;
    const int64_t p = selection.location;
    const int64_t n = (int64_t)text.length();
    if (p > n || p < 0) {
        return;
    }
    if (p == 0 && n == 0) {
        return;
    }
    auto characterAt = [&text](int64_t i) -> uint16_t {
        char32_t c = text.codepointAtIndex((unsigned long long)i);
        return c > 0xFFFF ? (uint16_t)0xFFFD : (uint16_t)c;
    };
    const uint16_t after = p < n ? characterAt(p) : 0;
    constexpr int64_t reach = 1 << 20;
    auto forward = [&](uint16_t open, uint16_t close) {
        int64_t depth = 1;
        for (int64_t i = p + 1; i < std::min(n, p + 1 + reach); ++i) {
            uint16_t c = characterAt(i);
            if (c == close) {
                if (depth == 1) {
                    _display->flashFindIndicatorForRange(zkc::Range(i, 1));
                    return;
                }
                --depth;
            } else if (c == open) {
                ++depth;
            }
        }
    };
    auto backward = [&](uint16_t open, uint16_t close) {
        int64_t depth = 0;
        for (int64_t i = p - 1; i >= std::max<int64_t>(0, p - 1 - reach); --i) {
            uint16_t c = characterAt(i);
            if (c == open) {
                if (depth == 1) {
                    _display->flashFindIndicatorForRange(zkc::Range(i, 1));
                    return;
                }
                --depth;
            } else if (c == close) {
                ++depth;
            }
        }
    };
    if (p == 0) {
        if (after == '{') {
            forward('{', '}');
        } else if (after == '(') {
            forward('(', ')');
        } else if (after == '[') {
            forward('[', ']');
        }
        return;
    }
    const uint16_t before = characterAt(p - 1);
    if (before == '}') {
        backward('{', '}');
    } else if (after == '{') {
        forward('{', '}');
    } else if (before == ')') {
        backward('(', ')');
    } else if (after == '(') {
        forward('(', ')');
    } else if (before == ']') {
        backward('[', ']');
    } else if (after == '[') {
        forward('[', ']');
    }
}

std::shared_ptr<AutocompleteItem> EditorController::infoBoxItemForSelection(std::shared_ptr<AutocompletePartial> *out)
{
    auto model = documentModel();
    if (!_display || !model || !_autocompleteManager) {
        return nullptr;
    }
    zkc::Range selection = _display->selectedRange();
    if (editorIsNone(selection) || selection.location < 0 || selection.location >= (int64_t)model->length()) {
        return nullptr;
    }
    auto popup = _display->autocompleteDisplay();
    if (popup && popup->autocompleteWindowShowing()) {
        return nullptr;
    }
    selection = _display->selectedRange();
    if (editorIsNone(selection)) {
        return nullptr;
    }
    auto partial = AutocompletePartial::partialAtIndex(selection.location, *model);
    if (!partial) {
        return nullptr;
    }
    if (out) {
        *out = partial;
    }
    const zkc::String command = partial->commandName();
    const zkc::String argument = partial->argumentWordAtCursor();
    if (command.isEmpty() || argument.isEmpty()) {
        return nullptr;
    }
    if (_autocompleteManager->citeCommands().count(command)) {
        return _autocompleteManager->citationItemForKey(argument);
    }
    if (_autocompleteManager->refCommands().count(command)) {
        return _autocompleteManager->labelItemForKey(argument);
    }
    if (_autocompleteManager->includegraphicsCommands().count(command)) {
        auto delegate = _delegate.lock();
        if (!delegate) {
            return nullptr;
        }
        auto file = delegate->graphicsItemForName(argument);
        if (!file) {
            return nullptr;
        }
        return _autocompleteManager->includeItemForFileSystemItem(file);
    }
    return nullptr;
}

// ----- highlighting

void EditorController::needsHighlightInRange(zkc::Range range)
{
    // Each range is kept: the ranges of an edit at many places are coloured
    // where they are, not over everything between the first and the last.
    if (_highlightState == 0) {
        _highlightState = 2;
        _pendingHighlightRanges.clear();
        _pendingHighlightRanges.push_back(range);
    } else if (_highlightState == 2) {
        zkc::Range &last = _pendingHighlightRanges.back();
        if (range.location >= last.location && range.location <= (long long)last.max()) {
            last.length = (unsigned long long)(std::max(last.max(), range.max()) - last.location);
        } else {
            _pendingHighlightRanges.push_back(range);
        }
    }
}

zkc::Range EditorController::pendingHighlightRange() const
{
    if (_pendingHighlightRanges.empty()) {
        return zkc::Range(0, 0);
    }
    long long start = _pendingHighlightRanges.front().location;
    long long end = _pendingHighlightRanges.front().max();
    for (const zkc::Range &range : _pendingHighlightRanges) {
        start = std::min(start, range.location);
        end = std::max(end, range.max());
    }
    return zkc::Range(start, (unsigned long long)(end - start));
}

void EditorController::settingsDidChange()
{
    ++_editDepth;
    _needsHighlightFlush = true;
    _highlightState = 1;
    endEdit();
}

void EditorController::textDidChange()
{
    ++_editDepth;
    _needsHighlightFlush = true;
    endEdit();
}

void EditorController::flushHighlighting()
{
    auto model = documentModel();
    if (!model) {
        return;
    }
    model->rehighlight();
    if (!_display) {
        return;
    }
    const int64_t n = (int64_t)model->length();
    std::vector<zkc::Range> ranges;
    if (_highlightState == 1) {
        ranges.push_back(zkc::Range(0, (unsigned long long)n));
    } else if (_highlightState == 2) {
        // In order, those that overlap or touch made one, each cut at the
        // text's end.
        std::vector<zkc::Range> pending = std::move(_pendingHighlightRanges);
        std::sort(pending.begin(), pending.end(),
                  [](const zkc::Range &a, const zkc::Range &b) { return a.location < b.location; });
        for (const zkc::Range &range : pending) {
            if (editorIsNone(range) || range.location >= n) {
                continue;
            }
            const long long end = std::min<long long>((long long)range.max(), n);
            if (!ranges.empty() && range.location <= (long long)ranges.back().max()) {
                ranges.back().length = std::max<unsigned long long>(ranges.back().max(), (unsigned long long)end) -
                                       (unsigned long long)ranges.back().location;
            } else {
                ranges.push_back(zkc::Range(range.location, (unsigned long long)(end - range.location)));
            }
        }
    }
    _pendingHighlightRanges.clear();
    _highlightState = 0;
    rehighlightRanges(ranges);
}

void EditorController::rehighlightRange(zkc::Range range)
{
    rehighlightRanges({range});
}

void EditorController::rehighlightRanges(const std::vector<zkc::Range> &ranges)
{
    auto model = documentModel();
    if (!model || !_display) {
        return;
    }
    bool begun = false;
    for (const zkc::Range &range : ranges) {
        if (range.length == 0) {
            continue;
        }
        if (!begun) {
            // One round of colouring for them all: the view repaints once.
            _display->willRehighlight();
            begun = true;
        }
        const int64_t end = range.location + (int64_t)range.length;
        int64_t runStart = range.location;
        SyntaxClass runClass = model->syntaxClassAtIndex((unsigned long long)runStart);
        for (int64_t i = runStart + 1; i < end; ++i) {
            SyntaxClass c = model->syntaxClassAtIndex((unsigned long long)i);
            if (c != runClass) {
                _display->highlightRange(zkc::Range(runStart, (unsigned long long)(i - runStart)), runClass);
                runStart = i;
                runClass = c;
            }
        }
        _display->highlightRange(zkc::Range(runStart, (unsigned long long)(end - runStart)), runClass);
    }
    if (begun) {
        _display->didRehighlight();
    }
}

// ----- hard wrap

int64_t latexCodeWrapBreak(const std::shared_ptr<DocumentModel> &model, const zkc::String &text, int64_t location,
                           uint64_t length, int64_t column)
{
    const std::u32string line = text.substring((unsigned long long)location, length).codepoints();
    int64_t limit = column;
    int64_t previous = -1;
    while (true) {
        int64_t b = findHardWrapBreak(line, 0, length, limit);
        if (b < 0 || (previous >= 0 && b >= previous)) {
            return -1;
        }
        if (!model || model->isLatexCodeAtIndex((unsigned long long)(location + b))) {
            return location + b;
        }
        // A break in a comment or verbatim text would turn the rest into
        // code: look for one before it.
        previous = b;
        limit = b;
        if (limit <= 0) {
            return -1;
        }
    }
}

zkc::String hardWrapLatexCode(const std::shared_ptr<DocumentModel> &model, int64_t column)
{
    const zkc::String text = model->text();
    const std::u32string all = text.codepoints();
    std::u32string out;
    out.reserve(all.size() + all.size() / 64);
    size_t lineStart = 0;
    while (lineStart < all.size()) {
        // The line with its end: LF, CR LF or a lone CR.
        size_t lineEnd = lineStart;
        while (lineEnd < all.size() && all[lineEnd] != U'\n' && all[lineEnd] != U'\r') {
            ++lineEnd;
        }
        if (lineEnd < all.size()) {
            lineEnd += (all[lineEnd] == U'\r' && lineEnd + 1 < all.size() && all[lineEnd + 1] == U'\n') ? 2 : 1;
        }
        int64_t current = (int64_t)lineStart;
        const int64_t end = (int64_t)lineEnd;
        lineStart = lineEnd;
        while (end - current > column) {
            int64_t b = latexCodeWrapBreak(model, text, current, (uint64_t)(end - current), column);
            if (b < 0) {
                break;
            }
            int64_t e = b;
            while (e < end && (all[(size_t)e] == U' ' || all[(size_t)e] == U'\t')) {
                ++e;
            }
            out.append(all, (size_t)current, (size_t)(b - current));
            out.push_back(U'\n');
            current = e;
        }
        out.append(all, (size_t)current, (size_t)(end - current));
    }
    return zkc::String::fromCodepoints(out);
}

void EditorController::hardWrapRange(zkc::Range range)
{
    if (!_display || _display->editorContainsProvisionalText() || range.length == 0) {
        return;
    }
    auto model = documentModel();
    if (!model) {
        return;
    }
    const int64_t n = (int64_t)model->length();
    if (range.location > n) {
        return;
    }
    if ((int64_t)range.max() > n) {
        range.length = (unsigned long long)(n - range.location);
    }
    const int64_t column = Settings::hardWrapColumn();
    zkc::String text = model->text();
    const zkc::Range lines = text.lineRangeForRange(range);
    if ((int64_t)lines.max() <= 0) {
        return;
    }
    int64_t p = (int64_t)lines.max() - 1;
    if (p <= lines.location) {
        return;
    }
    while (true) {
        zkc::Range current = text.lineRangeForRange(zkc::Range(p, 0));
        while ((int64_t)current.length > column) {
            int64_t b = latexCodeWrapBreak(model, text, current.location, current.length, column);
            if (b < 0) {
                break;
            }
            int64_t e = b;
            const int64_t end = (int64_t)current.max();
            while (e < end) {
                char32_t c = text.codepointAtIndex((unsigned long long)e);
                if (c != ' ' && c != '\t') {
                    break;
                }
                ++e;
            }
            replaceTextInRange(zkc::String("\n"), zkc::Range(b, (unsigned long long)(e - b)));
            text = model->text();
            // The rest of the line is the text after the new line break.
            current = zkc::Range(b + 1, (unsigned long long)(end - e));
        }
        if (current.location <= 0) {
            return;
        }
        p = current.location - 1;
        if (p <= lines.location) {
            return;
        }
    }
}

} // namespace qd
