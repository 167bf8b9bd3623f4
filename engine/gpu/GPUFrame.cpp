#include "engine/gpu/GPUFrame.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/GPUTexture.h"
#include "engine/gpu/TexRasterisable.h"

namespace zkt {

std::shared_ptr<ClaimObject> GPUFrame::claimFor(const std::shared_ptr<TexRasterisable> &rasterisable,
                                                const GPUFrame *previousFrame)
{
    auto found = claims.find(rasterisable.get());
    if (found != claims.end())
        return found->second;
    std::shared_ptr<ClaimObject> claim;
    if (previousFrame) {
        auto previous = previousFrame->claims.find(rasterisable.get());
        if (previous != previousFrame->claims.end())
            claim = previous->second;
    }
    if (!claim)
        claim = ClaimObject::claim(rasterisable, device);
    claims[rasterisable.get()] = claim;
    return claim;
}

void GPUFrame::clear()
{
    pages.clear();
    claims.clear();
}

bool GPUFrame::shouldGrade(const TexRasterisable &rasterisable) const
{
    if (darkModeImageGradingType == 0)
        return true;
    if (darkModeImageGradingType == 1)
        return !rasterisable.isPictorial();
    return false;
}

bool GPUFrame::addPage(const GPUDrawablePage &page, const zkc::Rect &r, const zkc::Size &drawable,
                       const GPUFrame *previousFrame, const std::function<void()> &onReady,
                       const zkc::Colour &foreground, const zkc::Colour &background)
{
    double W = drawable.width, H = drawable.height, pw = page.size.width, ph = page.size.height;
    if (!(W > 0) || !(H > 0) || !(pw > 0) || !(ph > 0) || !(r.size.width > 0) || !(r.size.height > 0) ||
        !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height))
        return false;
    double left = std::clamp(r.origin.x, 0.0, W), right = std::clamp(r.origin.x + r.size.width, 0.0, W);
    double bottom = std::clamp(r.origin.y, 0.0, H), top = std::clamp(r.origin.y + r.size.height, 0.0, H);
    uint64_t x0 = uint64_t(std::floor(left)), x1 = uint64_t(std::ceil(right));
    uint64_t y0 = uint64_t(std::floor(H - top)), y1 = uint64_t(std::ceil(H - bottom));
    if (x1 <= x0 || y1 <= y0)
        return false;
    GPUFramePage framePage;
    framePage.scissorX = x0;
    framePage.scissorY = y0;
    framePage.scissorWidth = x1 - x0;
    framePage.scissorHeight = y1 - y0;
    framePage.buffer = page.vertexBuffer;
    Uniforms &u = framePage.uniforms;
    u.ox = float(2 * r.origin.x / W - 1);
    u.oy = float(2 * r.origin.y / H - 1);
    u.sx = float(2 * r.size.width / (pw * W));
    u.sy = float(2 * r.size.height / (ph * H));
    u.fac = 0.57735026f;
    u.pfcr = float(foreground.red());
    u.pfcg = float(foreground.green());
    u.pfcb = float(foreground.blue());
    u.pbcr = float(background.red());
    u.pbcg = float(background.green());
    u.pbcb = float(background.blue());
    // Pixels per page unit.
    double scale = std::max(r.size.width / pw, r.size.height / ph);
    if (page.vertexBuffer) {
        uint64_t indexCount = page.vertexBuffer->indexCount();
        for (const GPUDrawBatch &batch : page.batches) {
            if (!batch.rasterisable || batch.indexCount == 0 || batch.firstIndex + batch.indexCount > indexCount)
                continue;
            auto claim = claimFor(batch.rasterisable, previousFrame);
            auto texture = claim->textureAtScale(scale, onReady);
            if (!texture)
                continue;
            framePage.drawCommands.push_back(
                GPUDrawCommand{texture, shouldGrade(*batch.rasterisable), batch.indexCount, batch.firstIndex});
        }
    }
    pages.push_back(std::move(framePage));
    return true;
}

bool OffscreenFramebufferBackend::writePNG(const std::string &path)
{
    zkc::Size size = drawableSize();
    int w = int(size.width), h = int(size.height);
    const auto &data = pixels();
    if (w <= 0 || h <= 0 || data.size() < size_t(w) * size_t(h) * 4)
        return false;
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(const_cast<uint8_t *>(data.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool drawPageOffscreen(const GPUDrawablePage &page, double scale, OffscreenFramebufferBackend &framebuffer,
                       GPUFrame &frame)
{
    double w = std::ceil(page.size.width * scale - 1e-6), h = std::ceil(page.size.height * scale - 1e-6);
    if (!(w >= 1) || !(h >= 1) || w > 65536 || h > 65536)
        return false;
    if (!framebuffer.setDrawableSize(uint64_t(w), uint64_t(h)))
        return false;
    zkc::Size drawable(w, h);
    // The page's top left corner at the drawable's.
    zkc::Rect rect(0, h - page.size.height * scale, page.size.width * scale, page.size.height * scale);
    // Built again until a build finds every texture it asked for already
    // there: each build asks for what is missing, and waits for it.
    auto texturesOf = [](const GPUFrame &f) {
        std::vector<const GPURasterisable *> textures;
        for (const auto &p : f.pages)
            for (const auto &c : p.drawCommands)
                textures.push_back(c.rasterisable.get());
        return textures;
    };
    GPUFrame previous = frame;
    std::vector<const GPURasterisable *> last;
    for (int round = 0; round < 16; round++) {
        GPUFrame next;
        next.clearColour = frame.clearColour;
        next.darkModeImageGradingType = frame.darkModeImageGradingType;
        next.device = frame.device;
        next.addPage(page, rect, drawable, &previous);
        for (auto &[item, claim] : next.claims)
            claim->waitUntilIdle();
        auto textures = texturesOf(next);
        previous = next;
        if (round > 0 && textures == last)
            break;
        last = std::move(textures);
    }
    frame = previous;
    framebuffer.render(frame);
    return true;
}

} // namespace zkt
