#include "engine/gpu/platform/CPUFramebufferBackend.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <map>
#include <tuple>
#include <pixman.h>

#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUTexture.h"

namespace zkt {

std::shared_ptr<CPUFramebufferBackend> CPUFramebufferBackend::create(uint64_t width, uint64_t height)
{
    auto made = std::make_shared<CPUFramebufferBackend>();
    if (!made->setDrawableSize(width, height))
        made->setDrawableSize(1, 1);
    return made;
}

bool CPUFramebufferBackend::setDrawableSize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return false;
    if (width != _width || height != _height) {
        _width = width;
        _height = height;
        _pixels.assign(size_t(width) * size_t(height) * 4, 0);
    }
    return true;
}

namespace {

// Dark-mode grading of an unpremultiplied colour, as the device's dark
// fragment shader does it: greys turn from the light scheme to the dark one,
// colours far from the grey axis stay.
void grade(double &r, double &g, double &b, const Uniforms &u)
{
    double tr = u.pbcr * r + u.pfcr * (1 - r), tg = u.pbcg * g + u.pfcg * (1 - g), tb = u.pbcb * b + u.pfcb * (1 - b);
    double f = u.fac, dot = (r + g + b) * f;
    double dr = dot * f - r, dg = dot * f - g, db = dot * f - b;
    double distance = std::sqrt(dr * dr + dg * dg + db * db);
    double s = std::max(0.4 - distance, 0.0) / 0.4;
    r = tr * s + r * (1 - s);
    g = tg * s + g * (1 - s);
    b = tb * s + b * (1 - s);
}

struct TextureSurface {
    std::vector<uint8_t> graded;
    cairo_surface_t *surface = nullptr;
    cairo_pattern_t *pattern = nullptr;
    pixman_image_t *image = nullptr;
    bool single = false; // a one-pixel texture
    uint8_t singleAlpha = 0;
};

} // namespace

void CPUFramebufferBackend::render(const GPUFrame &frame)
{
    cairo_surface_t *target = cairo_image_surface_create_for_data(_pixels.data(), CAIRO_FORMAT_ARGB32, int(_width),
                                                                  int(_height), int(_width * 4));
    cairo_t *cr = cairo_create(target);
    // The clear colour, opaque.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, std::clamp(frame.clearColour.red(), 0.0, 1.0),
                         std::clamp(frame.clearColour.green(), 0.0, 1.0),
                         std::clamp(frame.clearColour.blue(), 0.0, 1.0));
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // By texture, grading and (for graded ones) the page whose colours
    // they take.
    std::map<std::tuple<const GPURasterisable *, bool, size_t>, TextureSurface> textures;
    pixman_image_t *destination = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, int(_width), int(_height), reinterpret_cast<uint32_t *>(_pixels.data()), int(_width * 4));
    auto textureFor = [&](const GPURasterisable &r, bool graded, size_t pageIndex,
                          const Uniforms &u) -> TextureSurface * {
        auto key = std::make_tuple(&r, graded, graded ? pageIndex : 0);
        auto found = textures.find(key);
        if (found != textures.end())
            return found->second.pattern ? &found->second : nullptr;
        TextureSurface &t = textures[key];
        if (!r.pixels() || r.width() == 0 || r.height() == 0 || r.width() > 32767 || r.height() > 32767)
            return nullptr;
        const uint8_t *pixels = r.pixels();
        if (graded) {
            t.graded.assign(pixels, pixels + r.width() * r.height() * 4);
            for (size_t i = 0; i < t.graded.size(); i += 4) {
                uint8_t *p = &t.graded[i];
                if (p[3] == 0)
                    continue;
                double alpha = p[3] / 255.0;
                double red = p[2] / 255.0 / alpha, green = p[1] / 255.0 / alpha, blue = p[0] / 255.0 / alpha;
                grade(red, green, blue, u);
                p[2] = colourByte(red * alpha + 0.5 / 255);
                p[1] = colourByte(green * alpha + 0.5 / 255);
                p[0] = colourByte(blue * alpha + 0.5 / 255);
            }
            pixels = t.graded.data();
        }
        t.surface = cairo_image_surface_create_for_data(const_cast<uint8_t *>(pixels), CAIRO_FORMAT_ARGB32,
                                                        int(r.width()), int(r.height()), int(r.width() * 4));
        t.pattern = cairo_pattern_create_for_surface(t.surface);
        cairo_pattern_set_filter(t.pattern, CAIRO_FILTER_BILINEAR);
        t.image =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, int(r.width()), int(r.height()),
                                     reinterpret_cast<uint32_t *>(const_cast<uint8_t *>(pixels)), int(r.width() * 4));
        if (t.image) {
            pixman_image_set_filter(t.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            pixman_image_set_repeat(t.image, PIXMAN_REPEAT_NONE);
        }
        t.single = r.width() == 1 && r.height() == 1;
        if (t.single)
            t.singleAlpha = pixels[3];
        return &t;
    };
    for (size_t pageIndex = 0; pageIndex < frame.pages.size(); pageIndex++) {
        const GPUFramePage &page = frame.pages[pageIndex];
        if (page.drawCommands.empty() || !page.buffer)
            continue;
        const IGPUBuffer &buffer = *page.buffer;
        const VertexData *vertices = const_cast<IGPUBuffer &>(buffer).vertices();
        const uint32_t *indices = const_cast<IGPUBuffer &>(buffer).indices();
        uint64_t vertexCount = buffer.vertexCount(), indexCount = buffer.indexCount();
        cairo_save(cr);
        cairo_rectangle(cr, double(page.scissorX), double(page.scissorY), double(page.scissorWidth),
                        double(page.scissorHeight));
        cairo_clip(cr);
        const Uniforms &u = page.uniforms;
        double W = double(_width), H = double(_height);
        // Page space to pixels (top left origin), through clip space.
        double ax = u.sx * W / 2, bx = (u.ox + 1) * W / 2;
        double ay = -u.sy * H / 2, by = H - (u.oy + 1) * H / 2;
        auto px = [&](const VertexData &v) { return ax * v.destinationX + bx; };
        auto py = [&](const VertexData &v) { return ay * v.destinationY + by; };
        for (const GPUDrawCommand &command : page.drawCommands) {
            if (!command.rasterisable)
                continue;
            // Tinted quads grade their colour; untinted ones their texture.
            bool gradeTexture = command.darkGrading;
            double tw = double(command.rasterisable->width()), th = double(command.rasterisable->height());
            uint64_t end = std::min(command.firstIndex + command.indexCount, indexCount);
            for (uint64_t i = command.firstIndex; i + 6 <= end; i += 6) {
                uint32_t ia = indices[i], ib = indices[i + 1], ic = indices[i + 2], id = indices[i + 5];
                if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount || id >= vertexCount)
                    continue;
                const VertexData &a0 = vertices[ia], &b = vertices[ib], &c = vertices[ic], &d = vertices[id];
                double alpha = a0.a / 255.0;
                bool tinted = a0.proportion >= 0.5f;
                TextureSurface *texture = textureFor(*command.rasterisable, gradeTexture && !tinted, pageIndex, u);
                if (!texture)
                    continue;
                VertexData a = a0;
                if (tinted && command.darkGrading) {
                    double red = a.r / 255.0, green = a.g / 255.0, blue = a.b / 255.0;
                    grade(red, green, blue, u);
                    a.r = colourByte(red + 0.5 / 255);
                    a.g = colourByte(green + 0.5 / 255);
                    a.b = colourByte(blue + 0.5 / 255);
                }
                if (tinted && alpha <= 0)
                    continue;
                cairo_new_path(cr);
                if (texture->single) {
                    // A one-pixel texture: the quad filled.
                    cairo_move_to(cr, px(a), py(a));
                    cairo_line_to(cr, px(b), py(b));
                    cairo_line_to(cr, px(c), py(c));
                    cairo_line_to(cr, px(d), py(d));
                    cairo_close_path(cr);
                    if (tinted)
                        cairo_set_source_rgba(cr, a.r / 255.0, a.g / 255.0, a.b / 255.0,
                                              alpha * texture->singleAlpha / 255.0);
                    else
                        cairo_set_source(cr, texture->pattern);
                    cairo_fill(cr);
                    continue;
                }
                // Texels to pixels: a at (ua, va); d along u, b along v.
                double du = (d.sourceX - a.sourceX) * tw, dv = (b.sourceY - a.sourceY) * th;
                if (std::fabs(du) < 1e-9 || std::fabs(dv) < 1e-9)
                    continue;
                cairo_matrix_t m;
                cairo_matrix_init(&m, (px(d) - px(a)) / du, (py(d) - py(a)) / du, (px(b) - px(a)) / dv,
                                  (py(b) - py(a)) / dv, 0, 0);
                m.x0 = px(a) - (m.xx * a.sourceX * tw + m.xy * a.sourceY * th);
                m.y0 = py(a) - (m.yx * a.sourceX * tw + m.yy * a.sourceY * th);
                if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
                    continue;
                cairo_pattern_set_matrix(texture->pattern, &m);
                bool upright = std::fabs(m.xy) < 1e-12 && std::fabs(m.yx) < 1e-12;
                if (tinted && upright && texture->image && destination) {
                    // An upright quad: the colour through the texture's
                    // alpha over the pixels the quad touches (the texture is
                    // transparent around the quad's own part of it).
                    double x0 = std::min({px(a), px(b), px(c), px(d)}), x1 = std::max({px(a), px(b), px(c), px(d)});
                    double y0 = std::min({py(a), py(b), py(c), py(d)}), y1 = std::max({py(a), py(b), py(c), py(d)});
                    double left = std::max(std::floor(x0), double(page.scissorX));
                    double top = std::max(std::floor(y0), double(page.scissorY));
                    double right = std::min(std::ceil(x1), double(page.scissorX + page.scissorWidth));
                    double bottom = std::min(std::ceil(y1), double(page.scissorY + page.scissorHeight));
                    if (right <= left || bottom <= top)
                        continue;
                    pixman_transform_t transform;
                    pixman_transform_init_identity(&transform);
                    transform.matrix[0][0] = pixman_double_to_fixed(m.xx);
                    transform.matrix[0][1] = pixman_double_to_fixed(m.xy);
                    transform.matrix[0][2] = pixman_double_to_fixed(m.x0);
                    transform.matrix[1][0] = pixman_double_to_fixed(m.yx);
                    transform.matrix[1][1] = pixman_double_to_fixed(m.yy);
                    transform.matrix[1][2] = pixman_double_to_fixed(m.y0);
                    pixman_image_set_transform(texture->image, &transform);
                    auto channel = [&](uint8_t v) { return uint16_t(double(v) / 255.0 * alpha * 65535.0 + 0.5); };
                    pixman_color_t colour{channel(a.r), channel(a.g), channel(a.b), uint16_t(alpha * 65535.0 + 0.5)};
                    pixman_image_t *solid = pixman_image_create_solid_fill(&colour);
                    cairo_surface_flush(target);
                    pixman_image_composite32(PIXMAN_OP_OVER, solid, texture->image, destination, 0, 0, int(left),
                                             int(top), int(left), int(top), int(right - left), int(bottom - top));
                    cairo_surface_mark_dirty(target);
                    pixman_image_unref(solid);
                } else if (tinted) {
                    // The colour through the texture's alpha, within the
                    // quad.
                    cairo_save(cr);
                    cairo_move_to(cr, px(a), py(a));
                    cairo_line_to(cr, px(b), py(b));
                    cairo_line_to(cr, px(c), py(c));
                    cairo_line_to(cr, px(d), py(d));
                    cairo_close_path(cr);
                    cairo_clip(cr);
                    cairo_pattern_set_extend(texture->pattern, CAIRO_EXTEND_NONE);
                    cairo_set_source_rgba(cr, a.r / 255.0, a.g / 255.0, a.b / 255.0, alpha);
                    cairo_mask(cr, texture->pattern);
                    cairo_restore(cr);
                } else {
                    cairo_move_to(cr, px(a), py(a));
                    cairo_line_to(cr, px(b), py(b));
                    cairo_line_to(cr, px(c), py(c));
                    cairo_line_to(cr, px(d), py(d));
                    cairo_close_path(cr);
                    cairo_pattern_set_extend(texture->pattern, CAIRO_EXTEND_PAD);
                    cairo_set_source(cr, texture->pattern);
                    cairo_fill(cr);
                }
            }
        }
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (destination)
        pixman_image_unref(destination);
    for (auto &[r, t] : textures) {
        if (t.image)
            pixman_image_unref(t.image);
        if (t.pattern)
            cairo_pattern_destroy(t.pattern);
        if (t.surface)
            cairo_surface_destroy(t.surface);
    }
}

} // namespace zkt
