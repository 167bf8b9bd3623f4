#include "engine/output/NativeOutputFont.h"

#include <vector>

#include "engine/fonts/NativeTypesetFont.h"
#include "engine/output/OutputContext.h"
#include "engine/output/Transform.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> NativeOutputFont::init(const BackendFontIdentifier &identifier,
                                                         std::shared_ptr<INativeFontRepresentation> representation)
{
    _identifier = identifier;
    _representation = std::move(representation);
    if (!_representation)
        return zkc::makeError(zkc::String("NativeOutputFont::init: no representation for ") + identifier.description());
    auto [face, error] =
        FreeTypeFace::open(_representation->filePath(), _representation->fileBytes(), _representation->faceIndex());
    if (error)
        return error;
    _face = face;
    // The outlines are drawn at the size the font was measured at.
    _identifier.size = _representation->pointSize();
    return nullptr;
}

void NativeOutputFont::writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                               OutputPageContext &page, const zkc::Colour &colour)
{
    static thread_local std::vector<PositionedGlyph> glyphs;
    _representation->layoutCharacters(characters, size_t(count), glyphs);
    size_t n = glyphs.size();
    page.saveState();
    double x = 0, y = 0;
    for (size_t i = 0; i < n; i++) {
        const PositionedGlyph &g = glyphs[i];
        page.concatTransform(Transform::translation(g.x - x, g.y - y));
        x = g.x;
        y = g.y;
        // The characters a glyph stands for: from its cluster to the next
        // glyph's cluster; a glyph that shares its cluster with the one
        // before it stands for none.
        uint64_t from = g.cluster, to = count;
        for (size_t j = i + 1; j < n; j++)
            if (glyphs[j].cluster != g.cluster) {
                to = glyphs[j].cluster;
                break;
            }
        bool continues = i > 0 && glyphs[i - 1].cluster == g.cluster;
        if (continues || from >= count || to < from)
            from = to = std::min<uint64_t>(from, count);
        // Glyph 0 stands for characters the font lacks: nothing is drawn.
        if (g.glyph != 0)
            page.outputGlyph(fontIndex, uint32_t(g.glyph), characters + from, uint32_t(to - from), colour);
    }
    page.restoreState();
}

} // namespace zkt
