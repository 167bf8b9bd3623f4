#pragma once

#include "core/observe/Observable.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace qd {

class Font;
class QDColour;

// Whether the appearance in effect is a light one (every appearance but the
// four dark ones).
bool isLightAppearance();

// The process-wide style of the interface: fonts, colours and measures that
// every view shares, and the size scale that the outline views follow.
class InterfaceStyle {
public:
    // The one style, made by the first call.
    static InterfaceStyle *shared();

    // 0 for 0, 2 for 2, 1 for anything else.
    static int64_t sizeScaleFromInteger(int64_t value);
    // 13 for class 2, 12 for class 1, 11 otherwise; the scale does not count.
    static double pointSizeForSizeClass(int64_t sizeScale, int64_t sizeClass);

    // Stores the scale and makes the fonts anew, then tells the observers;
    // nothing happens when the scale is the current one.
    void setSizeScale(int64_t scale);
    int64_t sizeScale() const;
    std::shared_ptr<zkc::BaseObservable<>> sizeScaleObservable() const { return _sizeScaleObservable; }

    std::shared_ptr<Font> largeFont() const;
    std::shared_ptr<Font> standardFont() const;
    std::shared_ptr<Font> smallFont() const;
    std::shared_ptr<Font> monospacedDigitFont() const;
    std::shared_ptr<Font> boldStandardFont() const;
    std::shared_ptr<Font> tablePrimaryFont() const;
    std::shared_ptr<Font> tableSecondaryFont() const;

    // (83, 83, 84)/255 in the light appearance, (152, 151, 153)/255 in the dark.
    std::shared_ptr<QDColour> lightOrDarkColour() const;
    std::shared_ptr<QDColour> primaryTextColour() const { return _primaryTextColour; }
    std::shared_ptr<QDColour> secondaryTextColour() const { return _secondaryTextColour; }
    std::shared_ptr<QDColour> tertiaryTextColour() const { return _tertiaryTextColour; }
    std::shared_ptr<QDColour> quaternaryTextColour() const { return _quaternaryTextColour; }
    std::shared_ptr<QDColour> accentColour() const { return _accentColour; }
    std::shared_ptr<QDColour> mutedAccentColour() const { return _mutedAccentColour; }
    std::shared_ptr<QDColour> faintTintColour() const { return _faintTintColour; }
    std::shared_ptr<QDColour> lightTintColour() const { return _lightTintColour; }
    std::shared_ptr<QDColour> redColour() const { return _redColour; }
    std::shared_ptr<QDColour> orangeColour() const { return _orangeColour; }
    std::shared_ptr<QDColour> greenColour() const { return _greenColour; }
    // The largest finite double: one device pixel.
    double borderWidth() const { return _borderWidth; }
    std::shared_ptr<QDColour> borderColour() const { return _borderColour; }
    std::shared_ptr<QDColour> strongBorderColour() const { return _strongBorderColour; }
    std::shared_ptr<QDColour> controlBackgroundColour() const { return _controlBackgroundColour; }
    // (on a normal row, on a selected row)
    std::pair<std::shared_ptr<QDColour>, std::shared_ptr<QDColour>> tableHeaderTextColours() const
    {
        return _tableHeaderTextColours;
    }
    std::pair<std::shared_ptr<QDColour>, std::shared_ptr<QDColour>> tablePrimaryTextColours() const
    {
        return _tablePrimaryTextColours;
    }
    std::pair<std::shared_ptr<QDColour>, std::shared_ptr<QDColour>> tableSecondaryTextColours() const
    {
        return _tableSecondaryTextColours;
    }
    std::pair<std::shared_ptr<QDColour>, std::shared_ptr<QDColour>> tableGreyedOutTextColours() const
    {
        return _tableGreyedOutTextColours;
    }
    std::pair<std::shared_ptr<Font>, std::shared_ptr<QDColour>> titleFontPair() const { return _titleFontPair; }
    double barHeight() const { return _barHeight; }
    double animationDuration() const { return 0.3; }

    InterfaceStyle(const InterfaceStyle &) = delete;
    InterfaceStyle &operator=(const InterfaceStyle &) = delete;

private:
    InterfaceStyle();
    // Called with _fontMutex held.
    void rebuildFonts();
    void loadSystemColours();

    // Guards the size scale and the seven fonts, which setSizeScale replaces
    // while other threads may read them.
    mutable std::mutex _fontMutex;
    int64_t _sizeScale = 1;
    std::shared_ptr<Font> _largeFont, _standardFont, _smallFont, _monospacedDigitFont;
    std::shared_ptr<QDColour> _lightColour, _darkColour;
    std::shared_ptr<QDColour> _primaryTextColour, _secondaryTextColour, _tertiaryTextColour, _quaternaryTextColour;
    std::shared_ptr<QDColour> _accentColour, _mutedAccentColour, _faintTintColour, _lightTintColour;
    std::shared_ptr<QDColour> _redColour, _orangeColour, _greenColour;
    double _borderWidth = 0;
    std::shared_ptr<QDColour> _borderColour, _strongBorderColour;
    std::shared_ptr<Font> _boldStandardFont, _tablePrimaryFont, _tableSecondaryFont;
    std::shared_ptr<QDColour> _controlBackgroundColour;
    std::pair<std::shared_ptr<QDColour>, std::shared_ptr<QDColour>> _tableHeaderTextColours, _tablePrimaryTextColours,
        _tableSecondaryTextColours, _tableGreyedOutTextColours;
    std::pair<std::shared_ptr<Font>, std::shared_ptr<QDColour>> _titleFontPair;
    double _barHeight = 0;
    std::shared_ptr<zkc::BaseObservable<>> _sizeScaleObservable;
};

} // namespace qd
