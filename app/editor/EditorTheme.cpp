#include "app/editor/EditorTheme.h"

#include "app/core/Settings.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/base/Log.h"

#include <cstdlib>

namespace qd {

namespace {

std::shared_ptr<QDColour> themeRGB(int red, int green, int blue)
{
    return QDColour::withRGBA(red / 255.0, green / 255.0, blue / 255.0, 1);
}

std::shared_ptr<QDColour> themeGrey(int white)
{
    return QDColour::withWhite(white / 255.0, 1);
}

} // namespace

zkc::String editorThemeName(int64_t kind)
{
    switch (kind) {
    case 1: return zkc::String("Marqel Light with Background");
    case 2: return zkc::String("Marqel Default (Dark)");
    case 3: return zkc::String("Solarized Light");
    case 4: return zkc::String("Solarized Dark");
    case 5: return zkc::String("Tomorrow Night");
    case 6: return zkc::String("High Contrast");
    case 7: return zkc::String("Marqel Default (Light)");
    default: return zkc::String("Marqel Default");
    }
}

EditorColourscheme::EditorColourscheme(uint64_t kind) : _kind(kind)
{
    // text, comments, commands, mathematics, strings, background, selection
    std::shared_ptr<QDColour> text, comment, command, maths, string, background, selection;
    switch (kind) {
    case 0:
    case 7:
    case 1:
        text = themeRGB(0, 0, 0);
        comment = themeRGB(51, 150, 102);
        command = themeRGB(14, 110, 208);
        maths = themeRGB(208, 111, 14);
        string = themeRGB(161, 161, 161);
        background = kind == 1 ? themeRGB(235, 235, 235) : themeRGB(255, 255, 255);
        selection = themeRGB(182, 214, 253);
        break;
    case 2:
        text = themeRGB(180, 180, 180);
        comment = themeRGB(65, 182, 69);
        command = themeRGB(0, 160, 190);
        maths = themeRGB(208, 111, 14);
        string = themeRGB(161, 161, 161);
        background = themeGrey(46);
        selection = themeGrey(70);
        break;
    case 3:
    case 4:
        text = kind == 3 ? themeRGB(101, 123, 131) : themeRGB(131, 148, 150);
        comment = themeRGB(133, 153, 0);
        command = themeRGB(38, 139, 210);
        maths = themeRGB(203, 75, 22);
        string = themeRGB(161, 161, 161);
        background = kind == 3 ? themeRGB(253, 246, 227) : themeRGB(0, 43, 54);
        selection = kind == 3 ? themeRGB(238, 232, 213) : themeRGB(7, 54, 76);
        break;
    case 5:
        text = themeRGB(197, 200, 198);
        comment = themeRGB(150, 152, 150);
        command = themeRGB(129, 162, 190);
        maths = themeRGB(222, 147, 95);
        string = themeRGB(161, 161, 161);
        background = themeRGB(29, 31, 33);
        selection = themeRGB(55, 59, 65);
        break;
    case 6:
        text = themeGrey(0);
        comment = themeRGB(0, 204, 0);
        command = QDColour::withRGBA(0, 0.25, 1, 1);
        maths = QDColour::withRGBA(1, 0.25, 0, 1);
        string = themeGrey(160);
        background = themeGrey(240);
        selection = themeGrey(220);
        break;
    default: return;
    }
    _textColour = text;
    _colours[0] = text;
    _colours[2] = command;
    _colours[1] = comment;
    _colours[3] = maths;
    _colours[4] = string;
    _backgroundColour = background;
    _selectionBackgroundColour = selection;
}

std::shared_ptr<QDColour> EditorColourscheme::colourForSyntaxClass(uint8_t syntaxClass)
{
    return _colours[syntaxClass];
}

std::shared_ptr<QDColour> EditorColourscheme::tintedBackgroundColour()
{
    if (!_tintedBackground && _backgroundColour) {
        _tintedBackground = _backgroundColour->blend(_textColour, 0.04);
    }
    return _tintedBackground;
}

std::shared_ptr<QDColour> EditorColourscheme::dimmedTextColour()
{
    if (!_dimmedText && _textColour) {
        _dimmedText = _textColour->blend(tintedBackgroundColour(), 0.6);
    }
    return _dimmedText;
}

std::shared_ptr<QDColour> EditorColourscheme::lineNumberColour(int64_t distance)
{
    const uint64_t d = (uint64_t)std::llabs(distance);
    if (d >= 4 || !_textColour) {
        return dimmedTextColour();
    }
    while (_fadeLevels.size() <= d) {
        const double k = (double)_fadeLevels.size();
        _fadeLevels.push_back(_textColour->blend(dimmedTextColour(), k / 3.0));
    }
    return _fadeLevels[d];
}

EditorTheme::EditorTheme(uint64_t kind, std::shared_ptr<Font> font)
    : _colourScheme(std::make_shared<EditorColourscheme>(kind)), _font(std::move(font))
{
    for (uint8_t syntaxClass = 0; syntaxClass <= 5; ++syntaxClass) {
        if (auto colour = _colourScheme->colourForSyntaxClass(syntaxClass)) {
            _attributes[syntaxClass] = SyntaxClassAttributes{colour, nullptr, _font};
        }
    }
    _insertionPointColour = _colourScheme->colourForSyntaxClass(0);
}

std::shared_ptr<EditorTheme> EditorTheme::create(uint64_t kind, const std::shared_ptr<Font> &font)
{
    return std::make_shared<EditorTheme>(kind, font);
}

const SyntaxClassAttributes &EditorTheme::attributesForSyntaxClass(uint8_t syntaxClass) const
{
    auto found = _attributes.find(syntaxClass);
    if (found != _attributes.end()) {
        return found->second;
    }
    zkc::error("EditorTheme::attributesForSyntaxClass: no data found for syntax class");
    if (!_attributes.empty()) {
        return _attributes.begin()->second;
    }
    static const SyntaxClassAttributes none;
    return none;
}

void installEditorThemeFactory()
{
    Settings::setEditorThemeFactory(
        [](int64_t kind, const zkc::String &fontName, double pointSize) {
            return EditorTheme::create((uint64_t)kind, Font::create(fontName, pointSize));
        },
        [] { return !isLightAppearance(); });
}

} // namespace qd
