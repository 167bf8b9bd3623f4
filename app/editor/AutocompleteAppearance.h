#pragma once

#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qd {

class Font;
class QDColour;

// The colours and font of the completion popup's information view.
class AutocompleteInfoViewAppearance {
public:
    std::shared_ptr<Font> titleFont;
    std::shared_ptr<QDColour> textColour;
    std::shared_ptr<QDColour> backgroundColour;
    std::shared_ptr<QDColour> iconBackgroundColour;
    std::shared_ptr<QDColour> detailBackgroundColour;
};

// The completion popup's look, one record for the process, recomputed from
// the settings and the light or dark appearance by updateFromSettings. The
// rows are highlighted with the default scheme of the appearance (never the
// user's chosen one) in the editor font, at most 18 points.
class AutocompleteViewAppearance {
public:
    static std::shared_ptr<AutocompleteViewAppearance> shared();
    void updateFromSettings();
    // The same for a given appearance (tests).
    void updateFromSettings(bool light);

    std::shared_ptr<QDColour> backgroundColour;
    std::shared_ptr<Font> font;
    std::shared_ptr<QDColour> textColour;
    std::shared_ptr<QDColour> tableBackgroundColour;
    std::shared_ptr<QDColour> iconBackgroundColour;
    double iconColumnWidth = 30.0;
    std::shared_ptr<AutocompleteInfoViewAppearance> infoViewAppearance;
    // The scheme of the rows' theme: 7 light, 2 dark; the view makes the
    // theme from it and `font`.
    int64_t editorThemeType = 7;
};

// Where the popup of the size goes for text at anchor on screen (coordinates
// grow upwards): below the anchor when it fits, else above, else on the side
// it overflows less (below on a tie); then kept inside the screen's width.
std::pair<zkc::Rect, bool> autocompleteWindowFrame(zkc::Size size, zkc::Rect screen, zkc::Rect anchor);

// The editor preference values with their names and the order of choices.
zkc::String editorWrapModeName(int64_t value);
zkc::String hangingIndentSizeName(int64_t value);
std::vector<int64_t> editorWrapModeChoices();    // 1, 2, 3
std::vector<int64_t> hangingIndentSizeChoices(); // 2, 1, 0

} // namespace qd
