#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/PdfContentFollower.h"
#include "engine/pdf/PdfTeXFontDictionaries.h"

class QPDF;
class QPDFObjectHandle;

namespace zkt {

// The font dictionaries of the metric files, as pdfTeX writes them, made
// for the file's fonts whose glyphs they drew (see
// pdfTeXFontDictionariesStep), and the rewriting of the pages' text that
// shows those glyphs with them. Made once the file's fonts have their
// widths; the streams are then rewritten (each by a follower of its own,
// which may run on any thread) and given back in their order, and the
// file's fonts that no text shows any more go at the end.
class PdfTeXFontSplit {
public:
    class Stream;

    // The dictionaries of `objects` for the fonts of `resources` (every
    // resource dictionary the pages draw with); null when no font of the
    // file shows a metric file's glyphs.
    static std::unique_ptr<PdfTeXFontSplit> prepare(QPDF &pdf, const std::vector<PdfTeXFontObject> &objects,
                                                    const PdfTeXGlyphOwners &owners,
                                                    const std::vector<QPDFObjectHandle> &resources);
    ~PdfTeXFontSplit();

    // The rewriting of a stream drawn with `resources` on page `page`;
    // null when it shows none of the fonts that are split. Called in the
    // streams' order, on the thread that reads the file.
    std::unique_ptr<Stream> stream(QPDFObjectHandle resources, size_t page);
    // Whether `resources` draws with the font dictionary of `stream`: a
    // stream of the same dictionary is rewritten once this one is given.
    static bool sharesFonts(const Stream &stream, QPDFObjectHandle resources);
    // The stream's rewriting is over: the made fonts it named go into its
    // resources. In the streams' order, on the thread that reads the file.
    void give(Stream &stream);
    // The file's fonts no stream shows any more leave the resources, and
    // the programs' own encodings take the metric files' codes.
    void finish();

private:
    PdfTeXFontSplit();
    struct State;
    std::unique_ptr<State> _state;
};

// The rewriting of one stream: as a follower of another rewriting, or
// alone over the stream's own text.
class PdfTeXFontSplit::Stream : public PdfContentFollower {
public:
    ~Stream() override;
    bool follow(const std::vector<PdfContentObject> &operands, size_t count, std::string_view data,
                std::string &replacement) override;
    void unreadable() override;
    std::string rewrite(std::string_view data) override;

private:
    friend class PdfTeXFontSplit;
    Stream();
    struct Rewriting;
    std::unique_ptr<Rewriting> _rewriting;
};

} // namespace zkt
