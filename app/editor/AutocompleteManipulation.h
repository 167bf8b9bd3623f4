#pragma once

#include "app/editor/EditorController.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qd {

class AutocompleteItem;
class AutocompleteManager;
class AutocompletePartial;
class AutocompleteSuggestions;

// The completion behaviour of the editor: while a LaTeX command is typed it
// lists the candidates in the popup, previews the chosen one in the text (the
// completed tail stays selected, so typing on replaces it), moves through the
// list and applies the chosen completion with its placeholders. Outside a
// completion, Tab selects the next placeholder. Main thread only.
class AutocompleteManipulation : public IAutocompleteManipulation,
                                 public std::enable_shared_from_this<AutocompleteManipulation> {
public:
    explicit AutocompleteManipulation(std::shared_ptr<AutocompleteManager> manager);

    void handleEvent(const EditorEvent &event) override;
    bool handleControlKey(int64_t key) override;
    void setManipulator(const std::weak_ptr<IEditorManipulator> &manipulator) override;
    // Back to idle without touching the text (before an undo or redo).
    void willUndoOrRedo() override { abandon(); }
    void abandon();

    // The state, for the editor and for tests.
    bool previewActive() const { return _previewActive; }
    const zkc::String &previewText() const { return _previewText; }
    zkc::Range prefixRange() const { return _prefixRange; }
    std::shared_ptr<AutocompleteSuggestions> suggestions() const { return _suggestions; }

    // The ranking of a list: min(priority, 49), plus 50 when the display
    // text begins with the partial's command text over the typed length;
    // the first best row, or -1 when every score is 0.
    static int64_t bestRankedRow(const std::vector<std::shared_ptr<AutocompleteItem>> &items,
                                 const AutocompletePartial &partial);
    // The candidates of the manager for the partial, sorted by display text
    // in code-point order.
    static std::vector<std::shared_ptr<AutocompleteItem>>
    sortedCandidates(AutocompleteManager &manager, const std::shared_ptr<AutocompletePartial> &partial,
                     bool previewActive);

private:
    std::shared_ptr<AutocompletePartial> _partialAtCursor();
    std::shared_ptr<AutocompleteSuggestions> _buildSuggestions(bool previewActive);
    bool _updateSuggestions();
    void _selectionDidChange();
    void _preview(const std::shared_ptr<AutocompleteItem> &item);
    void _previewSelectedRow();
    void _dismiss();
    void _moveCursor(int64_t delta);
    void _acceptSelectedRow();
    void _forceChoice(int64_t row);
    void _apply(const std::shared_ptr<AutocompleteItem> &item);
    void _insertPlaceholders(const zkc::String &example, int64_t base);
    void _deleteDuringCompletion(zkc::Range range);
    bool _jumpToNextPlaceholder();
    bool _popupShowing();
    void _hidePopup();

    bool _keyPassedThrough = false;
    bool _popupWasShowing = false;
    bool _previewActive = false;
    bool _previewKept = false;
    zkc::String _previewText;
    zkc::Range _prefixRange{0, 0};
    std::shared_ptr<AutocompleteSuggestions> _suggestions;
    bool _selectionUntouched = true;
    std::shared_ptr<AutocompleteManager> _manager;
    std::weak_ptr<IEditorManipulator> _manipulator;
    // Held while a key or event is handled.
    std::shared_ptr<IEditorManipulator> _m;
};

// The groups of an example that become placeholders: the outermost "{...}"
// groups, paired by nesting, then the outermost "[...]" groups that lie in
// no brace group; (range of the content, shifted by base; content).
std::vector<std::pair<zkc::Range, zkc::String>> placeholderGroups(const zkc::String &example, int64_t base);

} // namespace qd
