#include "engine/output/CoreGraphicsOutputContext.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/File.h"
#include "core/base/platform/PosixFiles.h"
#include "core/base/Log.h"
#include "core/text/StringStorage.h"
#include "engine/fonts/Type1CffProgram.h"
#include "engine/fonts/WinAnsiEncoding.h"
#include "engine/output/GfOutputFont.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/PdfTextRaster.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/output/Units.h"
#include "engine/output/platform/CanvasImage.h"
#include "engine/output/platform/FreeTypeFace.h"
#include "engine/tex/driver/TexImageManager.h"
#include "engine/pgf/PGFPicture.h"
#include "engine/pgf/PostScriptCalculator.h"

namespace zkt {

namespace {

// The text a glyph stands for: ligatures of the Latin presentation forms
// are given as their letters, as text extraction expects them.
std::u32string glyphText(uint32_t c)
{
    static const char32_t *const ligatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"\u017Ft", U"st"};
    if (c >= 0xFB00 && c <= 0xFB06)
        return ligatures[c - 0xFB00];
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    return std::u32string(1, char32_t(c));
}

void appendText(std::string &out, uint32_t c)
{
    for (char32_t u : glyphText(c))
        zkc::appendUTF8Codepoint(out, uint32_t(u));
}

// Below this many glyphs a run is not worth splitting further.
constexpr size_t runCapacity = 4096;

} // namespace

// ---- CGContextWrapper

CGContextWrapper::CGContextWrapper(CairoCanvas *canvas, double pageHeight)
    : _canvas(canvas), _vectorFile(canvas && canvas->writesVectorFile()), _pageHeight(pageHeight)
{
    _glyphs.reserve(256);
    _clusters.reserve(256);
}

void CGContextWrapper::concat(const Transform &t)
{
    if (t.xx == 1 && t.xy == 0 && t.yx == 0 && t.yy == 1) {
        // A translation, by far the most common: no matrix product.
        _current.xw += _current.xx * t.xw + _current.xy * t.yw;
        _current.yw += _current.yx * t.xw + _current.yy * t.yw;
        return;
    }
    _textObject++;
    _current = Transform::multiply(_current, t);
}

void CGContextWrapper::save()
{
    _stack.push_back(_current);
    _turnStack.push_back(_turn);
}

void CGContextWrapper::restore()
{
    if (_stack.empty())
        return;
    _current = _stack.back();
    _stack.pop_back();
    // The end of a turn ends pdfTeX's text object.
    if (_turnStack.back() != _turn)
        _textObject++;
    _turn = _turnStack.back();
    _turnStack.pop_back();
}

CanvasMatrix CGContextWrapper::deviceMatrixFor(const Transform &t) const
{
    CanvasMatrix m;
    m.xx = t.xx;
    m.xy = t.xy;
    m.x0 = t.xw;
    m.yx = -t.yx;
    m.yy = -t.yy;
    m.y0 = _pageHeight - t.yw;
    return m;
}

void CGContextWrapper::appendGlyph(CGNodeContextFont *, const CanvasFont *font, uint32_t glyph,
                                   const uint32_t *characters, uint32_t characterCount, const zkc::Colour &colour)
{
    if (_runFont != font || _runColour != colour || _glyphs.size() >= runCapacity) {
        flush();
        _runFont = font;
        _runColour = colour;
    }
    _glyphs.push_back(CanvasGlyph{glyph, _current.xw, _pageHeight - _current.yw});
    if (!characters)
        return;
    size_t before = _text.size();
    for (uint32_t i = 0; i < characterCount; i++)
        appendText(_text, characters[i]);
    _clusters.push_back(CanvasCluster{int(_text.size() - before), 1});
}

void CGContextWrapper::flush()
{
    if (_glyphs.empty())
        return;
    _canvas->showGlyphs(*_runFont, _runColour, _glyphs, _text, _clusters);
    _glyphs.clear();
    _text.clear();
    _clusters.clear();
    _runFont = nullptr;
}

// ---- font nodes

std::shared_ptr<CGNodeContextFont> createBackendFontForOutputFont(const std::shared_ptr<OutputFont> &font)
{
    if (auto unicode = std::dynamic_pointer_cast<UnicodeOutputFont>(font)) {
        auto node = std::make_shared<CGNodeContextUnicodeFont>();
        if (auto error = node->init(unicode)) {
            zkc::error("CGNodeContext::createBackendFontForOutputFont: error initing unicode font: ", *error);
            return nullptr;
        }
        return node;
    }
    if (auto gf = std::dynamic_pointer_cast<GfOutputFont>(font)) {
        auto node = std::make_shared<CGNodeContextGfFont>();
        if (auto error = node->init(gf)) {
            zkc::error("CGNodeContext::createBackendFontForOutputFont: error initing gf font: ", *error);
            return nullptr;
        }
        return node;
    }
    zkc::error("CGNodeContext::createBackendFontForOutputFont given a bad output font object.");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> CGNodeContextUnicodeFont::init(const std::shared_ptr<UnicodeOutputFont> &font)
{
    if (!font || !font->face())
        return zkc::makeError("CGNodeContextUnicodeFont::init: Could not init native representation");
    _font = font;
    _size = font->backendIdentifier().size;
    // One embedded font per TeX font: text given with the glyphs would put
    // those that stand for Latin characters into a font of their own.
    _textAfterwards = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(font) != nullptr;
    // The upright font must be usable, or the font is not drawn at all
    // (made as a PDF file's pages draw it).
    if (!fontFor(Transform(), true) || !_last->valid())
        return zkc::makeError(zkc::String("CGNodeContextUnicodeFont::init: the font cannot be drawn: ") +
                              font->backendIdentifier().path);
    return nullptr;
}

const CanvasFont *CGNodeContextUnicodeFont::fontFor(const Transform &t, bool vectorFile)
{
    Key key{t.xx, t.xy, t.yx, t.yy, vectorFile};
    if (_last && !(key < _lastKey) && !(_lastKey < key))
        return _last;
    auto found = _fonts.find(key);
    if (found == _fonts.end()) {
        // The outlines in the font's top-down space, widened and slanted,
        // scaled to the size and turned as the page's current space.
        double e = _font->extend(), s = _font->slant();
        CanvasMatrix m;
        m.xx = _size * t.xx * e;
        m.xy = _size * (-t.xx * s - t.xy);
        m.yx = _size * (-t.yx * e);
        m.yy = _size * (t.yx * s + t.yy);
        found = _fonts.emplace(key, std::make_unique<CanvasFont>(_font->face(), m, vectorFile)).first;
    }
    _last = found->second.get();
    _lastKey = key;
    return _last;
}

void CGNodeContextUnicodeFont::setCharacter(uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                                            CGContextWrapper *wrapper, const zkc::Colour &colour)
{
    if (glyph == UnicodeOutputFont::noGlyph)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    const CanvasFont *font = fontFor(wrapper->current(), wrapper->drawsVectorFile());
    if (!font->valid())
        return;
    _used = true;
    wrapper->markGlyph(_font->face().get(), glyph);
    wrapper->appendGlyph(this, font, glyph, _textAfterwards ? nullptr : characters, characterCount, colour);
}

std::shared_ptr<zkc::BaseError<>> CGNodeContextGfFont::init(const std::shared_ptr<GfOutputFont> &font)
{
    if (!font || !font->gfFile())
        return zkc::makeError("CGNodeContextGfFont::init: no GF file");
    _font = font;
    return nullptr;
}

namespace {

// Calls `row` with each row of a raster from the top (y from 0) and its
// first pixel, to be read along the row.
template <typename Row>
void forEachRowFromTop(const GfGlyph &raster, Row row)
{
    uint64_t width = raster.width(), height = raster.height();
    if (raster.bits.size() < width * height)
        return;
    for (uint64_t y = 0; y < height; y++)
        row(int(y), raster.bits.cbegin() + long((height - 1 - y) * width));
}

} // namespace

const CGNodeContextGfFont::Mask *CGNodeContextGfFont::maskFor(uint32_t code)
{
    auto found = _masks.find(code);
    if (found != _masks.end())
        return &found->second;
    auto glyph = _font->gfFile()->glyphForCharacter(code);
    if (!glyph)
        return nullptr;
    Mask mask;
    mask.width = int(glyph->width());
    mask.height = int(glyph->height());
    mask.pixels.assign(size_t(mask.width) * size_t(mask.height), 0);
    // The mask's first row is the raster's top row.
    forEachRowFromTop(*glyph, [&](int y, std::vector<bool>::const_iterator pixel) {
        for (int x = 0; x < mask.width; x++, ++pixel)
            if (*pixel)
                mask.pixels[size_t(y) * size_t(mask.width) + size_t(x)] = 255;
    });
    return &_masks.emplace(code, std::move(mask)).first->second;
}

void CGNodeContextGfFont::setWidths(std::vector<double> thousandths)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _widths = std::move(thousandths);
}

const CanvasFont *CGNodeContextGfFont::fontFor(const Transform &t)
{
    const GfFile &file = *_font->gfFile();
    double size = _font->backendIdentifier().size;
    double h = file.horizontalScaleAt(size), v = file.verticalScaleAt(size);
    if (!_face && !_faceFailed) {
        // Pixels per em across and up; the glyphs' rasters and advances come
        // from the file itself and the TeX widths, which the face keeps for
        // as long as the document it is drawn into needs it.
        std::shared_ptr<GfFile> rasters = _font->gfFile();
        std::vector<double> widths = _widths;
        double across = h * size;
        auto source = [rasters, widths, across](uint32_t code, CanvasBitmapGlyph &glyph) {
            auto raster = rasters->glyphForCharacter(code);
            bool known = code < widths.size() && std::isfinite(widths[code]);
            auto escapement =
                code < 256 ? rasters->horizontalEscapements.find(uint8_t(code)) : rasters->horizontalEscapements.end();
            if (!raster && !known && escapement == rasters->horizontalEscapements.end())
                return false;
            if (known)
                glyph.advance = widths[code] / 1000.0;
            else if (escapement != rasters->horizontalEscapements.end())
                glyph.advance = escapement->second / across;
            if (!raster)
                return true;
            glyph.width = int(raster->width());
            glyph.height = int(raster->height());
            glyph.left = raster->min_m;
            glyph.top = raster->max_n + 1;
            glyph.pixels.assign(size_t(glyph.width) * size_t(glyph.height), 0);
            forEachRowFromTop(*raster, [&](int y, std::vector<bool>::const_iterator pixel) {
                for (int x = 0; x < glyph.width; x++, ++pixel)
                    if (*pixel)
                        glyph.pixels[size_t(y) * size_t(glyph.width) + size_t(x)] = 1;
            });
            return true;
        };
        // The farthest any raster reaches from its origin, and a pixel
        // more, in ems.
        double reach = 1;
        for (const auto &[code, raster] : rasters->glyphs)
            if (raster)
                for (double d : {std::fabs(double(raster->min_m)) / h, std::fabs(double(raster->max_m + 1)) / h,
                                 std::fabs(double(raster->min_n)) / v, std::fabs(double(raster->max_n + 1)) / v})
                    reach = std::max(reach, (d + 1 / std::min(h, v)) / size);
        for (double w : widths)
            if (std::isfinite(w))
                reach = std::max(reach, std::fabs(w) / 1000.0);
        _face = CanvasBitmapFace::create(std::move(source), across, v * size, reach);
        _faceFailed = !_face;
    }
    if (!_face)
        return nullptr;
    std::array<double, 4> key{t.xx, t.xy, t.yx, t.yy};
    auto found = _fonts.find(key);
    if (found == _fonts.end()) {
        // Ems at the font's size, turned as the page's current space, in
        // the canvas's top-down space. The font's own space keeps y upwards
        // (the face draws its rasters so), so that the text's matrix in the
        // file turns as its glyphs do: readers take the direction of the
        // text from it.
        CanvasMatrix m;
        m.xx = size * t.xx;
        m.xy = size * t.xy;
        m.yx = -size * t.yx;
        m.yy = -size * t.yy;
        found = _fonts.emplace(key, std::make_unique<CanvasFont>(_face, m)).first;
    }
    return found->second->valid() ? found->second.get() : nullptr;
}

bool CGNodeContextGfFont::advanceOf(uint32_t code, double &advance) const
{
    const GfFile &file = *_font->gfFile();
    double across = file.horizontalScaleAt(_font->backendIdentifier().size) * _font->backendIdentifier().size;
    if (code < _widths.size() && std::isfinite(_widths[code])) {
        advance = _widths[code] / 1000.0;
        return true;
    }
    auto escapement = code < 256 ? file.horizontalEscapements.find(uint8_t(code)) : file.horizontalEscapements.end();
    if (escapement != file.horizontalEscapements.end() && across > 0) {
        advance = escapement->second / across;
        return true;
    }
    advance = 0;
    return file.glyphForCharacter(code) != nullptr;
}

bool CGNodeContextGfFont::describe(const std::set<uint32_t> &codes, PdfBitmapFont &out) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const GfFile &file = *_font->gfFile();
    out.size = _font->backendIdentifier().size;
    out.pixelsAcross = file.horizontalScaleAt(out.size);
    out.pixelsUp = file.verticalScaleAt(out.size);
    for (uint32_t code : codes) {
        PdfBitmapGlyph &glyph = out.glyphs[code];
        if (!advanceOf(code, glyph.advance))
            return false;
        auto raster = file.glyphForCharacter(code);
        if (!raster)
            continue;
        glyph.width = int(raster->width());
        glyph.height = int(raster->height());
        glyph.left = raster->min_m;
        glyph.bottom = raster->min_n;
        size_t rowBytes = (size_t(glyph.width) + 7) / 8;
        glyph.rows.assign(rowBytes * size_t(glyph.height), '\0');
        forEachRowFromTop(*raster, [&](int y, std::vector<bool>::const_iterator pixel) {
            for (int x = 0; x < glyph.width; x++, ++pixel)
                if (*pixel)
                    glyph.rows[size_t(y) * rowBytes + size_t(x) / 8] |= char(0x80 >> (x % 8));
        });
    }
    return true;
}

void CGNodeContextGfFont::setCharacter(uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                                       CGContextWrapper *wrapper, const zkc::Colour &colour)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const GfFile &file = *_font->gfFile();
    double size = _font->backendIdentifier().size;
    double h = file.horizontalScaleAt(size), v = file.verticalScaleAt(size);
    if (h > 0 && v > 0 && wrapper->canvas().writesVectorFile()) {
        // Shown as text of the file's Type 3 font, which readers place and
        // extract as they do pdfTeX's. A character the file has metrics of
        // but no raster for (a blank one) is shown too, drawing nothing.
        bool known =
            file.glyphForCharacter(glyph) || (glyph < 256 && file.horizontalEscapements.count(uint8_t(glyph)) != 0);
        const CanvasFont *font = known ? fontFor(wrapper->current()) : nullptr;
        if (font) {
            wrapper->appendGlyph(this, font, glyph, characters, characterCount, colour);
            wrapper->markBitmapGlyph(this, glyph, size);
            return;
        }
    }
    const Mask *mask = maskFor(glyph);
    if (!mask || h <= 0 || v <= 0) {
        zkc::error("CGNodeContextGfFont::setCharacter: unable to set char");
        return;
    }
    wrapper->flush();
    auto raster = file.glyphForCharacter(glyph);
    // The raster's box placed at its own offset from the reference point:
    // the unit square of the mask, top row first, onto the box in page
    // space.
    double left = double(raster->min_m) / h, top = double(raster->max_n + 1) / v;
    double width = mask->width / h, height = mask->height / v;
    Transform box(width, 0, left, 0, -height, top, 0, 0, 1);
    Transform onPage = Transform::multiply(wrapper->current(), box);
    // The mask rows are one byte per pixel; cairo wants rows of a multiple
    // of four bytes.
    int stride = (mask->width + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * size_t(mask->height), 0);
    for (int y = 0; y < mask->height; y++)
        std::memcpy(&rows[size_t(y) * size_t(stride)], &mask->pixels[size_t(y) * size_t(mask->width)],
                    size_t(mask->width));
    wrapper->canvas().paintMask(wrapper->deviceMatrixFor(onPage), rows.data(), mask->width, mask->height, stride,
                                colour);
}

// ---- page context

CoreGraphicsPageOutputContext::CoreGraphicsPageOutputContext(bool rasterisePictures, double pageHeight,
                                                             std::shared_ptr<CoreGraphicsContextCommon> common)
    : _rasterisePictures(rasterisePictures), _pageHeight(pageHeight), _common(std::move(common))
{}

void CoreGraphicsPageOutputContext::concatTransform(const Transform &transform)
{
    _common->context->concat(transform);
}

void CoreGraphicsPageOutputContext::saveState()
{
    _common->context->save();
}

void CoreGraphicsPageOutputContext::noteDriverTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4])
{
    _common->context->beginTurn(pivotX, pivotY, matrix);
}

void CoreGraphicsPageOutputContext::restoreState()
{
    _common->context->restore();
}

void CoreGraphicsPageOutputContext::outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters,
                                                uint32_t characterCount, const zkc::Colour &colour)
{
    if (fontNumber >= _common->fonts.size()) {
        zkc::error("CoreGraphicsOutputContext::outputGlyph() outputting a glyph beyond the range of the font vector");
        return;
    }
    CGNodeContextFont *node = _common->fontNode(fontNumber);
    if (!node) {
        if (fontNumber == 0)
            zkc::error("CoreGraphicsOutputContext: attempting to set a character in null font");
        return;
    }
    drawGlyph(node, fontNumber, glyph, characters, characterCount, colour);
}

void CoreGraphicsPageOutputContext::drawGlyph(CGNodeContextFont *node, uint32_t fontNumber, uint32_t glyph,
                                              const uint32_t *characters, uint32_t characterCount,
                                              const zkc::Colour &colour)
{
    _common->context->setMarkFont(fontNumber);
    node->setCharacter(glyph, characters, characterCount, _common->context.get(), colour);
}

void CoreGraphicsPageOutputContext::outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                                                const zkc::Colour &colour)
{
    std::shared_ptr<TexImageManager> store = TexImageManager::shared();
    if (!store->isLive(imageContainer) || imageIndex >= store->imageCount(imageContainer))
        return;
    zkc::Size size = store->imageSize(imageContainer, imageIndex);
    CGContextWrapper &w = *_common->context;
    w.flush();
    w.noteOtherDrawing();
    std::shared_ptr<zkc::Data> pdf = store->pdfData(imageContainer);
    auto key = std::make_tuple(imageContainer, imageIndex, pdf ? colour.rgba32() : uint32_t(0));
    std::shared_ptr<CanvasImage> &image = _common->images[key];
    if (!image) {
        if (pdf) {
            // A PDF page: a placeholder here, the page itself once the file
            // is written (each page of each file is copied once, however
            // often it is drawn).
            platform::PdfPageGeometry geometry = store->pdfPageGeometry(imageContainer, imageIndex);
            PdfFigure figure;
            figure.placeholder = uint32_t(_common->figures.size());
            figure.pdfData = pdf;
            figure.page = int64_t(imageIndex) + 1;
            figure.boxX = geometry.boxX;
            figure.boxY = geometry.boxY;
            figure.boxWidth = geometry.boxWidth;
            figure.boxHeight = geometry.boxHeight;
            figure.rotation = geometry.rotation;
            figure.colour = colour;
            figure.name = store->containerDescription(imageContainer).stdString();
            uint32_t pixels[4];
            pdfFigurePlaceholderPixels(figure.placeholder, pixels);
            image = CanvasImage::make(pixels, 2, 2, false, nullptr);
            if (image)
                _common->figures.push_back(std::move(figure));
        } else if (auto entry = store->platformImage(imageContainer, imageIndex)) {
            if (entry->pngRows()) {
                // A PNG file's compressed rows go into the file as they
                // are, in place of a placeholder: never decoded for it.
                PdfFigure figure;
                figure.placeholder = uint32_t(_common->figures.size());
                figure.pngRows = entry->pngRows();
                figure.name = store->containerDescription(imageContainer).stdString();
                uint32_t pixels[4];
                pdfFigurePlaceholderPixels(figure.placeholder, pixels);
                image = CanvasImage::make(pixels, 2, 2, false, nullptr);
                if (image)
                    _common->figures.push_back(std::move(figure));
            } else if (auto bitmap = entry->sharedBitmap()) {
                // The surface draws from the decoded pixels themselves,
                // which it keeps alive: no second copy of a large image.
                image = CanvasImage::makeSharing(bitmap, bitmap->pixels.data(), bitmap->width, bitmap->height,
                                                 bitmap->hasAlpha, bitmap->jpegData);
                if (image && bitmap->jpegData && bitmap->invertedCmyk)
                    _common->invertedCmykJpegs = true;
            }
        }
        if (!image) {
            zkc::error("CoreGraphicsPageOutputContext::outputImage(): the image cannot be drawn: ",
                       store->containerDescription(imageContainer));
            _common->images.erase(key);
            return;
        }
    }
    // A PDF page is clipped to the part the document asked for, like a
    // bitmap.
    paintCanvasImage(w.canvas(), w.deviceMatrix(), *image, size.width, size.height, clipRect);
}

void CoreGraphicsPageOutputContext::outputPicture(std::shared_ptr<PGFPicture> picture)
{
    if (picture) {
        _common->context->noteOtherDrawing();
        drawCommands(picture->commands(), true);
        _common->context->noteOtherDrawing();
    }
}

// TeX material a picture turns or scales (relative to the turn it lies in,
// if any) is a turn too: pdfTeX writes its text upright at its place as TeX
// set it, inside the picture's matrices, as it does the driver's turned
// text.
void CoreGraphicsPageOutputContext::noteTurnedBox(CGContextWrapper &w, double pivotX, double pivotY)
{
    if (!std::isfinite(pivotX) || !std::isfinite(pivotY) || std::fabs(pivotX) > 1e15 || std::fabs(pivotY) > 1e15)
        return;
    const Transform &c = w.current();
    // The box's matrix in the space of the turn it lies in: that turn's
    // inverse times the box's.
    double xx = c.xx, xy = c.xy, yx = c.yx, yy = c.yy;
    if (w.currentTurn() >= 0) {
        const Transform &p = w.turns()[size_t(w.currentTurn())].space;
        double det = p.xx * p.yy - p.xy * p.yx;
        if (!(std::fabs(det) > 0))
            return;
        xx = (p.yy * c.xx - p.xy * c.yx) / det;
        xy = (p.yy * c.xy - p.xy * c.yy) / det;
        yx = (p.xx * c.yx - p.yx * c.xx) / det;
        yy = (p.xx * c.yy - p.yx * c.xy) / det;
    }
    constexpr double near = 1e-9;
    if (std::fabs(xx - 1) <= near && std::fabs(xy) <= near && std::fabs(yx) <= near && std::fabs(yy - 1) <= near)
        return;
    if (!std::isfinite(xx) || !std::isfinite(xy) || !std::isfinite(yx) || !std::isfinite(yy) || xx * yy - xy * yx == 0)
        return;
    // As a cm operator has them.
    const double matrix[4] = {xx, yx, xy, yy};
    w.beginTurn(int64_t(pivotX), int64_t(pivotY), matrix, true);
}

void CoreGraphicsPageOutputContext::drawCommands(const std::vector<PGFPictureCommand> &commands, bool flipped)
{
    CGContextWrapper &w = *_common->context;
    CairoCanvas &canvas = w.canvas();
    w.flush();
    // Every save of the picture saves the wrapper's transform and the
    // canvas's state together; what the picture leaves open is closed at
    // its end. Transparency groups keep the save depth they began at, so a
    // restore cannot leave a group and a group's end first closes what was
    // saved inside it.
    struct Group {
        size_t depth;
        double alpha;
    };
    std::vector<Group> groups;
    std::vector<double> alphas{1};
    // Soft masks of fadings: each holds from its command until the state
    // saved before it is restored. A vector file keeps the fading's drawing
    // as it is; other canvases get its luminosity in pixels.
    struct Fading {
        size_t depth;
        std::shared_ptr<cairo_pattern_t> drawn;
        bool vector = false;
        std::vector<uint8_t> mask;
        int width = 0, height = 0;
        double x0 = 0, y0 = 0, scale = 1;
    };
    std::vector<Fading> fadings;
    auto finishFading = [&] {
        w.flush();
        Fading &f = fadings.back();
        if (f.vector)
            canvas.popGroupMaskedBy(f.drawn);
        else
            canvas.popGroupMasked(f.mask.data(), f.width, f.height, f.x0, f.y0, f.scale);
        fadings.pop_back();
    };
    const size_t base = w.depth();
    auto saveBoth = [&] {
        w.flush();
        w.save();
        canvas.save();
        alphas.push_back(alphas.back());
    };
    auto restoreBoth = [&] {
        w.flush();
        while (!fadings.empty() && fadings.back().depth >= w.depth())
            finishFading();
        w.restore();
        canvas.restore();
        alphas.pop_back();
    };
    saveBoth();
    // An outermost picture's commands begin with the move to its top left
    // corner and the turn of y downwards that its placement undoes.
    if (flipped)
        w.concat(Transform::scale(1, -1));
    auto floor = [&] { return groups.empty() ? base + 1 : groups.back().depth; };
    auto buildPath = [&](const PGFPath &path) {
        canvas.newPath();
        for (const PGFSubPath &sub : path.subPaths())
            for (const PGFPathComponent &e : sub.components) {
                switch (e.type) {
                case PGFPathComponent::moveTo: canvas.moveTo(e.pos.x, e.pos.y); break;
                case PGFPathComponent::lineTo: canvas.lineTo(e.pos.x, e.pos.y); break;
                case PGFPathComponent::curveTo:
                    canvas.curveTo(e.cp1.x, e.cp1.y, e.cp2.x, e.cp2.y, e.pos.x, e.pos.y);
                    break;
                default: canvas.closePath(); break;
                }
            }
    };
    auto shadingStops = [](const std::vector<PGFColourStop> &stops) {
        double largest = 0;
        for (const PGFColourStop &s : stops)
            largest = std::max(largest, s.coordinate());
        std::vector<CairoCanvas::Stop> out;
        for (const PGFColourStop &s : stops)
            out.push_back({largest > 0 ? s.coordinate() / largest : 0, s.colour()});
        return out;
    };
    // The place of the TeX material begun by the command before, which the
    // save after it opens.
    const std::vector<double> *boxPlace = nullptr;
    for (const PGFPictureCommand &command : commands) {
        const std::vector<double> *place = boxPlace;
        boxPlace = nullptr;
        switch (command.type) {
        case PGFPictureCommand::save:
            saveBoth();
            if (place)
                noteTurnedBox(w, (*place)[0], (*place)[1]);
            break;
        case PGFPictureCommand::startHBox:
            if (command.doubleValues.size() == 2)
                boxPlace = &command.doubleValues;
            break;
        case PGFPictureCommand::literalPlace:
            // (A fading's drawing, a form of its own in pdfTeX's file with
            // an origin of its own, notes none: its wrapper keeps no list.)
            if (command.doubleValues.size() == 2 && std::fabs(command.doubleValues[0]) < 1e15 &&
                std::fabs(command.doubleValues[1]) < 1e15)
                w.markLiteral(int64_t(command.doubleValues[0]), int64_t(command.doubleValues[1]));
            break;
        case PGFPictureCommand::restore:
            if (w.depth() > floor())
                restoreBoth();
            break;
        case PGFPictureCommand::transformType: w.concat(command.transform); break;
        case PGFPictureCommand::lineJoin:
            if (command.join >= 0 && command.join <= 2)
                canvas.setLineJoin(command.join);
            break;
        case PGFPictureCommand::lineCap:
            if (command.cap >= 0 && command.cap <= 2)
                canvas.setLineCap(command.cap);
            break;
        case PGFPictureCommand::lineWidth:
            if (!command.doubleValues.empty() && std::isfinite(command.doubleValues[0]))
                canvas.setLineWidth(std::max(0.0, command.doubleValues[0]));
            break;
        case PGFPictureCommand::mitreLimit:
            if (!command.doubleValues.empty() && command.doubleValues[0] >= 1)
                canvas.setMiterLimit(command.doubleValues[0]);
            break;
        case PGFPictureCommand::setDash:
            if (!command.doubleValues.empty())
                canvas.setDash(std::vector<double>(command.doubleValues.begin(), command.doubleValues.end() - 1),
                               command.doubleValues.back());
            break;
        case PGFPictureCommand::blendMode: canvas.setBlendMode(command.blend); break;
        case PGFPictureCommand::globalAlpha:
            if (!command.doubleValues.empty())
                alphas.back() = command.doubleValues[0];
            break;
        case PGFPictureCommand::beginTransparency:
            w.flush();
            canvas.beginTransparencyGroup();
            saveBoth();
            groups.push_back({w.depth(), alphas.back()});
            alphas.back() = 1;
            break;
        case PGFPictureCommand::endTransparency:
            if (!groups.empty()) {
                while (w.depth() > groups.back().depth)
                    restoreBoth();
                restoreBoth();
                canvas.endTransparencyGroup(groups.back().alpha);
                groups.pop_back();
            }
            break;
        case PGFPictureCommand::fillStrokeClip: {
            w.flush();
            canvas.setMatrix(w.deviceMatrix());
            zkc::Colour black(0, 0, 0, 1);
            if (command.flag(0)) {
                buildPath(command.path);
                canvas.setColour(command.colourValues.size() > 0 ? command.colourValues[0] : black);
                canvas.fill(command.flag(3), false);
            }
            if (command.flag(1)) {
                buildPath(command.path);
                canvas.setColour(command.colourValues.size() > 1 ? command.colourValues[1] : black);
                canvas.stroke(false);
            }
            if (command.flag(2)) {
                buildPath(command.path);
                canvas.clip(command.flag(3));
            }
            canvas.resetMatrix();
            break;
        }
        case PGFPictureCommand::gradient: {
            w.flush();
            canvas.save();
            canvas.setMatrix(w.deviceMatrix());
            double width = command.gradientSize.width, height = command.gradientSize.height;
            canvas.newPath();
            canvas.moveTo(0, 0);
            canvas.lineTo(width, 0);
            canvas.lineTo(width, height);
            canvas.lineTo(0, height);
            canvas.closePath();
            canvas.clip(false);
            if (command.gradientDirection == 0)
                canvas.paintLinearShading(0, 0, 0, height, shadingStops(command.stopValues));
            else
                canvas.paintLinearShading(0, 0, width, 0, shadingStops(command.stopValues));
            canvas.restore();
            break;
        }
        case PGFPictureCommand::radialGradient:
            if (command.pointValues.size() >= 2 && command.doubleValues.size() >= 2) {
                w.flush();
                canvas.save();
                canvas.setMatrix(w.deviceMatrix());
                const zkc::Point &a = command.pointValues[0], &b = command.pointValues[1];
                canvas.paintRadialShading(a.x, a.y, command.doubleValues[0], b.x, b.y, command.doubleValues[1],
                                          shadingStops(command.stopValues));
                canvas.restore();
            }
            break;
        case PGFPictureCommand::glyph: {
            // The replay space is the picture's own, y upwards: glyphs and
            // images stand upright in it as they are.
            w.save();
            const uint32_t *characters = command.characterValues.empty() ? nullptr : command.characterValues.data();
            outputGlyph(uint32_t(command.integerValues[0]), uint32_t(command.integerValues[1]), characters,
                        uint32_t(command.characterValues.size()),
                        command.colourValues.empty() ? zkc::Colour(0, 0, 0, 1) : command.colourValues[0]);
            w.restore();
            break;
        }
        case PGFPictureCommand::functionalShading:
            w.flush();
            paintFunctionalShading(command);
            break;
        case PGFPictureCommand::useFading: {
            w.flush();
            // A second fading in the same state takes the first one's place.
            if (!fadings.empty() && fadings.back().depth == w.depth())
                finishFading();
            Fading f;
            f.depth = w.depth();
            f.vector = canvas.writesVectorFile();
            if (f.vector) {
                if (command.fading)
                    f.drawn = drawnMaskForFading(command);
            } else if (!command.fading || !maskForFading(command, f.mask, f.width, f.height, f.x0, f.y0, f.scale)) {
                f.width = f.height = 0;
            }
            canvas.pushGroup();
            fadings.push_back(std::move(f));
            break;
        }
        case PGFPictureCommand::image:
            if (command.doubleValues.size() >= 4) {
                saveBoth();
                outputImage(command.integerValues[0], uint64_t(uint32_t(command.integerValues[1])),
                            zkc::Rect(command.doubleValues[0], command.doubleValues[1], command.doubleValues[2],
                                      command.doubleValues[3]),
                            command.colourValues.empty() ? zkc::Colour::black : command.colourValues[0]);
                restoreBoth();
            }
            break;
        default: break;
        }
    }
    w.flush();
    for (;;) {
        while (w.depth() > floor())
            restoreBoth();
        if (groups.empty())
            break;
        restoreBoth();
        canvas.endTransparencyGroup(groups.back().alpha);
        groups.pop_back();
    }
    restoreBoth();
}

namespace {

// Pixels per side and in all for a drawing made as pixels, and the work of
// a functional shading's program over them.
constexpr double maximumPixelSide = 2048;
constexpr double maximumPixels = 4.0 * 1024 * 1024;
constexpr double maximumProgramWork = 4e8;
// Fadings drawn within the drawing of fadings, at most.
constexpr int maximumFadingDepth = 8;
thread_local int fadingDepth = 0;

// Whether a drawing made as pixels can be placed with the matrix: finite,
// invertible and of a size cairo can hold.
bool placeable(const CanvasMatrix &m, double width, double height)
{
    double det = m.xx * m.yy - m.xy * m.yx;
    double reach = (std::fabs(m.xx) + std::fabs(m.yx)) * width + (std::fabs(m.xy) + std::fabs(m.yy)) * height +
                   std::fabs(m.x0) + std::fabs(m.y0);
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(reach) && reach < 1e7;
}

// The number of pixels along a side of `units` device units at `perUnit`
// pixels each, at least one.
double pixelCount(double units, double perUnit)
{
    return std::max(1.0, std::ceil(units * perUnit));
}

} // namespace

void CoreGraphicsPageOutputContext::paintFunctionalShading(const PGFPictureCommand &command)
{
    if (command.pointValues.size() < 2)
        return;
    const zkc::Point &low = command.pointValues[0], &high = command.pointValues[1];
    double width = high.x - low.x, height = high.y - low.y;
    size_t components = size_t(command.integerValues[0]);
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) ||
        (components != 1 && components != 3 && components != 4))
        return;
    std::shared_ptr<const PostScriptCalculator> calculator = command.calculator;
    if (!calculator) {
        std::string program, error;
        for (uint32_t c : command.characterValues)
            program += char(c & 0xFF);
        calculator = PostScriptCalculator::compile(program, error);
        if (!calculator) {
            zkc::error("functional shading not drawn: ", error);
            return;
        }
    }
    CGContextWrapper &w = *_common->context;
    CairoCanvas &canvas = w.canvas();
    CanvasMatrix m = w.deviceMatrix();
    if (!placeable(m, width, height)) {
        zkc::error("functional shading not drawn: it cannot be placed on the page");
        return;
    }
    // As many pixels as the device shows along each side of the domain, a
    // few more on a vector file; bounded in size and in the program's work.
    double perUnit = canvas.pixelsPerUnit();
    double columns = pixelCount(width * std::hypot(m.xx, m.yx), perUnit);
    double rows = pixelCount(height * std::hypot(m.xy, m.yy), perUnit);
    double shrink = 1;
    shrink = std::min(shrink, maximumPixelSide / columns);
    shrink = std::min(shrink, maximumPixelSide / rows);
    shrink = std::min(shrink, std::sqrt(maximumPixels / (columns * rows)));
    shrink = std::min(shrink, std::sqrt(maximumProgramWork / (columns * rows * double(calculator->stepCount() + 1))));
    if (!std::isfinite(shrink) || shrink <= 0)
        return;
    if (shrink < 1) {
        columns = std::max(1.0, std::floor(columns * shrink));
        rows = std::max(1.0, std::floor(rows * shrink));
    }
    int nx = int(columns), ny = int(rows);
    std::vector<uint32_t> pixels(size_t(nx) * size_t(ny), 0);
    std::string error, firstError;
    size_t failures = 0;
    for (int j = 0; j < ny; j++) {
        double y = high.y - (j + 0.5) * height / ny;
        for (int i = 0; i < nx; i++) {
            double in[2] = {low.x + (i + 0.5) * width / nx, y};
            double out[4];
            if (!calculator->evaluate(in, 2, out, components, error)) {
                if (!failures++)
                    firstError = error;
                continue;
            }
            for (size_t k = 0; k < components; k++)
                out[k] = std::isfinite(out[k]) ? std::clamp(out[k], 0.0, 1.0) : 0;
            double r, g, b;
            if (components == 1) {
                r = g = b = out[0];
            } else if (components == 3) {
                r = out[0], g = out[1], b = out[2];
            } else {
                zkc::Colour c = zkc::Colour::colourFromCMYK(out[0], out[1], out[2], out[3]);
                r = c.red(), g = c.green(), b = c.blue();
            }
            auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            pixels[size_t(j) * size_t(nx) + size_t(i)] = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
    }
    if (failures)
        zkc::error("functional shading: the program failed at ", std::to_string(failures), " points: ", firstError);
    canvas.paintSmoothPixels(m, pixels.data(), nx, ny, width, height);
}

bool CoreGraphicsPageOutputContext::maskForFading(const PGFPictureCommand &command, std::vector<uint8_t> &mask,
                                                  int &width, int &height, double &x0, double &y0, double &scale)
{
    if (fadingDepth >= maximumFadingDepth) {
        zkc::error("fadings drawn within fadings too deeply: one is not drawn");
        return false;
    }
    CGContextWrapper &w = *_common->context;
    CairoCanvas &canvas = w.canvas();
    // The device box the mask must cover: the current clip, narrowed to the
    // fading's own drawing when that has a box.
    Transform place = Transform::multiply(w.current(), command.transform);
    CanvasMatrix m = w.deviceMatrixFor(place);
    if (!placeable(m, 0, 0))
        return false;
    double box[4];
    canvas.clipExtents(box);
    // The box of what the fading draws, with the areas it clips to: text
    // (which the calculator does not measure) shows only within them.
    PictureBoundsCalculator bounds;
    for (const PGFPictureCommand &c : *command.fading) {
        if (c.type == PGFPictureCommand::fillStrokeClip && c.flag(2)) {
            PGFPictureCommand area = c;
            area.boolValues = {true, false, false, false};
            bounds.handleCommand(area);
        }
        bounds.handleCommand(c);
    }
    if (bounds.empty)
        return false;
    double lx = std::numeric_limits<double>::infinity(), ly = lx, hx = -lx, hy = -lx;
    for (double px : {bounds.minX, bounds.maxX})
        for (double py : {bounds.minY, bounds.maxY}) {
            double dx = m.xx * px + m.xy * py + m.x0, dy = m.yx * px + m.yy * py + m.y0;
            lx = std::min(lx, dx), hx = std::max(hx, dx), ly = std::min(ly, dy), hy = std::max(hy, dy);
        }
    lx = std::max(lx, box[0]), ly = std::max(ly, box[1]), hx = std::min(hx, box[2]), hy = std::min(hy, box[3]);
    if (!(hx > lx) || !(hy > ly) || !std::isfinite(hx - lx) || !std::isfinite(hy - ly))
        return false;
    scale = canvas.pixelsPerUnit();
    double columns = pixelCount(hx - lx, scale), rows = pixelCount(hy - ly, scale);
    double shrink = std::min(
        {1.0, maximumPixelSide / columns, maximumPixelSide / rows, std::sqrt(maximumPixels / (columns * rows))});
    if (shrink < 1) {
        scale *= shrink;
        columns = pixelCount(hx - lx, scale);
        rows = pixelCount(hy - ly, scale);
    }
    width = int(columns), height = int(rows);
    x0 = lx, y0 = ly;
    Transform toMask(scale * m.xx, scale * m.xy, scale * (m.x0 - lx), -scale * m.yx, -scale * m.yy,
                     double(height) - scale * (m.y0 - ly), 0, 0, 1);
    for (double v : {toMask.xx, toMask.xy, toMask.xw, toMask.yx, toMask.yy, toMask.yw})
        if (!std::isfinite(v) || std::fabs(v) > 1e7)
            return false;
    // The fading drawn over black (its backdrop), into pixels of the box.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u);
    auto image = CairoImageCanvas::create(reinterpret_cast<uint8_t *>(pixels.data()), width, height, width * 4);
    if (!image)
        return false;
    auto common = std::make_shared<CoreGraphicsContextCommon>();
    common->fontManager = _common->fontManager;
    common->fontIds = _common->fontIds;
    common->fonts = _common->fonts;
    common->fontsMade = _common->fontsMade;
    common->images = _common->images;
    common->invertedCmykJpegs = _common->invertedCmykJpegs;
    double maskHeight = double(height);
    common->context = std::make_shared<CGContextWrapper>(&image->canvas(), maskHeight);
    // Fading space to the mask's pixels, in the page space the wrapper
    // turns upside down.
    common->context->concat(toMask);
    CoreGraphicsPageOutputContext page(false, maskHeight, common);
    fadingDepth++;
    page.drawCommands(*command.fading, false);
    fadingDepth--;
    common->context->flush();
    image->finish();
    // Its luminosity, as a gray group's.
    mask.resize(pixels.size());
    for (size_t k = 0; k < pixels.size(); k++) {
        uint32_t p = pixels[k];
        double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        mask[k] = uint8_t(std::lround(std::clamp(0.3 * r + 0.59 * g + 0.11 * b, 0.0, 255.0)));
    }
    return true;
}

std::shared_ptr<cairo_pattern_t> CoreGraphicsPageOutputContext::drawnMaskForFading(const PGFPictureCommand &command)
{
    if (fadingDepth >= maximumFadingDepth) {
        zkc::error("fadings drawn within fadings too deeply: one is not drawn");
        return nullptr;
    }
    CGContextWrapper &w = *_common->context;
    CairoCanvas &canvas = w.canvas();
    Transform place = Transform::multiply(w.current(), command.transform);
    if (!placeable(w.deviceMatrixFor(place), 0, 0))
        return nullptr;
    double box[4];
    canvas.clipExtents(box);
    if (!(box[2] > box[0]) || !(box[3] > box[1]) || !std::isfinite(box[2] - box[0]) || !std::isfinite(box[3] - box[1]))
        return nullptr;
    // The marker first, over the whole clip, so that the file's finishing
    // knows the mask for a fading's: it then reads the mask by luminosity
    // and takes the marker out. A mask without one would be read by its
    // alpha: without the marker nothing is shown.
    PdfFigure marker;
    marker.placeholder = uint32_t(_common->figures.size());
    marker.fadingMask = true;
    uint32_t pixels[4];
    pdfFigurePlaceholderPixels(marker.placeholder, pixels);
    std::shared_ptr<CanvasImage> image = CanvasImage::make(pixels, 2, 2, false, nullptr);
    if (!image) {
        zkc::error("a fading is not drawn: its mask cannot be marked");
        return nullptr;
    }
    w.noteOtherDrawing();
    canvas.pushGroup();
    CanvasMatrix clip{box[2] - box[0], 0, 0, box[1] - box[3], box[0], box[3]};
    paintCanvasImage(canvas, clip, *image, 1, 1, zkc::Rect(0, 0, 1, 1));
    _common->figures.push_back(std::move(marker));
    // The fading drawn in its own space on this canvas, with the fonts,
    // images and figures of the page, which it adds to.
    auto common = std::make_shared<CoreGraphicsContextCommon>();
    common->fontManager = _common->fontManager;
    common->fontIds = _common->fontIds;
    common->fonts = _common->fonts;
    common->fontsMade = _common->fontsMade;
    common->images = _common->images;
    common->invertedCmykJpegs = _common->invertedCmykJpegs;
    common->figures = std::move(_common->figures);
    // Its glyphs are marked with the page's, in text objects of their own,
    // so that the file's text in the mask is finished as the page's is.
    common->context = std::make_shared<CGContextWrapper>(&canvas, w.pageHeight());
    common->context->setGlyphMarks(w.glyphMarks());
    common->context->setBitmapMarks(w.bitmapMarks());
    common->context->setTextObject(w.textObject() + 1);
    common->context->concat(place);
    CoreGraphicsPageOutputContext page(false, w.pageHeight(), common);
    fadingDepth++;
    page.drawCommands(*command.fading, false);
    fadingDepth--;
    common->context->flush();
    w.setTextObject(common->context->textObject() + 1);
    _common->fonts = std::move(common->fonts);
    _common->fontsMade = std::move(common->fontsMade);
    _common->fontsToHand.insert(_common->fontsToHand.end(), common->fontsToHand.begin(), common->fontsToHand.end());
    _common->images = std::move(common->images);
    _common->figures = std::move(common->figures);
    _common->invertedCmykJpegs = common->invertedCmykJpegs;
    return canvas.popGroupAsMask();
}

void CoreGraphicsPageOutputContext::outputRule(const zkc::Size &size, const zkc::Colour &colour)
{
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return;
    CGContextWrapper &w = *_common->context;
    w.flush();
    w.noteOtherDrawing();
    w.canvas().fillRectangle(w.deviceMatrix(), size.width, size.height, colour);
}

// Destinations and links are kept with their page and added to the finished
// file by a later pass.
void CoreGraphicsPageOutputContext::outputNamedDestination(const NamedDestination &destination)
{
    if (!_rasterisePictures || _common->links.empty())
        return;
    _common->links.back().destinations.push_back(
        {destination.targetName.stdString(),
         zkc::Point(destination.pageLocation.x, _pageHeight - destination.pageLocation.y)});
}

void CoreGraphicsPageOutputContext::outputGotoRect(const GotoRect &rect)
{
    if (!_rasterisePictures || _common->links.empty())
        return;
    if (rect.type != GotoRect::namedDestination && rect.type != GotoRect::url)
        return;
    std::string target = rect.targetIdentifier.stdString();
    if (rect.type == GotoRect::url && target.empty()) {
        zkc::error("CGPDFNodeOutput::didOutputPage: url was junk: ", rect.targetIdentifier);
        return;
    }
    _common->links.back().links.push_back({rect.pageRect, target, rect.type == GotoRect::url, rect.appearance});
}

// ---- document

std::shared_ptr<zkc::BaseError<>> CoreGraphicsOutputContext::init(std::shared_ptr<OutputFontManager> fontManager,
                                                                  const zkc::String &path, const zkc::String &title,
                                                                  const zkc::String &author, const zkc::String &subject)
{
    _common = std::make_shared<CoreGraphicsContextCommon>();
    _common->fontManager = std::move(fontManager);
    _title = title;
    _author = author;
    _subject = subject;
    _path = path;
    if (path == "")
        return zkc::makeError("CoreGraphicsOutputContext::init() passed empty path");
    return nullptr;
}

void CoreGraphicsOutputContext::begin(bool)
{
    // What was kept for the pages of a run that did not end is not drawn.
    _drawer.reset();
    _recorder.reset();
    _recording = false;
    _inPage = false;
    _pageContext.reset();
    if (!_common)
        _common = std::make_shared<CoreGraphicsContextCommon>();
    _common->fonts.clear();
    _common->fontIds.clear();
    _common->fontsMade.clear();
    _common->fontsToHand.clear();
    _common->drawnFonts.clear();
    _common->drawnFontIds.clear();
    _common->links.clear();
    _common->outlines.clear();
    _common->pageGlyphMarks.clear();
    _common->pageLiteralMarks.clear();
    _common->distinctGlyphMarks.clear();
    _common->glyphNamesNeedFreeType = false;
    _common->glyphPlaces.reset();
    _common->pagePlaces.clear();
    _common->sharedGlyphPlaces.clear();
    _glyphDigest.reset();
    _common->bitmapMarks.clear();
    _common->images.clear();
    _common->figures.clear();
    _common->invertedCmykJpegs = false;
    _document.reset();
    if (_file)
        std::fclose(_file);
    _file = nullptr;
    _pages = 0;
    _result = nullptr;
    _file = std::fopen(_path.stdString().c_str(), "wb");
    if (!_file) {
        _result = zkc::makeError(zkc::String("CoreGraphicsOutputContext::begin: cannot write ") + _path + ": " +
                                 zkc::String(std::strerror(errno)));
        zkc::error(*_result);
        return;
    }
    auto [document, error] = CairoPdfDocument::create(_file, 595, 842);
    if (error) {
        _result = error;
        zkc::error(*error);
        return;
    }
    _document = std::move(document);
    _document->setMetadata(_title, _author, _subject, "MarqelTeX CoreGraphicsOutputContext backend");
}

// ---- the pages' records and their drawing

struct CoreGraphicsOutputContext::PageRecords {
    enum class Kind : uint8_t {
        beginPage,
        endPage,
        move,
        concat,
        save,
        restore,
        turn,
        glyph,
        rule,
        destination,
        link,
    };
    struct Record {
        Kind kind;
        // The index of the colour in `colours`: of a glyph, a rule, the
        // page's background.
        uint32_t colour;
        // A glyph's font number and glyph, and where its characters begin
        // in `characters` and how many there are (noText: the glyph has
        // none). A concatenation, turn, destination or link: its index in
        // its list (in `font`).
        uint32_t font, glyph, text, textCount;
        CGNodeContextFont *node;
        // A move by (x, y); a rule's or a page's size.
        double x, y;
    };
    static constexpr uint32_t noText = std::numeric_limits<uint32_t>::max();
    // Records are handed over to be drawn once this many are kept, or the
    // page ends.
    static constexpr size_t handful = 16384;

    std::vector<Record> records;
    std::vector<uint32_t> characters;
    std::vector<zkc::Colour> colours;
    std::vector<Transform> transforms;
    struct Turn {
        int64_t pivotX, pivotY;
        double matrix[4];
    };
    std::vector<Turn> turns;
    std::vector<NamedDestination> destinations;
    std::vector<GotoRect> links;
    // The nodes made since the records before these were handed over, with
    // their font numbers and identifiers: the drawing side knows them before
    // it draws these.
    struct HandedFont {
        uint32_t number;
        std::shared_ptr<CGNodeContextFont> node;
        OutputFontId identifier;
    };
    std::vector<HandedFont> fonts;

    void add(Kind kind, double x = 0, double y = 0) { records.push_back(Record{kind, 0, 0, 0, 0, 0, nullptr, x, y}); }
    // Emptied for the next use; the lists keep their room.
    void clear()
    {
        records.clear();
        characters.clear();
        colours.clear();
        transforms.clear();
        turns.clear();
        destinations.clear();
        links.clear();
        fonts.clear();
    }
};

// The page context TeX draws on: it keeps each call as a record. Pictures
// and images, rare and drawn with much else (the image store, the picture
// interpreter's commands), are drawn in place once the records before them
// are.
class CoreGraphicsOutputContext::PageRecorder final : public OutputPageContext {
public:
    explicit PageRecorder(CoreGraphicsOutputContext &owner) : _owner(owner), _records(new PageRecords) {}

    PageRecords &records() { return *_records; }
    // The records kept, handed over for an empty list.
    std::unique_ptr<PageRecords> &held() { return _records; }
    // The next records use a list of colours of their own.
    void colourListEnded() { _colourKnown = false; }

    void beginPage(const zkc::Size &size) { _records->add(PageRecords::Kind::beginPage, size.width, size.height); }
    void endPage(const zkc::Colour &colour)
    {
        _records->add(PageRecords::Kind::endPage);
        _records->records.back().colour = colourIndex(colour);
    }

    void concatTransform(const Transform &t) override
    {
        if (t.xx == 1 && t.xy == 0 && t.yx == 0 && t.yy == 1 && t.wx == 0 && t.wy == 0 && t.ww == 1) {
            _records->add(PageRecords::Kind::move, t.xw, t.yw);
        } else {
            _records->add(PageRecords::Kind::concat);
            _records->records.back().font = uint32_t(_records->transforms.size());
            _records->transforms.push_back(t);
        }
        handIfFull();
    }
    void saveState() override
    {
        _records->add(PageRecords::Kind::save);
        handIfFull();
    }
    void restoreState() override
    {
        _records->add(PageRecords::Kind::restore);
        handIfFull();
    }
    void noteDriverTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4]) override
    {
        _records->add(PageRecords::Kind::turn);
        _records->records.back().font = uint32_t(_records->turns.size());
        _records->turns.push_back(PageRecords::Turn{pivotX, pivotY, {matrix[0], matrix[1], matrix[2], matrix[3]}});
        handIfFull();
    }
    void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                     const zkc::Colour &colour) override
    {
        CoreGraphicsContextCommon &common = *_owner._common;
        if (fontNumber >= common.fonts.size()) {
            zkc::error(
                "CoreGraphicsOutputContext::outputGlyph() outputting a glyph beyond the range of the font vector");
            return;
        }
        CGNodeContextFont *node = common.fontNode(fontNumber);
        if (!node) {
            if (fontNumber == 0)
                zkc::error("CoreGraphicsOutputContext: attempting to set a character in null font");
            return;
        }
        PageRecords &r = *_records;
        uint32_t text = PageRecords::noText;
        if (characters) {
            text = uint32_t(r.characters.size());
            r.characters.insert(r.characters.end(), characters, characters + characterCount);
        }
        r.records.push_back(PageRecords::Record{PageRecords::Kind::glyph, colourIndex(colour), fontNumber, glyph, text,
                                                characterCount, node, 0, 0});
        handIfFull();
    }
    void outputRule(const zkc::Size &size, const zkc::Colour &colour) override
    {
        _records->add(PageRecords::Kind::rule, size.width, size.height);
        _records->records.back().colour = colourIndex(colour);
        handIfFull();
    }
    void outputNamedDestination(const NamedDestination &destination) override
    {
        _records->add(PageRecords::Kind::destination);
        _records->records.back().font = uint32_t(_records->destinations.size());
        _records->destinations.push_back(destination);
        handIfFull();
    }
    void outputGotoRect(const GotoRect &rect) override
    {
        _records->add(PageRecords::Kind::link);
        _records->records.back().font = uint32_t(_records->links.size());
        _records->links.push_back(rect);
        handIfFull();
    }
    void outputSyncRect(const SyncRect &) override {}

    void outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                     const zkc::Colour &colour) override
    {
        if (OutputPageContext *page = drawnPage())
            page->outputImage(imageContainer, imageIndex, clipRect, colour);
    }
    void outputPicture(std::shared_ptr<PGFPicture> picture) override
    {
        if (OutputPageContext *page = drawnPage())
            page->outputPicture(std::move(picture));
    }

private:
    // The page drawn so far, once everything before is drawn.
    OutputPageContext *drawnPage()
    {
        _owner.handRecords();
        _owner.waitForDrawing();
        return _owner._pageContext.get();
    }
    void handIfFull()
    {
        if (_records->records.size() >= PageRecords::handful)
            _owner.handRecords();
    }
    // Glyphs come in runs of one colour: a colour is listed once for each
    // change.
    uint32_t colourIndex(const zkc::Colour &colour)
    {
        if (!_colourKnown || colour != _colour) {
            _colour = colour;
            _colourKnown = true;
            _records->colours.push_back(colour);
        }
        return uint32_t(_records->colours.size() - 1);
    }

    CoreGraphicsOutputContext &_owner;
    std::unique_ptr<PageRecords> _records;
    zkc::Colour _colour;
    bool _colourKnown = false;
};

// The thread that draws the records handed to it, in the order they were
// handed. A few handfuls wait at most: TeX waits when it is that far ahead,
// so that a long document's records take no more room than a short one's.
// Without a thread of its own (none could be started) the records are drawn
// as they are handed over.
class CoreGraphicsOutputContext::PageDrawer {
public:
    explicit PageDrawer(CoreGraphicsOutputContext &owner) : _owner(owner)
    {
        try {
            _thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // Drawn as they are handed over.
        }
    }
    // What waits is not drawn: the document it was for goes too.
    ~PageDrawer()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _waiting.clear();
            _stopping = true;
        }
        _changed.notify_all();
        if (_thread.joinable())
            _thread.join();
    }
    PageDrawer(const PageDrawer &) = delete;
    PageDrawer &operator=(const PageDrawer &) = delete;

    // Hands `records` over to be drawn; it is given an empty list back.
    void hand(std::unique_ptr<PageRecords> &records)
    {
        if (!_thread.joinable()) {
            draw(*records);
            records->clear();
            return;
        }
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [&] { return _waiting.size() < waitingAtMost; });
        _waiting.push_back(std::move(records));
        if (!_spare.empty()) {
            records = std::move(_spare.back());
            _spare.pop_back();
        }
        lock.unlock();
        _changed.notify_all();
        if (!records)
            records = std::make_unique<PageRecords>();
    }
    // Returns once everything handed over is drawn.
    void wait()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [&] { return _waiting.empty() && !_drawing; });
    }
    // Why the drawing stopped, once everything handed over is drawn; empty
    // when nothing failed.
    const std::string &failure() const { return _failure; }

private:
    static constexpr size_t waitingAtMost = 2;

    // Once drawing failed (out of memory), nothing more is drawn: the file
    // is not finished.
    void draw(PageRecords &records)
    {
        if (!_failure.empty())
            return;
        try {
            _owner.replay(records);
        } catch (const std::exception &e) {
            _failure = e.what();
            if (_failure.empty())
                _failure = "failed";
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            _changed.wait(lock, [&] { return _stopping || !_waiting.empty(); });
            if (_waiting.empty())
                return;
            std::unique_ptr<PageRecords> records = std::move(_waiting.front());
            _waiting.pop_front();
            _drawing = true;
            lock.unlock();
            _changed.notify_all();
            draw(*records);
            records->clear();
            lock.lock();
            _drawing = false;
            _spare.push_back(std::move(records));
            _changed.notify_all();
        }
    }

    CoreGraphicsOutputContext &_owner;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::unique_ptr<PageRecords>> _waiting;
    std::vector<std::unique_ptr<PageRecords>> _spare;
    bool _drawing = false;
    bool _stopping = false;
    // The drawing side's.
    std::string _failure;
    std::thread _thread;
};

CoreGraphicsOutputContext::CoreGraphicsOutputContext() = default;

CoreGraphicsOutputContext::~CoreGraphicsOutputContext()
{
    // The drawing stops first; cairo then writes out what the document
    // holds, into the file still open.
    _drawer.reset();
    _pageContext.reset();
    if (_common)
        _common->context.reset();
    _document.reset();
    if (_file)
        std::fclose(_file);
}

OutputPageContext *CoreGraphicsOutputContext::pageContext()
{
    if (_recording)
        return _recorder.get();
    return _pageContext ? static_cast<OutputPageContext *>(_pageContext.get()) : _nullPage.get();
}

void CoreGraphicsOutputContext::handRecords()
{
    if (!_recorder)
        return;
    PageRecords &records = _recorder->records();
    // The nodes made since, for the digest of the pages' glyphs.
    for (uint32_t n : _common->fontsToHand)
        if (n < _common->fonts.size() && n < _common->fontIds.size())
            records.fonts.push_back(PageRecords::HandedFont{n, _common->fonts[n], _common->fontIds[n]});
    _common->fontsToHand.clear();
    if (records.records.empty() && records.fonts.empty())
        return;
    if (!_drawer)
        _drawer = std::make_unique<PageDrawer>(*this);
    _drawer->hand(_recorder->held());
    _recorder->colourListEnded();
}

void CoreGraphicsOutputContext::waitForDrawing()
{
    if (_drawer)
        _drawer->wait();
}

void CoreGraphicsOutputContext::replay(PageRecords &records)
{
    for (auto &font : records.fonts) {
        size_t n = font.number;
        if (n >= _common->drawnFonts.size()) {
            _common->drawnFonts.resize(n + 1);
            _common->drawnFontIds.resize(n + 1);
        }
        _common->drawnFonts[n] = std::move(font.node);
        _common->drawnFontIds[n] = std::move(font.identifier);
    }
    using Kind = PageRecords::Kind;
    for (const PageRecords::Record &r : records.records) {
        if (r.kind == Kind::beginPage) {
            startPage(zkc::Size(r.x, r.y));
            continue;
        }
        if (r.kind == Kind::endPage) {
            finishPage(records.colours[r.colour]);
            continue;
        }
        CoreGraphicsPageOutputContext *page = _pageContext.get();
        if (!page)
            continue;
        switch (r.kind) {
        case Kind::move: page->concatTransform(Transform::translation(r.x, r.y)); break;
        case Kind::concat: page->concatTransform(records.transforms[r.font]); break;
        case Kind::save: page->saveState(); break;
        case Kind::restore: page->restoreState(); break;
        case Kind::turn: {
            const PageRecords::Turn &t = records.turns[r.font];
            page->noteDriverTurn(t.pivotX, t.pivotY, t.matrix);
            break;
        }
        case Kind::glyph:
            page->drawGlyph(r.node, r.font, r.glyph,
                            r.text == PageRecords::noText ? nullptr : records.characters.data() + r.text, r.textCount,
                            records.colours[r.colour]);
            break;
        case Kind::rule: page->outputRule(zkc::Size(r.x, r.y), records.colours[r.colour]); break;
        case Kind::destination: page->outputNamedDestination(records.destinations[r.font]); break;
        case Kind::link: page->outputGotoRect(records.links[r.font]); break;
        case Kind::beginPage:
        case Kind::endPage: break;
        }
    }
}

void CoreGraphicsOutputContext::beginPage(const zkc::Size &pageSize)
{
    _inPage = true;
    if (!_document) {
        // Drawn nowhere: nothing to hand over.
        waitForDrawing();
        startPage(pageSize);
        return;
    }
    if (!_recorder)
        _recorder = std::make_unique<PageRecorder>(*this);
    _recording = true;
    _recorder->beginPage(pageSize);
}

void CoreGraphicsOutputContext::startPage(const zkc::Size &pageSize)
{
    double w = pageSize.width, h = pageSize.height;
    // A size PDF cannot hold is drawn on the largest page it can.
    auto usable = [](double x) { return std::isfinite(x) ? std::min(std::max(x, 1.0), 14400.0) : 595.0; };
    if (w != usable(w) || h != usable(h))
        zkc::error("CoreGraphicsOutputContext::beginPage: page size ", w, " x ", h, " bp cannot be written; using ",
                   usable(w), " x ", usable(h));
    w = usable(w);
    h = usable(h);
    _pageSize = zkc::Size(w, h);
    // Without a document the page is drawn nowhere.
    CairoCanvas *canvas = nullptr;
    if (_document) {
        _document->setPageSize(w, h);
        canvas = &_document->canvas();
        canvas->pushGroup();
    }
    if (_document)
        _common->links.emplace_back();
    _common->context = canvas ? std::make_shared<CGContextWrapper>(canvas, h) : nullptr;
    if (canvas) {
        _common->pageGlyphMarks.clear();
        _common->context->setGlyphMarks(&_common->pageGlyphMarks);
        _common->pageLiteralMarks.clear();
        _common->context->setLiteralMarks(&_common->pageLiteralMarks);
        _common->bitmapMarks.emplace_back();
        _common->context->setBitmapMarks(&_common->bitmapMarks.back());
    }
    _pageContext = canvas ? std::make_shared<CoreGraphicsPageOutputContext>(true, h, _common) : nullptr;
}

void CoreGraphicsOutputContext::endPage(const zkc::Colour &pageColour, const PageRevision &)
{
    if (!_inPage)
        return;
    _inPage = false;
    if (!_recording)
        return;
    _recorder->endPage(pageColour);
    handRecords();
}

void CoreGraphicsOutputContext::finishPage(const zkc::Colour &pageColour)
{
    if (!_document || !_common->context)
        return;
    _common->context->flush();
    _common->context->setGlyphMarks(nullptr);
    digestPageGlyphs();
    _document->canvas().popGroupOver(pageColour, _pageSize.width, _pageSize.height);
    _document->showPage();
    _pages++;
}

void CoreGraphicsOutputContext::end()
{
    if (_inPage)
        endPage(zkc::Colour(1, 1, 1, 1), PageRevision());
    // Everything is drawn before the file is finished; what drew it is
    // this thread's again.
    handRecords();
    waitForDrawing();
    if (_drawer && !_drawer->failure().empty() && !_result)
        _result = zkc::makeError(zkc::String("CoreGraphicsOutputContext::end: the pages could not be drawn: ") +
                                 zkc::String(_drawer->failure()));
    _drawer.reset();
    _recording = false;
    _pageContext.reset();
    if (_common)
        _common->context.reset();
    if (_document) {
        if (_pages == 0) {
            // A PDF needs at least one page.
            startPage(zkc::Size(595, 842));
            finishPage(zkc::Colour(1, 1, 1, 1));
            _pageContext.reset();
            _common->context.reset();
        }
        // Nothing is drawn any more: what the finishing pass needs to know
        // of the text is found beside cairo's own finishing.
        if (drawnTextNeedsNoFreeType()) {
            try {
                _drawnText = std::async(std::launch::async, [this] { return drawnText(); });
            } catch (const std::system_error &) {
                // Found afterwards instead.
            }
        }
        if (_common) {
            std::vector<std::shared_ptr<FreeTypeFace>> faces;
            for (const auto &font : _common->fonts)
                if (auto node = std::dynamic_pointer_cast<CGNodeContextUnicodeFont>(font))
                    if (node->font() && node->font()->face())
                        faces.push_back(node->font()->face());
            FreeTypeFace::makeShortenedPrograms(faces);
        }
        auto error = _document->finish();
        _document.reset();
        if (error && !_result)
            _result = error;
    }
    if (_file) {
        // Flushed, not synced: the finishing pass reads the file back through
        // the system's cache, and the finished file is synced where it is put
        // in place (AtomicPdfWriterContext). Waiting here for the disk cost
        // 15 ms of a 10-page document's run and 50 ms of a 500-page one's.
        if (std::fflush(_file) != 0 && !_result)
            _result = zkc::makeError(zkc::String("CoreGraphicsOutputContext::end: cannot write ") + _path);
        if (std::fclose(_file) != 0 && !_result)
            _result = zkc::makeError(zkc::String("CoreGraphicsOutputContext::end: cannot write ") + _path);
        _file = nullptr;
    } else if (!_result) {
        _result = zkc::makeError("CoreGraphicsOutputContext::end: no document was begun");
    }
    if (_common)
        _common->images.clear();
    // The finishing pass and the included PDF pages go through qpdf, in a
    // module opened at the end of the run, once what the pages' drawing
    // held is given back: a run does not load qpdf and the libraries it
    // links while its pages are drawn and their fonts held, and what they
    // allocate as they load does not sit among the memory given back.
    // Without the module the file cannot be finished.
    const PdfFinishingModule *module = nullptr;
    std::vector<std::string> dropped;
    std::vector<PdfStepMaker> makers;
    if (!_result) {
        makers = finishingSteps(dropped);
        // The steps hold what they need of the glyphs drawn: the records
        // they were made from go before the pass reads the file, and with
        // them what cairo and the font workers let go of while the file was
        // finished goes back to the system (the workers' heaps are not the
        // pass's, and would otherwise keep it all to the end).
        _glyphDigest.reset();
        if (_common) {
            std::vector<CoreGraphicsContextCommon::DistinctMark>().swap(_common->distinctGlyphMarks);
            std::vector<CGContextWrapper::GlyphMark>().swap(_common->pageGlyphMarks);
            std::vector<CGContextWrapper::LiteralMark>().swap(_common->pageLiteralMarks);
            std::vector<std::vector<CGContextWrapper::BitmapMark>>().swap(_common->bitmapMarks);
            _common->glyphPlaces.reset();
            PdfPageGlyphs().swap(_common->pagePlaces);
        }
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
        std::string why;
        module = pdfFinishingModule(why);
        if (!module)
            _result = zkc::makeError(zkc::String("CoreGraphicsOutputContext::end: ") + zkc::String(why));
    }
    if (module) {
        std::vector<PdfFileStep> steps;
        steps.reserve(makers.size());
        for (PdfStepMaker &maker : makers)
            steps.push_back(maker(*module));
        makers.clear();
        // A process that ends with this file may leave the pass's document
        // to its exit, unless included pages are placed after it, which
        // would hold a second document beside the first.
        bool placesFigures = _common && (!_common->figures.empty() || _common->invertedCmykJpegs);
        PdfFileEnding ending =
            _processEndsAfterwards && !placesFigures ? PdfFileEnding::processEnds : PdfFileEnding::processGoesOn;
        if (auto error = module->rewritePdfFile(_path, std::move(steps), ending))
            zkc::error("CoreGraphicsOutputContext::end: the finished file was not completed: ", *error);
        // A link to a place on no written page is what a live run, which
        // writes only the pages on screen, makes all the time; a whole
        // run's undefined targets are in TeX's own log. Neither is a fault
        // of the application.
        for (const auto &line : dropped)
            zkc::debug("CoreGraphicsOutputContext::end: left out ", line);
        for (const auto &line : _unconvertedPrograms)
            zkc::error("CoreGraphicsOutputContext::end: ", line);
    }
    // Included PDF pages come last, so that the passes above see only the
    // document's own fonts and pages.
    if (!_result && _common && (!_common->figures.empty() || _common->invertedCmykJpegs)) {
        std::vector<std::string> warnings;
        if (auto error = module->placePdfFigures(_path, _common->figures, _common->invertedCmykJpegs, &warnings))
            _result = error;
        for (const auto &line : warnings)
            zkc::error("CoreGraphicsOutputContext::end: ", line);
    }
    if (_common)
        _common->figures.clear();
    // A file that could not be finished leaves the text unasked for.
    if (_drawnText.valid())
        _drawnText.wait();
    if (_result)
        zkc::error(*_result);
}

void CoreGraphicsOutputContext::pushTypesetFont(const OutputFontId &font)
{
    // The font is opened when it is first drawn.
    _common->fontIds.push_back(font);
    _common->fonts.push_back(nullptr);
    _common->fontsMade.push_back(0);
}

void CoreGraphicsOutputContext::noteOutline(const OutlineEntry &entry)
{
    if (_common)
        _common->outlines.push_back(entry);
}

CGNodeContextFont *CoreGraphicsContextCommon::fontNode(uint32_t n)
{
    if (n >= fonts.size() || n >= fontIds.size())
        return nullptr;
    if (fontsMade[n])
        return fonts[n].get();
    fontsMade[n] = 1;
    const OutputFontId &font = fontIds[n];
    std::shared_ptr<OutputFont> outputFont = fontManager ? fontManager->outputFontForIdentifier(font) : nullptr;
    if (!outputFont) {
        if (!font.ignoreIfMissing)
            zkc::error("CoreGraphicsOutputContext::outputCharacter: failed to find the font with id: ", font);
        return nullptr;
    }
    auto node = createBackendFontForOutputFont(outputFont);
    if (auto bitmaps = std::dynamic_pointer_cast<CGNodeContextGfFont>(node)) {
        // Advances as TeX has them, for the file's /Widths.
        OutputFontManager::TexFontMetrics metrics;
        if (font.kind == OutputFontId::tex && fontManager->texFontMetrics(font, metrics))
            bitmaps->setWidths(std::move(metrics.widths));
    }
    fonts[n] = std::move(node);
    if (fonts[n])
        fontsToHand.push_back(n);
    return fonts[n].get();
}

std::vector<PdfStepMaker> CoreGraphicsOutputContext::finishingSteps(std::vector<std::string> &dropped)
{
    std::vector<PdfStepMaker> steps;
    // The fonts' widths and descriptors first: they rewrite the text of the
    // pages, which the later steps leave alone.
    DrawnText text = _drawnText.valid() ? _drawnText.get() : drawnText();
    // Then one font dictionary for each metric file, as pdfTeX writes them.
    PdfTeXGlyphOwners owners;
    DrawnType1Programs drawn;
    std::map<std::string, std::shared_ptr<zkc::Data>> programs;
    auto objects = pdfTeXFontObjects(owners, _type1FontsAsCff ? &drawn : nullptr);
    if (_type1FontsAsCff)
        giveProgramWidths(objects, drawn, programs);
    if (!text.first.empty() && !objects.empty()) {
        // Both in one reading of the pages' text; the second step makes the
        // dictionaries alone should the first fail.
        auto second = std::make_shared<PdfFileStep>();
        steps.push_back([fonts = std::move(text.first), glyphs = std::move(text.second), objects = std::move(objects),
                         owners = std::move(owners), second](const PdfFinishingModule &module) mutable {
            auto [both, alone] = module.fontMetricsAndDictionariesSteps(std::move(fonts), std::move(glyphs),
                                                                        std::move(objects), std::move(owners));
            *second = std::move(alone);
            return both;
        });
        steps.push_back([second](const PdfFinishingModule &) { return std::move(*second); });
    } else if (!text.first.empty()) {
        steps.push_back(
            [fonts = std::move(text.first), glyphs = std::move(text.second)](const PdfFinishingModule &module) mutable {
                return module.fontMetricsStep(std::move(fonts), std::move(glyphs));
            });
    } else if (!objects.empty()) {
        steps.push_back(
            [objects = std::move(objects), owners = std::move(owners)](const PdfFinishingModule &module) mutable {
                return module.texFontDictionariesStep(std::move(objects), std::move(owners));
            });
    }
    // Their programs as CFF, once the dictionaries are made.
    _unconvertedPrograms.clear();
    if (!programs.empty())
        steps.push_back([programs = std::move(programs), this](const PdfFinishingModule &module) mutable {
            return module.type1CffFontsStep(std::move(programs), &_unconvertedPrograms);
        });
    bitmapFontsStep(steps);
    // The steps take the links and the outline over: nothing else reads
    // them once the file is finished.
    steps.push_back([links = std::exchange(_common->links, {}), &dropped](const PdfFinishingModule &module) mutable {
        return module.linksStep(std::move(links), &dropped);
    });
    steps.push_back(
        [outlines = std::exchange(_common->outlines, {}), &dropped](const PdfFinishingModule &module) mutable {
            return module.outlinesStep(std::move(outlines), &dropped);
        });
    return steps;
}

void CoreGraphicsOutputContext::bitmapFontsStep(std::vector<PdfStepMaker> &steps) const
{
    if (!_common)
        return;
    // One font of the file for each bitmap font: one bitmap file at one
    // size (the nodes of one TeX font share its file).
    std::map<std::pair<const GfFile *, double>, uint32_t> byFile;
    std::map<const CGNodeContextFont *, uint32_t> fontOfNode;
    std::vector<const CGNodeContextGfFont *> nodes;
    std::vector<std::set<uint32_t>> codes;
    std::vector<std::vector<PdfBitmapMark>> pages;
    pages.reserve(_common->bitmapMarks.size());
    for (const auto &marks : _common->bitmapMarks) {
        auto &page = pages.emplace_back();
        for (const auto &mark : marks) {
            auto [found, added] = fontOfNode.try_emplace(mark.font, 0);
            if (added) {
                auto *node = dynamic_cast<const CGNodeContextGfFont *>(mark.font);
                if (!node || !node->font())
                    return;
                auto [group, fresh] = byFile.try_emplace(
                    {node->font()->gfFile().get(), node->font()->backendIdentifier().size}, uint32_t(nodes.size()));
                if (fresh) {
                    nodes.push_back(node);
                    codes.emplace_back();
                }
                found->second = group->second;
            }
            codes[found->second].insert(mark.code);
            page.push_back(PdfBitmapMark{
                found->second, mark.code, mark.x, mark.y, {mark.across[0], mark.across[1]}, {mark.up[0], mark.up[1]}});
        }
    }
    if (nodes.empty())
        return;
    std::vector<PdfBitmapFont> fonts(nodes.size());
    for (size_t i = 0; i < nodes.size(); i++)
        if (!nodes[i]->describe(codes[i], fonts[i]))
            return;
    steps.push_back([fonts = std::move(fonts), pages = std::move(pages)](const PdfFinishingModule &module) mutable {
        return module.bitmapFontsStep(std::move(fonts), std::move(pages));
    });
}

std::vector<PdfTeXFontObject> CoreGraphicsOutputContext::pdfTeXFontObjects(PdfTeXGlyphOwners &owners,
                                                                           DrawnType1Programs *drawn)
{
    std::vector<PdfTeXFontObject> objects;
    if (!_common)
        return objects;
    // The object of each TeX font (by its metric file's name), and the
    // first TeX font of each object drawn, whose widths the object has.
    std::map<zkc::String, size_t> objectOfName;
    std::vector<int64_t> objectOfFont(_common->fonts.size(), -1);
    std::vector<uint8_t> looked(_common->fonts.size(), 0);
    std::vector<std::vector<uint32_t>> codesOfGlyphs(_common->fonts.size());
    // Each glyph's first mark says all a later one could.
    for (const auto *marks : {&_common->distinctGlyphMarks}) {
        for (const auto &mark : *marks) {
            uint32_t n = mark.font;
            if (n >= looked.size() || n >= _common->fontIds.size())
                continue;
            if (!looked[n]) {
                looked[n] = 1;
                auto node = std::dynamic_pointer_cast<CGNodeContextUnicodeFont>(_common->fonts[n]);
                auto surrogate = node ? std::dynamic_pointer_cast<Type1SurrogateOutputFont>(node->font()) : nullptr;
                const OutputFontId &id = _common->fontIds[n];
                OutputFontManager::TexFontMetrics metrics;
                if (!surrogate || !surrogate->face() || surrogate->face()->postscriptName().empty() ||
                    id.kind != OutputFontId::tex || !_common->fontManager ||
                    !_common->fontManager->texFontMetrics(id, metrics))
                    continue;
                auto [entry, added] = objectOfName.try_emplace(id.backendIdentifier.name, objects.size());
                objectOfFont[n] = int64_t(entry->second);
                auto &codes = codesOfGlyphs[n];
                for (uint32_t code = 0; code < 256; code++) {
                    uint32_t g = surrogate->namedGlyphForCode(code);
                    if (g == 0 || g == UnicodeOutputFont::noGlyph)
                        continue;
                    if (g >= codes.size())
                        codes.resize(size_t(g) + 1, UnicodeOutputFont::noGlyph);
                    if (codes[g] == UnicodeOutputFont::noGlyph)
                        codes[g] = code;
                }
                // A metric file drawn at another size before has its object;
                // the glyph is noted there below all the same, as it may be
                // the only one drawn at this size.
                if (added) {
                    const FreeTypeFace &face = *surrogate->face();
                    PdfTeXFontObject &object = objects.emplace_back();
                    object.postscriptName = face.postscriptName();
                    object.encodingFile = surrogate->encodingFile();
                    object.names.assign(256, std::string());
                    object.texts.assign(256, std::u32string());
                    object.widths.assign(256, std::numeric_limits<double>::quiet_NaN());
                    object.used.assign(256, false);
                    if (drawn) {
                        drawn->programs.push_back(face.type1ProgramBytes());
                        auto &texts = drawn->texts.emplace_back(256);
                        auto &names = drawn->names.emplace_back(256);
                        for (uint32_t code = 0; code < 256; code++) {
                            texts[code] = surrogate->unicodeModeText(code);
                            uint32_t glyph = surrogate->namedGlyphForCode(code);
                            if (glyph != 0 && glyph != UnicodeOutputFont::noGlyph)
                                names[code] = face.glyphName(glyph);
                        }
                    }
                    for (uint32_t code = 0; code < 256; code++) {
                        object.texts[code] = surrogate->pdfTeXText(code);
                        if (code < metrics.widths.size() && std::isfinite(metrics.widths[code]))
                            object.widths[code] = pdfTeXWidth(id.backendIdentifier.size, metrics.widths[code]);
                    }
                }
            }
            if (objectOfFont[n] < 0)
                continue;
            const auto &codes = codesOfGlyphs[n];
            uint32_t code = mark.glyph < codes.size() ? codes[mark.glyph] : UnicodeOutputFont::noGlyph;
            if (code >= 256)
                continue;
            PdfTeXFontObject &object = objects[size_t(objectOfFont[n])];
            if (!object.used[code]) {
                object.used[code] = true;
                if (mark.face)
                    object.names[code] = mark.face->glyphName(mark.glyph);
            }
        }
    }
    // The glyphs that another metric file drew than the first: the first
    // one's object, and the others' places with their objects.
    auto objectOf = [&](uint32_t n) { return n < objectOfFont.size() ? objectOfFont[n] : int64_t(-1); };
    std::set<std::string> shared;
    owners.pages.resize(_common->sharedGlyphPlaces.size());
    for (size_t page = 0; page < _common->sharedGlyphPlaces.size(); page++)
        for (auto &[key, places] : _common->sharedGlyphPlaces[page]) {
            std::vector<PdfTeXGlyphPlace> kept;
            for (const auto &place : places)
                if (int64_t object = objectOf(place.object); object >= 0)
                    kept.push_back(PdfTeXGlyphPlace{place.x, place.y, uint32_t(object)});
            if (kept.empty())
                continue;
            shared.insert(key);
            owners.pages[page].emplace(key, std::move(kept));
        }
    std::vector<std::unordered_map<std::string, std::vector<PdfTeXGlyphPlace>>>().swap(_common->sharedGlyphPlaces);
    if (!shared.empty()) {
        std::set<std::pair<const FreeTypeFace *, uint32_t>> seen;
        for (const auto &mark : _common->distinctGlyphMarks) {
            if (!mark.face || !seen.insert({mark.face, mark.glyph}).second)
                continue;
            std::string key = mark.face->postscriptName() + "/" + mark.face->glyphName(mark.glyph);
            if (int64_t object = objectOf(mark.font); object >= 0 && shared.count(key))
                owners.first.emplace(key, uint32_t(object));
        }
    }
    return objects;
}

void CoreGraphicsOutputContext::giveProgramWidths(std::vector<PdfTeXFontObject> &objects,
                                                  const DrawnType1Programs &drawn,
                                                  std::map<std::string, std::shared_ptr<zkc::Data>> &programs)
{
    std::map<const zkc::Data *, std::unique_ptr<Type1CffProgram>> read;
    for (size_t i = 0; i < objects.size() && i < drawn.programs.size() && i < drawn.texts.size(); i++) {
        PdfTeXFontObject &object = objects[i];
        const std::shared_ptr<zkc::Data> &bytes = drawn.programs[i];
        if (!bytes)
            continue;
        auto [entry, added] = read.try_emplace(bytes.get());
        if (added) {
            std::string error;
            entry->second = Type1CffProgram::read(
                std::string_view(reinterpret_cast<const char *>(bytes->bytes()), bytes->length()), error);
        }
        const Type1CffProgram *program = entry->second.get();
        if (!program)
            continue;
        // The widths of the glyphs the pages drew, as the program's font
        // matrix (with any widening of the font's) makes them; every other
        // code has none.
        std::vector<double> widths(256, std::numeric_limits<double>::quiet_NaN());
        bool measured = true;
        for (size_t code = 0; code < 256 && measured; code++) {
            if (!object.used[code] || object.names[code].empty())
                continue;
            double width = 0, box[4];
            std::string error;
            measured = program->glyphMetrics(object.names[code], width, box, error);
            widths[code] = width * program->fontMatrix()[0] * 1000;
        }
        // A program that cannot be measured cannot be converted either.
        if (!measured)
            continue;
        object.widths = std::move(widths);
        for (size_t code = 0; code < 256; code++)
            object.texts[code] = object.used[code] ? drawn.texts[i][code] : std::u32string();
        programs.emplace(object.postscriptName, bytes);
    }
    // The fonts of one encoding file share its character map, of the codes
    // any of them drew; a code drawn whose glyph has no text leaves them
    // without one, as xdvipdfmx leaves them. An encoding most of whose
    // names are WinAnsiEncoding's is given by its differences from it.
    std::map<std::string, std::vector<size_t>> ofEncoding;
    for (size_t i = 0; i < objects.size() && i < drawn.names.size(); i++)
        ofEncoding[objects[i].encodingFile.empty() ? "\n" + std::to_string(i) : objects[i].encodingFile].push_back(i);
    for (const auto &[file, members] : ofEncoding) {
        std::vector<std::u32string> texts(256);
        std::vector<bool> used(256, false);
        bool complete = true;
        for (size_t i : members)
            for (size_t code = 0; code < 256; code++)
                if (objects[i].used[code] && !objects[i].names[code].empty() && objects[i].names[code] != ".notdef") {
                    used[code] = true;
                    texts[code] = objects[i].texts[code];
                    complete = complete && !texts[code].empty();
                }
        int alike = 0;
        for (int code = 0; code < 256; code++) {
            const std::string &name = drawn.names[members.front()][size_t(code)];
            const char *winAnsi = winAnsiEncodingName(code);
            if (name.empty() || name == ".notdef" ? !winAnsi : winAnsi && name == winAnsi)
                alike++;
        }
        for (size_t i : members) {
            objects[i].hasCharacterMap = complete;
            if (!objects[i].encodingFile.empty()) {
                objects[i].texts = texts;
                objects[i].winAnsiBase = alike >= 64;
            }
        }
    }
}

CoreGraphicsOutputContext::DrawnText CoreGraphicsOutputContext::drawnText()
{
    DrawnText text;
    text.first = texFontMetricsOfDrawnFonts();
    if (!text.first.empty())
        text.second = std::move(_common->glyphPlaces);
    return text;
}

bool CoreGraphicsOutputContext::drawnTextNeedsNoFreeType() const
{
    if (!_common)
        return false;
    for (const auto &font : _common->fonts) {
        auto node = std::dynamic_pointer_cast<CGNodeContextUnicodeFont>(font);
        if (node && node->font() && node->font()->face() && !node->font()->face()->shortensProgram())
            return false;
    }
    return !_common->glyphNamesNeedFreeType;
}

// What is kept from page to page for finding the exact places of the
// glyphs.
struct CoreGraphicsOutputContext::GlyphDigest {
    struct SharedTableOrder {
        bool operator()(const std::shared_ptr<const std::vector<uint32_t>> &a,
                        const std::shared_ptr<const std::vector<uint32_t>> &b) const
        {
            return *a < *b;
        }
    };
    struct FaceGlyphHash {
        size_t operator()(const std::pair<const FreeTypeFace *, uint32_t> &k) const
        {
            return std::hash<const void *>()(k.first) * 31 + k.second;
        }
    };
    // The key of each drawn glyph, by face and glyph number, and the TeX
    // font that drew it first.
    struct GlyphKey {
        std::string key;
        uint32_t firstFont = 0;
    };
    std::unordered_map<std::pair<const FreeTypeFace *, uint32_t>, GlyphKey, FaceGlyphHash> keys;
    // Each TeX font's metric file, as a number of its own (-1: not known yet).
    std::vector<int64_t> metricFiles;
    std::map<zkc::String, int64_t> metricFileNumbers;
    // What is known of each TeX font, by its number: whether it was looked
    // at, whether it is a system font, and the character code of each glyph
    // (the lowest code that names it; noGlyph for the others).
    struct FontCodes {
        bool made = false;
        bool native = false;
        std::shared_ptr<const std::vector<uint32_t>> codes;
    };
    std::vector<FontCodes> fontCodes;
    // The tables of codes made so far, one of each: the sizes of a metric
    // file (a document of many sizes has hundreds) share theirs.
    std::set<std::shared_ptr<const std::vector<uint32_t>>, SharedTableOrder> codeTables;
    std::map<uint32_t, std::unique_ptr<RasterFont>> rasterFonts;
    std::unique_ptr<PdfTeXRaster> raster;
    // The face, glyph and TeX font of each distinct mark.
    struct MarkKey {
        const FreeTypeFace *face;
        uint32_t glyph, font;
        bool operator==(const MarkKey &) const = default;
    };
    struct MarkKeyHash {
        size_t operator()(const MarkKey &k) const
        {
            return (std::hash<const void *>()(k.face) * 31 + k.glyph) * 131 + k.font;
        }
    };
    std::unordered_set<MarkKey, MarkKeyHash> distinct;
    // The page's glyphs on pdfTeX's raster, reused from page to page.
    std::vector<RasterGlyph> pageRaster;
    std::vector<RasterLiteral> pageLiterals;

    // What each TeX font's glyphs came to, so that a glyph drawn again
    // (most glyphs of a page) is looked up in a table rather than in the
    // hashed sets above. A font draws from one face; a mark of another
    // face, or of a glyph number past the tables, goes the long way.
    static constexpr uint32_t tabledGlyphs = 4096;
    static constexpr int32_t keyUnknown = -2, keyNone = -1;
    struct FontGlyphs {
        const FreeTypeFace *face = nullptr;
        bool faceKnown = false;
        // Whether the mark (face, glyph, font) was met (such marks are
        // kept here rather than in `distinct`), a bit a glyph.
        std::vector<bool> seen;
        // The number of each glyph's key (in `keyGlyphs`), or keyUnknown or
        // keyNone: a glyph's key is that of its face and glyph number, so
        // the sizes of a face (a document of many sizes has hundreds) share
        // their face's table.
        std::vector<int32_t> *key = nullptr;
    };
    std::vector<FontGlyphs> fontGlyphs;
    std::unordered_map<const FreeTypeFace *, std::vector<int32_t>> faceKeys;
    // The keys met so far, numbered, and each key's number.
    std::vector<const GlyphKey *> keyGlyphs;
    std::unordered_map<const GlyphKey *, int32_t> keyNumbers;
    // The current page's list of each key, by number (null: none yet).
    std::vector<std::vector<std::pair<double, double>> *> pageLists;

    // The table of the font `n` when its marks of `face` can use it.
    FontGlyphs *tableFor(uint32_t n, const FreeTypeFace *face)
    {
        if (n >= fontGlyphs.size()) {
            if (n > 1u << 20)
                return nullptr;
            fontGlyphs.resize(size_t(n) + 1);
        }
        FontGlyphs &font = fontGlyphs[n];
        if (!font.faceKnown) {
            font.faceKnown = true;
            font.face = face;
            font.key = &faceKeys[face];
        }
        return font.face == face ? &font : nullptr;
    }
    // The number of a key of `keys` (its address stays while the map
    // lives).
    int32_t numberOf(const GlyphKey *glyph)
    {
        auto [found, added] = keyNumbers.try_emplace(glyph, int32_t(keyGlyphs.size()));
        if (added) {
            keyGlyphs.push_back(glyph);
            pageLists.push_back(nullptr);
        }
        return found->second;
    }
};

void CoreGraphicsOutputContext::digestPageGlyphs()
{
    if (!_common)
        return;
    if (!_glyphDigest)
        _glyphDigest = std::make_shared<GlyphDigest>();
    GlyphDigest &digest = *_glyphDigest;
    auto &marks = _common->pageGlyphMarks;
    for (const auto &mark : marks) {
        GlyphDigest::FontGlyphs *table = digest.tableFor(mark.font, mark.face);
        if (table && mark.glyph < GlyphDigest::tabledGlyphs) {
            if (mark.glyph >= table->seen.size())
                table->seen.resize(size_t(mark.glyph) + 1, false);
            if (table->seen[mark.glyph])
                continue;
            table->seen[mark.glyph] = true;
        } else if (!digest.distinct.insert(GlyphDigest::MarkKey{mark.face, mark.glyph, mark.font}).second) {
            continue;
        }
        _common->distinctGlyphMarks.push_back({mark.face, mark.glyph, mark.font});
        if (mark.face && !mark.face->shortensProgram())
            _common->glyphNamesNeedFreeType = true;
    }
    // The glyphs go where pdflatex's readers see them, on pdfTeX's raster
    // of thousandths of the font size.
    auto fontOf = [&](uint32_t n) -> const GlyphDigest::FontCodes & {
        if (n >= digest.fontCodes.size())
            digest.fontCodes.resize(size_t(n) + 1);
        GlyphDigest::FontCodes &font = digest.fontCodes[n];
        if (!font.made && n < _common->drawnFonts.size()) {
            font.made = true;
            auto node = std::dynamic_pointer_cast<CGNodeContextUnicodeFont>(_common->drawnFonts[n]);
            font.native = node && node->font() && node->font()->isNative();
            auto surrogate = node ? std::dynamic_pointer_cast<Type1SurrogateOutputFont>(node->font()) : nullptr;
            auto codes = std::make_shared<std::vector<uint32_t>>();
            for (uint32_t code = 0; surrogate && code < 256; code++) {
                uint32_t g = surrogate->namedGlyphForCode(code);
                if (g == 0 || g == UnicodeOutputFont::noGlyph)
                    continue;
                if (g >= codes->size())
                    codes->resize(size_t(g) + 1, UnicodeOutputFont::noGlyph);
                if ((*codes)[g] == UnicodeOutputFont::noGlyph)
                    (*codes)[g] = code;
            }
            font.codes = *digest.codeTables.insert(std::move(codes)).first;
        }
        return font;
    };
    auto codeOf = [&](uint32_t n, uint32_t glyph) -> uint32_t {
        const GlyphDigest::FontCodes &font = fontOf(n);
        return font.codes && glyph < font.codes->size() ? (*font.codes)[glyph] : UnicodeOutputFont::noGlyph;
    };
    // System fonts are drawn at the shaper's places, which the file keeps
    // exactly; their glyphs are known by number, as their names may be
    // missing or shared.
    auto isNative = [&](uint32_t n) { return fontOf(n).native; };
    auto &raster = digest.pageRaster;
    raster.clear();
    raster.reserve(marks.size());
    // A glyph upright in a turn of the driver goes on the raster of the
    // turned box's own space, where pdfTeX writes its text: at its place
    // were the box not turned, the pivot's place and the glyph's offset
    // from it in the box's space.
    static const std::vector<CGContextWrapper::Turn> noTurns;
    const auto &turns = _common->context ? _common->context->turns() : noTurns;
    // The pivot's place were the box not turned (in a turn inside another,
    // its page place is turned too): its place in TeX's coordinates, in
    // the page's own space (from an origin 72bp in, where pdfTeX's is one
    // true inch in).
    auto unturnedPivotX = [](const CGContextWrapper::Turn &t) {
        return scaledPointsToBigPoints(double(t.pivotX - pdfTeXTrueInch)) + 72;
    };
    auto offsetInTurn = [&](const CGContextWrapper::GlyphMark &mark, double &u, double &v) {
        const Transform &t = turns[size_t(mark.turn)].space;
        double dx = mark.x - t.xw, dy = (_common->context->pageHeight() - mark.y) - t.yw;
        double det = t.xx * t.yy - t.xy * t.yx;
        u = (t.yy * dx - t.xy * dy) / det;
        v = (t.xx * dy - t.yx * dx) / det;
        return std::isfinite(u) && std::isfinite(v);
    };
    // The page's picture literals, before the raster's glyphs as they came
    // before the marks.
    auto &literals = digest.pageLiterals;
    literals.clear();
    const auto &literalMarks = _common->pageLiteralMarks;
    size_t nextLiteral = 0;
    for (size_t k = 0; k < marks.size(); k++) {
        for (; nextLiteral < literalMarks.size() && literalMarks[nextLiteral].before <= k; nextLiteral++)
            literals.push_back(RasterLiteral{raster.size(), literalMarks[nextLiteral].x, literalMarks[nextLiteral].y});
        const auto &mark = marks[k];
        if (isNative(mark.font))
            continue;
        uint32_t code = codeOf(mark.font, mark.glyph);
        double u = 0, v = 0;
        if (mark.turn >= 0 && size_t(mark.turn) < turns.size() && offsetInTurn(mark, u, v)) {
            const CGContextWrapper::Turn &t = turns[size_t(mark.turn)];
            raster.push_back(RasterGlyph{mark.font, code, unturnedPivotX(t) + u,
                                         scaledPointsToBigPoints(double(t.pivotY)) + v,
                                         code != UnicodeOutputFont::noGlyph, mark.textObject});
            continue;
        }
        raster.push_back(RasterGlyph{mark.font, code, mark.x, mark.y,
                                     mark.upright && code != UnicodeOutputFont::noGlyph, mark.textObject});
    }
    if (!digest.raster)
        digest.raster = std::make_unique<PdfTeXRaster>([this, &digest](uint32_t n) -> const RasterFont * {
            auto &entry = digest.rasterFonts[n];
            if (!entry && n < _common->drawnFontIds.size() && _common->fontManager) {
                const OutputFontId &id = _common->drawnFontIds[n];
                std::shared_ptr<const std::vector<double>> widths;
                if (id.kind == OutputFontId::tex && (widths = _common->fontManager->texFontWidths(id))) {
                    entry = std::make_unique<RasterFont>();
                    entry->name = id.backendIdentifier.name.stdString();
                    entry->size = id.backendIdentifier.size;
                    entry->widths = std::move(widths);
                }
            }
            return entry.get();
        });
    digest.raster->placePage(raster, literals);
    if (!_common->glyphPlaces)
        _common->glyphPlaces = std::make_shared<PdfGlyphPlaceSpool>();
    PdfPageGlyphs &page = _common->pagePlaces;
    page.clear();
    // The key of a mark: its face's PostScript name and its glyph's, made
    // when the glyph is first met, with the TeX font that drew it first.
    auto keyOf = [&](const CGContextWrapper::GlyphMark &mark, bool native) -> const GlyphDigest::GlyphKey & {
        auto [found, added] = digest.keys.try_emplace({mark.face, mark.glyph});
        GlyphDigest::GlyphKey &glyph = found->second;
        if (added) {
            glyph.firstFont = mark.font;
            if (mark.face && !mark.face->postscriptName().empty()) {
                std::string name = native ? nativeGlyphKey(mark.glyph) : mark.face->glyphName(mark.glyph);
                if (!name.empty())
                    glyph.key = mark.face->postscriptName() + "/" + name;
            }
        }
        return glyph;
    };
    auto metricFileOf = [&](uint32_t n) -> int64_t {
        if (n >= digest.metricFiles.size())
            digest.metricFiles.resize(size_t(n) + 1, -1);
        int64_t &number = digest.metricFiles[n];
        if (number < 0 && n < _common->drawnFontIds.size())
            number = digest.metricFileNumbers
                         .try_emplace(_common->drawnFontIds[n].backendIdentifier.name,
                                      int64_t(digest.metricFileNumbers.size()))
                         .first->second;
        return number;
    };
    auto &shared = _common->sharedGlyphPlaces.emplace_back();
    // The page's list of each key, by the key's number; the keys this page
    // used, to clear them for the next.
    std::vector<int32_t> used;
    auto place = [&](int32_t number, const CGContextWrapper::GlyphMark &mark, bool native, double x, double y) {
        const GlyphDigest::GlyphKey &glyph = *digest.keyGlyphs[size_t(number)];
        auto &list = digest.pageLists[size_t(number)];
        if (!list) {
            list = &page[glyph.key];
            used.push_back(number);
        }
        list->emplace_back(x, y);
        // One program drawn through two metric files (T1 and TS1, say)
        // shows a glyph both drew with the dictionary of the one that drew
        // it where it stands.
        if (!native && mark.font != glyph.firstFont && metricFileOf(mark.font) != metricFileOf(glyph.firstFont))
            shared[glyph.key].push_back(PdfTeXGlyphPlace{x, y, mark.font});
    };
    // The page's turns as the finished file finds them, with the places of
    // the glyphs upright in each.
    std::vector<PdfDriverTurn> driven(turns.size());
    for (size_t n = 0; n < turns.size(); n++) {
        const CGContextWrapper::Turn &t = turns[n];
        PdfDriverTurn &d = driven[n];
        d.pivotX = t.pivotX;
        d.pivotY = t.pivotY;
        std::copy(std::begin(t.matrix), std::end(t.matrix), std::begin(d.matrix));
        d.parent = t.parent;
        CanvasMatrix m = _common->context->deviceMatrixFor(t.space);
        d.xx = m.xx;
        d.xy = m.xy;
        d.yx = m.yx;
        d.yy = m.yy;
        d.x0 = m.x0;
        d.y0 = m.y0;
        d.pageHeight = _common->context->pageHeight();
        if (t.moved) {
            // The box's origin as the turn it lies in sees it (the page's
            // own space for none), from the box's unturned place.
            double ox = t.space.xw, oy = t.space.yw;
            if (t.parent >= 0 && size_t(t.parent) < n) {
                const CGContextWrapper::Turn &p = turns[size_t(t.parent)];
                double det = p.space.xx * p.space.yy - p.space.xy * p.space.yx;
                double dx = ox - p.space.xw, dy = oy - p.space.yw;
                ox = (p.space.yy * dx - p.space.xy * dy) / det + unturnedPivotX(p);
                oy = (p.space.xx * dy - p.space.yx * dx) / det + scaledPointsToBigPoints(double(p.pivotY));
            }
            d.shiftX = ox - unturnedPivotX(t);
            d.shiftY = oy - scaledPointsToBigPoints(double(t.pivotY));
            if (!(std::fabs(d.shiftX) < 1e9) || !(std::fabs(d.shiftY) < 1e9))
                d.shiftX = d.shiftY = 0;
        }
    }
    size_t placed = 0; // the next of the page's glyphs on pdfTeX's raster
    for (const auto &mark : marks) {
        bool native = isNative(mark.font);
        double x = native ? mark.x : raster[placed].x, y = mark.y;
        double u = 0, v = 0;
        if (!native && mark.turn >= 0 && size_t(mark.turn) < turns.size() && offsetInTurn(mark, u, v)) {
            // Back from the box's space to the page's drawing.
            PdfDriverTurn &d = driven[size_t(mark.turn)];
            double along = raster[placed].x - unturnedPivotX(turns[size_t(mark.turn)]);
            x = d.xx * along + d.xy * v + d.x0;
            y = d.yx * along + d.yy * v + d.y0;
            d.glyphs.emplace_back(x, y);
        }
        if (!native)
            placed++;
        GlyphDigest::FontGlyphs *table = digest.tableFor(mark.font, mark.face);
        if (table && mark.glyph < GlyphDigest::tabledGlyphs) {
            std::vector<int32_t> &keys = *table->key;
            if (mark.glyph >= keys.size())
                keys.resize(size_t(mark.glyph) + 1, GlyphDigest::keyUnknown);
            int32_t &number = keys[mark.glyph];
            if (number == GlyphDigest::keyUnknown) {
                const GlyphDigest::GlyphKey &glyph = keyOf(mark, native);
                number = glyph.key.empty() ? GlyphDigest::keyNone : digest.numberOf(&glyph);
            }
            if (number != GlyphDigest::keyNone)
                place(number, mark, native, x, y);
            continue;
        }
        const GlyphDigest::GlyphKey &glyph = keyOf(mark, native);
        if (!glyph.key.empty())
            place(digest.numberOf(&glyph), mark, native, x, y);
    }
    for (int32_t number : used)
        digest.pageLists[size_t(number)] = nullptr;
    addDriverTurns(page, driven);
    _common->glyphPlaces->addPage(page);
    // The records themselves are not needed any more.
    marks.clear();
    if (marks.capacity() > 16384)
        marks.shrink_to_fit();
}

std::map<std::string, PdfFontMetrics> CoreGraphicsOutputContext::texFontMetricsOfDrawnFonts()
{
    std::map<std::string, PdfFontMetrics> result;
    if (!_common)
        return result;
    // A font file drawn at several sizes gets the widths of the size drawn
    // first, as pdfTeX gives them.
    std::map<std::string, uint32_t> firstDrawn;
    std::set<const FreeTypeFace *> seen;
    // pdfTeX makes one font of a metric file at all its sizes, and writes
    // the fonts in the reverse order of their first use; fonts of one font
    // file (T1 and TS1 drawn from one Type 1 file, say) share a descriptor,
    // whose heights come from the metrics of the font written first. So the
    // descriptor of a file takes the metrics of the metric file drawn from
    // it whose first use came last (at the size it was first used at).
    std::map<std::string, uint32_t> descriptorFont;
    {
        std::map<zkc::String, uint64_t> firstUseOfMetricFile;
        std::map<std::string, std::pair<uint64_t, uint32_t>> latest;
        uint64_t order = 0;
        // Only the first glyph of each TeX font can be a first use.
        std::vector<uint8_t> fontSeen(_common->fontIds.size(), 0);
        for (const auto *marks : {&_common->distinctGlyphMarks})
            for (const auto &mark : *marks) {
                if (!mark.face || mark.font >= fontSeen.size() || fontSeen[mark.font])
                    continue;
                fontSeen[mark.font] = 1;
                if (seen.insert(mark.face).second)
                    firstDrawn.try_emplace(mark.face->postscriptName(), mark.font);
                auto [use, added] =
                    firstUseOfMetricFile.try_emplace(_common->fontIds[mark.font].backendIdentifier.name, order++);
                if (!added)
                    continue;
                auto &last = latest[mark.face->postscriptName()];
                if (last.first <= use->second + 1) {
                    last = {use->second + 1, mark.font};
                }
            }
        for (const auto &[name, use] : latest)
            descriptorFont[name] = use.second;
    }
    // The glyphs drawn with each face, at any size: only they are in the
    // file's fonts, and only they need widths and texts.
    std::unordered_map<const FreeTypeFace *, std::vector<uint8_t>> drawnGlyphs;
    for (const auto &mark : _common->distinctGlyphMarks) {
        if (!mark.face)
            continue;
        auto &drawn = drawnGlyphs[mark.face];
        if (mark.glyph >= drawn.size())
            drawn.resize(size_t(mark.glyph) + 1, 0);
        drawn[mark.glyph] = 1;
    }
    for (size_t n = 0; n < _common->fonts.size() && n < _common->fontIds.size(); n++) {
        auto node = std::dynamic_pointer_cast<CGNodeContextUnicodeFont>(_common->fonts[n]);
        if (!node || !node->used() || !node->font() || !node->font()->face() ||
            node->font()->face()->postscriptName().empty())
            continue;
        const FreeTypeFace &face = *node->font()->face();
        auto surrogate = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(node->font());
        if (node->font()->isNative()) {
            // Drawn at the shaper's advances, which the embedded program
            // holds exactly.
            PdfFontMetrics &pdf = result[face.postscriptName()];
            pdf.widthsFromProgram = true;
            pdf.programBytes = face.sfntBytes();
            pdf.programIndex = face.faceIndex();
            continue;
        }
        OutputFontManager::TexFontMetrics metrics;
        bool hasMetrics = _common->fontManager && _common->fontManager->texFontMetrics(_common->fontIds[n], metrics);
        if (!hasMetrics && !node->textAfterwards())
            continue;
        // Several TeX fonts (one font file at several sizes) may share a
        // name; they give the same texts, and the same widths in
        // thousandths of their sizes but for rounding.
        PdfFontMetrics &pdf = result[face.postscriptName()];
        if (!pdf.hasProgramDescription) {
            const FreeTypeFace::ProgramDescription &d = face.programDescription();
            pdf.hasProgramDescription = d.hasBoundingBox || d.hasItalicAngle || d.hasStemWidth;
            pdf.hasBoundingBox = d.hasBoundingBox;
            std::copy(std::begin(d.boundingBox), std::end(d.boundingBox), pdf.boundingBox);
            pdf.hasItalicAngle = d.hasItalicAngle;
            pdf.italicAngle = d.italicAngle;
            // A program slanted by the map file leans by the slant's angle
            // more, cut to whole degrees as pdfTeX cuts it.
            if (face.programSlant() != 0) {
                pdf.hasProgramDescription = pdf.hasItalicAngle = true;
                pdf.italicAngle = int(double(d.italicAngle) - std::atan(face.programSlant()) * 180 / std::numbers::pi);
            }
            pdf.hasStemWidth = d.hasStemWidth;
            pdf.stemWidth = d.stemWidth;
        }
        auto describing = descriptorFont.find(face.postscriptName());
        bool describes = describing == descriptorFont.end() ? !pdf.hasDescriptor : describing->second == n;
        if (hasMetrics && describes) {
            pdf.hasDescriptor = true;
            pdf.ascent = metrics.ascent;
            pdf.descent = metrics.descent;
            pdf.capHeight = metrics.capHeight;
            pdf.xHeight = metrics.xHeight;
        }
        if (!surrogate)
            continue;
        // The outlines are widened by the font's extension: the width in
        // the font's own space is the TeX width divided by it.
        double extend = surrogate->extend();
        auto drawnFirst = firstDrawn.find(face.postscriptName());
        bool widthsOfThisSize = drawnFirst == firstDrawn.end() || drawnFirst->second == n;
        auto drawnWithFace = drawnGlyphs.find(&face);
        for (uint32_t code = 0; code < 256; code++) {
            // Only glyphs the pages drew are in the embedded program, and
            // those have been tried; the others need not be.
            uint32_t glyph = surrogate->namedGlyphForCode(code);
            if (glyph == 0 || glyph == UnicodeOutputFont::noGlyph)
                continue;
            if (drawnWithFace == drawnGlyphs.end() || glyph >= drawnWithFace->second.size() ||
                !drawnWithFace->second[glyph])
                continue;
            std::string name = face.glyphName(glyph);
            if (name.empty())
                continue;
            if (node->textAfterwards() && surrogate->unicodeForCode(code) != 0) {
                auto [text, added] = pdf.texts.try_emplace(name);
                if (added)
                    text->second = glyphText(uint32_t(surrogate->unicodeForCode(code)));
            }
            if (widthsOfThisSize && code < metrics.widths.size() && std::isfinite(metrics.widths[code]))
                pdf.widths.try_emplace(std::move(name), metrics.widths[code] / extend);
        }
    }
    return result;
}

// ---- atomic writer

namespace {

// Copies the finished file at `from` over the file at `path` as
// zkc::writeDataAtomically would write it (through links, into a new file
// beside it that is flushed to disk and then renamed over it, keeping the
// old file's permissions), but with the copy made by the kernel rather than
// through a buffer in memory. False, with nothing left behind, when that
// cannot be done; the caller then writes the file the usual way.
bool copyFinishedFileInPlace(const std::string &from, const std::string &path)
{
    std::string target = zkc::platform::resolveLinkChain(path);
    std::string intermediate = target + ".zkintermediate";
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(in);
        return false;
    }
    int out = ::open(intermediate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    off_t left = info.st_size;
    while (ok && left > 0) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            ok = false;
            break;
        }
        left -= n;
    }
    ::close(in);
    if (ok) {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(out, old.st_mode & 07777);
        if (::fsync(out) != 0 && errno != EINVAL)
            ok = false;
    }
    if (::close(out) != 0)
        ok = false;
    if (ok && ::rename(intermediate.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(intermediate.c_str());
    return ok;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> AtomicPdfWriterContext::init(std::shared_ptr<OutputFontManager> fontManager,
                                                               const zkc::String &path)
{
    _fontManager = std::move(fontManager);
    _path = path;
    if (path == "")
        return zkc::makeError("AtomicPdfWriterContext::init(): core graphics output context initialisation failed",
                              zkc::makeError("CoreGraphicsOutputContext::init() passed empty path"));
    return nullptr;
}

void AtomicPdfWriterContext::begin(bool flag)
{
    _begun = flag;
    _pagesBegun = 0;
    _result = nullptr;
    _temporary.reset();
    _inner.reset();
    if (!flag)
        return;
    _temporary = zkc::TemporaryFileSystemItem::create("pdf");
    _inner = std::make_shared<CoreGraphicsOutputContext>();
    _inner->setType1FontsAsCff(_type1FontsAsCff);
    if (auto error = _inner->init(_fontManager, _temporary->path(), "", "", "")) {
        _result =
            zkc::makeError("AtomicPdfWriterContext::init(): core graphics output context initialisation failed", error);
        zkc::error(*_result);
        _begun = false;
        return;
    }
    _inner->setProcessEndsAfterwards(_processEndsAfterwards);
    _inner->begin(true);
}

void AtomicPdfWriterContext::beginPage(const zkc::Size &pageSize)
{
    if (_begun) {
        _pagesBegun++;
        _inner->beginPage(pageSize);
    }
}

void AtomicPdfWriterContext::endPage(const zkc::Colour &pageColour, const PageRevision &revision)
{
    if (_begun)
        _inner->endPage(pageColour, revision);
}

OutputPageContext *AtomicPdfWriterContext::pageContext()
{
    if (_begun) {
        if (OutputPageContext *page = _inner->pageContext())
            return page;
    }
    return _nullPage.get();
}

void AtomicPdfWriterContext::end()
{
    if (!_begun)
        return;
    _begun = false;
    _inner->end();
    // The temporary PDF goes when this function returns.
    std::shared_ptr<zkc::TemporaryFileSystemItem> temporary = std::move(_temporary);
    if (auto error = _inner->result()) {
        _result = error;
        return;
    }
    // No page shipped: as pdfTeX, no file (an earlier run's stays).
    if (_pagesBegun == 0) {
        _result = zkc::makeError("No pages of output.");
        return;
    }
    std::shared_ptr<zkc::BaseError<>> failure;
    if (!copyFinishedFileInPlace(temporary->path().stdString(), _path.stdString())) {
        std::shared_ptr<zkc::Data> data = zkc::readDataFromPath(temporary->path());
        if (!data || data->length() == 0)
            failure = zkc::makeError(zkc::String("cannot read back ") + temporary->path());
        else
            failure = zkc::writeDataAtomically(data, _path);
    }
    if (failure) {
        _result = zkc::makeError(zkc::String("AtomicPdfWriterContext::end(): failed to write PDF: ") +
                                 failure->description());
        zkc::error(*_result);
    }
}

void AtomicPdfWriterContext::pushTypesetFont(const OutputFontId &font)
{
    if (_begun)
        _inner->pushTypesetFont(font);
}

void AtomicPdfWriterContext::noteOutline(const OutlineEntry &entry)
{
    if (_begun)
        _inner->noteOutline(entry);
}

} // namespace zkt
