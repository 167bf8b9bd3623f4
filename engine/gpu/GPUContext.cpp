#include "engine/gpu/GPUContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Log.h"
#include "engine/gpu/FontRasterisables.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUContextCore.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/ImageRasterisable.h"
#include "engine/gpu/PictureRasterisable.h"
#include "engine/gpu/TexRasterisable.h"
#include "engine/output/OutputFontManager.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {

std::shared_ptr<GPUContext> GPUContext::create(std::shared_ptr<GPUContextCore> core)
{
    return std::make_shared<GPUContext>(std::move(core));
}

GPUContext::GPUContext(std::shared_ptr<GPUContextCore> core) : _core(std::move(core)) {}

void GPUContext::begin(bool)
{
    _nextPageNumber = 0;
    _fonts.clear();
}

void GPUContext::beginPage(const zkc::Size &pageSize)
{
    _page = _core->newDrawablePage();
    _transforms.assign(1, Transform());
    // The background: always the first quad of a page, coloured at endPage.
    useRasterisable(TrivialRasterisable::shared());
    emitQuad(zkc::Rect(0, 0, 1, 1), Transform::scale(pageSize.width, pageSize.height), zkc::Colour(0, 0, 0, 0), nullptr,
             0, 1);
    _page->size = pageSize;
}

void GPUContext::endPage(const zkc::Colour &pageColour, const PageRevision &revision)
{
    if (!_page)
        return;
    _page->revision = revision;
    auto &buffer = *_page->vertexBuffer;
    if (buffer.vertexCount() >= 4) {
        VertexData *v = buffer.vertices();
        for (int i = 0; i < 4; i++) {
            v[i].r = colourByte(pageColour.red());
            v[i].g = colourByte(pageColour.green());
            v[i].b = colourByte(pageColour.blue());
            v[i].a = colourByte(pageColour.alpha());
        }
    }
    buffer.commit();
    _core->receivePage(_page, _nextPageNumber);
    _nextPageNumber++;
    _page.reset();
}

void GPUContext::end()
{
    _core->keepPages(_nextPageNumber);
}

void GPUContext::pushTypesetFont(const OutputFontId &identifier)
{
    GPUContextFontEntry entry;
    entry.identifier = identifier;
    _fonts.push_back(std::move(entry));
}

GPUContextFontEntry &GPUContext::lookedUpFont(uint32_t fontNumber)
{
    GPUContextFontEntry &entry = _fonts[fontNumber];
    if (entry.lookedUp)
        return entry;
    entry.lookedUp = true;
    const OutputFontId &identifier = entry.identifier;
    if (const auto &fonts = _core->fontEnvironment())
        entry.font = fonts->outputFontForIdentifier(identifier);
    if (entry.font)
        entry.glyphs = GlyphRasterisables::forFont(entry.font);
    else if (!identifier.ignoreIfMissing && !isIgnorableMissingFontName(identifier.backendIdentifier.name))
        zkc::error("GPUContext::pushTypesetFont: failed to find the font with id: ", identifier);
    return entry;
}

std::shared_ptr<GPUContextSaveState> GPUContext::makeSaveState()
{
    auto state = std::make_shared<GPUContextSaveState>();
    state->transforms = _transforms;
    state->fonts = _fonts;
    state->nextPageNumber = _nextPageNumber;
    if (_page) {
        auto page = std::make_shared<GPUContextPageState>();
        page->batches = _page->batches;
        auto &buffer = *_page->vertexBuffer;
        page->vertices.assign(buffer.vertices(), buffer.vertices() + buffer.vertexCount());
        page->indices.assign(buffer.indices(), buffer.indices() + buffer.indexCount());
        state->pageState = page;
    }
    return state;
}

void GPUContext::restoreSaveState(const std::shared_ptr<GPUContextSaveState> &state)
{
    if (!state)
        return;
    _transforms = state->transforms.empty() ? std::vector<Transform>{Transform()} : state->transforms;
    _fonts = state->fonts;
    _nextPageNumber = state->nextPageNumber;
    if (!state->pageState) {
        _page.reset();
        return;
    }
    if (!_page)
        _page = _core->newDrawablePage();
    const auto &saved = *state->pageState;
    _page->batches = saved.batches;
    auto &buffer = *_page->vertexBuffer;
    buffer.clear();
    buffer.allocate(saved.vertices.size(), saved.indices.size());
    if (!saved.vertices.empty())
        std::memcpy(buffer.vertices(), saved.vertices.data(), saved.vertices.size() * sizeof(VertexData));
    if (!saved.indices.empty())
        std::memcpy(buffer.indices(), saved.indices.data(), saved.indices.size() * sizeof(uint32_t));
}

bool GPUContext::restoreSavedOutputState(const std::shared_ptr<void> &state)
{
    if (!state) {
        _page.reset();
        return true;
    }
    restoreSaveState(std::static_pointer_cast<GPUContextSaveState>(state));
    return true;
}

void GPUContext::concatTransform(const Transform &transform)
{
    _transforms.back() = Transform::multiply(_transforms.back(), transform);
}

void GPUContext::saveState()
{
    _transforms.push_back(_transforms.back());
}

void GPUContext::restoreState()
{
    // An unbalanced restore keeps the page's own space.
    if (_transforms.size() > 1)
        _transforms.pop_back();
}

void GPUContext::useRasterisable(const std::shared_ptr<TexRasterisable> &rasterisable)
{
    auto &batches = _page->batches;
    if (!batches.empty() && batches.back().rasterisable == rasterisable)
        return;
    batches.push_back(GPUDrawBatch{rasterisable, 0, _page->vertexBuffer->indexCount()});
}

void GPUContext::emitQuad(const zkc::Rect &s, const Transform &m, const zkc::Colour &colour, const uint32_t *characters,
                          uint32_t characterCount, float proportion)
{
    IGPUBuffer &buffer = *_page->vertexBuffer;
    uint64_t i = buffer.indexCount(), v = buffer.vertexCount();
    buffer.allocate(4, 6);
    zkc::Point q00 = m.applyToPoint({0, 0}), q01 = m.applyToPoint({0, 1}), q11 = m.applyToPoint({1, 1}),
               q10 = m.applyToPoint({1, 0});
    VertexData *vertices = buffer.vertices() + v;
    auto put = [&](VertexData &d, double sx, double sy, const zkc::Point &p) {
        d.sourceX = float(sx);
        d.sourceY = float(sy);
        d.destinationX = float(p.x);
        d.destinationY = float(p.y);
        d.proportion = proportion;
        d.r = colourByte(colour.red());
        d.g = colourByte(colour.green());
        d.b = colourByte(colour.blue());
        d.a = colourByte(colour.alpha());
    };
    double minX = s.origin.x, minY = s.origin.y, maxX = s.origin.x + s.size.width, maxY = s.origin.y + s.size.height;
    put(vertices[0], minX, minY, q01);
    put(vertices[1], minX, maxY, q00);
    put(vertices[2], maxX, maxY, q10);
    put(vertices[3], maxX, minY, q11);
    uint32_t *indices = buffer.indices() + i;
    uint32_t base = uint32_t(v);
    indices[0] = base;
    indices[1] = base + 1;
    indices[2] = base + 2;
    indices[3] = base;
    indices[4] = base + 2;
    indices[5] = base + 3;
    _page->batches.back().indexCount += 6;
    if (characters && characterCount) {
        double x0 = std::min({q00.x, q01.x, q10.x, q11.x}), x1 = std::max({q00.x, q01.x, q10.x, q11.x});
        double y0 = std::min({q00.y, q01.y, q10.y, q11.y}), y1 = std::max({q00.y, q01.y, q10.y, q11.y});
        double w = (x1 - x0) / characterCount;
        for (uint32_t k = 0; k < characterCount; k++)
            _page->appendCharacter(zkc::Rect(x0 + k * w, y0, w, y1 - y0), characters[k]);
    }
}

void GPUContext::outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                             const zkc::Colour &colour)
{
    if (!_page || fontNumber >= _fonts.size())
        return;
    GPUContextFontEntry &font = lookedUpFont(fontNumber);
    if (!font.glyphs)
        return;
    auto rasterisable = font.glyphs->rasterisableForGlyph(glyph);
    if (!rasterisable)
        return;
    zkc::Rect placement = rasterisable->placementRect(glyph);
    if (!(placement.size.width > 0) || !(placement.size.height > 0))
        return;
    useRasterisable(rasterisable);
    Transform m = Transform::multiply(
        Transform::multiply(current(), Transform::translation(placement.origin.x, placement.origin.y)),
        Transform::scale(placement.size.width, placement.size.height));
    emitQuad(rasterisable->textureRect(glyph), m, colour, characters, characterCount, 1);
}

void GPUContext::outputRule(const zkc::Size &size, const zkc::Colour &colour)
{
    if (!_page)
        return;
    useRasterisable(TrivialRasterisable::shared());
    emitQuad(zkc::Rect(0, 0, 1, 1), Transform::multiply(current(), Transform::scale(size.width, size.height)), colour,
             nullptr, 0, 1);
}

void GPUContext::outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &rect, const zkc::Colour &)
{
    if (!_page)
        return;
    auto rasterisable = ImageRasterisable::forImage(_core->imageManager(), imageContainer, imageIndex);
    if (!rasterisable)
        return;
    zkc::Rect size = rasterisable->placementRect(0), t = rasterisable->textureRect(0);
    double W = size.size.width, H = size.size.height;
    if (!(W > 0) || !(H > 0) || !(rect.size.width > 0) || !(rect.size.height > 0))
        return;
    useRasterisable(rasterisable);
    // The part of the image inside the rectangle; the texture's rows run
    // from the image's top.
    zkc::Rect source(rect.origin.x / W * t.size.width + t.origin.x,
                     (1 - rect.origin.y / H - rect.size.height / H) * t.size.height + t.origin.y,
                     rect.size.width / W * t.size.width, rect.size.height / H * t.size.height);
    Transform m =
        Transform::multiply(Transform::multiply(current(), Transform::translation(rect.origin.x, rect.origin.y)),
                            Transform::scale(rect.size.width, rect.size.height));
    emitQuad(source, m, zkc::Colour(0, 0, 0, 0), nullptr, 0, 0);
}

void GPUContext::outputPicture(std::shared_ptr<PGFPicture> picture)
{
    if (!_page || !picture)
        return;
    auto rasterisable = PictureRasterisable::forPicture(picture, _core->fontEnvironment());
    if (!rasterisable)
        return;
    zkc::Rect placement = rasterisable->placementRect(0);
    if (!(placement.size.width > 0) || !(placement.size.height > 0))
        return;
    useRasterisable(rasterisable);
    // The picture's raster has its top row first; the picture hangs below
    // its origin.
    Transform m = Transform::multiply(
        Transform::multiply(current(),
                            Transform::translation(placement.origin.x, placement.origin.y - placement.size.height)),
        Transform::scale(placement.size.width, placement.size.height));
    emitQuad(rasterisable->textureRect(0), m, zkc::Colour(0, 0, 0, 0), nullptr, 0, 0);
}

void GPUContext::outputSyncRect(const SyncRect &rect)
{
    if (_page)
        _page->syncRects.push_back(rect);
}

void GPUContext::outputNamedDestination(const NamedDestination &destination)
{
    if (_page)
        _page->namedDestinations.push_back(destination);
}

void GPUContext::outputGotoRect(const GotoRect &rect)
{
    if (_page)
        _page->gotoRects.push_back(rect);
}

} // namespace zkt
