#pragma once

#include <memory>

#include "engine/output/OutputFont.h"

namespace zkt {

class INativeFontRepresentation;

// A system or file font drawn with its own outlines: a run of characters is
// shaped by the font's representation and each glyph is drawn at its
// shaped position.
class NativeOutputFont final : public UnicodeOutputFont {
public:
    // An error when the font's outlines cannot be opened for drawing.
    std::shared_ptr<zkc::BaseError<>> init(const BackendFontIdentifier &identifier,
                                           std::shared_ptr<INativeFontRepresentation> representation);

    const BackendFontIdentifier &backendIdentifier() const override { return _identifier; }
    bool isNative() const override { return true; }
    void writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                 OutputPageContext &page, const zkc::Colour &colour) override;
    const std::shared_ptr<FreeTypeFace> &face() const override { return _face; }
    const std::shared_ptr<INativeFontRepresentation> &representation() const { return _representation; }

private:
    BackendFontIdentifier _identifier;
    std::shared_ptr<INativeFontRepresentation> _representation;
    std::shared_ptr<FreeTypeFace> _face;
};

} // namespace zkt
