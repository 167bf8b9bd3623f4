#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zkt {

// Where a page drew the glyphs of its Type 1 fonts, exactly: by
// "POSTSCRIPTNAME/GLYPHNAME", the glyph origins in the space the page's
// drawing is given in (big points from the page's top left corner, y
// downwards). The writer of the file rounds the text operators' positions;
// a glyph of the file that lies near one of these is put exactly there.
// The glyphs of system fonts (fonts with `widthsFromProgram`) go by their
// glyph numbers in the font file instead, as nativeGlyphKey gives them: the
// file's subsets number their glyphs anew, and which code shows which glyph
// is learnt from where the pages drew them.
using PdfPageGlyphs = std::unordered_map<std::string, std::vector<std::pair<double, double>>>;

inline std::string nativeGlyphKey(uint32_t glyph) { return "#" + std::to_string(glyph); }

// The glyph places of a document's pages from the end of each page until the
// finished file is rewritten: some 30 KB a page, which a long document would
// otherwise hold in memory to its end. Each page's places go to a temporary
// file of their own (unlinked at once, so it goes with the process) and are
// read back, a page at a time, when the file is rewritten. Where no such
// file can be written they are kept in memory instead.
class PdfGlyphPlaceSpool {
public:
    PdfGlyphPlaceSpool();
    ~PdfGlyphPlaceSpool();
    PdfGlyphPlaceSpool(const PdfGlyphPlaceSpool &) = delete;
    PdfGlyphPlaceSpool &operator=(const PdfGlyphPlaceSpool &) = delete;

    // Appends the places of the next page (emptied).
    void addPage(PdfPageGlyphs &page);
    size_t pages() const { return _offsets.empty() ? _kept.size() : _offsets.size() - 1; }
    // The places of page `k` (each key's in increasing order), read into
    // `page`; false (and `page` empty) when they cannot be read.
    bool readPage(size_t k, PdfPageGlyphs &page) const;

private:
    int _file = -1;
    // Where each page's places start in the file, and where the last ends.
    std::vector<uint64_t> _offsets;
    std::vector<PdfPageGlyphs> _kept;
    std::string _buffer;
    // What readPage reads a page's bytes into.
    mutable std::string _readBuffer;
};

} // namespace zkt
