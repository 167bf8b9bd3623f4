#include "engine/pdf/PdfTeXFontSplit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/fonts/WinAnsiEncoding.h"
#include "engine/output/platform/PdfAffine.h"
#include "engine/output/platform/PdfContentLexer.h"
#include "engine/pdf/QpdfFontDescriptors.h"

namespace zkt {

// Named rather than anonymous: the files of this folder are compiled together.
namespace pdftexfontsplit {

using pdftexfontdetail::appendNumber;

// The font dictionary of one metric file, made for the glyphs of one of
// the writer's fonts.
struct MadeFont {
    size_t object = 0;
    // The writer's font whose program and descriptor it shares.
    QPDFObjectHandle source;
    QPDFObjectHandle dictionary;
    // Its name in the resources of each stream that shows it.
    std::string resourceName;
};

// One of the writer's fonts whose glyphs go to metric files' dictionaries.
struct SplitFont {
    QPDFObjectHandle dictionary;
    // Old widths by code, and where each code's glyph goes: the made font
    // (an index into the made fonts) and its code there, or none.
    std::vector<double> widths;
    std::vector<int> madeFont;
    std::vector<int> code;
    // "POSTSCRIPTNAME/GLYPHNAME" of the codes whose glyph other metric
    // files drew too, with the made font and code of each of them.
    struct Alternate {
        size_t object;
        int made;
        int code;
    };
    std::vector<std::string> sharedKey;
    std::vector<std::vector<Alternate>> alternates;
    // Set by the rewritings of several streams side by side.
    std::atomic<bool> leftover{false};
};

using PageOwners = std::unordered_map<std::string, std::vector<PdfTeXGlyphPlace>>;

// The metric file's object that drew the glyph of `key` at (x, y) of the
// page's drawing, when `places` knows one within `reach`.
bool ownerAt(const PageOwners &places, const std::string &key, double x, double y, double reach, size_t &object)
{
    auto found = places.find(key);
    if (found == places.end())
        return false;
    double best = reach * reach;
    bool any = false;
    for (const PdfTeXGlyphPlace &p : found->second) {
        double dx = p.x - x, dy = p.y - y;
        double d = dx * dx + dy * dy;
        if (d <= best) {
            best = d;
            object = p.object;
            any = true;
        }
    }
    return any;
}

// Gives the stream `data` plainly: the file pass deflates every plain
// stream once, just before the file is written.
void replacePlainly(QPDFObjectHandle stream, const std::string &data)
{
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

std::string streamText(QPDFObjectHandle stream)
{
    std::shared_ptr<Buffer> buffer = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

// The text font a stream set (its resource name, its size and the size as
// written) and the one the rewritten stream has set.
struct FontState {
    std::string current;
    double size = 0;
    std::string sizeText;
    std::string emitted;
    double emittedSize = 0;
};

} // namespace pdftexfontsplit

struct PdfTeXFontSplit::State {
    QPDF *pdf = nullptr;
    const std::vector<PdfTeXFontObject> *objects = nullptr;
    const PdfTeXGlyphOwners *owners = nullptr;
    std::vector<QPDFObjectHandle> resourceList;
    // The writer's Type 1 fonts of the programs, with the glyph names of
    // their codes.
    std::map<QPDFObjGen, std::unique_ptr<pdftexfontsplit::SplitFont>> splitFonts;
    std::vector<pdftexfontsplit::MadeFont> made;
    std::vector<const std::vector<double> *> madeWidths;
    std::vector<QPDFObjGen> madeGens;
    // Codes of the programs' own encodings, by font file.
    std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::vector<std::string>>> builtin;
};

// What one content stream shows, rewritten: the glyphs of split fonts with
// the made fonts, in the made fonts' resource names (added to the stream's
// resources when it is given back).
struct PdfTeXFontSplit::Stream::Rewriting {
    // The split fonts by resource name in the stream's resources.
    QPDFObjectHandle fontDict;
    std::map<std::string, pdftexfontsplit::SplitFont *> fonts;
    // The objects of the resource names the font dictionary has.
    std::unordered_map<std::string, QPDFObjGen> namesThere;
    std::map<int, std::string> namesHere;
    // Made from the names the rewriting gave, in the order it gave them.
    std::vector<std::pair<std::string, int>> namesAdded;
    // Where the page drew glyphs of other metric files than the first to
    // draw them (or null).
    const pdftexfontsplit::PageOwners *owners = nullptr;
    const std::vector<pdftexfontsplit::MadeFont> *made = nullptr;
    const std::vector<const std::vector<double> *> *madeWidths = nullptr;
    const std::vector<QPDFObjGen> *madeGens = nullptr;
    size_t objectCount = 0;
    bool readable = true;

    pdftexfontsplit::FontState state;
    PdfSavedStates<pdftexfontsplit::FontState> saved;
    // Where the stream draws, for finding which metric file drew a glyph
    // that several drew: its transformation, and the text's line and
    // position (unknown after a show of a font whose widths are not
    // known here).
    PdfTransformStack transforms;
    PdfAffine lineMatrix, textMatrix;
    double leading = 0;
    bool textKnown = false;
    // Spacing the file's writer never sets leaves the text as it is.
    bool plainSpacing = true;

    std::string nameOf(int m)
    {
        auto found = namesHere.find(m);
        if (found != namesHere.end())
            return found->second;
        // pdfTeX names a font's resource after its number.
        std::string name;
        for (int k = int((*made)[size_t(m)].object) + 1;; k += int(objectCount)) {
            name = "/F" + std::to_string(k);
            auto there = namesThere.find(name);
            if (there == namesThere.end() || there->second == (*madeGens)[size_t(m)])
                break;
        }
        namesThere[name] = (*madeGens)[size_t(m)];
        namesAdded.emplace_back(name, m);
        namesHere[m] = name;
        return name;
    }

    bool operation(const std::vector<PdfContentObject> &operands, size_t count, std::string_view data,
                   std::string &replacement);
};

bool PdfTeXFontSplit::Stream::Rewriting::operation(const std::vector<PdfContentObject> &operands, size_t count,
                                                   std::string_view data, std::string &replacement)
{
    using namespace pdftexfontsplit;
    const PdfAffine &ctm = transforms.ctm;
    const std::vector<const std::vector<double> *> &madeWidths = *this->madeWidths;
    auto isNumbers = [&](size_t n) { return operandsAreNumbers(operands, count, n); };
    auto emitFont = [&](std::string &to, const std::string &name) {
        if (state.emitted == name && state.emittedSize == state.size)
            return;
        to += name + " " + state.sizeText + " Tf\n";
        state.emitted = name;
        state.emittedSize = state.size;
    };
    const PdfContentObject &token = operands[count];
    const PdfOperator op = token.op;
    size_t start = count ? operands[0].start : token.start;
    size_t tokenEnd = token.end;
    replacement.clear();
    bool replace = false;
    auto split = [&]() -> SplitFont * {
        auto found = fonts.find(state.current);
        return found == fonts.end() ? nullptr : found->second;
    };
    transforms.follow(op, operands, count);
    saved.follow(op, state);
    if (op == PdfOperator::Tf && count == 2 && operands[0].kind == PdfContentObject::name &&
        operands[1].kind == PdfContentObject::number) {
        state.current = operands[0].text;
        state.size = operands[1].value;
        state.sizeText = data.substr(operands[1].start, operands[1].end - operands[1].start);
        if (split()) {
            // Set when a glyph is shown, with the font it goes to.
            replace = true;
        } else {
            state.emitted = state.current;
            state.emittedSize = state.size;
        }
    } else if (op == PdfOperator::Tc || op == PdfOperator::Tw || op == PdfOperator::Tz || op == PdfOperator::Ts) {
        double neutral = op == PdfOperator::Tz ? 100 : 0;
        plainSpacing = count == 1 && operands[0].kind == PdfContentObject::number && operands[0].value == neutral;
    } else if (op == PdfOperator::Tj || op == PdfOperator::TJ || op == PdfOperator::quote ||
               op == PdfOperator::doubleQuote) {
        SplitFont *font = split();
        if (op == PdfOperator::quote || op == PdfOperator::doubleQuote) {
            lineMatrix = PdfAffine{1, 0, 0, 1, 0, -leading}.then(lineMatrix);
            textMatrix = lineMatrix;
        }
        bool rewritable = font && plainSpacing && state.size != 0 && count == 1 &&
                          ((op == PdfOperator::Tj && operands[0].kind == PdfContentObject::string) ||
                           (op == PdfOperator::TJ && operands[0].kind == PdfContentObject::array && operands[0].plain));
        if (!rewritable)
            textKnown = false;
        if (font && !rewritable) {
            // Shown as it was, with the writer's font.
            font->leftover = true;
            replace = true;
            emitFont(replacement, state.current);
            replacement += data.substr(start, tokenEnd - start);
        } else if (rewritable) {
            thread_local std::vector<PdfContentObject::Element> one(1);
            if (op == PdfOperator::Tj)
                one[0] = {false, 0, operands[0].text};
            const std::vector<PdfContentObject::Element> &elements = op == PdfOperator::Tj ? one : operands[0].elements;
            // The glyphs' places along the line as the file has them,
            // in thousandths of the size from where the show begins.
            struct Glyph {
                int made;
                unsigned code;
                double at;
                double width;
            };
            thread_local std::vector<Glyph> glyphs;
            glyphs.clear();
            double at = 0;
            for (const auto &e : elements) {
                if (e.isNumber) {
                    at -= e.value;
                    continue;
                }
                for (unsigned char c : e.bytes) {
                    double old = c < font->widths.size() ? font->widths[c] : 0;
                    int target = c < font->madeFont.size() ? font->madeFont[c] : -1;
                    if (target >= 0 && owners && made && textKnown && c < font->alternates.size() &&
                        !font->alternates[c].empty()) {
                        // Drawn there by another metric file?
                        PdfAffine m = textMatrix.then(ctm);
                        double u = at / 1000 * state.size;
                        double x = m.a * u + m.e, y = m.b * u + m.f;
                        double scale = std::sqrt(std::fabs(m.determinant())) * std::fabs(state.size);
                        size_t object = 0;
                        if (scale > 0 && std::isfinite(scale) &&
                            ownerAt(*owners, font->sharedKey[c], x, y, std::min(1.0, 0.1 * scale), object) &&
                            object != (*made)[size_t(target)].object)
                            for (const auto &alternate : font->alternates[c])
                                if (alternate.object == object) {
                                    const auto &w = *madeWidths[size_t(alternate.made)];
                                    unsigned code = unsigned(alternate.code);
                                    double width = code < w.size() && std::isfinite(w[code]) ? w[code] : 0;
                                    glyphs.push_back({alternate.made, code, at, width});
                                    target = -2;
                                    break;
                                }
                    }
                    if (target == -2) {
                        // Shown with the metric file that drew it.
                    } else if (target >= 0) {
                        unsigned code = unsigned(font->code[c]);
                        const auto &w = *madeWidths[size_t(target)];
                        double width = code < w.size() && std::isfinite(w[code]) ? w[code] : 0;
                        glyphs.push_back({target, code, at, width});
                    } else {
                        font->leftover = true;
                        glyphs.push_back({-1, c, at, old});
                    }
                    at += old;
                }
            }
            double end = at;
            double cursor = 0;
            std::string pending;
            bool open = false;
            int shown = -2;
            auto close = [&] {
                if (!pending.empty())
                    appendPdfString(replacement, pending);
                pending.clear();
                if (open)
                    replacement += "]TJ\n";
                open = false;
            };
            auto move = [&](double target) {
                double n = std::round((cursor - target) * 1000) / 1000;
                if (n == 0)
                    return;
                if (!pending.empty())
                    appendPdfString(replacement, pending);
                pending.clear();
                if (!replacement.empty() && replacement.back() != '[' && replacement.back() != '>' &&
                    replacement.back() != ')')
                    replacement.push_back(' ');
                appendNumber(replacement, n);
                cursor -= n;
            };
            for (const Glyph &g : glyphs) {
                if (g.made != shown) {
                    close();
                    emitFont(replacement, g.made >= 0 ? nameOf(g.made) : state.current);
                    replacement += "[";
                    open = true;
                    shown = g.made;
                }
                move(g.at);
                pending.push_back(char(g.code));
                cursor += g.width;
            }
            if (!open) {
                // Only a move: with whatever font is set at the size.
                if (state.emitted.empty() || state.emittedSize != state.size) {
                    font->leftover = true;
                    emitFont(replacement, state.current);
                }
                replacement += "[";
                open = true;
            }
            // The show ends where it did.
            move(end);
            close();
            replace = true;
            textMatrix = PdfAffine{1, 0, 0, 1, end / 1000 * state.size, 0}.then(textMatrix);
        }
    } else if (op == PdfOperator::BT) {
        // The rewritten shows end where they did: only the places of
        // the glyphs are followed.
        lineMatrix = textMatrix = PdfAffine();
        textKnown = true;
    } else if (op == PdfOperator::Tm && isNumbers(6)) {
        lineMatrix = textMatrix = PdfAffine{operands[0].value, operands[1].value, operands[2].value,
                                            operands[3].value, operands[4].value, operands[5].value};
        textKnown = true;
    } else if ((op == PdfOperator::Td || op == PdfOperator::TD) && isNumbers(2)) {
        lineMatrix = PdfAffine{1, 0, 0, 1, operands[0].value, operands[1].value}.then(lineMatrix);
        textMatrix = lineMatrix;
        textKnown = true;
        if (op == PdfOperator::TD)
            leading = -operands[1].value;
    } else if (op == PdfOperator::nextLine) {
        lineMatrix = PdfAffine{1, 0, 0, 1, 0, -leading}.then(lineMatrix);
        textMatrix = lineMatrix;
        textKnown = true;
    } else if (op == PdfOperator::TL && isNumbers(1)) {
        leading = operands[0].value;
    } else if (op == PdfOperator::Tm || op == PdfOperator::Td || op == PdfOperator::TD) {
        textKnown = false;
    }
    return replace;
}

PdfTeXFontSplit::PdfTeXFontSplit() : _state(std::make_unique<State>()) {}

PdfTeXFontSplit::~PdfTeXFontSplit() = default;

std::unique_ptr<PdfTeXFontSplit> PdfTeXFontSplit::prepare(QPDF &pdf, const std::vector<PdfTeXFontObject> &objects,
                                                          const PdfTeXGlyphOwners &owners,
                                                          const std::vector<QPDFObjectHandle> &resourceList)
{
    using namespace pdftexfontsplit;
    if (objects.empty())
        return nullptr;
    std::unique_ptr<PdfTeXFontSplit> result(new PdfTeXFontSplit());
    State &s = *result->_state;
    s.pdf = &pdf;
    s.objects = &objects;
    s.owners = &owners;
    s.resourceList = resourceList;
    auto &splitFonts = s.splitFonts;
    auto &made = s.made;
    auto &madeWidths = s.madeWidths;
    auto &builtin = s.builtin;
    std::map<std::string, std::vector<size_t>> objectsOfProgram;
    for (size_t i = 0; i < objects.size(); i++)
        if (objects[i].names.size() == 256 && objects[i].used.size() == 256 && objects[i].widths.size() == 256)
            objectsOfProgram[objects[i].postscriptName].push_back(i);

    // The lowest code each object drew of each glyph, by name.
    std::vector<std::unordered_map<std::string, int>> codesOfNames(objects.size());
    std::vector<uint8_t> codesKnown(objects.size(), 0);
    auto codesOf = [&](size_t i) -> const std::unordered_map<std::string, int> & {
        auto &codes = codesOfNames[i];
        if (!codesKnown[i]) {
            codesKnown[i] = 1;
            for (size_t k = 256; k-- > 0;)
                if (objects[i].used[k] && !objects[i].names[k].empty())
                    codes[objects[i].names[k]] = int(k);
        }
        return codes;
    };
    std::map<std::pair<size_t, QPDFObjGen>, int> madeOf;
    for (QPDFObjectHandle resources : resourceList) {
        QPDFObjectHandle fontDict = resources.getKey("/Font");
        if (!fontDict.isDictionary())
            continue;
        for (const auto &key : fontDict.getKeys()) {
            QPDFObjectHandle font = fontDict.getKey(key);
            if (!font.isDictionary() || !font.isIndirect() || splitFonts.count(font.getObjGen()) ||
                !font.getKey("/Subtype").isNameAndEquals("/Type1") || font.hasKey("/Encoding"))
                continue;
            auto program = objectsOfProgram.find(pdffontdetail::untaggedBaseFont(font));
            QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
            QPDFObjectHandle file =
                descriptor.isDictionary() ? descriptor.getKey("/FontFile") : QPDFObjectHandle::newNull();
            QPDFObjectHandle widths = font.getKey("/Widths");
            QPDFObjectHandle first = font.getKey("/FirstChar");
            if (program == objectsOfProgram.end() || !file.isStream() || !widths.isArray() || !first.isInteger())
                continue;
            std::string text = streamText(file);
            std::vector<std::string> names = pdffontdetail::type1ProgramEncoding(text);
            auto split = std::make_unique<SplitFont>();
            split->dictionary = font;
            split->widths.assign(256, 0.0);
            split->madeFont.assign(256, -1);
            split->code.assign(256, 0);
            long long firstCode = first.getIntValue();
            std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
            for (size_t i = 0; i < items.size(); i++) {
                long long code = firstCode + (long long)i;
                if (code >= 0 && code < 256 && items[i].isNumber())
                    split->widths[size_t(code)] = items[i].getNumericValue();
            }
            std::string prefix = program->first + "/";
            // The code of glyph `name` in object `i` and its made font for
            // this program; false when the object drew no such glyph, or
            // when the program's own encoding has another glyph there.
            auto madeFor = [&](size_t i, const std::string &name, int &madeIndex, int &code) {
                const PdfTeXFontObject &object = objects[i];
                auto &codes = codesOf(i);
                auto named = codes.find(name);
                if (named == codes.end())
                    return false;
                code = named->second;
                if (object.encodingFile.empty()) {
                    // The program's own encoding gives the code this
                    // glyph; one that another glyph has taken stays with
                    // the writer's codes.
                    auto &own = builtin[file.getObjGen()];
                    own.first = file;
                    own.second.resize(256);
                    std::string &taken = own.second[size_t(code)];
                    if (!taken.empty() && taken != name)
                        return false;
                    taken = name;
                }
                auto [entry, added] = madeOf.try_emplace(std::make_pair(i, descriptor.getObjGen()), int(made.size()));
                if (added) {
                    made.push_back(MadeFont{i, font, QPDFObjectHandle(), {}});
                    madeWidths.push_back(&object.widths);
                }
                madeIndex = entry->second;
                return true;
            };
            for (size_t c = 0; c < 256; c++) {
                if (names[c].empty() || names[c] == ".notdef")
                    continue;
                // The metric file that drew the glyph first (by default the
                // first drawn from the program that drew it at all) shows
                // it, and the others where the pages say they drew it.
                std::vector<size_t> drawers;
                for (size_t i : program->second)
                    if (codesOf(i).count(names[c]))
                        drawers.push_back(i);
                if (drawers.empty())
                    continue;
                std::string key = prefix + names[c];
                if (drawers.size() > 1) {
                    auto first = owners.first.find(key);
                    for (size_t d = 0; first != owners.first.end() && d < drawers.size(); d++)
                        if (drawers[d] == first->second)
                            std::rotate(drawers.begin(), drawers.begin() + long(d), drawers.begin() + long(d) + 1);
                }
                int madeIndex = 0, code = 0;
                if (!madeFor(drawers[0], names[c], madeIndex, code))
                    continue;
                split->madeFont[c] = madeIndex;
                split->code[c] = code;
                for (size_t d = 1; d < drawers.size(); d++)
                    if (madeFor(drawers[d], names[c], madeIndex, code)) {
                        if (split->alternates.empty()) {
                            split->alternates.resize(256);
                            split->sharedKey.resize(256);
                        }
                        split->alternates[c].push_back({drawers[d], madeIndex, code});
                        split->sharedKey[c] = key;
                    }
            }
            splitFonts.emplace(font.getObjGen(), std::move(split));
        }
    }
    if (made.empty())
        return nullptr;

    // The dictionaries, and the encodings they share.
    std::map<std::string, QPDFObjectHandle> encodings;
    for (MadeFont &m : made) {
        const PdfTeXFontObject &object = objects[m.object];
        int first = -1, last = -1;
        for (int k = 0; k < 256; k++)
            if (object.used[size_t(k)]) {
                if (first < 0)
                    first = k;
                last = k;
            }
        if (first < 0)
            first = last = 0;
        QPDFObjectHandle split = m.source;
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
        dict.replaceKey("/BaseFont", split.getKey("/BaseFont"));
        dict.replaceKey("/FontDescriptor", split.getKey("/FontDescriptor"));
        dict.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(first));
        dict.replaceKey("/LastChar", QPDFObjectHandle::newInteger(last));
        std::vector<QPDFObjectHandle> widthItems;
        widthItems.reserve(size_t(last - first + 1));
        for (int k = first; k <= last; k++) {
            double w = object.widths[size_t(k)];
            double tenths = std::isfinite(w) ? std::round(w * 10) : 0;
            // Whole units as integers, others with their tenth (written
            // here: qpdf's own writing of a number is slow).
            if (std::fmod(tenths, 10) == 0) {
                widthItems.push_back(QPDFObjectHandle::newInteger((long long)(tenths / 10)));
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", tenths / 10);
                widthItems.push_back(QPDFObjectHandle::newReal(std::string(text)));
            }
        }
        QPDFObjectHandle widths = QPDFObjectHandle::newArray(widthItems);
        dict.replaceKey("/Widths", pdf.makeIndirectObject(widths));
        if (!object.encodingFile.empty()) {
            auto [entry, added] = encodings.try_emplace(object.encodingFile);
            if (added) {
                // The codes any dictionary of the encoding drew.
                std::vector<std::string> names(256);
                for (const auto &other : objects)
                    if (other.encodingFile == object.encodingFile && other.names.size() == 256 &&
                        other.used.size() == 256)
                        for (size_t k = 0; k < 256; k++)
                            if (other.used[k] && !other.names[k].empty())
                                names[k] = other.names[k];
                QPDFObjectHandle differences = QPDFObjectHandle::newArray();
                int previous = -2;
                for (int k = 0; k < 256; k++) {
                    if (names[size_t(k)].empty())
                        continue;
                    if (object.winAnsiBase && winAnsiEncodingName(k) && names[size_t(k)] == winAnsiEncodingName(k))
                        continue;
                    if (k != previous + 1)
                        differences.appendItem(QPDFObjectHandle::newInteger(k));
                    differences.appendItem(QPDFObjectHandle::newName("/" + names[size_t(k)]));
                    previous = k;
                }
                QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
                encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
                if (object.winAnsiBase)
                    encoding.replaceKey("/BaseEncoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
                encoding.replaceKey("/Differences", differences);
                entry->second = pdf.makeIndirectObject(encoding);
            }
            dict.replaceKey("/Encoding", entry->second);
        }
        if (object.hasCharacterMap)
            dict.replaceKey("/ToUnicode",
                            QPDFObjectHandle::newStream(&pdf, pdftexfontdetail::toUnicodeCMap(object.texts)));
        m.dictionary = pdf.makeIndirectObject(dict);
    }

    // A subset's descriptor names the glyphs its metric files drew, as
    // pdfTeX's /CharSet does: each name once, in byte order.
    std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::set<std::string>>> charSets;
    for (MadeFont &m : made) {
        QPDFObjectHandle descriptor = m.source.getKey("/FontDescriptor");
        QPDFObjectHandle base = m.source.getKey("/BaseFont");
        if (!descriptor.isDictionary() || !base.isName() || base.getName().size() < 9 || base.getName()[7] != '+')
            continue;
        auto &[handle, names] = charSets[descriptor.getObjGen()];
        handle = descriptor;
        const PdfTeXFontObject &object = objects[m.object];
        for (size_t k = 0; k < 256; k++)
            if (object.used[k] && !object.names[k].empty() && object.names[k] != ".notdef")
                names.insert(object.names[k]);
    }
    for (auto &[gen, entry] : charSets) {
        std::string list;
        for (const auto &name : entry.second)
            list += "/" + name;
        if (!list.empty())
            entry.first.replaceKey("/CharSet", QPDFObjectHandle::newString(list));
    }

    s.madeGens.reserve(made.size());
    for (const MadeFont &m : made)
        s.madeGens.push_back(m.dictionary.getObjGen());
    return result;
}

std::unique_ptr<PdfTeXFontSplit::Stream> PdfTeXFontSplit::stream(QPDFObjectHandle resources, size_t page)
{
    using namespace pdftexfontsplit;
    State &s = *_state;
    QPDFObjectHandle fontDict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (!fontDict.isDictionary())
        return nullptr;
    std::map<std::string, pdftexfontsplit::SplitFont *> fonts;
    std::unordered_map<std::string, QPDFObjGen> namesThere;
    for (const auto &key : fontDict.getKeys()) {
        QPDFObjectHandle font = fontDict.getKey(key);
        if (!font.isNull())
            namesThere.emplace(key, font.getObjGen());
        auto found = font.isIndirect() ? s.splitFonts.find(font.getObjGen()) : s.splitFonts.end();
        if (found != s.splitFonts.end())
            fonts[key] = found->second.get();
    }
    if (fonts.empty())
        return nullptr;
    std::unique_ptr<Stream> stream(new Stream());
    Stream::Rewriting &r = *stream->_rewriting;
    r.fontDict = fontDict;
    r.fonts = std::move(fonts);
    r.namesThere = std::move(namesThere);
    r.owners = page < s.owners->pages.size() ? &s.owners->pages[page] : nullptr;
    r.made = &s.made;
    r.madeWidths = &s.madeWidths;
    r.madeGens = &s.madeGens;
    r.objectCount = s.objects->size();
    return stream;
}

bool PdfTeXFontSplit::sharesFonts(const Stream &stream, QPDFObjectHandle resources)
{
    QPDFObjectHandle fontDict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    return fontDict.isDictionary() && stream._rewriting->fontDict.isSameObjectAs(fontDict);
}

void PdfTeXFontSplit::give(Stream &stream)
{
    using namespace pdftexfontsplit;
    Stream::Rewriting &r = *stream._rewriting;
    for (const auto &[name, m] : r.namesAdded)
        r.fontDict.replaceKey(name, _state->made[size_t(m)].dictionary);
    r.namesAdded.clear();
    if (!r.readable)
        for (auto &[name, font] : r.fonts)
            font->leftover = true;
}

void PdfTeXFontSplit::finish()
{
    using namespace pdftexfontsplit;
    State &s = *_state;
    auto &splitFonts = s.splitFonts;
    auto &builtin = s.builtin;
    auto &resourceList = s.resourceList;
    // The programs' own encodings give the metric files' codes.
    for (auto &[gen, entry] : builtin) {
        QPDFObjectHandle file = entry.first;
        std::string program = streamText(file);
        QPDFObjectHandle dict = file.getDict();
        QPDFObjectHandle length1 = dict.getKey("/Length1");
        if (!length1.isInteger() || length1.getIntValue() <= 0 || size_t(length1.getIntValue()) > program.size())
            continue;
        size_t clear = size_t(length1.getIntValue());
        std::string replaced = pdftexfontdetail::withEncoding(program.substr(0, clear), entry.second);
        if (replaced.empty())
            continue;
        // A font the writer's codes still show keeps them through an
        // encoding of its own.
        for (auto &[fontGen, font] : splitFonts) {
            QPDFObjectHandle descriptor = font->dictionary.getKey("/FontDescriptor");
            if (!font->leftover || !descriptor.isDictionary() || descriptor.getKey("/FontFile").getObjGen() != gen)
                continue;
            std::vector<std::string> names = pdffontdetail::type1ProgramEncoding(program);
            QPDFObjectHandle differences = QPDFObjectHandle::newArray();
            differences.appendItem(QPDFObjectHandle::newInteger(0));
            for (const auto &name : names)
                differences.appendItem(QPDFObjectHandle::newName("/" + (name.empty() ? std::string(".notdef") : name)));
            QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
            encoding.replaceKey("/Differences", differences);
            font->dictionary.replaceKey("/Encoding", encoding);
        }
        std::string whole = replaced + program.substr(clear);
        replacePlainly(file, whole);
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger((long long)replaced.size()));
    }

    // The writer's fonts no stream shows any more leave the resources.
    for (QPDFObjectHandle resources : resourceList) {
        QPDFObjectHandle fontDict = resources.getKey("/Font");
        if (!fontDict.isDictionary())
            continue;
        for (const auto &key : fontDict.getKeys()) {
            QPDFObjectHandle font = fontDict.getKey(key);
            auto found = font.isIndirect() ? splitFonts.find(font.getObjGen()) : splitFonts.end();
            if (found != splitFonts.end() && !found->second->leftover)
                fontDict.removeKey(key);
        }
    }
}

PdfTeXFontSplit::Stream::Stream() : _rewriting(std::make_unique<Rewriting>()) {}

PdfTeXFontSplit::Stream::~Stream() = default;

bool PdfTeXFontSplit::Stream::follow(const std::vector<PdfContentObject> &operands, size_t count, std::string_view data,
                                     std::string &replacement)
{
    return _rewriting->operation(operands, count, data, replacement);
}

void PdfTeXFontSplit::Stream::unreadable()
{
    _rewriting->readable = false;
}

std::string PdfTeXFontSplit::Stream::rewrite(std::string_view data)
{
    PdfContentScanner scanner(data);
    // The operands before the current operator; their room is reused.
    std::vector<PdfContentObject> operands(8);
    size_t count = 0;
    std::string out, replacement;
    size_t copied = 0;
    bool changed = false;
    while (scanner.nextOperation(operands, count)) {
        if (!_rewriting->operation(operands, count, data, replacement))
            continue;
        const PdfContentObject &token = operands[count];
        size_t start = count ? operands[0].start : token.start;
        if (start >= copied) {
            out.append(data, copied, start - copied);
            out += replacement;
            copied = token.end;
            changed = true;
        }
    }
    if (scanner.failed) {
        unreadable();
        return {};
    }
    if (!changed)
        return {};
    out.append(data, copied, std::string::npos);
    return out;
}

} // namespace zkt
