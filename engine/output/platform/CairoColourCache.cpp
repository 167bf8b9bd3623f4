#include "engine/output/platform/CairoColourCache.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace zkt {

namespace {

struct ColourCache {
    std::mutex mutex;
    // Keyed by the four components, compared as doubles; the cache holds one
    // reference to each pattern and never lets one go.
    std::map<std::array<double, 4>, cairo_pattern_t *> patterns;
};

ColourCache &cache()
{
    static ColourCache &shared = *new ColourCache();
    return shared;
}

double component(double x)
{
    return std::isnan(x) ? 0 : x;
}

} // namespace

cairo_pattern_t *cachedCanvasColour(const zkc::Colour &colour)
{
    std::array<double, 4> key{component(colour.red()), component(colour.green()), component(colour.blue()),
                              component(colour.alpha())};
    ColourCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto found = c.patterns.find(key);
    if (found == c.patterns.end())
        found = c.patterns.emplace(key, cairo_pattern_create_rgba(key[0], key[1], key[2], key[3])).first;
    return cairo_pattern_reference(found->second);
}

} // namespace zkt
