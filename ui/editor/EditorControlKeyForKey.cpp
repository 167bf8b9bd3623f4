#include "ui/editor/EditorControlKeyForKey.h"

#include "app/editor/EditorManipulations.h"

namespace qd {

int editorControlKeyForKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier; // the command key's place
    const bool alt = modifiers & Qt::AltModifier;
    const bool meta = modifiers & Qt::MetaModifier;
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    auto generic = [&]() {
        if (arrow) {
            return EditorControlKey::ModifiedArrow;
        }
        if (alt || ctrl || meta) {
            return EditorControlKey::Other;
        }
        if (text == QLatin1String("(")) {
            return EditorControlKey::OpenParenthesis;
        }
        if (text == QLatin1String("{")) {
            return EditorControlKey::OpenBrace;
        }
        if (text == QLatin1String("[")) {
            return EditorControlKey::OpenBracket;
        }
        if (text == QLatin1String("$")) {
            return EditorControlKey::Dollar;
        }
        return EditorControlKey::Other;
    };
    if (key == Qt::Key_Backspace) {
        // Ctrl+Backspace deletes the word before the caret, Ctrl+Shift+
        // Backspace the line before it.
        if (ctrl && !shift && !alt && !meta) {
            return EditorControlKey::WordBackspace;
        }
        if (ctrl && shift && !alt && !meta) {
            return EditorControlKey::LineBackspace;
        }
    }
    if (shift || ctrl || alt || meta) {
        return generic();
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return EditorControlKey::Return;
    case Qt::Key_Tab: return EditorControlKey::Tab;
    case Qt::Key_Escape: return EditorControlKey::Escape;
    case Qt::Key_Space: return EditorControlKey::Space;
    case Qt::Key_Backspace: return EditorControlKey::Backspace;
    case Qt::Key_Left: return EditorControlKey::Left;
    case Qt::Key_Right: return EditorControlKey::Right;
    case Qt::Key_Down: return EditorControlKey::Down;
    case Qt::Key_Up: return EditorControlKey::Up;
    default: break;
    }
    if (text == QLatin1String("\\")) {
        return EditorControlKey::Backslash;
    }
    if (text == QLatin1String("\n")) {
        return EditorControlKey::Return;
    }
    return generic();
}

} // namespace qd
