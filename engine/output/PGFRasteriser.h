#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/base/Geometry.h"
#include "core/text/String.h"

namespace zkt {

class OutputFontManager;
class PGFPicture;

// A finished picture as pixels, for a viewer that draws pictures from
// textures: the picture is drawn as vectors into pixels at a scale.
class CoreGraphicsPGFRasterisable {
public:
    CoreGraphicsPGFRasterisable(std::shared_ptr<PGFPicture> picture, std::shared_ptr<OutputFontManager> fonts);

    const std::shared_ptr<PGFPicture> &picture() const { return _picture; }
    // The picture's size times the scale, truncated.
    std::pair<uint64_t, uint64_t> pixelSize(double scale) const;
    // Where the texture goes, in the picture's own big points.
    zkc::Rect placementRect(size_t) const;
    bool isPictorial() const { return true; }
    // Draws the picture over `pixels` (premultiplied 32-bit words, alpha in
    // the high byte, rows width * 4 bytes apart, cleared first) scaled by
    // width / picture width; false when nothing could be drawn.
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) const;

private:
    std::shared_ptr<PGFPicture> _picture;
    std::shared_ptr<OutputFontManager> _fonts;
};

// One rasteriser per picture identity for the whole process: the same
// picture drawn again, on any page or in any later typeset, shares its
// rasteriser. Held under a lock and bounded: beyond `capacity` entries the
// one used longest ago goes.
class PGFRasterisableManager {
public:
    static std::shared_ptr<PGFRasterisableManager> shared();
    explicit PGFRasterisableManager(size_t capacity = 1024) : _capacity(capacity == 0 ? 1 : capacity) {}

    std::shared_ptr<CoreGraphicsPGFRasterisable>
    rasterisableForPicture(const std::shared_ptr<PGFPicture> &picture, const std::shared_ptr<OutputFontManager> &fonts);
    size_t size() const;

private:
    using Order = std::list<zkc::String>;
    struct Entry {
        std::shared_ptr<CoreGraphicsPGFRasterisable> rasterisable;
        Order::iterator use;
    };
    mutable std::mutex _mutex;
    size_t _capacity;
    std::map<zkc::String, Entry> _entries;
    Order _order; // most recently used first
};

} // namespace zkt
