#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/GPUTypes.h"
#include "engine/output/OutputContext.h"
#include "engine/output/OutputFont.h"

namespace zkt {

class GPUContextCore;
class GPUDrawablePage;
class GlyphRasterisables;
class TexRasterisable;

// The recording state a resumed run carries on from: fonts, transforms,
// the next page number and the open page's geometry.
struct GPUContextPageState {
    std::vector<VertexData> vertices;
    std::vector<uint32_t> indices;
    std::vector<GPUDrawBatch> batches;
};

// A font of the font table; its drawable form is looked up when the font
// is first drawn.
struct GPUContextFontEntry {
    OutputFontId identifier;
    std::shared_ptr<OutputFont> font;
    std::shared_ptr<GlyphRasterisables> glyphs;
    bool lookedUp = false;
};

struct GPUContextSaveState {
    std::vector<Transform> transforms;
    std::shared_ptr<GPUContextPageState> pageState;
    std::vector<GPUContextFontEntry> fonts;
    uint64_t nextPageNumber = 0;
};

// The abstract recording context of the viewer.
class IGPUContext : public OutputContext {
public:
    virtual std::shared_ptr<GPUContextSaveState> makeSaveState() = 0;
    virtual void restoreSaveState(const std::shared_ptr<GPUContextSaveState> &state) = 0;

protected:
    ~IGPUContext() = default;
};

// Records shipped-out pages for the viewer instead of drawing them: every
// glyph, rule, image and picture becomes one textured quad in the page's
// vertex buffer; links, destinations, sync rectangles and the glyphs' text
// are kept beside. A finished page goes to the core at endPage.
class GPUContext final : public IGPUContext, public OutputPageContext, public std::enable_shared_from_this<GPUContext> {
public:
    static std::shared_ptr<GPUContext> create(std::shared_ptr<GPUContextCore> core);
    explicit GPUContext(std::shared_ptr<GPUContextCore> core);

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    OutputPageContext *pageContext() override { return this; }
    void end() override;
    void pushTypesetFont(const OutputFontId &font) override;
    std::shared_ptr<GPUContextSaveState> makeSaveState() override;
    void restoreSaveState(const std::shared_ptr<GPUContextSaveState> &state) override;
    std::shared_ptr<void> savedOutputState() override { return makeSaveState(); }
    bool restoreSavedOutputState(const std::shared_ptr<void> &state) override;

    void concatTransform(const Transform &transform) override;
    void saveState() override;
    void restoreState() override;
    void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                     const zkc::Colour &colour) override;
    void outputRule(const zkc::Size &size, const zkc::Colour &colour) override;
    void outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                     const zkc::Colour &colour) override;
    void outputPicture(std::shared_ptr<PGFPicture> picture) override;
    void outputSyncRect(const SyncRect &rect) override;
    void outputNamedDestination(const NamedDestination &destination) override;
    void outputGotoRect(const GotoRect &rect) override;

    const std::shared_ptr<GPUContextCore> &core() const { return _core; }
    uint64_t nextPageNumber() const { return _nextPageNumber; }
    const std::shared_ptr<GPUDrawablePage> &currentPage() const { return _page; }

private:
    void useRasterisable(const std::shared_ptr<TexRasterisable> &rasterisable);
    void emitQuad(const zkc::Rect &source, const Transform &m, const zkc::Colour &colour, const uint32_t *characters,
                  uint32_t characterCount, float proportion);
    const Transform &current() const { return _transforms.back(); }
    // The font's entry, its drawable form looked up the first time.
    GPUContextFontEntry &lookedUpFont(uint32_t fontNumber);

    std::shared_ptr<GPUContextCore> _core;
    std::vector<Transform> _transforms{Transform()};
    std::vector<GPUContextFontEntry> _fonts;
    uint64_t _nextPageNumber = 0;
    std::shared_ptr<GPUDrawablePage> _page;
    std::shared_ptr<NullPageContext> _nullPage = std::make_shared<NullPageContext>();
};

} // namespace zkt
