#pragma once

#include "app/editor/EditorController.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qd {

class AutocompleteManager;

// The control keys the editor view passes to the controller.
struct EditorControlKey {
    enum : int64_t {
        BlockIndent = 0,
        BlockUnindent = 1,
        BlockComment = 2,
        BlockUncomment = 3,
        ToggleBlockComment = 4,
        Up = 5,
        Down = 6,
        Left = 7,
        Right = 8,
        Space = 9,
        OpenParenthesis = 10,
        OpenBrace = 11,
        OpenBracket = 12,
        Dollar = 13,
        Backslash = 14,
        Escape = 15,
        Backspace = 16,
        WordBackspace = 17,
        LineBackspace = 18,
        Return = 19,
        Tab = 20,
        ModifiedArrow = 21,
        Other = 22,
    };
};

// The types of editor events.
struct EditorEventType {
    enum : int32_t {
        TextReplaced = 0,
        ControlKeyPassed = 1,
        SelectionChanged = 2,
        AutocompleteHidden = 4,
        AutocompleteRowDoubleClicked = 5,
        AutocompleteRowSelected = 6,
    };
};

// One indentation step: count copies of a character.
struct IndentationUnit {
    char32_t character = '\t';
    int64_t count = 1;
    bool operator==(const IndentationUnit &other) const { return character == other.character && count == other.count; }
};

// The preferred unit ("editor_indent_size" w > 0: w spaces, 0: a tab) or the
// alternative one (a tab, or the tab width of spaces).
IndentationUnit indentationUnit(bool preferred);

// Line breaks for the editing keys: LF, VT, FF, CR, NEL, LS and PS, compared
// as whole code points.
inline bool isEditorNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Inserts count copies of the character at the start of every line of the
// selection (a break that ends the selection starts no line) and selects the
// changed lines from the first one's start.
void blockInsert(IEditorManipulator &manipulator, char32_t character, int64_t count);
// Removes, from the start of every line of the selection, after its leading
// blanks, up to count copies of the first candidate unit whose character
// stands there. A selection beyond the text is logged and changes nothing.
void blockRemove(IEditorManipulator &manipulator, const std::vector<IndentationUnit> &candidates);

// What the three backspace keys delete; (-1, 0) for nothing. A pending
// deletion range that ends at the caret wins; a selection is deleted whole
// unless force is set (the completion's selected tail is not the user's).
zkc::Range backspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion);
zkc::Range wordBackspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion);
zkc::Range lineBackspaceDeletionRange(IEditorManipulator &manipulator, bool forceCharacterDeletion);
// Clears the pending range, deletes the range (if any) and puts the caret at
// its start.
void deleteRangeWithManipulator(zkc::Range range, IEditorManipulator &manipulator);

// The first "\begin{name}" or "\end{name}" (white space allowed before the
// "{") at or after from: its location (-1 when there is none) and which one.
struct EnvironmentMarker {
    int64_t location = -1;
    bool isBegin = false;
};
EnvironmentMarker firstEnvironmentMarker(const zkc::String &text, int64_t from, const zkc::String &name);

// The common part of the built-in editing behaviours: no reaction to events,
// the editor held weakly.
class EditorManipulationBase : public IEditorManipulation {
public:
    void handleEvent(const EditorEvent &) override {}
    void setManipulator(const std::weak_ptr<IEditorManipulator> &manipulator) override { _manipulator = manipulator; }

protected:
    std::shared_ptr<IEditorManipulator> manipulator() const { return _manipulator.lock(); }

private:
    std::weak_ptr<IEditorManipulator> _manipulator;
};

// Return: carries the indentation over, closes an unclosed LaTeX
// environment, continues an "\item" list.
class NewlineManipulation : public EditorManipulationBase {
public:
    bool handleControlKey(int64_t key) override;
};

// BlockIndent and BlockUnindent.
class IndentTransformation : public EditorManipulationBase {
public:
    bool handleControlKey(int64_t key) override;
};

// BlockComment and BlockUncomment.
class CommentTransformation : public EditorManipulationBase {
public:
    bool handleControlKey(int64_t key) override;
};

// ToggleBlockComment: looks at column 0 of every line.
class ToggleCommentTransformation : public EditorManipulationBase {
public:
    bool handleControlKey(int64_t key) override;
};

// Tab: spaces up to the next multiple of the indent size, or a tab.
class TabManipulation : public EditorManipulationBase {
public:
    bool handleControlKey(int64_t key) override;
};

class IEditorManipulationBackspace : public EditorManipulationBase {};

// Backspace, WordBackspace and LineBackspace.
class BackspaceManipulation : public IEditorManipulationBackspace {
public:
    bool handleControlKey(int64_t key) override;
};

// The editing behaviours of a new editor, in dispatch order: completion,
// newline, indent, comment, toggle comment, tab, backspace.
std::vector<std::shared_ptr<IEditorManipulation>>
makeEditorManipulations(const std::shared_ptr<AutocompleteManager> &manager);

} // namespace qd
