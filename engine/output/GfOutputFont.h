#pragma once

#include <memory>

#include "core/base/Reader.h"
#include "engine/fonts/GfFile.h"
#include "engine/output/OutputFont.h"

namespace zkt {

// A TeX font drawn from the character rasters of its GF file.
class GfOutputFont final : public OutputFont {
public:
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader, double size);
    // The same rasters read from a PK file.
    std::shared_ptr<zkc::BaseError<>> initWithPkReader(zkc::Reader &reader, double size);

    const BackendFontIdentifier &backendIdentifier() const override { return _identifier; }
    bool isNative() const override { return false; }
    // One character at a time, the code itself as the glyph.
    void writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                 OutputPageContext &page, const zkc::Colour &colour) override;

    const std::shared_ptr<GfFile> &gfFile() const { return _file; }

private:
    BackendFontIdentifier _identifier;
    std::shared_ptr<GfFile> _file;
};

} // namespace zkt
