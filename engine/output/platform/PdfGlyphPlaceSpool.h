#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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

inline std::string nativeGlyphKey(uint32_t glyph)
{
    return "#" + std::to_string(glyph);
}

// A turn or scaling of the graphics driver on a page (pdfTeX's \pdfsave
// and \pdfsetmatrix) or of a picture's TeX material, kept with the page's
// glyph places under keys of their own (" turn N", which no PostScript name
// can be): pdfTeX writes the text of a turned box upright inside the turn,
// and so does the finished file.
struct PdfDriverTurn {
    // The pivot in pdfTeX's page coordinates: scaled points from the lower
    // left corner, y upwards.
    int64_t pivotX = 0, pivotY = 0;
    // The matrix as the driver writes it ("a b c d 0 0 cm").
    double matrix[4] = {1, 0, 0, 1};
    // The turn this one lies in, or -1.
    int32_t parent = -1;
    // Where the box's space (big points from the pivot, y upwards) lies in
    // the page's drawing: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
    double xx = 1, xy = 0, yx = 0, yy = 1, x0 = 0, y0 = 0;
    // The height of the page, which the page's drawing is flipped by.
    double pageHeight = 0;
    // The places of the glyphs drawn in it (in increasing order).
    std::vector<std::pair<double, double>> glyphs;
    // The move a picture adds to the matrix, in big points ("a b c d e f
    // cm"): the box's origin seen from its unturned place, in the space of
    // the turn the box lies in. None for the driver, which turns about the
    // pivot.
    double shiftX = 0, shiftY = 0;
};
// Adds `turns` to the places of a page, and reads them back (in order).
void addDriverTurns(PdfPageGlyphs &page, const std::vector<PdfDriverTurn> &turns);
std::vector<PdfDriverTurn> driverTurns(const PdfPageGlyphs &page);

// The glyph places of a document's pages from the end of each page until the
// finished file is rewritten: some 30 KB a page, which a long document would
// otherwise hold in memory to its end. Each page's places go to a temporary
// file of their own (unlinked at once, so it goes with the process) and are
// read back, a page at a time, when the file is rewritten. Where no such
// file can be written they are kept in memory instead. A page's places are
// sorted and written on a thread of the spool's own, beside the drawing of
// the next pages; a page is read once every page given before it is
// written.
class PdfGlyphPlaceSpool {
public:
    PdfGlyphPlaceSpool();
    ~PdfGlyphPlaceSpool();
    PdfGlyphPlaceSpool(const PdfGlyphPlaceSpool &) = delete;
    PdfGlyphPlaceSpool &operator=(const PdfGlyphPlaceSpool &) = delete;

    // Appends the places of the next page (emptied).
    void addPage(PdfPageGlyphs &page);
    size_t pages() const { return _pages; }
    // The places of page `k` (each key's in increasing order), read into
    // `page`; false (and `page` empty) when they cannot be read.
    bool readPage(size_t k, PdfPageGlyphs &page) const;

private:
    // Sorts a page's places and writes them (or keeps them).
    void store(PdfPageGlyphs &page);
    // The writing thread's loop, and the wait for the pages given so far.
    void writePages();
    void waitForWrites() const;
    bool readStoredPage(size_t k, PdfPageGlyphs &page) const;

    size_t _pages = 0;
    // The pages given and not yet written, and the thread that writes them
    // (none where it could not be started: each page is written as it
    // comes).
    mutable std::mutex _lock;
    // The writing thread waits on the one for pages, the drawing (for room)
    // and the reader (for the pages written) on the other.
    mutable std::condition_variable _work, _room;
    std::deque<PdfPageGlyphs> _queue;
    bool _writing = false;
    // Set by a reader that waits for the pages given so far to be written.
    mutable bool _draining = false;
    bool _stop = false;
    std::thread _writer;
    int _file = -1;
    // Where each page's places start in the file, and where the last ends.
    std::vector<uint64_t> _offsets;
    std::vector<PdfPageGlyphs> _kept;
    std::string _buffer;
    // What readPage reads a page's bytes into.
    mutable std::string _readBuffer;
};

} // namespace zkt
