#include "app/resources/InterfaceStyle.h"

#include "app/resources/Font.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"

#include <limits>

namespace qd {

bool isLightAppearance()
{
    return !platform::isDarkAppearance(platform::paletteProvider()->appearance());
}

InterfaceStyle *InterfaceStyle::shared()
{
    static std::once_flag once;
    static InterfaceStyle *style = nullptr;
    std::call_once(once, [] { style = new InterfaceStyle(); });
    return style;
}

InterfaceStyle::InterfaceStyle()
{
    std::shared_ptr<zkc::BaseError<>> error;
    _sizeScaleObservable = zkc::BaseObservable<>::create(error);
    {
        std::lock_guard<std::mutex> lock(_fontMutex);
        _sizeScale = 1;
        rebuildFonts();
    }
    loadSystemColours();
    _borderColour = _controlBackgroundColour->blend(_primaryTextColour, 0.3);
    _strongBorderColour = _controlBackgroundColour->blend(_primaryTextColour, 0.6);
    _mutedAccentColour = _accentColour->blend(_controlBackgroundColour, 0.3);
    _faintTintColour = _controlBackgroundColour->blend(_primaryTextColour, 0.05);
    _lightTintColour = _controlBackgroundColour->blend(_primaryTextColour, 0.2);
    _redColour = QDColour::systemRed();
    _orangeColour = QDColour::systemOrange();
    _greenColour = QDColour::systemGreen();
    _borderWidth = std::numeric_limits<double>::max();
    _tableHeaderTextColours = {_primaryTextColour, QDColour::white()};
    _tablePrimaryTextColours = {_primaryTextColour, QDColour::white()};
    _tableSecondaryTextColours = {_secondaryTextColour, QDColour::white()};
    _tableGreyedOutTextColours = {_secondaryTextColour, QDColour::black()->lightened(0.3)};
    auto titleFont = Font::systemFont(13);
    _titleFontPair = {titleFont ? titleFont->boldVariant() : nullptr, _secondaryTextColour};
    _barHeight = 26.0;
}

int64_t InterfaceStyle::sizeScaleFromInteger(int64_t value)
{
    return value == 0 ? 0 : value == 2 ? 2 : 1;
}

double InterfaceStyle::pointSizeForSizeClass(int64_t, int64_t sizeClass)
{
    return sizeClass == 2 ? 13.0 : sizeClass == 1 ? 12.0 : 11.0;
}

void InterfaceStyle::rebuildFonts()
{
    double large = pointSizeForSizeClass(_sizeScale, 2);
    double medium = pointSizeForSizeClass(_sizeScale, 1);
    double small = pointSizeForSizeClass(_sizeScale, 0);
    _largeFont = Font::systemFont(large);
    _standardFont = Font::systemFont(medium);
    _smallFont = Font::systemFont(small);
    _monospacedDigitFont = Font::monospacedDigitSystemFont(medium);
    auto forBold = Font::systemFont(medium);
    _boldStandardFont = forBold ? forBold->boldVariant() : nullptr;
    _tablePrimaryFont = Font::systemFont(medium);
    _tableSecondaryFont = Font::systemFont(small);
}

void InterfaceStyle::loadSystemColours()
{
    using platform::PlatformColour;
    using platform::SystemColour;
    _controlBackgroundColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::ControlBackground));
    _accentColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::ControlAccent));
    _primaryTextColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::Label));
    _secondaryTextColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::SecondaryLabel));
    _tertiaryTextColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::TertiaryLabel));
    _quaternaryTextColour = QDColour::withPlatformColour(PlatformColour::named(SystemColour::QuaternaryLabel));
    _lightColour = QDColour::withRGBA(83.0 / 255, 83.0 / 255, 84.0 / 255, 1);
    _darkColour = QDColour::withRGBA(152.0 / 255, 151.0 / 255, 153.0 / 255, 1);
}

void InterfaceStyle::setSizeScale(int64_t scale)
{
    {
        std::lock_guard<std::mutex> lock(_fontMutex);
        if (scale == _sizeScale) {
            return;
        }
        _sizeScale = scale;
        rebuildFonts();
    }
    _sizeScaleObservable->notifyObservers();
}

int64_t InterfaceStyle::sizeScale() const
{
    std::lock_guard<std::mutex> lock(_fontMutex);
    return _sizeScale;
}

#define QD_STYLE_FONT(name, member)                                                                                    \
    std::shared_ptr<Font> InterfaceStyle::name() const                                                                 \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_fontMutex);                                                                  \
        return member;                                                                                                 \
    }

QD_STYLE_FONT(largeFont, _largeFont)
QD_STYLE_FONT(standardFont, _standardFont)
QD_STYLE_FONT(smallFont, _smallFont)
QD_STYLE_FONT(monospacedDigitFont, _monospacedDigitFont)
QD_STYLE_FONT(boldStandardFont, _boldStandardFont)
QD_STYLE_FONT(tablePrimaryFont, _tablePrimaryFont)
QD_STYLE_FONT(tableSecondaryFont, _tableSecondaryFont)

#undef QD_STYLE_FONT

std::shared_ptr<QDColour> InterfaceStyle::lightOrDarkColour() const
{
    return isLightAppearance() ? _lightColour : _darkColour;
}

} // namespace qd
