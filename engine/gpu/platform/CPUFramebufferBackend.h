#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/GPUFrame.h"

namespace zkt {

// Draws frames with the processor (cairo over pixman) into pixels of its
// own: the reference the device's drawing is compared with, and the drawing
// of machines without a device. Each quad's texture is mapped by the affine
// map its vertices give, sampled bilinearly; tinted quads paint their colour
// through the texture's alpha, untinted ones the texture itself; quads of a
// one-pixel texture (rules, backgrounds) are filled as anti-aliased
// polygons.
class CPUFramebufferBackend final : public OffscreenFramebufferBackend {
public:
    static std::shared_ptr<CPUFramebufferBackend> create(uint64_t width = 1, uint64_t height = 1);

    void render(const GPUFrame &frame) override;
    zkc::Size drawableSize() override { return zkc::Size(double(_width), double(_height)); }
    bool setDrawableSize(uint64_t width, uint64_t height) override;
    const std::vector<uint8_t> &pixels() override { return _pixels; }

private:
    uint64_t _width = 0, _height = 0;
    std::vector<uint8_t> _pixels;
};

} // namespace zkt
