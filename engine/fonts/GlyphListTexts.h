#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zkt {

// The text of a glyph by its PostScript name as xdvipdfmx reads it for the
// character maps of TeX's Type 1 fonts: from TeX Live's glyph lists
// (pdfglyphlist.txt before texglyphlist.txt before glyphlist.txt, the
// first of several code points of a line), a
// suffix after a full stop left out, components joined by underscores read
// one by one, "uniXXXX..." and "uXXXX" names read as their code points, and
// a name ending in a variant's word ("text", "big", "display", "small",
// "oldstyle", ...) read as the name before it ("summationtext": summation).
class GlyphListTexts {
public:
    // The lists from their texts, in their order of precedence.
    static std::shared_ptr<const GlyphListTexts> fromTexts(const std::vector<std::string_view> &lists);

    // Empty when the name has no text.
    std::u32string text(std::string_view name) const;

private:
    std::unordered_map<std::string, std::u32string> _texts;
    std::u32string lookUp(std::string_view component) const;
};

} // namespace zkt
