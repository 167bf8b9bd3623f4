// The engine's own specials at ship-out: the driver files of the engine's
// TeX inputs (colour, rotation and scaling, hyperlinks) talk to page output
// through \special texts that begin with "zktex".

#include <cmath>
#include <numbers>
#include <tuple>

#include "core/text/StringStorage.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/PdfTextRaster.h"
#include "engine/output/Units.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/ColourSpecials.h"
#include "engine/tex/driver/GraphicsOptions.h"

namespace zkt {

namespace {

bool startsWith(const std::u32string &text, const char *prefix)
{
    size_t k = 0;
    for (; prefix[k]; k++)
        if (k >= text.size() || text[k] != char32_t(prefix[k]))
            return false;
    return true;
}

std::string utf8(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text)
        zkc::appendUTF8Codepoint(out, c);
    return out;
}

} // namespace

std::pair<int64_t, int64_t> ZKTexCore::pdfTeXPlace()
{
    auto pageHeight = int64_t(std::llround(pageSize().second * 65781.76));
    return {int64_t(cur_h) + pdfTeXTrueInch, pageHeight - (int64_t(cur_v) + pdfTeXTrueInch)};
}

void ZKTexCore::interpretSpecial(const std::u32string &text, double boxHeight, double boxDepth)
{
    PageOutput &out = pageOutput();
    // The first special of a job that the engine does not understand
    // becomes an issue of the job's result (the transcript stays as TeX
    // writes it); the rest are ignored quietly.
    auto unknown = [&] {
        if (out.unknownSpecials++ > 0)
            return;
        out.specialIssues.push_back("MarqelTeX: a \\special this engine does not understand was ignored: " +
                                    utf8(text));
    };
    if (!startsWith(text, "zktex")) {
        // The page size is taken when the special is made.
        if (!startsWith(text, "papersize="))
            unknown();
        return;
    }
    if (startsWith(text, "zktexhyperref::")) {
        double x = scaledPointsToBigPoints(cur_h) + 72;
        double y = scaledPointsToBigPoints(cur_v) + 72;
        if (auto error = out.hyperlinks->interpretHyperrefCommand(zkc::String::fromCodepoints(text.substr(15)), x, y,
                                                                  boxHeight, boxDepth, out.boxLevel))
            internalError(zkc::String("hyperlink manager error: ") + error->description());
        return;
    }
    if (startsWith(text, "zkteximage=")) {
        interpretImageDictionary(parseKeyValueOptions(utf8(text)));
        return;
    }
    if (startsWith(text, "zktexpgf::")) {
        if (text.size() > 10)
            interpretPictureSpecial(utf8(text.substr(10)));
        return;
    }
    if (startsWith(text, "zktexcolour")) {
        interpretColour(text);
        return;
    }
    std::vector<std::u32string> words = specialWords(text);
    if (words.empty()) {
        internalError(zkc::String("empty zktex command"));
        return;
    }
    OutputPageContext &page = out.page();
    // A turn or scaling other than none is one pdfTeX's driver writes with
    // \pdfsave and \pdfsetmatrix about the current point, which it gives in
    // scaled points from the page's lower left corner, its origin one true
    // inch right of and below the top left corner.
    auto noteTurn = [&](double a, double b, double c, double d) {
        if (a == 1 && b == 0 && c == 0 && d == 1)
            return;
        const double matrix[4] = {a, b, c, d};
        auto [x, y] = pdfTeXPlace();
        page.noteDriverTurn(x, y, matrix);
    };
    if (words[0] == U"zktexrot") {
        // "zktexrot ANGLE", or "zktexrot ANGLE COS SIN" with the cosine and
        // sine that LaTeX's graphics package worked out for the angle (to
        // five decimals): the turn is then by those, as pdfTeX's is.
        if (words.size() != 2 && words.size() != 4) {
            internalError(zkc::String("wrong number of arguments to zktexrot"));
            return;
        }
        double angle = specialNumber(words[1]) * std::numbers::pi / 180;
        double c = std::cos(angle), s = std::sin(angle);
        if (words.size() == 4) {
            double givenCos = specialNumber(words[2]), givenSin = specialNumber(words[3]);
            if (std::isfinite(givenCos) && std::isfinite(givenSin) && std::fabs(givenCos) <= 1.001 &&
                std::fabs(givenSin) <= 1.001 && std::fabs(givenCos * givenCos + givenSin * givenSin - 1) < 0.01) {
                c = givenCos;
                s = givenSin;
            }
        }
        // A turn by no finite angle would leave nothing drawable after it:
        // the special is reported and what follows is drawn unturned (its
        // pop still restores a saved state).
        if (!std::isfinite(angle)) {
            internalError(zkc::String("zktexrot needs a finite angle, the turn is ignored: ") + utf8(text));
            c = 1;
            s = 0;
        }
        out.transformOrigins.emplace_back(dvi_h, dvi_v);
        page.saveState();
        page.concatTransform(Transform(c, -s, 0, s, c, 0, 0, 0, 1));
        noteTurn(c, s, -s, c);
    } else if (words[0] == U"zktexscale") {
        if (words.size() != 3) {
            internalError(zkc::String("wrong number of arguments to zktexscale: it takes two scale factors"));
            return;
        }
        double sx = specialNumber(words[1]), sy = specialNumber(words[2]);
        if (!std::isfinite(sx) || !std::isfinite(sy)) {
            internalError(zkc::String("zktexscale needs finite scale factors, the scaling is ignored: ") + utf8(text));
            sx = sy = 1;
        }
        out.transformOrigins.emplace_back(dvi_h, dvi_v);
        page.saveState();
        page.concatTransform(Transform::scale(sx, sy));
        noteTurn(sx, 0, 0, sy);
    } else if (words[0] == U"zktexpop") {
        page.restoreState();
        // The origin is back where the rotation or scaling began, whatever
        // was drawn under it.
        if (!out.transformOrigins.empty()) {
            dvi_h = out.transformOrigins.back().first;
            dvi_v = out.transformOrigins.back().second;
            out.transformOrigins.pop_back();
        }
    } else {
        unknown();
    }
}

void ZKTexCore::interpretPictureSpecial(const std::string &text)
{
    PageOutput &out = pageOutput();
    PGFInterpreter &interpreter = *out.pgfInterpreter;
    // Outside pictures, and within the TeX material of a picture, the
    // page's origin is brought to the special's own position first; the
    // other specials of a picture are placed by the interpreter, relative to
    // where the picture began.
    if (interpreter.followsEngineMoves()) {
        synch_h();
        synch_v();
    }
    PGFSpecialContext context;
    context.x = double(dimen_par(h_offset_code)) + double(cur_h) + bigPointsToScaledPoints(72);
    context.y = bigPointsToScaledPoints(pageSize().second) -
                (bigPointsToScaledPoints(72) + double(dimen_par(v_offset_code)) + double(cur_v));
    std::tie(context.pdfTeXX, context.pdfTeXY) = pdfTeXPlace();
    context.currentPage = [&out] { return &out.page(); };
    // The interpreter saves and restores the page around what it collects;
    // where the page's origin was goes with it.
    context.savePage = [this, &out] {
        out.page().saveState();
        out.pictureOrigins.emplace_back(dvi_h, dvi_v);
    };
    context.restorePage = [this, &out] {
        out.page().restoreState();
        if (!out.pictureOrigins.empty()) {
            dvi_h = out.pictureOrigins.back().first;
            dvi_v = out.pictureOrigins.back().second;
            out.pictureOrigins.pop_back();
        }
    };
    // Material drawn on a pushed context starts from the special's position.
    context.pushContext = [this, &out](std::shared_ptr<OutputContext> c) {
        out.pushOutputContext(std::move(c));
        dvi_h = cur_h;
        dvi_v = cur_v;
    };
    context.popContext = [&out] { out.popOutputContext(); };
    interpreter.interpretSpecial(text, context);
    // A finished picture is drawn where it began: the page's state (and its
    // origin) is back where the picture's beginning saved it.
    for (const auto &picture : context.pictures) {
        if (picture->inconsistent()) {
            printString(U"MarqelTeX: PGF Picture contained inconsistencies, has not been added to output");
            continue;
        }
        if (!picture->trivial() && interpreter.isVisible())
            picture->outputTo(out.page());
    }
}

void ZKTexCore::interpretColour(const std::u32string &text)
{
    if (text.empty())
        return;
    ColourStack &stack = *pageOutput().colourStack;
    std::vector<std::u32string> words = specialWords(text);
    bool ok = false;
    if (!words.empty()) {
        const std::u32string &command = words[0];
        if (command == U"zktexcolourpush") {
            if (words.size() >= 2) {
                auto [colour, parsed] = parseColourValue(words, 1);
                ok = parsed;
                // A colour that cannot be read still takes a place on the
                // stack, so that its pop stays balanced.
                stack.push(parsed ? colour : stack.currentColour());
                pageOutput().pgfInterpreter->setColour(stack.currentColour());
            }
        } else if (command == U"zktexcolourpop") {
            stack.pop();
            pageOutput().pgfInterpreter->setColour(stack.currentColour());
            ok = true;
        } else if (command == U"zktexcoloursetbackground") {
            if (words.size() >= 2) {
                auto [colour, parsed] = parseColourValue(words, 1);
                ok = parsed;
                if (parsed)
                    stack.setPageColour(colour);
            }
        } else if (command == U"zktexcolourclearbackground") {
            stack.clearPageColour();
            ok = true;
        }
    }
    if (!ok)
        internalError(zkc::String("NZKTexCore::interpretColour: failed to parse presumed colour extension string: ") +
                      zkc::String::fromCodepoints(text));
}

void ZKTexCore::noteLinkBoxBegins(pointer this_box)
{
    PageOutput &out = pageOutput();
    out.boxLevel++;
    if (out.hyperlinks->hasOpenLinks() && width(this_box) > 0)
        out.hyperlinks->boxBegins(out.boxLevel, scaledPointsToBigPoints(cur_h) + 72,
                                  scaledPointsToBigPoints(cur_v) + 72, scaledPointsToBigPoints(height(this_box)),
                                  scaledPointsToBigPoints(depth(this_box)));
}

namespace {

// Whether a list draws anything: characters, words or rules, in it or in
// its boxes.
bool drawsSomething(ZKTexCore &t, pointer p)
{
    for (; p != null; p = t.link(p)) {
        if (p >= t.hi_mem_min)
            return true;
        switch (t.type(p)) {
        case hlist_node:
        case vlist_node:
            if (drawsSomething(t, t.list_ptr(p)))
                return true;
            break;
        case rule_node:
        case ligature_node: return true;
        case whatsit_node:
            if (t.subtype(p) == ZKTexCore::nativeWordNode)
                return true;
            break;
        default: break;
        }
    }
    return false;
}

} // namespace

void ZKTexCore::noteLinkBoxEnds(pointer this_box, scaled left_edge)
{
    PageOutput &out = pageOutput();
    // A box with nothing drawn in it (an empty running head) ends the
    // stretch of link begun at its start without an area.
    if (out.hyperlinks->hasOpenLinks() && width(this_box) > 0)
        out.hyperlinks->boxEnds(out.boxLevel, scaledPointsToBigPoints(double(left_edge) + width(this_box)) + 72,
                                drawsSomething(*this, list_ptr(this_box)));
    out.boxLevel--;
}

} // namespace zkt
