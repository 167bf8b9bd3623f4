#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qd {

class Font;
class QDColour;

// The name of a theme kind as the preferences list it; kinds outside 1 to 7
// are "Marqel Default".
zkc::String editorThemeName(int64_t kind);

// The colours of one theme kind: background, text, selection and one colour
// per syntax class (0 plain text, 1 comments, 2 commands, 3 mathematics,
// 4 strings). Built once; the line-number colours are made on first use.
// Not for use from two threads at once.
class EditorColourscheme : public std::enable_shared_from_this<EditorColourscheme> {
public:
    explicit EditorColourscheme(uint64_t kind);

    // The class's colour; a class without one gets an empty entry.
    std::shared_ptr<QDColour> colourForSyntaxClass(uint8_t syntaxClass);
    uint64_t themeKind() const { return _kind; }
    std::shared_ptr<QDColour> textColour() const { return _textColour; }
    std::shared_ptr<QDColour> backgroundColour() const { return _backgroundColour; }
    std::shared_ptr<QDColour> selectionBackgroundColour() const { return _selectionBackgroundColour; }

    // The background with 4 % of the text colour.
    std::shared_ptr<QDColour> tintedBackgroundColour();
    // 40 % text colour over 60 % tinted background.
    std::shared_ptr<QDColour> dimmedTextColour();
    static int64_t lineNumberFadeSteps() { return 3; }
    // The colour of a line number distance lines from the current one: the
    // text colour fading to the dimmed one over three steps.
    std::shared_ptr<QDColour> lineNumberColour(int64_t distance);

private:
    uint64_t _kind;
    std::map<uint8_t, std::shared_ptr<QDColour>> _colours;
    std::shared_ptr<QDColour> _backgroundColour;
    std::shared_ptr<QDColour> _textColour;
    std::shared_ptr<QDColour> _selectionBackgroundColour;
    std::shared_ptr<QDColour> _tintedBackground;
    std::shared_ptr<QDColour> _dimmedText;
    std::vector<std::shared_ptr<QDColour>> _fadeLevels;
};

// The text attributes of one syntax class.
struct SyntaxClassAttributes {
    std::shared_ptr<QDColour> foregroundColour;
    std::shared_ptr<QDColour> backgroundColour; // empty in every built-in theme
    std::shared_ptr<Font> font;
};

// A colour scheme with the editor font: the attributes of each syntax class
// the highlighter reports. Immutable once made.
class EditorTheme : public std::enable_shared_from_this<EditorTheme> {
public:
    EditorTheme(uint64_t kind, std::shared_ptr<Font> font);
    static std::shared_ptr<EditorTheme> create(uint64_t kind, const std::shared_ptr<Font> &font);

    std::shared_ptr<EditorColourscheme> colourScheme() const { return _colourScheme; }
    std::shared_ptr<Font> font() const { return _font; }
    std::shared_ptr<QDColour> insertionPointColour() const { return _insertionPointColour; }
    // The class's attributes; a class without them is logged and answered
    // with those of the lowest class there is (plain text).
    const SyntaxClassAttributes &attributesForSyntaxClass(uint8_t syntaxClass) const;

private:
    std::shared_ptr<EditorColourscheme> _colourScheme;
    std::map<uint8_t, SyntaxClassAttributes> _attributes;
    std::shared_ptr<Font> _font;
    std::shared_ptr<QDColour> _insertionPointColour;
};

// Makes the settings build their editor theme with EditorTheme, kind 0
// following the interface's light or dark appearance.
void installEditorThemeFactory();

} // namespace qd
