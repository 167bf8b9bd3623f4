#include "engine/output/GfOutputFont.h"

#include "core/base/Log.h"
#include "engine/fonts/PkFile.h"
#include "engine/output/OutputContext.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> GfOutputFont::initWithReader(zkc::Reader &reader, double size)
{
    _identifier = BackendFontIdentifier("unknowngffont", "", size, 0);
    auto file = std::make_shared<GfFile>();
    if (auto error = file->initWithReader(reader))
        return error;
    _file = file;
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> GfOutputFont::initWithPkReader(zkc::Reader &reader, double size)
{
    _identifier = BackendFontIdentifier("unknownpkfont", "", size, 0);
    auto file = std::make_shared<GfFile>();
    if (auto error = readPkFile(reader, *file))
        return error;
    _file = file;
    return nullptr;
}

void GfOutputFont::writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                           OutputPageContext &page, const zkc::Colour &colour)
{
    if (count != 1) {
        zkc::error("GfOutputFont::writeCharactersToOutput: can only write 1 character at a time");
        return;
    }
    page.outputGlyph(fontIndex, characters[0], characters, 1, colour);
}

} // namespace zkt
