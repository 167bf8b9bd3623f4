#include "engine/pdf/PdfFigurePass.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/File.h"
#include "engine/output/Units.h"

namespace zkt {

namespace {

constexpr uint32_t magicFirst = pdfFigurePlaceholderFirst;
constexpr uint32_t magicLast = pdfFigurePlaceholderLast;
constexpr off_t wholeDocumentLimit = 64 << 20;

QPDFObjectHandle real(double x, int places = 6)
{
    return QPDFObjectHandle::newReal(x, places, true);
}

// The matrix that maps the crop box of a page turned clockwise by
// `rotation` degrees onto the unit square, upright as the page is shown.
std::vector<double> unitSquareMatrix(const PdfFigure &f)
{
    double x = f.boxX, y = f.boxY, w = f.boxWidth, h = f.boxHeight;
    switch (f.rotation) {
    case 90:
        // (x, y) -> ((y - by) / h, (w - (x - bx)) / w)
        return {0, -1 / w, 1 / h, 0, -y / h, 1 + x / w};
    case 180: return {-1 / w, 0, 0, -1 / h, 1 + x / w, 1 + y / h};
    case 270:
        // (x, y) -> ((h - (y - by)) / h, (x - bx) / w)
        return {0, 1 / w, -1 / h, 0, 1 + y / h, -x / w};
    default: return {1 / w, 0, 0, 1 / h, -x / w, -y / h};
    }
}

// The placeholder number an image stream carries, or nothing.
bool placeholderNumber(QPDFObjectHandle stream, uint32_t &number)
{
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/Width").isInteger() ||
        dict.getKey("/Width").getIntValue() != 2 || !dict.getKey("/Height").isInteger() ||
        dict.getKey("/Height").getIntValue() != 2 || !dict.getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"))
        return false;
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_all);
    if (!data || data->getSize() != 12)
        return false;
    const unsigned char *p = data->getBuffer();
    auto word = [p](int k) { return uint32_t(p[k * 3]) << 16 | uint32_t(p[k * 3 + 1]) << 8 | p[k * 3 + 2]; };
    if (word(0) != magicFirst || word(3) != magicLast)
        return false;
    number = (word(1) & 0xFFFF) << 16 | (word(2) & 0xFFFF);
    return (word(1) >> 16) == 0x80 && (word(2) >> 16) == 0x81;
}

// A CMYK JPEG image whose bytes carry Adobe's APP14 marker.
bool isInvertedCmykJpeg(QPDFObjectHandle stream)
{
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/Filter").isNameAndEquals("/DCTDecode") ||
        !dict.getKey("/ColorSpace").isNameAndEquals("/DeviceCMYK") || dict.hasKey("/Decode"))
        return false;
    std::shared_ptr<Buffer> data = stream.getRawStreamData();
    const unsigned char *p = data->getBuffer();
    size_t n = data->getSize();
    // The markers before the first frame header.
    size_t at = 2;
    while (at + 4 <= n && p[at] == 0xFF) {
        unsigned marker = p[at + 1];
        size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
        if (marker == 0xEE && length >= 7 && at + 9 <= n && std::memcmp(p + at + 4, "Adobe", 5) == 0)
            return true;
        if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
            return false;
        at += 2 + length;
    }
    return false;
}

// Passes bytes on to the next pipeline and keeps the last of them; its own
// finish reaches no further, so that several streams can go through it into
// one pipeline.
class LastBytePipeline : public Pipeline {
public:
    explicit LastBytePipeline(Pipeline *next) : Pipeline("page contents", next) {}
    void write(unsigned char const *data, size_t length) override
    {
        if (length == 0)
            return;
        _last = data[length - 1];
        _any = true;
        getNext()->write(data, length);
    }
    void finish() override {}
    // True when nothing was written or the last byte was a line end.
    bool endsWithLine() const { return !_any || _last == '\n'; }
    void restart() { _any = false; }

private:
    unsigned char _last = 0;
    bool _any = false;
};

// The contents of a page as one stream for a form: its content streams
// decoded and joined, a line end put between two of them when the first
// does not end with one. A page whose contents cannot all be decoded gives
// an empty form (its figure's box stays empty) and a warning, rather than
// a file that cannot be written. `prefix` goes before the contents.
class PageContentsProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    PageContentsProvider(QPDFObjectHandle page, std::string prefix, std::string description,
                         std::vector<std::string> *warnings)
        : _page(std::move(page)), _prefix(std::move(prefix)), _description(std::move(description)), _warnings(warnings)
    {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        std::vector<QPDFObjectHandle> streams;
        QPDFObjectHandle contents = _page.getKey("/Contents");
        if (contents.isStream()) {
            streams.push_back(contents);
        } else if (contents.isArray()) {
            for (int k = 0; k < contents.getArrayNItems(); k++) {
                QPDFObjectHandle item = contents.getArrayItem(k);
                if (item.isStream())
                    streams.push_back(item);
            }
        }
        // Decoded whole before any of it is written, so that a stream that
        // fails half-way leaves nothing of the page behind.
        Pl_Buffer gathered("page contents");
        LastBytePipeline joined(&gathered);
        bool needLine = false, decoded = true;
        for (QPDFObjectHandle &stream : streams) {
            if (needLine) {
                static const unsigned char line = '\n';
                gathered.write(&line, 1);
            }
            joined.restart();
            try {
                decoded = stream.pipeStreamData(&joined, 0, qpdf_dl_specialized, true, false);
            } catch (const std::exception &) {
                decoded = false;
            }
            if (!decoded)
                break;
            needLine = !joined.endsWithLine();
        }
        gathered.finish();
        std::unique_ptr<Buffer> bytes(gathered.getBuffer());
        if (decoded) {
            pipeline->write(reinterpret_cast<const unsigned char *>(_prefix.data()), _prefix.size());
            if (bytes && bytes->getSize() > 0)
                pipeline->write(bytes->getBuffer(), bytes->getSize());
        } else if (_warnings) {
            _warnings->push_back(_description + ": a content stream cannot be decoded; the figure is left empty");
        }
        pipeline->finish();
    }

private:
    QPDFObjectHandle _page;
    std::string _prefix;
    std::string _description;
    std::vector<std::string> *_warnings;
};

// The operators that make `colour` the fill and stroke colour: a page
// drawn as a form takes the graphics state of the place it is drawn, and
// the colour there is the page canvas's own, not the text's.
std::string colourOperators(const zkc::Colour &colour)
{
    std::string rgb;
    for (double v : {colour.red(), colour.green(), colour.blue()}) {
        rgb += decimalText(v < 0 ? 0 : v > 1 ? 1 : v, 4);
        rgb += ' ';
    }
    return rgb + "rg " + rgb + "RG\n";
}

// Makes the placeholder image `image` the PNG file's image: its rows as
// they are, which the reader unfilters (a PNG predictor) and inflates.
void placePngRows(QPDFObjectHandle image, const platform::PngRows &rows)
{
    QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
    int colours = rows.colourType == 2 ? 3 : 1;
    parameters.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parameters.replaceKey("/Colors", QPDFObjectHandle::newInteger(colours));
    parameters.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(rows.bitDepth));
    parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(rows.width));
    std::string compressed(reinterpret_cast<const char *>(rows.compressed->bytes()), rows.compressed->length());
    image.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"), parameters);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(rows.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(rows.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(rows.bitDepth));
    if (rows.colourType == 3) {
        QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
        indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
        indexed.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
        indexed.appendItem(QPDFObjectHandle::newInteger((1 << rows.bitDepth) - 1));
        indexed.appendItem(QPDFObjectHandle::newString(rows.palette));
        dict.replaceKey("/ColorSpace", indexed);
    } else {
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colours == 3 ? "/DeviceRGB" : "/DeviceGray"));
    }
    dict.removeKey("/SMask");
    dict.removeKey("/Decode");
}

// Whether the form draws one of `markers`, itself or through the forms it
// draws (each looked at once).
bool drawsMarker(QPDFObjectHandle form, const std::set<QPDFObjGen> &markers, std::set<QPDFObjGen> &seen)
{
    if (!form.isStream() || (form.isIndirect() && !seen.insert(form.getObjGen()).second))
        return false;
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
    if (!xobjects.isDictionary())
        return false;
    for (const std::string &key : xobjects.getKeys()) {
        QPDFObjectHandle value = xobjects.getKey(key);
        if (value.isIndirect() && markers.count(value.getObjGen()))
            return true;
    }
    for (const std::string &key : xobjects.getKeys()) {
        QPDFObjectHandle value = xobjects.getKey(key);
        if (value.isStream() && value.getDict().getKey("/Subtype").isNameAndEquals("/Form") &&
            drawsMarker(value, markers, seen))
            return true;
    }
    return false;
}

// Makes the alpha soft mask `mask` read its group by luminosity, the group
// blended in gray, when the group draws one of the fading markers.
bool readByLuminosity(QPDFObjectHandle mask, const std::set<QPDFObjGen> &markers)
{
    if (!mask.isDictionary() || !mask.getKey("/S").isNameAndEquals("/Alpha"))
        return false;
    QPDFObjectHandle group = mask.getKey("/G");
    std::set<QPDFObjGen> seen;
    if (!drawsMarker(group, markers, seen))
        return false;
    mask.replaceKey("/S", QPDFObjectHandle::newName("/Luminosity"));
    QPDFObjectHandle attributes = group.getDict().getKey("/Group");
    attributes = attributes.isDictionary() ? attributes.shallowCopy() : QPDFObjectHandle::newDictionary();
    attributes.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
    attributes.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceGray"));
    group.getDict().replaceKey("/Group", attributes);
    return true;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> placePdfFigures(const zkc::String &path, const std::vector<PdfFigure> &figures,
                                                  bool invertedCmykJpegs, std::vector<std::string> *warnings)
{
    if (figures.empty() && !invertedCmykJpegs)
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".figures";
    std::map<uint32_t, const PdfFigure *> byNumber;
    for (const PdfFigure &figure : figures)
        byNumber[figure.placeholder] = &figure;
    try {
        // The document's own file is small beside its figures: it is read
        // whole rather than object by object (a seek and a read each).
        std::shared_ptr<zkc::Data> bytes;
        struct stat info {};
        if (::stat(source.c_str(), &info) == 0 && info.st_size <= wholeDocumentLimit)
            bytes = zkc::readDataFromPath(path);
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        if (bytes)
            pdf.processMemoryFile(source.c_str(), reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
        else
            pdf.processFile(source.c_str());
        // One reader per included file, so that what its pages share is
        // copied once.
        std::map<const zkc::Data *, std::unique_ptr<QPDF>> readers;
        size_t placed = 0;
        std::map<QPDFObjGen, QPDFObjectHandle> forms;
        std::set<QPDFObjGen> markers;
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            uint32_t number = 0;
            if (!object.isStream())
                continue;
            if (invertedCmykJpegs && isInvertedCmykJpeg(object)) {
                QPDFObjectHandle decode = QPDFObjectHandle::newArray();
                for (int k = 0; k < 4; k++) {
                    decode.appendItem(QPDFObjectHandle::newInteger(1));
                    decode.appendItem(QPDFObjectHandle::newInteger(0));
                }
                object.getDict().replaceKey("/Decode", decode);
                placed++;
                continue;
            }
            if (!placeholderNumber(object, number))
                continue;
            auto found = byNumber.find(number);
            if (found == byNumber.end())
                continue;
            const PdfFigure &figure = *found->second;
            if (figure.fadingMask) {
                markers.insert(object.getObjGen());
                placed++;
                continue;
            }
            if (figure.pngRows && figure.pngRows->compressed) {
                placePngRows(object, *figure.pngRows);
                placed++;
                continue;
            }
            if (!figure.pdfData || !(figure.boxWidth > 0) || !(figure.boxHeight > 0))
                continue;
            std::unique_ptr<QPDF> &reader = readers[figure.pdfData.get()];
            if (!reader) {
                reader = std::make_unique<QPDF>();
                reader->setSuppressWarnings(true);
                reader->processMemoryFile("figure", reinterpret_cast<const char *>(figure.pdfData->bytes()),
                                          figure.pdfData->length());
            }
            std::vector<QPDFObjectHandle> pages = reader->getAllPages();
            if (figure.page < 1 || size_t(figure.page) > pages.size())
                continue;
            QPDFPageObjectHelper page(pages[size_t(figure.page - 1)]);
            QPDFObjectHandle form = page.getFormXObjectForPage(false);
            std::string description = "page " + std::to_string(figure.page) + " of " + figure.name;
            form.replaceStreamData(std::make_shared<PageContentsProvider>(pages[size_t(figure.page - 1)],
                                                                          colourOperators(figure.colour), description,
                                                                          warnings),
                                   QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
            bbox.appendItem(real(figure.boxX));
            bbox.appendItem(real(figure.boxY));
            bbox.appendItem(real(figure.boxX + figure.boxWidth));
            bbox.appendItem(real(figure.boxY + figure.boxHeight));
            form.getDict().replaceKey("/BBox", bbox);
            QPDFObjectHandle matrix = QPDFObjectHandle::newArray();
            for (double v : unitSquareMatrix(figure))
                matrix.appendItem(real(v, 12));
            form.getDict().replaceKey("/Matrix", matrix);
            QPDFObjectHandle copied = pdf.copyForeignObject(form);
            forms[object.getObjGen()] = copied;
            placed++;
        }
        // The masks of fadings read their groups by luminosity, and their
        // markers become a form that draws nothing.
        if (!markers.empty()) {
            for (QPDFObjectHandle object : pdf.getAllObjects()) {
                if (!object.isDictionary())
                    continue;
                readByLuminosity(object, markers);
                QPDFObjectHandle mask = object.getKey("/SMask");
                if (!mask.isIndirect())
                    readByLuminosity(mask, markers);
            }
            QPDFObjectHandle nothing = QPDFObjectHandle::newStream(&pdf, std::string());
            QPDFObjectHandle dict = nothing.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
            for (int k = 0; k < 4; k++)
                bbox.appendItem(QPDFObjectHandle::newInteger(0));
            dict.replaceKey("/BBox", bbox);
            for (const QPDFObjGen &marker : markers)
                forms[marker] = nothing;
        }
        // Every resource dictionary that names a placeholder names its
        // figure instead; the placeholders, drawn nowhere, are left out of
        // the file.
        if (!forms.empty()) {
            auto redirect = [&forms](QPDFObjectHandle dict) {
                QPDFObjectHandle xobjects = dict.getKey("/XObject");
                if (!xobjects.isDictionary())
                    return;
                for (const std::string &key : xobjects.getKeys()) {
                    QPDFObjectHandle value = xobjects.getKey(key);
                    if (!value.isIndirect())
                        continue;
                    auto form = forms.find(value.getObjGen());
                    if (form != forms.end())
                        xobjects.replaceKey(key, form->second);
                }
            };
            for (QPDFObjectHandle object : pdf.getAllObjects()) {
                QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
                if (!dict.isDictionary())
                    continue;
                redirect(dict);
                QPDFObjectHandle resources = dict.getKey("/Resources");
                if (resources.isDictionary() && !resources.isIndirect())
                    redirect(resources);
            }
        }
        // Figures drawn at no size at all left no placeholder: the file
        // stays as it is.
        if (placed == 0)
            return nullptr;
        QPDFWriter writer(pdf, target.c_str());
        writer.setStaticID(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    } catch (const std::exception &e) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("placePdfFigures: ") + zkc::String(e.what()));
    }
    if (std::rename(target.c_str(), source.c_str()) != 0) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("placePdfFigures: cannot replace ") + path);
    }
    return nullptr;
}

} // namespace zkt
