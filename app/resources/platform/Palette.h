#pragma once

#include "core/base/Colour.h"

#include <memory>
#include <optional>

// The system's named colours and its light or dark appearance. The interface
// later installs a provider that reads them from the desktop; until then a
// built-in palette answers, in light appearance unless told otherwise.
namespace qd::platform {

enum class SystemColour {
    ControlBackground,
    ControlAccent,
    Label,
    SecondaryLabel,
    TertiaryLabel,
    QuaternaryLabel,
    SystemRed,
    SystemGreen,
    SystemYellow,
    SystemOrange,
};

enum class Appearance {
    Aqua,
    DarkAqua,
    VibrantLight,
    VibrantDark,
    AccessibilityHighContrastAqua,
    AccessibilityHighContrastDarkAqua,
    AccessibilityHighContrastVibrantLight,
    AccessibilityHighContrastVibrantDark,
};

class PaletteProvider {
public:
    virtual ~PaletteProvider() = default;
    // The colour for the appearance in effect now, in extended sRGB.
    virtual zkc::Colour colour(SystemColour name) const = 0;
    virtual Appearance appearance() const = 0;
};

// Fixed light and dark values of every named colour.
class BuiltInPalette : public PaletteProvider {
public:
    explicit BuiltInPalette(Appearance appearance = Appearance::Aqua) : _appearance(appearance) {}
    zkc::Colour colour(SystemColour name) const override;
    Appearance appearance() const override { return _appearance; }

    static zkc::Colour lightValue(SystemColour name);
    static zkc::Colour darkValue(SystemColour name);

private:
    Appearance _appearance;
};

// Whether the appearance is one of the dark ones.
bool isDarkAppearance(Appearance appearance);

// The provider in effect (never empty) and its replacement; an empty pointer
// restores the built-in light palette.
std::shared_ptr<const PaletteProvider> paletteProvider();
void setPaletteProvider(std::shared_ptr<const PaletteProvider> provider);

// A colour as drawing code receives it: fixed components, a named system
// colour resolved for the appearance at each request, or a colour with no
// sRGB equivalent (such as a pattern), whose components cannot be read.
class PlatformColour {
public:
    static std::shared_ptr<PlatformColour> withComponents(const zkc::Colour &components);
    static std::shared_ptr<PlatformColour> named(SystemColour name);
    static std::shared_ptr<PlatformColour> withoutComponents();

    // The components in extended sRGB now; none for a colour without them.
    std::optional<zkc::Colour> components() const;

    // Same fixed components, same name, or the very same colour without
    // components.
    bool isEqual(const PlatformColour &other) const;

private:
    enum class Kind { Fixed, Named, Opaque };
    PlatformColour(Kind kind, const zkc::Colour &components, SystemColour name)
        : _kind(kind), _components(components), _name(name)
    {}

    Kind _kind;
    zkc::Colour _components;
    SystemColour _name;
};

} // namespace qd::platform
