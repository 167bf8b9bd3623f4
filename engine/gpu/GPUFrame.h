#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Geometry.h"
#include "engine/gpu/GPUTypes.h"

namespace zkt {

class ClaimObject;
class GPUDrawablePage;
class GPURasterisable;
class IGPUBuffer;
class IGPUDeviceBackend;
class TexRasterisable;

// One indexed draw of a frame page from one texture.
struct GPUDrawCommand {
    std::shared_ptr<GPURasterisable> rasterisable;
    bool darkGrading = false;
    uint64_t indexCount = 0;
    uint64_t firstIndex = 0;
    // What the drawer may take for granted of this draw, to draw it more
    // cheaply with the same result: its vertices carry no tint; every texel
    // of its texture is opaque; its quad lies on whole pixels and shows the
    // texture at its own size, one texel per pixel.
    bool untinted = false;
    bool opaque = false;
    bool texelPerPixel = false;
};

// One page on screen: the part of the drawable it is clipped to (pixels, top
// left origin), its buffer, its draws and its uniforms.
struct GPUFramePage {
    uint64_t scissorX = 0, scissorY = 0, scissorWidth = 0, scissorHeight = 0;
    std::shared_ptr<IGPUBuffer> buffer;
    std::vector<GPUDrawCommand> drawCommands;
    Uniforms uniforms;
};

// One frame of the viewer: a clear colour and the pages on screen, with the
// texture claims that keep their textures while they are shown.
class GPUFrame {
public:
    // 0 grades everything, 1 all but pictorial items, anything else nothing.
    using DarkModeImageGradingType = int32_t;

    zkc::Colour clearColour = zkc::Colour(0.5, 0.5, 0.5, 1);
    // False when every quad of the frame lies on whole pixels, as the
    // viewer's page pictures do: its edges need no anti-aliasing, and the
    // device draws it with one sample per pixel.
    bool antialiased = true;
    DarkModeImageGradingType darkModeImageGradingType = 2;
    std::vector<GPUFramePage> pages;
    std::map<const TexRasterisable *, std::shared_ptr<ClaimObject>> claims;
    // Where new claims get their textures; the process's device when empty.
    std::shared_ptr<IGPUDeviceBackend> device;

    // The claim this frame uses for a rasterisable: its own, the previous
    // frame's, or a new one.
    std::shared_ptr<ClaimObject> claimFor(const std::shared_ptr<TexRasterisable> &rasterisable,
                                          const GPUFrame *previousFrame);
    void clear();
    bool shouldGrade(const TexRasterisable &rasterisable) const;

    // Adds a recorded page shown in `pageRect` (drawable pixels, y upwards)
    // of a drawable of `drawableSize` pixels: the uniforms map the page's
    // own space onto the rectangle, the scissor clips to the part inside the
    // drawable, and each batch whose claim has a texture at the page's scale
    // becomes a draw. A page outside the drawable is left out (false).
    // `foreground` and `background` are the dark-mode colours.
    bool addPage(const GPUDrawablePage &page, const zkc::Rect &pageRect, const zkc::Size &drawableSize,
                 const GPUFrame *previousFrame, const std::function<void()> &onReady = nullptr,
                 const zkc::Colour &foreground = zkc::Colour(0, 0, 0),
                 const zkc::Colour &background = zkc::Colour(1, 1, 1));
};

// Draws frames.
class IGPUFramebufferBackend {
public:
    virtual ~IGPUFramebufferBackend() = default;
    virtual void render(const GPUFrame &frame) = 0;
    virtual zkc::Size drawableSize() = 0;
};

// A framebuffer whose pixels the program reads back: rows from the top,
// width * 4 bytes apart, each a native-endian 32-bit word with alpha in the
// high byte (premultiplied).
class OffscreenFramebufferBackend : public IGPUFramebufferBackend {
public:
    virtual bool setDrawableSize(uint64_t width, uint64_t height) = 0;
    // The pixels of the last frame drawn.
    virtual const std::vector<uint8_t> &pixels() = 0;
    // Writes the last frame as a PNG file; false when it cannot.
    bool writePNG(const std::string &path);
};

// Draws one recorded page filling a drawable at `scale` pixels per page
// unit, waiting until every texture of the page is there at that scale.
// `frame` keeps the claims (pass the same frame again for the next draw to
// keep the textures). False when the page cannot be drawn.
bool drawPageOffscreen(const GPUDrawablePage &page, double scale, OffscreenFramebufferBackend &framebuffer,
                       GPUFrame &frame);

} // namespace zkt
