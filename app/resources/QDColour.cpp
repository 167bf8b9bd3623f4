#include "app/resources/QDColour.h"

#include "app/resources/platform/Palette.h"

namespace qd {

QDColour::QDColour() : _platform(std::make_shared<ColourPlatformHolder>()) {}

QDColour::~QDColour() = default;

std::shared_ptr<QDColour> QDColour::withRGBA(double red, double green, double blue, double alpha)
{
    auto colour = std::make_shared<QDColour>();
    colour->_kind = 0;
    colour->_components = zkc::Colour(red, green, blue, alpha);
    return colour;
}

std::shared_ptr<QDColour> QDColour::withWhite(double white, double alpha)
{
    return withRGBA(white, white, white, alpha);
}

std::shared_ptr<QDColour> QDColour::withPlatformColour(const std::shared_ptr<platform::PlatformColour> &platformColour)
{
    auto colour = std::make_shared<QDColour>();
    colour->_kind = 1;
    colour->_wrapped = platformColour;
    return colour;
}

std::shared_ptr<QDColour> QDColour::lightened(double x) const
{
    zkc::Colour c = resolvedComponents();
    return withRGBA(1 - (1 - c.red()) * (1 - x), 1 - (1 - c.green()) * (1 - x), 1 - (1 - c.blue()) * (1 - x),
                    c.alpha());
}

std::shared_ptr<QDColour> QDColour::withAlpha(double alpha) const
{
    zkc::Colour c = resolvedComponents();
    return withRGBA(c.red(), c.green(), c.blue(), alpha);
}

std::shared_ptr<QDColour> QDColour::blend(const std::shared_ptr<QDColour> &other, double fraction)
{
    auto colour = std::make_shared<QDColour>();
    colour->_kind = 2;
    colour->_parts.emplace_back(shared_from_this(), 1 - fraction);
    colour->_parts.emplace_back(other, fraction);
    return colour;
}

zkc::Colour QDColour::resolvedComponents() const
{
    if (_kind == 0) {
        return _components;
    }
    auto platformColour = this->platformColour();
    if (!platformColour) {
        return zkc::Colour(0, 0, 0, 0);
    }
    auto components = platformColour->components();
    return components ? *components : zkc::Colour(0, 0, 0, 0);
}

double QDColour::red() const
{
    return resolvedComponents().red();
}
double QDColour::green() const
{
    return resolvedComponents().green();
}
double QDColour::blue() const
{
    return resolvedComponents().blue();
}
double QDColour::alpha() const
{
    return resolvedComponents().alpha();
}

zkc::Colour QDColour::rgbaComponents() const
{
    return resolvedComponents();
}

bool QDColour::isOpaque() const
{
    int state = _opaqueState.load();
    if (state == 1) {
        state = alpha() > 0.999 ? 2 : 0;
        _opaqueState.store(state);
    }
    return state == 2;
}

std::shared_ptr<platform::PlatformColour> QDColour::platformColour() const
{
    switch (_kind) {
    case 0: {
        std::lock_guard<std::mutex> lock(_platform->mutex);
        if (!_platform->colour) {
            _platform->colour = platform::PlatformColour::withComponents(_components);
        }
        return _platform->colour;
    }
    case 1: return _wrapped;
    default: {
        double w = 0, r = 0, g = 0, b = 0, a = 0;
        for (const auto &[part, weight] : _parts) {
            w += weight;
        }
        for (const auto &[part, weight] : _parts) {
            zkc::Colour c = part ? part->resolvedComponents() : zkc::Colour(0, 0, 0, 0);
            r += c.red() * weight;
            g += c.green() * weight;
            b += c.blue() * weight;
            a += c.alpha() * weight;
        }
        return platform::PlatformColour::withComponents(zkc::Colour(r / w, g / w, b / w, a / w));
    }
    }
}

bool QDColour::operator==(const QDColour &other) const
{
    if (_kind != other._kind) {
        return false;
    }
    switch (_kind) {
    case 0: return _components == other._components;
    case 1:
        if (!_wrapped || !other._wrapped) {
            return !_wrapped && !other._wrapped;
        }
        return _wrapped->isEqual(*other._wrapped);
    default:
        if (_parts.size() != other._parts.size()) {
            return false;
        }
        for (size_t i = 0; i < _parts.size(); i++) {
            const auto &a = _parts[i];
            const auto &b = other._parts[i];
            if (a.second != b.second) {
                return false;
            }
            if (a.first != b.first && (!a.first || !b.first || !(*a.first == *b.first))) {
                return false;
            }
        }
        return true;
    }
}

namespace {

std::shared_ptr<QDColour> sharedColour(std::once_flag &once, std::shared_ptr<QDColour> &slot,
                                       std::shared_ptr<QDColour> (*make)())
{
    std::call_once(once, [&] { slot = make(); });
    return slot;
}

} // namespace

#define QD_SHARED_COLOUR(name, maker)                                                                                  \
    std::shared_ptr<QDColour> QDColour::name()                                                                         \
    {                                                                                                                  \
        static std::once_flag once;                                                                                    \
        static std::shared_ptr<QDColour> colour;                                                                       \
        return sharedColour(once, colour, [] { return maker; });                                                       \
    }

QD_SHARED_COLOUR(standardBlue, withRGBA(0.1, 0.4, 0.66, 1))
QD_SHARED_COLOUR(clear, withRGBA(0, 0, 0, 0))
QD_SHARED_COLOUR(black, withRGBA(0, 0, 0, 1))
QD_SHARED_COLOUR(white, withRGBA(1, 1, 1, 1))
QD_SHARED_COLOUR(systemRed, withPlatformColour(platform::PlatformColour::named(platform::SystemColour::SystemRed)))
QD_SHARED_COLOUR(systemGreen, withPlatformColour(platform::PlatformColour::named(platform::SystemColour::SystemGreen)))
QD_SHARED_COLOUR(systemYellow,
                 withPlatformColour(platform::PlatformColour::named(platform::SystemColour::SystemYellow)))
QD_SHARED_COLOUR(systemOrange,
                 withPlatformColour(platform::PlatformColour::named(platform::SystemColour::SystemOrange)))

#undef QD_SHARED_COLOUR

} // namespace qd
