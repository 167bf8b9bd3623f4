#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"

namespace zkt {

// Pairs the starts and ends of the hyperlink driver's links, web links and
// named destinations (the "zktexhyperref::" specials) and hands the finished
// link areas and destinations to the page context of the job's output.
//
// Positions are big points from the left and the top edge of the page. A
// link area runs from its start to its end along the baseline and covers the
// height and depth of the box that holds it. A link whose text is broken
// across lines or pages gives one area per piece: the piece ends at the right
// edge of the box of its nesting level (a line of a paragraph), and the link
// goes on at the left edge of the next box of that level, on the same page or
// a later one.
class HyperlinkManager {
public:
    // Empties the stacks; called when a job starts.
    void reset();
    void setOutputContext(std::shared_ptr<OutputContext> output);
    // The size of the page being shipped out, in big points.
    void setPageSize(const zkc::Size &size) { _pageSize = size; }
    const zkc::Size &pageSize() const { return _pageSize; }

    // One command: "beginlink \"target\"", "endlink", "beginurl \"url\"",
    // "endurl", "begindestination \"name\"", "enddestination". (x, y) is the
    // current point; boxHeight and boxDepth are those of the box holding the
    // special, `level` its nesting depth in the page. On failure nothing
    // changes and the error says why.
    //
    // The target of a link or web link may be followed by the look of its
    // PDF annotation, "/Border[0 0 1]/H/I/C[1 0 0]" (see parseLinkAppearance).
    // When that cannot be read the link is still made, without it, and the
    // error says so.
    std::shared_ptr<zkc::BaseError<>> interpretHyperrefCommand(const zkc::String &command, double x, double y,
                                                               double boxHeight, double boxDepth = 0, int level = -1);

    // Whether a link or web link is open (so that boxes need telling).
    bool hasOpenLinks() const { return !_links.empty() || !_urls.empty(); }
    // A horizontal box of nesting depth `level` begins with its left edge at
    // `left` and its baseline at `baseline`: links broken at the end of an
    // earlier box of that level go on here.
    void boxBegins(int level, double left, double baseline, double height, double depth);
    // A horizontal box of nesting depth `level` ends at `right`: the pieces
    // of the links open in it end there (with an area when `drawn`).
    void boxEnds(int level, double right, bool drawn = true);

    // Reads the entries /Border, /H and /C (and hyperref's /BS, which is
    // skipped) of a link annotation as hyperref gives them. On failure
    // `appearance` is left as it is and the message says what was wrong.
    static bool parseLinkAppearance(const std::u32string &text, LinkAppearance &appearance, std::string &message);

    // The margin of link areas, in big points: one TeX point.
    static constexpr double linkMargin = 72.0 / 72.27;

private:
    struct Pending {
        double x = 0, y = 0;
        double height = 0, depth = 0;
        int level = -1;
        zkc::String target;
        LinkAppearance appearance;
        // False between the end of one piece and the start of the next.
        bool active = true;
    };

    void emit(const Pending &entry, double right, double height, double depth, GotoRect::Type type);
    void endPieces(std::vector<Pending> &stack, int level, double right, bool drawn, GotoRect::Type type);

    std::shared_ptr<OutputContext> _output;
    std::vector<Pending> _destinations;
    std::vector<Pending> _urls;
    std::vector<Pending> _links;
    zkc::Size _pageSize;
};

} // namespace zkt
