#include "ui/editor/EditorDisplayAdaptor.h"

#include "core/platform/qt/QtBridge.h"
#include "core/text/StringStorage.h"

namespace qd {

std::weak_ptr<SyncTexHubProtocol> EditorDisplayAdaptor::synctexController()
{
    return _editor ? _editor->synctexController() : nullptr;
}

void EditorDisplayAdaptor::setSynctexController(const std::weak_ptr<SyncTexHubProtocol> &hub)
{
    if (_editor) {
        _editor->setSynctexController(hub);
    }
}

std::weak_ptr<IEditorController> EditorDisplayAdaptor::controller()
{
    return _editor ? _editor->controller() : std::weak_ptr<IEditorController>();
}

void EditorDisplayAdaptor::setController(const std::weak_ptr<IEditorController> &controller)
{
    if (_editor) {
        _editor->setController(controller);
    }
}

double EditorDisplayAdaptor::interpolatedLineAtTopOfEditor()
{
    return _editor ? _editor->interpolatedLineAtTopOfEditor() : 0;
}

void EditorDisplayAdaptor::setInterpolatedLineAtTopOfEditor(double line)
{
    if (_editor) {
        _editor->setInterpolatedLineAtTopOfEditor(line);
    }
}

void EditorDisplayAdaptor::willRehighlight()
{
    if (_editor) {
        _editor->willRehighlight();
    }
}

void EditorDisplayAdaptor::didRehighlight()
{
    if (_editor) {
        _editor->didRehighlight();
    }
}

void EditorDisplayAdaptor::replaceTextInRange(zkc::Range range, const zkc::String &text)
{
    if (auto *s = storage()) {
        _editor->replaceTextInRange(s->utf16RangeForUtf32Range(range), zkc::qStringFromString(text));
    }
}

void EditorDisplayAdaptor::performGroupedChange(const std::function<void()> &changes)
{
    if (_editor) {
        _editor->performGroupedChange(changes);
    } else {
        changes();
    }
}

void EditorDisplayAdaptor::setEditorView(const EditorViewMode &mode)
{
    if (_editor) {
        _editor->setEditorView(mode);
    }
}

void EditorDisplayAdaptor::highlightRange(zkc::Range range, uint8_t syntaxClass)
{
    if (auto *s = storage()) {
        _editor->highlightRange(s->utf16RangeForUtf32Range(range), syntaxClass);
    }
}

zkc::Range EditorDisplayAdaptor::selectedRange()
{
    auto *s = storage();
    if (!s) {
        return zkc::Range(-1, 0);
    }
    return s->utf32RangeForUtf16Range(_editor->selectedRange());
}

void EditorDisplayAdaptor::setSelectedRange(zkc::Range range)
{
    if (auto *s = storage()) {
        if (range.location < 0) {
            return; // no selection is not a selection the view can take
        }
        // A range that ends past the text selects nothing at the start.
        const uint64_t points = (uint64_t)s->utf32RangeForUtf16Range({s->length(), 0}).location;
        if ((uint64_t)range.location + range.length > points) {
            _editor->setSelectedRange({0, 0});
            return;
        }
        _editor->setSelectedRange(s->utf16RangeForUtf32Range(range));
    }
}

void EditorDisplayAdaptor::setDisplayedText(const zkc::String &text)
{
    if (!_editor) {
        return;
    }
    // An ASCII text (most LaTeX) is read by the editor where the string
    // holds it, a byte a character, shared with the document's model: no
    // second copy of it, nor one of twice its size in UTF-16 on the way.
    const zkc::StringStorage *storage = text.storage.get();
    if (storage && storage->kind() == zkc::StringStorage::Kind::UTF8 &&
        static_cast<const zkc::UTF8StringStorage *>(storage)->isASCII()) {
        _editor->setDisplayedASCII(
            reinterpret_cast<const uint8_t *>(static_cast<const zkc::UTF8StringStorage *>(storage)->bytes()),
            (size_t)text.length(), text.storage);
        return;
    }
    _editor->setDisplayedText(zkc::qStringFromString(text));
}

zkc::String EditorDisplayAdaptor::displayedText()
{
    return _editor ? zkc::stringFromQString(_editor->displayedText()) : zkc::String();
}

void EditorDisplayAdaptor::breakUndoCoalescing()
{
    if (_editor) {
        _editor->breakUndoCoalescing();
    }
}

void EditorDisplayAdaptor::updateTextViewAttributes()
{
    if (_editor) {
        _editor->updateTextViewAttributes();
    }
}

bool EditorDisplayAdaptor::insertTabbable(const zkc::String &text, zkc::Range range)
{
    return _editor ? _editor->insertTabbable(text, range) : false;
}

std::shared_ptr<DocumentLinkMerger> EditorDisplayAdaptor::connectDocumentMerger()
{
    return _editor ? _editor->connectDocumentMerger() : nullptr;
}

void EditorDisplayAdaptor::flashFindIndicatorForRange(zkc::Range range)
{
    if (auto *s = storage()) {
        _editor->flashFindIndicatorForRange(s->utf16RangeForUtf32Range(range));
    }
}

void EditorDisplayAdaptor::pushErrors(const std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues)
{
    if (_editor) {
        _editor->pushErrors(issues);
    }
}

std::shared_ptr<AutocompleteItem> EditorDisplayAdaptor::infoBoxItem()
{
    return _editor ? _editor->infoBoxItem() : nullptr;
}

void EditorDisplayAdaptor::displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                                              const std::shared_ptr<AutocompletePartial> &partial)
{
    if (_editor) {
        _editor->displayInfoBoxItem(item, partial);
    }
}

int64_t EditorDisplayAdaptor::lineForIndexInUtf16(int64_t index)
{
    auto *s = storage();
    if (!s) {
        return 0;
    }
    return (int64_t)s->lineForIndexInUtf16(s->utf16IndexForUtf32Index((uint64_t)std::max<int64_t>(index, 0)));
}

bool EditorDisplayAdaptor::editorContainsProvisionalText()
{
    return _editor ? _editor->editorContainsProvisionalText() : false;
}

void EditorDisplayAdaptor::setEditorEventReceiver(const EditorEventReceiver &receiver)
{
    if (_editor) {
        _editor->setEditorEventReceiver(receiver);
    }
}

std::shared_ptr<IAutocompleteDisplay> EditorDisplayAdaptor::autocompleteDisplay()
{
    return _editor ? _editor->autocompleteDisplay() : nullptr;
}

} // namespace qd
