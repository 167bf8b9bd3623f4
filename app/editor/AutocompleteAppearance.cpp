#include "app/editor/AutocompleteAppearance.h"

#include "app/core/Settings.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/LocalisationManager.h"
#include "app/resources/QDColour.h"

#include <mutex>

namespace qd {

std::shared_ptr<AutocompleteViewAppearance> AutocompleteViewAppearance::shared()
{
    static std::once_flag once;
    static std::shared_ptr<AutocompleteViewAppearance> appearance;
    std::call_once(once, [] {
        appearance = std::make_shared<AutocompleteViewAppearance>();
        appearance->infoViewAppearance = std::make_shared<AutocompleteInfoViewAppearance>();
        appearance->updateFromSettings();
    });
    return appearance;
}

void AutocompleteViewAppearance::updateFromSettings()
{
    updateFromSettings(isLightAppearance());
}

void AutocompleteViewAppearance::updateFromSettings(bool light)
{
    editorThemeType = light ? 7 : 2;
    std::shared_ptr<Font> editorFont = Settings::shared().editorFont();
    if (editorFont && editorFont->pointSize() > 18) {
        editorFont = editorFont->withPointSize(18);
    }
    font = editorFont;
    InterfaceStyle *style = InterfaceStyle::shared();
    backgroundColour = style ? style->lightTintColour() : nullptr;
    auto colourA = [light] {
        return light ? QDColour::standardBlue()->lightened(0.7) : QDColour::withRGBA(0, 0, 0, 1)->lightened(0.2);
    };
    auto colourB = [light] {
        return light ? QDColour::standardBlue()->lightened(0.8) : QDColour::withRGBA(0, 0, 0, 1)->lightened(0.3);
    };
    iconBackgroundColour = colourA();
    tableBackgroundColour = colourB();
    if (!infoViewAppearance) {
        infoViewAppearance = std::make_shared<AutocompleteInfoViewAppearance>();
    }
    infoViewAppearance->backgroundColour = colourA();
    infoViewAppearance->iconBackgroundColour = colourA();
    infoViewAppearance->detailBackgroundColour = colourB();
    auto standard = style ? style->standardFont() : nullptr;
    infoViewAppearance->titleFont = standard ? standard->boldVariant() : nullptr;
    textColour = style ? style->primaryTextColour() : nullptr;
    infoViewAppearance->textColour = textColour;
}

std::pair<zkc::Rect, bool> autocompleteWindowFrame(zkc::Size size, zkc::Rect screen, zkc::Rect anchor)
{
    zkc::Rect below(anchor.minX(), anchor.minY() - size.height, size.width, size.height);
    zkc::Rect above(anchor.minX(), anchor.maxY(), size.width, size.height);
    auto fits = [&](const zkc::Rect &r) { return r.minY() >= screen.minY() && r.maxY() <= screen.maxY(); };
    zkc::Rect frame;
    bool belowAnchor;
    if (fits(below)) {
        frame = below;
        belowAnchor = true;
    } else if (fits(above)) {
        frame = above;
        belowAnchor = false;
    } else {
        double overflowAbove = above.maxY() - screen.maxY();
        double overflowBelow = screen.minY() - below.minY();
        if (overflowBelow > overflowAbove) {
            frame = above;
            belowAnchor = false;
        } else {
            frame = below;
            belowAnchor = true;
        }
    }
    if (frame.maxX() > screen.maxX()) {
        frame.origin.x = screen.maxX() - frame.size.width;
    }
    if (screen.minX() > frame.origin.x) {
        frame.origin.x = screen.minX();
    }
    return {frame, belowAnchor};
}

zkc::String editorWrapModeName(int64_t value)
{
    if (value == 3) {
        return localised("editorWrapModeHard80CharacterWrap", "Hard 80-character wrap");
    }
    if (value == 2) {
        return localised("editorWrapModeHangingIndentSoftWrap", "Soft wrap with hanging indent");
    }
    return localised("editorWrapModeStandardSoftWrap", "Standard soft wrap");
}

zkc::String hangingIndentSizeName(int64_t value)
{
    if (value == 0) {
        return localised("tabWidth", "Tab Width");
    }
    if (value == 1) {
        return localised("halfTabWidth", "Half tab width");
    }
    return localised("flush", "Flush");
}

std::vector<int64_t> editorWrapModeChoices()
{
    return {1, 2, 3};
}

std::vector<int64_t> hangingIndentSizeChoices()
{
    return {2, 1, 0};
}

} // namespace qd
