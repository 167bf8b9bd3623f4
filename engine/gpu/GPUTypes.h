#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Colour.h"

namespace zkt {

class TexRasterisable;

// One vertex of a recorded page, as the shaders read it: texture position
// (0..1 across the rasterisable's texture), position in the page's own space,
// the tint strength (1: the tint colour with the texture's alpha as coverage;
// 0: the texture's own colours) and the tint colour.
struct VertexData {
    float sourceX = 0;
    float sourceY = 0;
    float destinationX = 0;
    float destinationY = 0;
    float proportion = 0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};
static_assert(sizeof(VertexData) == 24, "a vertex is 24 bytes");

// The per-page values of the shaders: clip-space offset and scale from page
// coordinates, and the dark-mode grading colours.
struct Uniforms {
    float ox = 0, oy = 0;
    float sx = 1, sy = 1;
    float fac = 0.57735026f;
    float pfcr = 0, pfcg = 0, pfcb = 0;
    float pbcr = 1, pbcg = 1, pbcb = 1;
};
static_assert(sizeof(Uniforms) == 44, "the uniforms are 44 bytes");

// A run of a page's indices drawn from one rasterisable's texture.
struct GPUDrawBatch {
    std::shared_ptr<TexRasterisable> rasterisable;
    uint64_t indexCount = 0;
    uint64_t firstIndex = 0;
};

// A colour component (0..1) as a byte: clamped, NaN as 0, truncated.
inline uint8_t colourByte(double component)
{
    if (!(component > 0))
        return 0;
    if (component >= 1)
        return 255;
    return uint8_t(component * 255.0);
}

} // namespace zkt
