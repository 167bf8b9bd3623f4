#pragma once

#include <QString>
#include <Qt>

namespace qd {

// The code of an editing key offered to the editor controller (an
// EditorControlKey), or -1 when the key goes to the generic step's caller.
// Pure: the same key always gives the same code.
int editorControlKeyForKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);

} // namespace qd
