#include "app/resources/platform/Palette.h"

#include <mutex>

namespace qd::platform {

namespace {

zkc::Colour rgb255(double r, double g, double b, double a = 1)
{
    return zkc::Colour(r / 255, g / 255, b / 255, a);
}

std::mutex providerMutex;
std::shared_ptr<const PaletteProvider> &currentProvider()
{
    static std::shared_ptr<const PaletteProvider> provider = std::make_shared<BuiltInPalette>();
    return provider;
}

} // namespace

zkc::Colour BuiltInPalette::lightValue(SystemColour name)
{
    switch (name) {
    case SystemColour::ControlBackground: return zkc::Colour(1, 1, 1, 1);
    case SystemColour::ControlAccent: return rgb255(0, 122, 255);
    case SystemColour::Label: return zkc::Colour(0, 0, 0, 0.85);
    case SystemColour::SecondaryLabel: return zkc::Colour(0, 0, 0, 0.5);
    case SystemColour::TertiaryLabel: return zkc::Colour(0, 0, 0, 0.26);
    case SystemColour::QuaternaryLabel: return zkc::Colour(0, 0, 0, 0.1);
    case SystemColour::SystemRed: return rgb255(255, 59, 48);
    case SystemColour::SystemGreen: return rgb255(40, 205, 65);
    case SystemColour::SystemYellow: return rgb255(255, 204, 0);
    case SystemColour::SystemOrange: return rgb255(255, 149, 0);
    }
    return zkc::Colour();
}

zkc::Colour BuiltInPalette::darkValue(SystemColour name)
{
    switch (name) {
    case SystemColour::ControlBackground: return rgb255(30, 30, 30);
    case SystemColour::ControlAccent: return rgb255(10, 132, 255);
    case SystemColour::Label: return zkc::Colour(1, 1, 1, 0.85);
    case SystemColour::SecondaryLabel: return zkc::Colour(1, 1, 1, 0.55);
    case SystemColour::TertiaryLabel: return zkc::Colour(1, 1, 1, 0.25);
    case SystemColour::QuaternaryLabel: return zkc::Colour(1, 1, 1, 0.1);
    case SystemColour::SystemRed: return rgb255(255, 69, 58);
    case SystemColour::SystemGreen: return rgb255(50, 215, 75);
    case SystemColour::SystemYellow: return rgb255(255, 214, 10);
    case SystemColour::SystemOrange: return rgb255(255, 159, 10);
    }
    return zkc::Colour();
}

zkc::Colour BuiltInPalette::colour(SystemColour name) const
{
    return isDarkAppearance(_appearance) ? darkValue(name) : lightValue(name);
}

bool isDarkAppearance(Appearance appearance)
{
    return appearance == Appearance::DarkAqua || appearance == Appearance::AccessibilityHighContrastDarkAqua ||
           appearance == Appearance::VibrantDark || appearance == Appearance::AccessibilityHighContrastVibrantDark;
}

std::shared_ptr<const PaletteProvider> paletteProvider()
{
    std::lock_guard<std::mutex> lock(providerMutex);
    return currentProvider();
}

void setPaletteProvider(std::shared_ptr<const PaletteProvider> provider)
{
    std::lock_guard<std::mutex> lock(providerMutex);
    currentProvider() = provider ? std::move(provider) : std::make_shared<BuiltInPalette>();
}

std::shared_ptr<PlatformColour> PlatformColour::withComponents(const zkc::Colour &components)
{
    return std::shared_ptr<PlatformColour>(new PlatformColour(Kind::Fixed, components, SystemColour::Label));
}

std::shared_ptr<PlatformColour> PlatformColour::named(SystemColour name)
{
    return std::shared_ptr<PlatformColour>(new PlatformColour(Kind::Named, zkc::Colour(), name));
}

std::shared_ptr<PlatformColour> PlatformColour::withoutComponents()
{
    return std::shared_ptr<PlatformColour>(new PlatformColour(Kind::Opaque, zkc::Colour(), SystemColour::Label));
}

std::optional<zkc::Colour> PlatformColour::components() const
{
    switch (_kind) {
    case Kind::Fixed: return _components;
    case Kind::Named: return paletteProvider()->colour(_name);
    case Kind::Opaque: return std::nullopt;
    }
    return std::nullopt;
}

bool PlatformColour::isEqual(const PlatformColour &other) const
{
    if (_kind != other._kind) {
        return false;
    }
    switch (_kind) {
    case Kind::Fixed: return _components == other._components;
    case Kind::Named: return _name == other._name;
    case Kind::Opaque: return this == &other;
    }
    return false;
}

} // namespace qd::platform
