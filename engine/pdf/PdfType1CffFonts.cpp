#include "engine/pdf/PdfType1CffFonts.h"

#include <cmath>
#include <memory>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/fonts/Type1CffProgram.h"
#include "engine/fonts/WinAnsiEncoding.h"
#include "engine/pdf/QpdfFontDescriptors.h"

namespace zkt {

namespace type1cffpass {

// The descriptor's flags (PDF's font flags).
constexpr int fixedPitchFlag = 1, serifFlag = 2, symbolicFlag = 4, italicFlag = 64, smallCapFlag = 1 << 17,
              forceBoldFlag = 1 << 18;

QPDFObjectHandle number(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e9)
        return QPDFObjectHandle::newInteger((long long)value);
    return QPDFObjectHandle::newReal(value, 4, true);
}

// The first of `names` the program has: its box's value at `side` (1: the
// bottom, 3: the top); 0 when it has none of them.
double heightOf(const Type1CffProgram *program, std::initializer_list<const char *> names, int side)
{
    if (!program)
        return 0;
    for (const char *name : names) {
        if (!program->hasGlyph(name))
            continue;
        double width = 0, box[4] = {0, 0, 0, 0};
        std::string error;
        if (program->glyphMetrics(name, width, box, error))
            return box[side];
        return 0;
    }
    return 0;
}

// The names the codes of a font's own /Encoding give, its differences over
// its base encoding (empty where none; all empty without differences).
std::vector<std::string> differencesOf(QPDFObjectHandle font)
{
    std::vector<std::string> names(256);
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    QPDFObjectHandle differences = encoding.isDictionary() ? encoding.getKey("/Differences") : QPDFObjectHandle();
    if (!differences.isArray())
        return names;
    // The base encoding's names of the codes the font shows (those with
    // widths), where the differences leave them.
    if (encoding.getKey("/BaseEncoding").isNameAndEquals("/WinAnsiEncoding")) {
        QPDFObjectHandle first = font.getKey("/FirstChar"), widths = font.getKey("/Widths");
        if (first.isInteger() && widths.isArray()) {
            std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
            for (size_t k = 0; k < items.size(); k++) {
                long long code = first.getIntValue() + (long long)k;
                const char *name = code >= 0 && code < 256 ? winAnsiEncodingName(int(code)) : nullptr;
                if (name && items[k].isNumber() && items[k].getNumericValue() != 0)
                    names[size_t(code)] = name;
            }
        }
    }
    long long code = 0;
    for (QPDFObjectHandle item : differences.getArrayAsVector()) {
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName()) {
            if (code >= 0 && code < 256)
                names[size_t(code)] = item.getName().substr(1);
            code++;
        }
    }
    return names;
}

bool convertFonts(QPDF &pdf, const std::map<std::string, std::shared_ptr<zkc::Data>> &programs,
                  std::vector<std::string> *dropped)
{
    if (programs.empty())
        return false;
    bool changed = false;
    // Each embedded program once, with the dictionaries that show it.
    std::map<QPDFObjGen, std::vector<QPDFObjectHandle>> fontsOfFile;
    std::vector<QPDFObjGen> files;
    for (QPDFObjectHandle font : pdf.getAllObjects()) {
        if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font") ||
            !font.getKey("/Subtype").isNameAndEquals("/Type1") ||
            !programs.count(pdffontdetail::untaggedBaseFont(font)))
            continue;
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        QPDFObjectHandle file = descriptor.isDictionary() ? descriptor.getKey("/FontFile") : QPDFObjectHandle();
        if (!file.isStream() || !file.isIndirect())
            continue;
        auto &fonts = fontsOfFile[file.getObjGen()];
        if (fonts.empty())
            files.push_back(file.getObjGen());
        fonts.push_back(font);
    }
    std::map<std::string, std::unique_ptr<Type1CffProgram>> wholePrograms;
    for (const QPDFObjGen &gen : files) {
        const std::vector<QPDFObjectHandle> &fonts = fontsOfFile[gen];
        QPDFObjectHandle font = fonts.front();
        std::string name = pdffontdetail::untaggedBaseFont(font);
        auto whole = programs.find(name);
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        QPDFObjectHandle file = descriptor.getKey("/FontFile");

        std::shared_ptr<Buffer> data = file.getStreamData(qpdf_dl_generalized);
        std::string_view bytes(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        QPDFObjectHandle length1 = file.getDict().getKey("/Length1");
        size_t clear = length1.isInteger() && length1.getIntValue() > 0 ? size_t(length1.getIntValue()) : 0;
        std::string error;
        std::unique_ptr<Type1CffProgram> embedded = Type1CffProgram::read(bytes, error, clear);
        std::string cff = embedded ? embedded->cff(embedded->glyphNames(), error) : std::string();
        if (cff.empty()) {
            if (dropped)
                dropped->push_back("The Type 1 font " + name + " stays a Type 1 font in the PDF file, as its program " +
                                   "cannot be converted to CFF: " + error);
            continue;
        }
        // The heights come from the whole program's glyphs, which the
        // subset may lack.
        auto [read, added] = wholePrograms.try_emplace(name);
        if (added && whole->second) {
            std::string ignored;
            read->second = Type1CffProgram::read(
                std::string_view(reinterpret_cast<const char *>(whole->second->bytes()), whole->second->length()),
                ignored);
        }
        const Type1CffProgram *measured = read->second ? read->second.get() : embedded.get();

        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, cff);
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1C"));
        descriptor.removeKey("/FontFile");
        descriptor.replaceKey("/FontFile3", stream);

        const std::string &fontName = embedded->fontName();
        int flags = symbolicFlag;
        if (fontName.find("Sans") == std::string::npos)
            flags |= serifFlag;
        if (fontName.find("Caps") != std::string::npos)
            flags |= smallCapFlag;
        if (embedded->italicAngle() != 0)
            flags |= italicFlag;
        if (embedded->isFixedPitch())
            flags |= fixedPitchFlag;
        if (embedded->forceBold())
            flags |= forceBoldFlag;
        descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(flags));
        descriptor.replaceKey("/ItalicAngle", number(embedded->italicAngle()));
        descriptor.replaceKey("/CapHeight", number(heightOf(measured, {"H", "P", "Rho"}, 3)));
        descriptor.replaceKey("/Descent", number(heightOf(measured, {"p", "q", "mu", "eta"}, 1)));
        descriptor.replaceKey("/Ascent", number(heightOf(measured, {"b", "h", "lambda"}, 3)));
        descriptor.removeKey("/XHeight");
        if (embedded->hasStdVW())
            descriptor.replaceKey("/StemV", number(embedded->stdVW()));
        // The subset's glyphs in the order of their codes: those of the
        // dictionaries' encodings where they have their own, else the
        // program's.
        std::vector<std::string> codes(256);
        bool ownEncodings = false;
        for (const QPDFObjectHandle &shown : fonts) {
            std::vector<std::string> differences = differencesOf(shown);
            for (size_t code = 0; code < 256; code++)
                if (!differences[code].empty() && codes[code].empty()) {
                    codes[code] = differences[code];
                    ownEncodings = true;
                }
        }
        if (!ownEncodings)
            codes = embedded->encoding();
        std::string charSet;
        std::set<std::string> listed;
        for (const std::string &glyph : codes)
            if (!glyph.empty() && glyph != ".notdef" && embedded->hasGlyph(glyph) && listed.insert(glyph).second)
                charSet += "/" + glyph;
        if (ownEncodings)
            for (const std::string &glyph : embedded->glyphNames())
                if (glyph != ".notdef" && listed.insert(glyph).second)
                    charSet += "/" + glyph;
        if (!charSet.empty() && descriptor.hasKey("/CharSet"))
            descriptor.replaceKey("/CharSet", QPDFObjectHandle::newString(charSet));
        changed = true;
    }
    return changed;
}

} // namespace type1cffpass

PdfFileStep pdfType1CffFontsStep(std::map<std::string, std::shared_ptr<zkc::Data>> programs,
                                 std::vector<std::string> *dropped)
{
    return [programs = std::move(programs), dropped](QPDF &pdf) {
        return type1cffpass::convertFonts(pdf, programs, dropped);
    };
}

} // namespace zkt
