#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Geometry.h"
#include "engine/gpu/GPUTypes.h"
#include "engine/output/OutputContext.h"

namespace zkt {

class IGPUBuffer;

// Text for selection and search.
class ISelectableText {
public:
    virtual uint64_t characterCount() const = 0;
    virtual uint32_t characterAtIndex(uint64_t index) const = 0;
    virtual zkc::Rect rectOfCharacterAtIndex(uint64_t index) const = 0;

protected:
    ~ISelectableText() = default;
};

// One recorded page as the viewer draws it: textured quads in a vertex
// buffer split into batches of one rasterisable each, the page's size and
// revision, its records and the text of its glyphs. Filled by one recording
// context, then only read. Pages come from a process-wide pool of at most
// poolCapacity idle pages; a page going back to the pool gives up its
// vertex buffer (whose storage has a pool of its own), so an idle page
// holds no accounted memory.
class GPUDrawablePage final : public ISelectableText {
public:
    static constexpr uint64_t characterStep = 1024;
    static constexpr size_t poolCapacity = 64;

    struct Character {
        zkc::Rect rect;
        uint32_t code = 0;
    };

    // A page from the pool (not cleared: the recording core clears it).
    static std::shared_ptr<GPUDrawablePage> fromPool();
    static size_t idlePoolPages();

    GPUDrawablePage();

    uint64_t characterCount() const override { return _characterCount; }
    uint32_t characterAtIndex(uint64_t index) const override { return _characters[index].code; }
    zkc::Rect rectOfCharacterAtIndex(uint64_t index) const override { return _characters[index].rect; }
    uint64_t characterCapacity() const { return _characters.size(); }

    // Empties the batches, records, characters and the buffer; size,
    // revision and storage stay.
    void clear();
    void appendCharacter(const zkc::Rect &rect, uint32_t code);

    zkc::Size size;
    std::shared_ptr<IGPUBuffer> vertexBuffer;
    std::vector<GPUDrawBatch> batches;
    std::vector<SyncRect> syncRects;
    std::vector<NamedDestination> namedDestinations;
    std::vector<GotoRect> gotoRects;
    OutputContext::PageRevision revision;

private:
    uint64_t _characterCount = 0;
    std::vector<Character> _characters;
};

} // namespace zkt
