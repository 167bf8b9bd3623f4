#include "app/editor/AutocompleteManipulation.h"

#include "app/core/Settings.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorManipulations.h"
#include "core/base/Log.h"

#include <algorithm>

namespace qd {

namespace {

const zkc::Range completionNoRange(-1, 0);
constexpr char32_t completionPlaceholder = 0xFFFC;

bool completionIsNone(zkc::Range range)
{
    return range.location == -1 && range.length == 0;
}

bool completionRangeInside(zkc::Range inner, zkc::Range outer)
{
    return inner.location >= outer.location && inner.max() <= outer.max();
}

// Keeps the locked editor for the time of one call.
class CompletionHoldManipulator {
public:
    CompletionHoldManipulator(std::shared_ptr<IEditorManipulator> &slot, std::shared_ptr<IEditorManipulator> value)
        : _slot(slot), _previous(slot)
    {
        _slot = std::move(value);
    }
    ~CompletionHoldManipulator() { _slot = _previous; }

private:
    std::shared_ptr<IEditorManipulator> &_slot;
    std::shared_ptr<IEditorManipulator> _previous;
};

} // namespace

std::vector<std::pair<zkc::Range, zkc::String>> placeholderGroups(const zkc::String &example, int64_t base)
{
    const std::u32string text = example.codepoints();
    const int64_t n = (int64_t)text.size();
    std::vector<std::pair<zkc::Range, zkc::String>> groups;
    std::vector<zkc::Range> braceGroups;
    for (int pass = 0; pass < 2; ++pass) {
        const char32_t open = pass == 0 ? '{' : '[';
        const char32_t close = pass == 0 ? '}' : ']';
        int64_t i = 0;
        while (i < n) {
            while (i < n && text[(size_t)i] != open) {
                ++i;
            }
            if (i >= n) {
                break;
            }
            int64_t depth = 0;
            int64_t j = i;
            for (; j < n; ++j) {
                if (text[(size_t)j] == open) {
                    ++depth;
                } else if (text[(size_t)j] == close && --depth == 0) {
                    break;
                }
            }
            if (j >= n) {
                break;
            }
            const zkc::Range inExample(i + 1, (uint64_t)(j - i - 1));
            bool nested = false;
            for (const zkc::Range &brace : braceGroups) {
                nested = nested || (i >= brace.location && j < (int64_t)brace.max());
            }
            if (!nested) {
                groups.emplace_back(zkc::Range(inExample.location + base, inExample.length),
                                    example.substringWithRange(inExample));
                if (pass == 0) {
                    braceGroups.push_back(inExample);
                }
            }
            i = j + 1;
        }
    }
    return groups;
}

AutocompleteManipulation::AutocompleteManipulation(std::shared_ptr<AutocompleteManager> manager)
    : _manager(std::move(manager))
{}

void AutocompleteManipulation::setManipulator(const std::weak_ptr<IEditorManipulator> &manipulator)
{
    _manipulator = manipulator;
    _keyPassedThrough = false;
    _previewActive = false;
    _selectionUntouched = true;
}

bool AutocompleteManipulation::_popupShowing()
{
    IAutocompleteDisplay *popup = _m ? _m->autocompleteDisplay() : nullptr;
    return popup && popup->autocompleteWindowShowing();
}

void AutocompleteManipulation::_hidePopup()
{
    IAutocompleteDisplay *popup = _m ? _m->autocompleteDisplay() : nullptr;
    if (popup && popup->autocompleteWindowShowing()) {
        popup->setAutocompleteWindowShowing(false);
    }
}

void AutocompleteManipulation::abandon()
{
    CompletionHoldManipulator hold(_m, _manipulator.lock());
    _previewActive = false;
    _previewKept = false;
    _hidePopup();
    _keyPassedThrough = false;
}

bool AutocompleteManipulation::handleControlKey(int64_t key)
{
    CompletionHoldManipulator hold(_m, _manipulator.lock());
    if (!_m || !_m->usesLatexBehaviours() || !Settings::shared().autoComplete()) {
        return false;
    }
    _keyPassedThrough = false;
    _popupWasShowing = _popupShowing();
    _previewKept = false;
    const bool showing = _popupWasShowing;
    IAutocompleteDisplay *popup = _m->autocompleteDisplay();
    const int64_t size = _suggestions ? (int64_t)_suggestions->items().size() : 0;
    switch (key) {
    case EditorControlKey::Escape:
        if (showing) {
            _dismiss();
        } else {
            _updateSuggestions();
        }
        return true;
    case EditorControlKey::Up:
    case EditorControlKey::Down: {
        if (!showing) {
            return false;
        }
        const int64_t row = popup->selectedRow();
        _selectionUntouched = false;
        const int64_t target = key == EditorControlKey::Up ? row - 1 : row + 1;
        if ((key == EditorControlKey::Up ? row > 0 : target >= 0) && target < size) {
            popup->selectRow(target);
            _previewSelectedRow();
        }
        return true;
    }
    case EditorControlKey::Left:
    case EditorControlKey::Right:
        if (!showing) {
            return false;
        }
        _moveCursor(key == EditorControlKey::Left ? -1 : 1);
        return true;
    case EditorControlKey::Return:
    case EditorControlKey::Tab:
        if (showing) {
            _acceptSelectedRow();
            return true;
        }
        _keyPassedThrough = true;
        return key == EditorControlKey::Tab ? _jumpToNextPlaceholder() : false;
    case EditorControlKey::Backspace:
        if (!showing) {
            return false;
        }
        _deleteDuringCompletion(backspaceDeletionRange(*_m, true));
        return true;
    case EditorControlKey::WordBackspace:
    case EditorControlKey::LineBackspace:
        if (!showing) {
            _keyPassedThrough = true;
            return false;
        }
        _deleteDuringCompletion(key == EditorControlKey::WordBackspace ? wordBackspaceDeletionRange(*_m, true)
                                                                       : lineBackspaceDeletionRange(*_m, true));
        return true;
    case EditorControlKey::Space:
    case EditorControlKey::Backslash:
        if (showing) {
            _previewActive = false;
            _previewKept = false;
        }
        _keyPassedThrough = true;
        return false;
    case EditorControlKey::ModifiedArrow:
        if (showing) {
            _keyPassedThrough = true;
        }
        return false;
    default: _keyPassedThrough = true; return false;
    }
}

void AutocompleteManipulation::handleEvent(const EditorEvent &event)
{
    CompletionHoldManipulator hold(_m, _manipulator.lock());
    if (!_m || !_m->usesLatexBehaviours()) {
        return;
    }
    switch (event.type) {
    case EditorEventType::ControlKeyPassed:
        if (event.key == EditorControlKey::Up || event.key == EditorControlKey::Down) {
            if (!_popupWasShowing) {
                _hidePopup();
                _previewActive = false;
            }
        } else {
            _previewActive = _previewKept;
        }
        break;
    case EditorEventType::SelectionChanged: _selectionDidChange(); break;
    case EditorEventType::AutocompleteHidden: _dismiss(); break;
    case EditorEventType::AutocompleteRowDoubleClicked: _forceChoice(event.range.location); break;
    case EditorEventType::AutocompleteRowSelected: {
        _selectionUntouched = false;
        const int64_t row = event.range.location;
        IAutocompleteDisplay *popup = _m->autocompleteDisplay();
        if (popup && _suggestions && row >= 0 && row < (int64_t)_suggestions->items().size()) {
            popup->selectRow(row);
            _previewSelectedRow();
        }
        break;
    }
    default: break;
    }
}

void AutocompleteManipulation::_selectionDidChange()
{
    const zkc::Range selection = _m->selectedRange();
    if (!completionIsNone(selection) && _previewActive && _popupShowing()) {
        const zkc::Range preview(_prefixRange.location, _previewText.length());
        if (!completionRangeInside(selection, preview)) {
            // The user's selection stays where it was in the text, less the
            // removed tail (a selection around the whole preview shrinks by
            // the tail's length).
            const int64_t tailStart = _prefixRange.location + (int64_t)_prefixRange.length;
            const int64_t tailLength = (int64_t)_previewText.length() - (int64_t)_prefixRange.length;
            auto mapped = [&](int64_t p) {
                if (p <= tailStart) {
                    return p;
                }
                return p >= tailStart + tailLength ? p - tailLength : tailStart;
            };
            const int64_t start = mapped(selection.location);
            const int64_t end = mapped(selection.location + (int64_t)selection.length);
            _dismiss();
            _keyPassedThrough = false;
            _m->setSelectedRange(zkc::Range(start, (uint64_t)std::max<int64_t>(end - start, 0)));
        }
    }
    if (_keyPassedThrough) {
        _keyPassedThrough = false;
        _updateSuggestions();
    }
}

void AutocompleteManipulation::_preview(const std::shared_ptr<AutocompleteItem> &item)
{
    if (!item || !_suggestions || !_suggestions->partial()) {
        return;
    }
    const zkc::Range partial = _suggestions->partial()->range();
    const zkc::Range target = _previewActive ? zkc::Range(_prefixRange.location, _previewText.length()) : partial;
    const zkc::String display = item->displayText();
    _m->replaceRange(display, target);
    const int64_t tail = std::max<int64_t>((int64_t)display.length() - (int64_t)partial.length, 0);
    _m->setSelectedRange(zkc::Range(partial.location + (int64_t)partial.length, (uint64_t)tail));
    _previewActive = true;
    _previewKept = true;
    _previewText = display;
    _prefixRange = partial;
}

void AutocompleteManipulation::_previewSelectedRow()
{
    IAutocompleteDisplay *popup = _m->autocompleteDisplay();
    if (!popup || !popup->autocompleteWindowShowing() || !_suggestions) {
        return;
    }
    const int64_t row = popup->selectedRow();
    if (row >= 0 && row < (int64_t)_suggestions->items().size()) {
        _preview(_suggestions->items()[(size_t)row]);
    }
}

void AutocompleteManipulation::_dismiss()
{
    if (_previewActive) {
        const int64_t typedEnd = _prefixRange.location + (int64_t)_prefixRange.length;
        const int64_t tail = (int64_t)_previewText.length() - (int64_t)_prefixRange.length;
        if (tail > 0) {
            _m->replaceRange(zkc::String(), zkc::Range(typedEnd, (uint64_t)tail));
        }
        _m->setSelectedRange(zkc::Range(typedEnd, 0));
        _previewActive = false;
        _previewKept = false;
    }
    _hidePopup();
}

void AutocompleteManipulation::_moveCursor(int64_t delta)
{
    zkc::Range target = completionNoRange;
    if (_previewActive) {
        target = zkc::Range(_prefixRange.location + (int64_t)_prefixRange.length + delta, 0);
    }
    _dismiss();
    if (!completionIsNone(target)) {
        const int64_t n = _m->textLength();
        target.location = std::clamp<int64_t>(target.location, 0, n);
        _m->setSelectedRange(target);
    }
}

void AutocompleteManipulation::_acceptSelectedRow()
{
    IAutocompleteDisplay *popup = _m->autocompleteDisplay();
    if (!popup || !popup->autocompleteWindowShowing() || !_suggestions) {
        return;
    }
    const int64_t row = popup->selectedRow();
    if (row >= 0 && row < (int64_t)_suggestions->items().size()) {
        _apply(_suggestions->items()[(size_t)row]);
    }
}

void AutocompleteManipulation::_forceChoice(int64_t row)
{
    if (!_suggestions) {
        zkc::error("AutocompleteManipulation:_forceChoice() suggestions null");
        return;
    }
    if (row < 0 || row >= (int64_t)_suggestions->items().size()) {
        zkc::error("AutocompleteManipulation:_forceChoice() suggestion out of range");
        return;
    }
    auto item = _suggestions->items()[(size_t)row];
    _preview(item);
    _apply(item);
}

void AutocompleteManipulation::_apply(const std::shared_ptr<AutocompleteItem> &item)
{
    const zkc::Range preview(_prefixRange.location, _previewText.length());
    const zkc::String text = _m->modelText();
    const uint64_t split = std::min<uint64_t>(preview.max(), text.length());
    const zkc::String before = text.substring(0, split);
    const zkc::String after = text.substringFromIndex(split);
    auto [completion, removable, cursor] = item->completionText(after, before);
    const zkc::String example = item->example();
    if (!example.isEmpty()) {
        _m->replaceRange(example, preview);
        _insertPlaceholders(example, _prefixRange.location);
    } else {
        _m->replaceRange(completion, preview);
        _m->setSelectedRange(zkc::Range(preview.location + (int64_t)completion.length(), 0));
    }
    if (_manager) {
        _manager->recordUse(item);
    }
    if (cursor >= 0) {
        _m->setSelectedRange(zkc::Range(_prefixRange.location + cursor, 0));
    }
    if (!completionIsNone(removable)) {
        if (zkc::Range *pending = _m->manipulationRange()) {
            *pending = zkc::Range(removable.location + _prefixRange.location, removable.length);
        }
    }
    if (!_updateSuggestions()) {
        _previewActive = false;
        _hidePopup();
    }
}

void AutocompleteManipulation::_insertPlaceholders(const zkc::String &example, int64_t base)
{
    auto groups = placeholderGroups(example, base);
    if (groups.empty()) {
        return;
    }
    std::sort(groups.begin(), groups.end(),
              [](const auto &a, const auto &b) { return a.first.location > b.first.location; });
    zkc::Range selection = completionNoRange;
    for (const auto &[range, content] : groups) {
        if (_m->insertTabbable(content, range)) {
            selection = zkc::Range(range.location, 1);
        } else {
            _m->replaceRange(zkc::String(), range);
            selection = zkc::Range(range.location, 0);
        }
    }
    _m->setSelectedRange(selection);
}

void AutocompleteManipulation::_deleteDuringCompletion(zkc::Range range)
{
    if (!_previewActive) {
        _previewKept = false;
        return;
    }
    _previewActive = false;
    const int64_t typedEnd = _prefixRange.location + (int64_t)_prefixRange.length;
    const int64_t previewEnd = _prefixRange.location + (int64_t)_previewText.length();
    zkc::Range deletion;
    if (completionIsNone(range)) {
        deletion = zkc::Range(typedEnd - 1, (uint64_t)(previewEnd - typedEnd + 1));
    } else {
        deletion = zkc::Range(range.location, (uint64_t)std::max<int64_t>(previewEnd - range.location, 0));
    }
    if (deletion.location < 0) {
        deletion = completionNoRange;
    }
    deleteRangeWithManipulator(deletion, *_m);
    _updateSuggestions();
    _previewKept = _previewActive;
}

bool AutocompleteManipulation::_jumpToNextPlaceholder()
{
    const zkc::Range selection = _m->selectedRange();
    if (completionIsNone(selection) || selection.location < 0) {
        return false;
    }
    const zkc::String text = _m->modelText();
    const int64_t n = (int64_t)text.length();
    const int64_t end = std::min<int64_t>(selection.location + 100, n);
    const auto storage = text.utf32Storage();
    const char32_t *raw = storage->codepoints();
    for (int64_t i = selection.location + 1; i < end; ++i) {
        if (raw[i] == completionPlaceholder) {
            _m->setSelectedRange(zkc::Range(i, 1));
            return true;
        }
    }
    return selection.location < end && selection.length == 1 && raw[selection.location] == completionPlaceholder;
}

// ----- the list

std::shared_ptr<AutocompletePartial> AutocompleteManipulation::_partialAtCursor()
{
    const zkc::Range selection = _m->selectedRange();
    if (completionIsNone(selection) || selection.location < 0) {
        return nullptr;
    }
    auto partial = _m->partialAtIndex(selection.location);
    if (!partial || partial->range().length <= 1 || !partial->atWordEnd() ||
        !_m->characterFlagAtIndex(selection.location)) {
        return nullptr;
    }
    return partial;
}

std::vector<std::shared_ptr<AutocompleteItem>>
AutocompleteManipulation::sortedCandidates(AutocompleteManager &manager,
                                           const std::shared_ptr<AutocompletePartial> &partial, bool previewActive)
{
    auto items = manager.candidatesForPartial(partial, previewActive ? AutocompleteItem::restrictedMinimumLevel() : 0);
    // Code-point order, compared in place in the texts' storage. The list is
    // the sorted runs of the manager's sources one after the other: the runs
    // are found and merged.
    std::vector<size_t> runStarts{0};
    zkc::String previous;
    for (size_t i = 0; i < items.size(); ++i) {
        zkc::String display = items[i]->displayText();
        if (i > 0 && display.isLexicographicallyBefore(previous)) {
            runStarts.push_back(i);
        }
        previous = std::move(display);
    }
    if (runStarts.size() == 1) {
        return items;
    }
    auto before = [](const std::shared_ptr<AutocompleteItem> &a, const std::shared_ptr<AutocompleteItem> &b) {
        return a->displayText().isLexicographicallyBefore(b->displayText());
    };
    runStarts.push_back(items.size());
    std::vector<std::shared_ptr<AutocompleteItem>> other(items.size());
    while (runStarts.size() > 2) {
        std::vector<size_t> merged{0};
        size_t r = 0;
        for (; r + 2 < runStarts.size(); r += 2) {
            auto first = items.begin();
            std::merge(std::make_move_iterator(first + (long)runStarts[r]),
                       std::make_move_iterator(first + (long)runStarts[r + 1]),
                       std::make_move_iterator(first + (long)runStarts[r + 1]),
                       std::make_move_iterator(first + (long)runStarts[r + 2]), other.begin() + (long)runStarts[r],
                       before);
            merged.push_back(runStarts[r + 2]);
        }
        if (r + 1 < runStarts.size()) {
            std::move(items.begin() + (long)runStarts[r], items.begin() + (long)runStarts[r + 1],
                      other.begin() + (long)runStarts[r]);
            merged.push_back(runStarts[r + 1]);
        }
        items.swap(other);
        runStarts = std::move(merged);
    }
    return items;
}

std::shared_ptr<AutocompleteSuggestions> AutocompleteManipulation::_buildSuggestions(bool previewActive)
{
    auto partial = _partialAtCursor();
    if (!partial || !_manager) {
        return nullptr;
    }
    auto suggestions = std::make_shared<AutocompleteSuggestions>();
    suggestions->setPartialAndItems(partial, sortedCandidates(*_manager, partial, previewActive));
    return suggestions;
}

int64_t AutocompleteManipulation::bestRankedRow(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                                const AutocompletePartial &partial)
{
    const uint64_t typed = partial.range().length;
    const zkc::String &command = partial.commandText();
    const bool commandFits = command.length() == typed;
    int64_t best = -1;
    int64_t bestRow = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        int64_t score = std::min<int64_t>(items[i]->priority(), 49);
        // The first typed length of the display text equals the command
        // text only when that is as long as what was typed.
        if (commandFits && items[i]->displayText().hasPrefix(command)) {
            score += 50;
        }
        if (score > best) {
            best = score;
            bestRow = (int64_t)i;
        }
    }
    return best > 0 ? bestRow : -1;
}

bool AutocompleteManipulation::_updateSuggestions()
{
    const zkc::Range selection = _m->selectedRange();
    if (completionIsNone(selection)) {
        return false;
    }
    IAutocompleteDisplay *popup = _m->autocompleteDisplay();
    if (!popup) {
        return false;
    }
    auto list = _buildSuggestions(_previewActive);
    if (!list || list->items().empty()) {
        _hidePopup();
        return false;
    }
    const bool showing = popup->autocompleteWindowShowing();
    std::shared_ptr<AutocompleteItem> previous;
    if (showing && _suggestions) {
        const int64_t row = popup->selectedRow();
        if (row >= 0 && row < (int64_t)_suggestions->items().size()) {
            previous = _suggestions->items()[(size_t)row];
        }
    }
    if (!showing) {
        _selectionUntouched = true;
    }
    popup->setAutocompleteList(list->items(), list->partial());
    if (!showing) {
        popup->setAutocompleteWindowShowing(true);
    }
    _suggestions = list;
    int64_t row = 0;
    if (previous) {
        auto found = std::find(list->items().begin(), list->items().end(), previous);
        if (found != list->items().end()) {
            row = found - list->items().begin();
        }
    }
    if (_selectionUntouched) {
        const int64_t best = bestRankedRow(list->items(), *list->partial());
        if (best >= 0) {
            row = best;
        }
    }
    popup->selectRow(row);
    _previewSelectedRow();
    return true;
}

} // namespace qd
