#pragma once

#include "core/base/Colour.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qd {

namespace platform {
class PlatformColour;
}

// The platform colour made for a colour of fixed components on first request.
class ColourPlatformHolder {
public:
    std::mutex mutex;
    std::shared_ptr<platform::PlatformColour> colour;
};

// A colour value shared between the application core and the interface: fixed
// components (kind 0), a platform colour such as one of the system's named
// colours, which follow the light or dark appearance (kind 1), or a blend of
// other colours with weights, resolved afresh at every request (kind 2).
// Colours never change once made.
class QDColour : public std::enable_shared_from_this<QDColour> {
public:
    QDColour();
    ~QDColour();

    static std::shared_ptr<QDColour> withRGBA(double red, double green, double blue, double alpha);
    static std::shared_ptr<QDColour> withWhite(double white, double alpha);
    // An empty pointer stays empty: the colour's components then read 0.
    static std::shared_ptr<QDColour> withPlatformColour(const std::shared_ptr<platform::PlatformColour> &colour);

    // Red, green and blue moved towards 1 by the fraction: 1 - (1 - c)(1 - x).
    std::shared_ptr<QDColour> lightened(double fraction) const;
    std::shared_ptr<QDColour> withAlpha(double alpha) const;
    // The parts (this, 1 - fraction) and (other, fraction); not clamped.
    std::shared_ptr<QDColour> blend(const std::shared_ptr<QDColour> &other, double fraction);

    double red() const;
    double green() const;
    double blue() const;
    double alpha() const;
    zkc::Colour rgbaComponents() const;
    // Alpha above 0.999, decided at the first call.
    bool isOpaque() const;

    // Fixed colours give the same object at every call; blends a new one.
    std::shared_ptr<platform::PlatformColour> platformColour() const;

    bool operator==(const QDColour &other) const;
    bool operator!=(const QDColour &other) const { return !(*this == other); }

    int kind() const { return _kind; }
    const std::vector<std::pair<std::shared_ptr<QDColour>, double>> &parts() const { return _parts; }

    static std::shared_ptr<QDColour> standardBlue();
    static std::shared_ptr<QDColour> clear();
    static std::shared_ptr<QDColour> black();
    static std::shared_ptr<QDColour> white();
    static std::shared_ptr<QDColour> systemRed();
    static std::shared_ptr<QDColour> systemGreen();
    static std::shared_ptr<QDColour> systemYellow();
    static std::shared_ptr<QDColour> systemOrange();

private:
    // The components now: stored for kind 0, resolved otherwise (0 for each
    // when there are none).
    zkc::Colour resolvedComponents() const;

    int _kind = 0;
    zkc::Colour _components;
    std::shared_ptr<ColourPlatformHolder> _platform;
    std::shared_ptr<platform::PlatformColour> _wrapped;
    std::vector<std::pair<std::shared_ptr<QDColour>, double>> _parts;
    mutable std::atomic<int> _opaqueState{1};
};

} // namespace qd
