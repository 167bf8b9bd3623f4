// Shipping pages out: ship_out, hlist_out and vlist_out with e-TeX's
// mixed-direction typesetting, and the whatsits that act at ship-out
// (out_what, write_out, special_out).
//
// No DVI file is written. The page goes to the current output context as a
// stream of calls: the drawing origin follows TeX's output position through
// translations in big points (y upwards), boxes are bracketed by saves and
// restores of the graphics state, rules become filled rectangles and
// characters go to the page one by one.

#include <utility>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/fonts/TFMTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/fonts/VFFile.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/OutputFont.h"
#include "engine/output/PdfTextRaster.h"
#include "engine/output/Units.h"
#include "engine/pgf/PGFPicture.h"
#include "engine/tex/driver/StopPoint.h"

namespace zkt {

namespace {

constexpr double billion = 1000000000.0;
// One inch in scaled points: sync rectangles are measured from the page's
// top left corner.
constexpr scaled oneInch = 4736286;

inline double bp(double sp)
{
    return scaledPointsToBigPoints(sp);
}

// The published glue rounding: the product clamped to a billion, rounded
// with halves away from zero.
inline scaled roundGlue(double glue_temp)
{
    if (glue_temp > billion)
        glue_temp = billion;
    else if (glue_temp < -billion)
        glue_temp = -billion;
    return scaled(std::round(glue_temp));
}

} // namespace

ZKTexCore::PageOutput::PageOutput()
    : colourStack(std::make_shared<ColourStack>()), pgfInterpreter(std::make_shared<PGFInterpreter>())
{
    setRootContext(std::make_shared<MultiplexContext>());
}

void ZKTexCore::PageOutput::pushOutputContext(std::shared_ptr<OutputContext> context)
{
    currentContext = context.get();
    outputContextStack.push_back(std::move(context));
    noteCurrentContext();
}

void ZKTexCore::PageOutput::popOutputContext()
{
    if (outputContextStack.size() > 1)
        outputContextStack.pop_back();
    currentContext = outputContextStack.back().get();
    noteCurrentContext();
}

void ZKTexCore::PageOutput::noteCurrentContext()
{
    // A run that draws with fonts reports the fonts it cannot draw, which
    // needs its characters to go through the drawing path.
    auto *multiplex = dynamic_cast<MultiplexContext *>(currentContext);
    silent = !useOutputFonts && multiplex && multiplex->dropsEverything();
}

void ZKTexCore::PageOutput::setRootContext(std::shared_ptr<OutputContext> context)
{
    outputContextStack.clear();
    pushOutputContext(std::move(context));
}

// A file opened: named in the SyncTeX file from the first one opened (or
// page shipped out) while \synctex is not 0 on, and the main file.
void ZKTexCore::noteSyncInputFile(int32_t fileId, bool mainFile)
{
    const int32_t *synctex = integerParameterForName("synctex");
    if (synctex && *synctex != 0)
        syncInputsNamed = true;
    if (fileId > 0 && pageOutputState && !pageOutputState->outputContextStack.empty())
        pageOutputState->outputContextStack.front()->noteSyncInput(fileId, syncInputsNamed || mainFile);
}

void ZKTexCore::outputSyncFormRecord(int64_t glueH, int64_t glueV)
{
    if (shipSyncOff || pageOutputState->silent)
        return;
    SyncRecord record;
    record.kind = SyncRecord::Kind::form;
    record.fileId = ++syncFormCount;
    record.h = int64_t(cur_h) + oneInch;
    record.v = int64_t(cur_v) + oneInch;
    pageOutput().page().outputSyncRecord(record);
    if (glueH != 0 && shipSyncCurrent.fileId > 0) {
        SyncRecord glue;
        glue.kind = SyncRecord::Kind::formGlue;
        glue.fileId = shipSyncCurrent.fileId;
        glue.line = shipSyncCurrent.line;
        glue.h = glueH;
        glue.v = glueV;
        pageOutput().page().outputSyncRecord(glue);
    }
}

void ZKTexCore::makePageOutput()
{
    pageOutputState = std::make_shared<PageOutput>();
}

// The heights and depths PDF output gives readers of a TeX font's text.
void ZKTexCore::noteFontMetrics(int32_t f, const OutputFontId &identifier)
{
    if (!typesetFontManager || size_t(f) >= typesetFontManager->numberOfEntries())
        return;
    const auto &entry = std::as_const(*typesetFontManager).entryAtIndex(size_t(f));
    if (!entry.font || font_size(f) <= 0)
        return;
    // pdfTeX divides a font's dimensions at its size by the size its Tf
    // operators give (moved onto their raster, a few scaled points off) and
    // rounds half up: a height of 0.6775 (677.4998 thousandths in the
    // file's fix_word) at 10pt is 677.5014 thousandths of 655358sp, 678.
    int64_t pdfSize = pdfTeXFontSize(font_size(f));
    auto thousandths = [&](int64_t sp) { return pdfSize > 0 ? double(pdfTeXDivide(sp, pdfSize, 3)) : 0.0; };
    auto height = [&](uint32_t c) -> int64_t {
        return entry.font->characterExists(c) ? entry.font->metricsForCharacter(c)->height : 0;
    };
    OutputFontManager::TexFontMetrics metrics;
    metrics.ascent = thousandths(height('h'));
    metrics.capHeight = thousandths(height('H'));
    int64_t depth = entry.font->characterExists('y') ? entry.font->metricsForCharacter('y')->depth : 0;
    metrics.descent = depth > 0 ? -thousandths(depth) : 0;
    metrics.xHeight = thousandths(entry.font->fontParameter(5));
    int32_t first = std::max(entry.font->firstCharacter(), 0), last = std::min(entry.font->lastCharacter(), 255);
    if (first <= last) {
        metrics.widths.assign(size_t(last) + 1, std::numeric_limits<double>::quiet_NaN());
        for (int32_t c = first; c <= last; c++)
            if (entry.font->characterExists(uint32_t(c)))
                metrics.widths[size_t(c)] =
                    double(entry.font->metricsForCharacter(uint32_t(c))->width) * 1000.0 / double(font_size(f));
    }
    pageOutput().outputFontManager->noteTexFontMetrics(identifier, metrics);
}

// Every font loaded since the last page is announced to the root context,
// in font-number order; its drawable form is looked up once, when a
// character of it is first drawn.
void ZKTexCore::announceFonts()
{
    PageOutput &out = pageOutput();
    if (!out.outputFontManager || !out.useOutputFonts)
        return;
    if (out.outputFonts.size() > size_t(font_ptr) + 1)
        out.outputFonts.clear();
    OutputContext &root = *out.outputContextStack.front();
    for (int32_t f = int32_t(out.outputFonts.size()); f <= font_ptr; f++) {
        OutputFontId identifier = OutputFontId::nullFontIdentifier();
        if (f != null_font) {
            OutputFontDescription description;
            if (typesetFontManager && size_t(f) < typesetFontManager->numberOfEntries()) {
                const auto &entry = std::as_const(*typesetFontManager).entryAtIndex(size_t(f));
                if (entry.font)
                    description = entry.font->outputFontDescription();
            }
            // A system font is drawn from the font its specification names.
            bool native = description.kind == nativeOutputFont;
            zkc::String name = native ? description.identifier.name : zkc::String(stringToUTF8(font_name(f)));
            identifier = out.outputFontManager->identifierForFont(
                name, description.identifier.path, font_size(f), description.identifier.variant, description.kind,
                out.missingFileTracker ? &out.missingFileTracker : nullptr);
            if (!native)
                noteFontMetrics(f, identifier);
        }
        out.outputFonts.push_back(PageOutput::AnnouncedFont{identifier, nullptr, false});
        root.pushTypesetFont(identifier);
    }
}

std::pair<double, double> ZKTexCore::pageSize()
{
    auto width = dynamicDimensionParameters.find("pdfpagewidth");
    auto height = dynamicDimensionParameters.find("pdfpageheight");
    if (width == dynamicDimensionParameters.end() || height == dynamicDimensionParameters.end()) {
        zkc::Rect a4 = zkc::Rect::defaultPageRect();
        return {a4.size.width, a4.size.height};
    }
    return {bp(dimen_par(width->second)), bp(dimen_par(height->second))};
}

void ZKTexCore::synch_h()
{
    if (cur_h != dvi_h) {
        if (PageOutput &out = pageOutput(); !out.silent)
            out.page().concatTransform(Transform::translation(bp(double(cur_h) - dvi_h), 0));
        dvi_h = cur_h;
    }
}

void ZKTexCore::synch_v()
{
    if (cur_v != dvi_v) {
        if (PageOutput &out = pageOutput(); !out.silent)
            out.page().concatTransform(Transform::translation(0, -bp(double(cur_v) - dvi_v)));
        dvi_v = cur_v;
    }
}

void ZKTexCore::outputCharacter(int32_t c, int32_t f)
{
    PageOutput &out = pageOutput();
    if (out.silent || !out.pgfInterpreter->isVisible())
        return;
    OutputPageContext &page = out.page();
    uint32_t code = uint32_t(c);
    const TypesetFontManager::FontEntry *entry = nullptr;
    if (typesetFontManager && f >= 0 && size_t(f) < typesetFontManager->numberOfEntries())
        entry = &std::as_const(*typesetFontManager).entryAtIndex(size_t(f));
    if (entry && entry->vfFile && entry->font) {
        // A character of a virtual font is its packet, played between a
        // save and a restore: movements in units of the font's size,
        // characters of the local fonts, rules.
        if (virtualFontPacketDepth >= virtualFontRecursionLimit) {
            // pdfTeX's message in the transcript; the job's issue names the
            // font, which the message does not.
            lastFatalError = "TeX capacity exceeded, sorry [max level recursion of virtual fonts=" +
                             std::to_string(virtualFontRecursionLimit) + "]: the virtual font " +
                             stringToUTF8(font_name(f)) + " calls itself";
            overflowNamed("max level recursion of virtual fonts", virtualFontRecursionLimit);
        }
        // The depth comes back down however the packet ends (a fatal error
        // ends the run from inside it).
        struct PacketDepth {
            int32_t &depth;
            explicit PacketDepth(int32_t &d) : depth(d) { depth++; }
            ~PacketDepth() { depth--; }
        } packetDepth(virtualFontPacketDepth);
        const VFFile &vf = *entry->vfFile;
        double size = double(font_size(f)) / 1048576.0;
        int32_t localFont = entry->font->convertFromVfIndexToTexIndex(0);
        page.saveState();
        if (const std::vector<VFCommand> *packet = vf.commandsForCharacterIndex(code)) {
            for (const VFCommand &command : *packet) {
                double a = bp(double(command.values[0]) * size);
                switch (command.kind) {
                case vfMoveRight: page.concatTransform(Transform::translation(a, 0)); break;
                case vfMoveDown: page.concatTransform(Transform::translation(0, -a)); break;
                case vfMoveUp: page.concatTransform(Transform::translation(0, a)); break;
                case vfMoveLeft: page.concatTransform(Transform::translation(-a, 0)); break;
                case vfPush: page.saveState(); break;
                case vfPop: page.restoreState(); break;
                case vfSetCharacter:
                case vfPutCharacter: {
                    int32_t n = int32_t(command.values[0]);
                    outputCharacter(n, localFont);
                    if (command.kind == vfSetCharacter)
                        page.concatTransform(Transform::translation(bp(zktexGetCharacterWidth(localFont, n)), 0));
                    break;
                }
                case vfSetRule:
                case vfPutRule: {
                    double width = a, height = bp(double(command.values[1]) * size);
                    if (width > 0 && height > 0)
                        page.outputRule(zkc::Size(width, height), out.colourStack->currentColour());
                    if (command.kind == vfSetRule)
                        page.concatTransform(Transform::translation(width, 0));
                    break;
                }
                case vfSelectFont:
                    localFont = entry->font->convertFromVfIndexToTexIndex(int32_t(command.values[0]));
                    break;
                default: break;
                }
            }
        }
        page.restoreState();
        return;
    }
    if (OutputFont *outputFont = directOutputFont(f)) {
        outputFont->writeCharactersToOutput(&code, 1, uint32_t(f), page, out.colourStack->currentColour());
        return;
    }
    // A TeX font without a drawable form here: every receiver knows the
    // font by its number and draws the character code itself.
    if (out.outputFontManager && out.useOutputFonts && f != null_font && size_t(f) < out.outputFonts.size())
        reportUndrawableFont(f);
    page.outputGlyph(uint32_t(f), code, &code, 1, out.colourStack->currentColour());
}

OutputFont *ZKTexCore::directOutputFont(int32_t f)
{
    const TypesetFontManager::FontEntry *entry = nullptr;
    if (typesetFontManager && f >= 0 && size_t(f) < typesetFontManager->numberOfEntries())
        entry = &std::as_const(*typesetFontManager).entryAtIndex(size_t(f));
    if (entry && entry->vfFile && entry->font)
        return nullptr;
    if (OutputFont *outputFont = pageOutput().outputFontFor(f))
        return outputFont;
    return entry ? entry->outputFont.get() : nullptr;
}

// A font whose characters cannot be drawn (no outline font in the font map
// and no bitmap font) loses its text on the page: an error, once per font,
// with the font's name, as pdfTeX stops at a font it cannot find.
void ZKTexCore::reportUndrawableFont(int32_t f)
{
    PageOutput &out = pageOutput();
    std::string name = stringToUTF8(font_name(f));
    if (isIgnorableMissingFontName(zkc::String(name)) || !out.undrawableFonts.insert(f).second)
        return;
    char size[64];
    std::snprintf(size, sizeof size, "%.5g", double(font_size(f)) / 65536.0);
    print_err(str(TS::empty));
    printASCII(("Font " + name + " at " + size +
                "pt cannot be drawn: it has no outline font in the font map "
                "and no bitmap font")
                   .c_str());
    help2(TS::empty, TS::empty);
    help_line[1] = insertUTF8IntoStringPool("Its characters are left out of the page. Install the font's Type 1 file");
    help_line[0] = insertUTF8IntoStringPool("(for the EC and TC fonts, Debian's cm-super), or choose another font.");
    error();
}

// ---- The stack of LR codes (e-TeX).

namespace {

inline bool lrIsEnd(ZKTexCore &t, pointer p)
{
    return (t.subtype(p) & 1) != 0;
}
inline int32_t lrEndType(ZKTexCore &t, pointer p)
{
    return L_code * (t.subtype(p) / L_code) + end_M_code;
}
inline int32_t lrDirection(ZKTexCore &t, pointer p)
{
    return t.subtype(p) / R_code;
}

inline void putLR(ZKTexCore &t, int32_t code)
{
    t.temp_ptr = t.get_avail();
    t.info(t.temp_ptr) = code;
    t.link(t.temp_ptr) = t.LR_ptr;
    t.LR_ptr = t.temp_ptr;
}

inline void pushLR(ZKTexCore &t, pointer p)
{
    putLR(t, lrEndType(t, p));
}

inline void popLR(ZKTexCore &t)
{
    t.temp_ptr = t.LR_ptr;
    t.LR_ptr = t.link(t.temp_ptr);
    t.free_avail(t.temp_ptr);
}

inline bool charNodeAt(ZKTexCore &t, pointer p)
{
    return p >= t.hi_mem_min;
}
inline bool isRunning(scaled d)
{
    return d == null_flag;
}

} // namespace

pointer ZKTexCore::new_edge(small_number s, scaled w)
{
    pointer p = get_node(edge_node_size);
    type(p) = edge_node;
    subtype(p) = quarterword(s);
    width(p) = w;
    edge_dist(p) = 0;
    return p;
}

pointer ZKTexCore::reverse(pointer this_box, pointer t, scaled &cur_g, double &cur_glue)
{
    int32_t g_order = glue_order(this_box);
    int32_t g_sign = glue_sign(this_box);
    pointer l = t;
    pointer p = temp_ptr;
    int32_t m = min_halfword;
    int32_t n = min_halfword;
    for (;;) {
        while (p != null) {
            // Move node p to the new list and go to the next node, or finish
            // when the end of the reflected segment has been reached.
            if (charNodeAt(*this, p)) {
                do {
                    int32_t f = font(p), c = character(p);
                    cur_h += zktexGetCharacterWidth(f, c);
                    pointer q = link(p);
                    link(p) = l;
                    l = p;
                    p = q;
                } while (charNodeAt(*this, p));
                continue;
            }
            pointer q = link(p);
            bool counted = true;
            switch (type(p)) {
            case hlist_node:
            case vlist_node:
            case rule_node:
            case kern_node: rule_wd = width(p); break;
            case glue_node: {
                g = glue_ptr(p);
                rule_wd = width(g) - cur_g;
                if (g_sign != normal) {
                    if (g_sign == stretching) {
                        if (stretch_order(g) == g_order) {
                            cur_glue += stretch(g);
                            cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                        }
                    } else if (shrink_order(g) == g_order) {
                        cur_glue -= shrink(g);
                        cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                    }
                }
                rule_wd += cur_g;
                // A glue node for mixed direction: stretched or shrunk glue
                // becomes a kern, or for leaders a rigid glue.
                if ((g_sign == stretching && stretch_order(g) == g_order) ||
                    (g_sign == shrinking && shrink_order(g) == g_order)) {
                    delete_glue_ref(g);
                    if (subtype(p) < a_leaders) {
                        type(p) = kern_node;
                        width(p) = rule_wd;
                    } else {
                        g = get_node(glue_spec_size);
                        stretch_order(g) = filll + 1;
                        shrink_order(g) = filll + 1;
                        width(g) = rule_wd;
                        stretch(g) = 0;
                        shrink(g) = 0;
                        glue_ptr(p) = g;
                    }
                }
                break;
            }
            case ligature_node: {
                // A ligature is replaced by its character.
                flush_node_list(lig_ptr(p));
                temp_ptr = p;
                p = get_avail();
                mem(p) = mem(lig_char(temp_ptr));
                link(p) = q;
                free_node(temp_ptr, small_node_size);
                continue;
            }
            case math_node:
                rule_wd = width(p);
                if (lrIsEnd(*this, p)) {
                    if (info(LR_ptr) != lrEndType(*this, p)) {
                        type(p) = kern_node;
                        LR_problems++;
                    } else {
                        popLR(*this);
                        if (n > min_halfword) {
                            n--;
                            subtype(p)--;
                        } else {
                            type(p) = kern_node;
                            if (m > min_halfword) {
                                m--;
                            } else {
                                // The end of the reversed segment: the final
                                // math node goes and the rest of the list
                                // hangs on the closing edge node.
                                free_node(p, small_node_size);
                                link(t) = q;
                                width(t) = rule_wd;
                                edge_dist(t) = -cur_h - rule_wd;
                                return l;
                            }
                        }
                    }
                } else {
                    pushLR(*this, p);
                    if (n > min_halfword || lrDirection(*this, p) != cur_dir) {
                        n++;
                        subtype(p)++;
                    } else {
                        type(p) = kern_node;
                        m++;
                    }
                }
                break;
            case edge_node: confusion(TS::LR2);
            default: counted = false; break;
            }
            if (counted)
                cur_h += rule_wd;
            link(p) = l;
            if (type(p) == kern_node && (rule_wd == 0 || l == null)) {
                free_node(p, small_node_size);
                p = l;
            }
            l = p;
            p = q;
        }
        if (t == null && m == min_halfword && n == min_halfword)
            break;
        p = new_math(0, info(LR_ptr));
        LR_problems += 10000;
    }
    return l;
}

// A record of the page's SyncTeX map, in the page's scaled points; the
// file and line become the current ones for the characters that follow.
void ZKTexCore::outputSyncRecord(int kind, NodeSource source, scaled h, scaled v, scaled width, scaled height,
                                 scaled depth)
{
    if (shipSyncOff || pageOutputState->silent)
        return;
    if (source.fileId <= 0)
        source = shipSyncCurrent;
    else
        shipSyncCurrent = source;
    SyncRecord record;
    record.kind = SyncRecord::Kind(kind);
    record.fileId = source.fileId;
    record.line = source.line;
    record.h = int64_t(h) + oneInch;
    record.v = int64_t(v) + oneInch;
    record.width = width;
    record.height = height;
    record.depth = depth;
    // The TeX material of a picture is drawn through the picture
    // interpreter, but TeX places its boxes as anywhere else: their records
    // go to the page under the picture.
    PageOutput &out = pageOutput();
    OutputContext *target = out.currentContext;
    if (target == out.pgfInterpreter.get()) {
        target = nullptr;
        for (auto it = out.outputContextStack.rbegin(); it != out.outputContextStack.rend() && !target; ++it)
            if (it->get() != out.pgfInterpreter.get())
                target = it->get();
    }
    if (target)
        target->pageContext()->outputSyncRecord(record);
}

namespace {
constexpr int syncKind(SyncRecord::Kind kind)
{
    return int(kind);
}
} // namespace

void ZKTexCore::hlist_out()
{
    // A stop ends a ship-out too: leaders of a tiny box over a long
    // space put out a box billions of times without reading a token.
    checkAbortRequest();
    scaled cur_g = 0;
    double cur_glue = 0.0;
    pointer this_box = temp_ptr;
    int32_t g_order = glue_order(this_box);
    int32_t g_sign = glue_sign(this_box);
    pointer p = list_ptr(this_box);
    PageOutput &out = pageOutput();
    // The origin moves to the box's reference point before anything else.
    if (width(this_box) != 0 && height(this_box) != 0) {
        synch_h();
        synch_v();
    }
    scaled base_line = cur_v;
    pointer prev_p = this_box + list_offset;
    // Mixed direction: the LR stack, display boxes and a list that is
    // reversed as a whole.
    if (eTeX_ex()) {
        putLR(*this, before);
        if (subtype(this_box) == dlist) {
            if (cur_dir == right_to_left) {
                cur_dir = left_to_right;
                cur_h -= width(this_box);
            } else {
                subtype(this_box) = 0;
            }
        }
        if (cur_dir == right_to_left && subtype(this_box) != reversed) {
            scaled save_h = cur_h;
            temp_ptr = p;
            p = new_kern(0);
            link(prev_p) = p;
            cur_h = 0;
            link(p) = reverse(this_box, null, cur_g, cur_glue);
            width(p) = -cur_h;
            cur_h = save_h;
            subtype(this_box) = reversed;
        }
    }
    scaled left_edge = cur_h;
    // Whether glue came right before a kern, for its SyncTeX record.
    bool afterGlue = false;
    noteLinkBoxBegins(this_box);
    if (!out.silent) {
        int32_t line = box_sync_line(this_box);
        SyncRect rect(bp(double(cur_h) + oneInch), bp(double(base_line) - height(this_box) + oneInch),
                      bp(width(this_box)), bp(double(height(this_box)) + depth(this_box)), box_sync_tag(this_box),
                      line >= 2 ? line - 2 : 0);
        out.page().outputSyncRect(rect);
        outputSyncRecord(syncKind(SyncRecord::Kind::hboxBegin), {box_sync_tag(this_box), box_sync_line(this_box)},
                         cur_h, base_line, width(this_box), height(this_box), depth(this_box));
    }
    shipSyncAfterGlue = false;
    while (p != null) {
        if (charNodeAt(*this, p) && out.silent) {
            // Nothing receives the characters: only the position moves.
            do {
                cur_h += zktexGetCharacterWidth(font(p), character(p));
                prev_p = link(prev_p);
                p = link(p);
            } while (charNodeAt(*this, p));
            dvi_h = cur_h;
            dvi_v = cur_v;
            afterGlue = false;
            continue;
        }
        if (charNodeAt(*this, p)) {
            synch_v();
            synch_h();
            // Nothing in a run of characters changes the page drawn on, the
            // colour, whether pictures let the characters show or a font's
            // drawable form: they are looked up once a run (a font's at each
            // change of font), and the characters of a font that has one go
            // to it straight; those of others through outputCharacter.
            OutputPageContext &page = out.page();
            bool visible = out.pgfInterpreter->isVisible();
            int32_t runFont = -1;
            OutputFont *runOutputFont = nullptr;
            do {
                int32_t f = font(p), c = character(p);
                if (f != runFont) {
                    runFont = f;
                    runOutputFont = visible ? directOutputFont(f) : nullptr;
                }
                if (runOutputFont) {
                    uint32_t code = uint32_t(c);
                    runOutputFont->writeCharactersToOutput(&code, 1, uint32_t(f), page,
                                                           out.colourStack->currentColour());
                } else if (visible) {
                    outputCharacter(c, f);
                }
                cur_h += zktexGetCharacterWidth(f, c);
                if (cur_h != dvi_h) {
                    page.concatTransform(Transform::translation(bp(double(cur_h) - dvi_h), 0));
                    dvi_h = cur_h;
                }
                prev_p = link(prev_p); // not prev_p := p: p might be lig_trick
                p = link(p);
            } while (charNodeAt(*this, p));
            // A run of characters is known by the point where it ends.
            outputSyncRecord(syncKind(SyncRecord::Kind::current), {}, cur_h, base_line);
            afterGlue = false;
            continue;
        }
        enum { nextNode, movePast, finishRule } action = nextNode;
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
            if (list_ptr(p) == null) {
                outputSyncRecord(
                    syncKind(type(p) == vlist_node ? SyncRecord::Kind::voidVBox : SyncRecord::Kind::voidHBox),
                    {box_sync_tag(p), box_sync_line(p)}, cur_h, base_line, width(p), height(p), depth(p));
                cur_h += width(p);
            } else {
                scaled save_h = dvi_h, save_v = dvi_v;
                if (!out.silent)
                    out.page().saveState();
                cur_v = base_line + shift_amount(p);
                temp_ptr = p;
                scaled edge = cur_h + width(p);
                if (cur_dir == right_to_left)
                    cur_h = edge;
                if (type(p) == vlist_node)
                    vlist_out();
                else
                    hlist_out();
                if (!out.silent)
                    out.page().restoreState();
                dvi_h = save_h;
                dvi_v = save_v;
                cur_h = edge;
                cur_v = base_line;
            }
            break;
        case rule_node:
            rule_ht = height(p);
            rule_dp = depth(p);
            rule_wd = width(p);
            action = finishRule;
            break;
        case whatsit_node: out_what(p, this_box); break;
        case glue_node: {
            g = glue_ptr(p);
            rule_wd = width(g) - cur_g;
            if (g_sign != normal) {
                if (g_sign == stretching) {
                    if (stretch_order(g) == g_order) {
                        cur_glue += stretch(g);
                        cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                    }
                } else if (shrink_order(g) == g_order) {
                    cur_glue -= shrink(g);
                    cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                }
            }
            rule_wd += cur_g;
            if (eTeX_ex()) {
                if ((g_sign == stretching && stretch_order(g) == g_order) ||
                    (g_sign == shrinking && shrink_order(g) == g_order)) {
                    delete_glue_ref(g);
                    if (subtype(p) < a_leaders) {
                        type(p) = kern_node;
                        width(p) = rule_wd;
                    } else {
                        g = get_node(glue_spec_size);
                        stretch_order(g) = filll + 1;
                        shrink_order(g) = filll + 1;
                        width(g) = rule_wd;
                        stretch(g) = 0;
                        shrink(g) = 0;
                        glue_ptr(p) = g;
                    }
                }
            }
            action = movePast;
            if (subtype(p) >= a_leaders) {
                pointer leader_box = leader_ptr(p);
                if (type(leader_box) == rule_node) {
                    rule_ht = height(leader_box);
                    rule_dp = depth(leader_box);
                    action = finishRule;
                    break;
                }
                scaled leader_wd = width(leader_box);
                if (leader_wd > 0 && rule_wd > 0) {
                    rule_wd += 10; // compensate for floating-point rounding
                    if (cur_dir == right_to_left)
                        cur_h -= 10;
                    scaled edge = cur_h + rule_wd;
                    scaled lx = 0;
                    // The position of the first box, and the spacing
                    // leader_wd + lx between boxes.
                    if (subtype(p) == a_leaders) {
                        scaled save_h = cur_h;
                        cur_h = left_edge + leader_wd * ((cur_h - left_edge) / leader_wd);
                        if (cur_h < save_h)
                            cur_h += leader_wd;
                    } else {
                        lq = rule_wd / leader_wd;
                        lr = rule_wd % leader_wd;
                        if (subtype(p) == c_leaders) {
                            cur_h += lr / 2;
                        } else {
                            lx = lr / (lq + 1);
                            cur_h += (lr - (lq - 1) * lx) / 2;
                        }
                    }
                    while (cur_h + leader_wd <= edge) {
                        cur_v = base_line + shift_amount(leader_box);
                        synch_v();
                        scaled save_v = dvi_v;
                        synch_h();
                        scaled save_h = dvi_h;
                        if (!out.silent)
                            out.page().saveState();
                        temp_ptr = leader_box;
                        if (cur_dir == right_to_left)
                            cur_h += leader_wd;
                        bool outer_doing_leaders = doing_leaders;
                        doing_leaders = true;
                        if (type(leader_box) == vlist_node)
                            vlist_out();
                        else
                            hlist_out();
                        doing_leaders = outer_doing_leaders;
                        if (!out.silent)
                            out.page().restoreState();
                        dvi_v = save_v;
                        dvi_h = save_h;
                        cur_v = base_line;
                        cur_h = save_h + leader_wd + lx;
                    }
                    if (cur_dir == right_to_left)
                        cur_h = edge;
                    else
                        cur_h = edge - 10;
                    action = nextNode;
                }
            }
            break;
        }
        case kern_node:
            // A kern read from another line (a font's kern in a word that
            // begins a source line) gives the characters after it its line,
            // unless it comes right after glue; it is recorded, where the
            // last glue or rule recorded ended, if there was one since the
            // box began.
            if (NodeSource source = out.silent ? NodeSource{} : nodeSource(p);
                !afterGlue && source.fileId > 0 &&
                (source.fileId != shipSyncCurrent.fileId || source.line != shipSyncCurrent.line)) {
                if (shipSyncAfterGlue)
                    outputSyncRecord(syncKind(SyncRecord::Kind::kern), source, shipSyncGlueH, base_line, width(p));
                shipSyncCurrent = source;
            }
            cur_h += width(p);
            break;
        case math_node: {
            outputSyncRecord(syncKind(SyncRecord::Kind::math), nodeSource(p), cur_h, base_line);
            if (eTeX_ex()) {
                // Adjust the LR stack; a math node that changes the text
                // direction starts a segment that is reversed here.
                bool again = false;
                if (lrIsEnd(*this, p)) {
                    if (info(LR_ptr) == lrEndType(*this, p))
                        popLR(*this);
                    else if (subtype(p) > L_code)
                        LR_problems++;
                } else {
                    pushLR(*this, p);
                    if (lrDirection(*this, p) != cur_dir) {
                        scaled save_h = cur_h;
                        temp_ptr = link(p);
                        rule_wd = width(p);
                        free_node(p, small_node_size);
                        cur_dir = 1 - cur_dir;
                        p = new_edge(cur_dir, rule_wd);
                        link(prev_p) = p;
                        cur_h = cur_h - left_edge + rule_wd;
                        link(p) = reverse(this_box, new_edge(1 - cur_dir, 0), cur_g, cur_glue);
                        edge_dist(p) = cur_h;
                        cur_dir = 1 - cur_dir;
                        cur_h = save_h;
                        again = true;
                    }
                }
                if (again)
                    continue;
                type(p) = kern_node;
            }
            cur_h += width(p);
            break;
        }
        case ligature_node:
            // The ligature's character stands in for the node.
            mem(lig_trick) = mem(lig_char(p));
            link(lig_trick) = link(p);
            p = lig_trick;
            continue;
        case edge_node:
            cur_h += width(p);
            left_edge = cur_h + edge_dist(p);
            cur_dir = subtype(p);
            break;
        default: break;
        }
        scaled rule_record_ht = 0, rule_record_dp = 0;
        bool wasGlue = false;
        if (action == finishRule) {
            if (isRunning(rule_ht))
                rule_ht = height(this_box);
            if (isRunning(rule_dp))
                rule_dp = depth(this_box);
            rule_record_ht = rule_ht;
            rule_record_dp = rule_dp;
            rule_ht += rule_dp; // the rule's thickness
            if (rule_ht > 0 && rule_wd > 0) {
                synch_h();
                cur_v = base_line + rule_dp;
                synch_v();
                if (!out.silent && out.pgfInterpreter->isVisible())
                    out.page().outputRule(zkc::Size(bp(rule_wd), bp(rule_ht)), out.colourStack->currentColour());
                cur_v = base_line;
                if (!out.silent)
                    out.page().concatTransform(Transform::translation(bp(rule_wd), 0));
                dvi_h += rule_wd;
            }
            action = movePast;
        }
        if (action == movePast) {
            cur_h += rule_wd;
            // Glue is recorded where it ends: as a kern when the box's
            // setting turned it into one, rules with the line shipping them.
            if (type(p) == glue_node || type(p) == kern_node) {
                if (type(p) == glue_node)
                    outputSyncRecord(syncKind(SyncRecord::Kind::glue), nodeSource(p), cur_h, base_line);
                else
                    outputSyncRecord(syncKind(SyncRecord::Kind::kern), nodeSource(p), cur_h, base_line, rule_wd);
                shipSyncAfterGlue = true;
                shipSyncGlueH = cur_h;
                wasGlue = true;
            } else if (type(p) == rule_node) {
                outputSyncRecord(syncKind(SyncRecord::Kind::rule), {cur_input.syncFileId, line}, cur_h, base_line,
                                 rule_wd, rule_record_ht + rule_record_dp, rule_record_dp);
                shipSyncAfterGlue = true;
                shipSyncGlueH = cur_h;
            }
        }
        afterGlue = wasGlue;
        prev_p = p;
        p = link(p);
    }
    if (eTeX_ex()) {
        // Unmatched entries above L_code are missing \endL or \endR.
        while (info(LR_ptr) != before) {
            if (info(LR_ptr) > L_code)
                LR_problems += 10000;
            popLR(*this);
        }
        popLR(*this);
        if (subtype(this_box) == dlist)
            cur_dir = right_to_left;
    }
    noteLinkBoxEnds(this_box, left_edge);
    // After a box, characters take the box's own line.
    outputSyncRecord(syncKind(SyncRecord::Kind::hboxEnd), {box_sync_tag(this_box), box_sync_line(this_box)}, cur_h,
                     base_line);
}

void ZKTexCore::vlist_out()
{
    // A stop ends a ship-out too: leaders of a tiny box over a long
    // space put out a box billions of times without reading a token.
    checkAbortRequest();
    scaled cur_g = 0;
    double cur_glue = 0.0;
    pointer this_box = temp_ptr;
    int32_t g_order = glue_order(this_box);
    int32_t g_sign = glue_sign(this_box);
    pointer p = list_ptr(this_box);
    PageOutput &out = pageOutput();
    out.boxLevel++;
    scaled left_edge = cur_h;
    outputSyncRecord(syncKind(SyncRecord::Kind::vboxBegin), {box_sync_tag(this_box), box_sync_line(this_box)}, cur_h,
                     cur_v, width(this_box), height(this_box), depth(this_box));
    shipSyncAfterGlue = false;
    cur_v -= height(this_box);
    scaled top_edge = cur_v;
    while (p != null) {
        if (charNodeAt(*this, p))
            confusion(TS::vlistout);
        enum { nextNode, movePast, finishRule } action = nextNode;
        switch (type(p)) {
        case hlist_node:
        case vlist_node:
            if (list_ptr(p) == null) {
                outputSyncRecord(
                    syncKind(type(p) == vlist_node ? SyncRecord::Kind::voidVBox : SyncRecord::Kind::voidHBox),
                    {box_sync_tag(p), box_sync_line(p)}, left_edge + shift_amount(p), cur_v + height(p), width(p),
                    height(p), depth(p));
                cur_v += height(p) + depth(p);
            } else {
                cur_v += height(p);
                synch_v();
                scaled save_h = dvi_h, save_v = dvi_v;
                if (!out.silent)
                    out.page().saveState();
                if (cur_dir == right_to_left)
                    cur_h = left_edge - shift_amount(p);
                else
                    cur_h = left_edge + shift_amount(p);
                temp_ptr = p;
                if (type(p) == vlist_node)
                    vlist_out();
                else
                    hlist_out();
                if (!out.silent)
                    out.page().restoreState();
                dvi_h = save_h;
                dvi_v = save_v;
                cur_v = save_v + depth(p);
                cur_h = left_edge;
            }
            break;
        case rule_node:
            rule_ht = height(p);
            rule_dp = depth(p);
            rule_wd = width(p);
            action = finishRule;
            break;
        case whatsit_node: out_what(p, this_box); break;
        case glue_node: {
            g = glue_ptr(p);
            rule_ht = width(g) - cur_g;
            if (g_sign != normal) {
                if (g_sign == stretching) {
                    if (stretch_order(g) == g_order) {
                        cur_glue += stretch(g);
                        cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                    }
                } else if (shrink_order(g) == g_order) {
                    cur_glue -= shrink(g);
                    cur_g = roundGlue(double(glue_set(this_box)) * cur_glue);
                }
            }
            rule_ht += cur_g;
            action = movePast;
            if (subtype(p) >= a_leaders) {
                pointer leader_box = leader_ptr(p);
                if (type(leader_box) == rule_node) {
                    rule_wd = width(leader_box);
                    rule_dp = 0;
                    action = finishRule;
                    break;
                }
                scaled leader_ht = height(leader_box) + depth(leader_box);
                if (leader_ht > 0 && rule_ht > 0) {
                    rule_ht += 10; // compensate for floating-point rounding
                    scaled edge = cur_v + rule_ht;
                    scaled lx = 0;
                    if (subtype(p) == a_leaders) {
                        scaled save_v = cur_v;
                        cur_v = top_edge + leader_ht * ((cur_v - top_edge) / leader_ht);
                        if (cur_v < save_v)
                            cur_v += leader_ht;
                    } else {
                        lq = rule_ht / leader_ht;
                        lr = rule_ht % leader_ht;
                        if (subtype(p) == c_leaders) {
                            cur_v += lr / 2;
                        } else {
                            lx = lr / (lq + 1);
                            cur_v += (lr - (lq - 1) * lx) / 2;
                        }
                    }
                    while (cur_v + leader_ht <= edge) {
                        // cur_v is the top of the leader box here.
                        if (cur_dir == right_to_left)
                            cur_h = left_edge - shift_amount(leader_box);
                        else
                            cur_h = left_edge + shift_amount(leader_box);
                        synch_h();
                        scaled save_h = dvi_h;
                        cur_v += height(leader_box);
                        synch_v();
                        scaled save_v = dvi_v;
                        if (!out.silent)
                            out.page().saveState();
                        temp_ptr = leader_box;
                        bool outer_doing_leaders = doing_leaders;
                        doing_leaders = true;
                        if (type(leader_box) == vlist_node)
                            vlist_out();
                        else
                            hlist_out();
                        doing_leaders = outer_doing_leaders;
                        if (!out.silent)
                            out.page().restoreState();
                        dvi_v = save_v;
                        dvi_h = save_h;
                        cur_h = left_edge;
                        cur_v = save_v - height(leader_box) + leader_ht + lx;
                    }
                    cur_v = edge - 10;
                    action = nextNode;
                }
            }
            break;
        }
        case kern_node: cur_v += width(p); break;
        default: break;
        }
        if (action == finishRule) {
            if (isRunning(rule_wd))
                rule_wd = width(this_box);
            rule_ht += rule_dp; // the rule's thickness
            cur_v += rule_ht;
            if (rule_ht > 0 && rule_wd > 0) {
                if (cur_dir == right_to_left)
                    cur_h -= rule_wd;
                synch_h();
                synch_v();
                if (!out.silent && out.pgfInterpreter->isVisible())
                    out.page().outputRule(zkc::Size(bp(rule_wd), bp(rule_ht)), out.colourStack->currentColour());
                cur_h = left_edge;
            }
        } else if (action == movePast) {
            cur_v += rule_ht;
        }
        p = link(p);
    }
    outputSyncRecord(syncKind(SyncRecord::Kind::vboxEnd), {box_sync_tag(this_box), box_sync_line(this_box)}, left_edge,
                     cur_v);
    out.boxLevel--;
}

namespace {

// The fonts of the characters a page box holds, in the order they are first
// met, leaving out virtual fonts (drawn through the fonts their packets
// name): the font manager opens the outline fonts of those not drawn before
// while the page is drawn.
void prepareShippedFonts(ZKTexCore &t, pointer box)
{
    ZKTexCore::PageOutput &out = t.pageOutput();
    if (out.silent || !out.outputFontManager || !out.useOutputFonts)
        return;
    std::vector<int32_t> fonts;
    std::vector<uint8_t> seen(size_t(std::max(t.font_ptr, 0)) + 1, 0);
    auto note = [&](int32_t f) {
        if (f < 0 || size_t(f) >= seen.size() || seen[size_t(f)])
            return;
        seen[size_t(f)] = 1;
        if (t.typesetFontManager && size_t(f) < t.typesetFontManager->numberOfEntries() &&
            std::as_const(*t.typesetFontManager).entryAtIndex(size_t(f)).vfFile)
            return;
        fonts.push_back(f);
    };
    std::vector<pointer> after;
    pointer p = t.list_ptr(box);
    for (;;) {
        if (p == null) {
            if (after.empty())
                break;
            p = after.back();
            after.pop_back();
            continue;
        }
        pointer next = t.link(p);
        if (charNodeAt(t, p)) {
            note(t.font(p));
        } else if (t.type(p) == hlist_node || t.type(p) == vlist_node) {
            if (t.list_ptr(p) != null) {
                after.push_back(next);
                next = t.list_ptr(p);
            }
        } else if (t.type(p) == ligature_node) {
            note(t.font(t.lig_char(p)));
        } else if (t.type(p) == glue_node && t.subtype(p) >= a_leaders) {
            pointer leader = t.leader_ptr(p);
            if (leader != null && (t.type(leader) == hlist_node || t.type(leader) == vlist_node) &&
                t.list_ptr(leader) != null) {
                after.push_back(next);
                next = t.list_ptr(leader);
            }
        }
        p = next;
    }
    out.prepareOutputFonts(fonts);
}

} // namespace

void ZKTexCore::ship_out(pointer p)
{
    // When the run stops at its first content, a page is content: the run
    // ends before anything of it is output.
    if (stopAtFirstContent) {
        noContentFound = false;
        abortRun(history >= error_message_issued ? 1 : 0);
    }
    if (tracing_output() > 0) {
        print_nl(TS::empty);
        print_ln();
        print(TS::Completed_box_being_shipped_out);
    }
    if (term_offset > max_print_line - 9)
        print_ln();
    else if (term_offset > 0 || file_offset > 0)
        print_char(' ');
    print_char('[');
    int32_t j = 9;
    while (count(j) == 0 && j > 0)
        j--;
    for (int32_t k = 0; k <= j; k++) {
        print_int(count(k));
        if (k < j)
            print_char('.');
    }
    update_terminal();
    if (tracing_output() > 0) {
        print_char(']');
        begin_diagnostic();
        show_box(p);
        end_diagnostic(true);
    }
    // Ship box p out, unless the page is too large.
    if (height(p) > max_dimen || depth(p) > max_dimen || height(p) + depth(p) + v_offset() > max_dimen ||
        width(p) + h_offset() > max_dimen) {
        print_err(TS::Huge_page_cannot_be_shipped_out);
        help2(TS::The_page_just_created_is_more_than_18_feet_tall,
              TS::more_than_18_feet_wide_comma_so_I_suspect_someth);
        error();
        if (tracing_output() <= 0) {
            begin_diagnostic();
            print_nl(TS::The_following_box_has_been_deleted_colon);
            show_box(p);
            end_diagnostic(true);
        }
    } else {
        if (height(p) + depth(p) + v_offset() > max_v)
            max_v = height(p) + depth(p) + v_offset();
        if (width(p) + h_offset() > max_h)
            max_h = width(p) + h_offset();
        dvi_h = 0;
        dvi_v = 0;
        cur_h = h_offset();
        if (total_pages == 0)
            prepare_mag();
        PageOutput &out = pageOutput();
        announceFonts();
        auto [pageWidth, pageHeight] = pageSize();
        out.currentPageSize = zkc::Size(pageWidth, pageHeight);
        out.boxLevel = 0;
        out.transformOrigins.clear();
        out.noteCurrentContext();
        bool placeholder = pageWidth < 0.001 || pageHeight < 0.001;
        if (!placeholder)
            prepareShippedFonts(*this, p);
        // The value of \synctex as the page ships out decides whether it
        // has SyncTeX records; a page without them is still counted.
        const int32_t *synctex = integerParameterForName("synctex");
        shipSyncOff = synctex && *synctex == 0;
        if (!shipSyncOff)
            syncInputsNamed = true;
        auto noteSyncOff = [&] {
            if (shipSyncOff)
                out.page().outputSyncRecord(SyncRecord{SyncRecord::Kind::off});
        };
        if (placeholder) {
            // A page too small to draw on shows the placeholder picture and
            // none of the box's content.
            auto picture = PGFPicture::placeholderPicture();
            out.currentContext->beginPage(picture->size());
            noteSyncOff();
            picture->outputTo(out.page());
            out.pushOutputContext(std::make_shared<MultiplexContext>());
            out.hyperlinks->setPageSize(picture->size());
        } else {
            out.currentContext->beginPage(zkc::Size(pageWidth, pageHeight));
            noteSyncOff();
            out.hyperlinks->setPageSize(zkc::Size(pageWidth, pageHeight));
        }
        // The origin goes to TeX's reference point, one inch right of the
        // left edge and one inch below the top edge.
        out.page().concatTransform(Transform::translation(72, pageHeight - 72));
        cur_v = height(p) + v_offset();
        temp_ptr = p;
        if (type(p) == vlist_node)
            vlist_out();
        else
            hlist_out();
        zkc::Colour background;
        if (placeholder) {
            out.popOutputContext();
            background = zkc::Colour(0.7, 0.7, 0.7, 1);
        } else {
            background = out.colourStack->pageColour();
        }
        out.currentContext->endPage(background, out.pageRevision);
        total_pages++;
    }
    if (eTeX_ex()) {
        // LR anomalies at the end of the page.
        if (LR_problems > 0) {
            print_ln();
            print_nl(TS::bs_endL_or_bs_endR_problem_lp);
            print_int(LR_problems / 10000);
            print(TS::missing_comma);
            print_int(LR_problems % 10000);
            print(TS::extra);
            LR_problems = 0;
            print_char(')');
            print_ln();
        }
        if (LR_ptr != null || cur_dir != left_to_right)
            confusion(TS::LR3);
    }
    if (tracing_output() <= 0)
        print_char(']');
    dead_cycles = 0;
    update_terminal();
    // Flush the box from memory, showing statistics if requested.
    if (statisticsEnabled && tracing_stats() > 1) {
        print_nl(TS::Memory_usage_before_colon);
        print_int(var_used);
        print_char('&');
        print_int(dyn_used);
        print_char(';');
    }
    flush_node_list(p);
    if (statisticsEnabled && tracing_stats() > 1) {
        print(TS::after_colon);
        print_int(var_used);
        print_char('&');
        print_int(dyn_used);
        print(TS::semi_still_untouched_colon);
        print_int(hi_mem_min - lo_mem_max - 1);
        print_ln();
    }
    // Tell the stopping points of the run which page is done (counting
    // from 0), under the innermost input level that belongs to a tagged
    // file; main control takes a reached stop at its next command.
    checkStoppingPointAtLine(total_pages - 1, stopPointKindPage);
}

// ---- Whatsits at ship-out.

void ZKTexCore::special_out(pointer p, pointer this_box)
{
    // The text as show_token_list prints it; an over-long one is logged and
    // dropped.
    std::u32string text = specialNodeText(p);
    PageOutput &out = pageOutput();
    // Picture specials place themselves (the picture interpreter decides
    // whether the page's origin follows).
    static const std::u32string picturePrefix = U"zktexpgf::";
    if (out.specialInterpreter || text.compare(0, picturePrefix.size(), picturePrefix) != 0) {
        synch_h();
        synch_v();
    }
    if (!specialTextIsAcceptable(text))
        return;
    if (out.specialInterpreter)
        out.specialInterpreter->interpretSpecial(*this, text, this_box != null ? bp(height(this_box)) : 0);
    else
        interpretSpecial(text, this_box != null ? bp(height(this_box)) : 0, this_box != null ? bp(depth(this_box)) : 0);
}

void ZKTexCore::write_out(pointer p)
{
    // Expand macros in the token list and make link(def_ref) point to the
    // result: the list is scanned between braces, followed by the frozen
    // \endwrite that stops runaways.
    pointer q = get_avail();
    info(q) = right_brace_token + '}';
    pointer r = get_avail();
    link(q) = r;
    info(r) = end_write_token;
    ins_list(q);
    begin_token_list(write_tokens(p), write_text);
    q = get_avail();
    info(q) = left_brace_token + '{';
    ins_list(q);
    int32_t old_mode = mode();
    mode() = 0; // disables \prevdepth, \spacefactor, \lastskip, \prevgraf
    cur_cs = write_loc;
    q = scan_toks(false, true);
    get_token();
    if (cur_tok != end_write_token) {
        print_err(TS::Unbalanced_write_command);
        help2(TS::On_this_page_there_sq_s_a_bs_write_with_fewer_re,
              TS::I_can_sq_t_handle_that_very_well_semi_good_luck);
        error();
        do
            get_token();
        while (cur_tok != end_write_token);
    }
    mode() = int16_t(old_mode);
    end_token_list(); // conserve stack space
    uint8_t old_setting = selector;
    int32_t j = write_stream(p);
    if (j < 16 && write_open[j]) {
        selector = uint8_t(j);
    } else {
        // Write to the terminal if the file isn't open.
        if (j == 17 && selector == term_and_log)
            selector = log_only;
        print_nl(TS::empty);
    }
    token_show(def_ref);
    print_ln();
    flush_list(def_ref);
    selector = old_setting;
}

void ZKTexCore::out_what(pointer p, pointer this_box)
{
    switch (subtype(p)) {
    case open_node:
    case write_node:
    case close_node:
        // \write is not carried out inside leaders.
        if (!doing_leaders) {
            int32_t j = write_stream(p);
            if (subtype(p) == write_node) {
                write_out(p);
            } else {
                if (write_open[j])
                    closeFile(write_file[j]);
                if (subtype(p) == close_node) {
                    write_open[j] = false;
                } else if (j < 16) {
                    cur_name = open_name(p);
                    cur_area = open_area(p);
                    cur_ext = open_ext(p);
                    if (cur_ext == str(TS::empty))
                        cur_ext = str(TS::dot_tex);
                    pack_cur_name();
                    while (!openOutputFile(write_file[j]))
                        prompt_file_name(TS::output_file_name, TS::dot_tex);
                    write_open[j] = true;
                }
            }
        }
        break;
    case special_node: special_out(p, this_box); break;
    case language_node: break;
    case nativeWordNode: {
        // A word of a system font goes to the font's output form in one
        // call; the origin stays, the next output synchronises.
        synch_h();
        synch_v();
        static thread_local std::vector<uint32_t> codes;
        int32_t n = nativeWordLength(p);
        codes.clear();
        for (int32_t k = 0; k < n; k++)
            codes.push_back(uint32_t(nativeWordCharacter(p, k)));
        int32_t f = nativeWordFont(p);
        PageOutput &out = pageOutput();
        if (typesetFontManager && size_t(f) < typesetFontManager->numberOfEntries()) {
            const TypesetFontManager::FontEntry &entry = std::as_const(*typesetFontManager).entryAtIndex(size_t(f));
            OutputFont *outputFont = out.outputFontFor(f);
            if (!outputFont)
                outputFont = entry.outputFont.get();
            if (entry.font && outputFont) {
                const TypesetFontIdentifier &own = entry.font->identifier();
                zkc::Colour colour = own.overridesColour ? own.overrideColour : out.colourStack->currentColour();
                if (out.pgfInterpreter->isVisible())
                    outputFont->writeCharactersToOutput(codes.data(), uint64_t(n), uint32_t(f), out.page(), colour);
            }
        }
        cur_h += width(p);
        break;
    }
    default: confusion(TS::ext4);
    }
}

} // namespace zkt
