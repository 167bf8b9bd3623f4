#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/text/String.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace zkt {

class FreeTypeFace;

// An affine map in cairo's order: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct CanvasMatrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    bool operator==(const CanvasMatrix &o) const
    {
        return xx == o.xx && yx == o.yx && xy == o.xy && yy == o.yy && x0 == o.x0 && y0 == o.y0;
    }
};

// The matrix, or when it cannot be inverted (a scaling by 0, numbers that
// are not finite) one that draws everything far below a pixel's size.
CanvasMatrix invertibleMatrix(const CanvasMatrix &matrix);

// `matrix` followed by a scaling by (sx, sy) after a move by (0, ty) of the
// space it maps, when the result can be drawn with: finite and invertible.
// A box of 2e300 big points, or one squeezed to nothing, cannot; cairo
// would refuse it and draw nothing more on the page at all.
bool drawableMatrix(const CanvasMatrix &matrix, double ty, double sx, double sy, CanvasMatrix &result);

struct CanvasGlyph {
    unsigned long index;
    double x, y;
};

struct CanvasCluster {
    int bytes;
    int glyphs;
};

// One glyph of a font of bitmaps.
struct CanvasBitmapGlyph {
    // Pixels across and down, the rows from the top, one byte per pixel
    // (not nought: ink).
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // The raster's top left corner from the glyph's origin, in pixels, x
    // to the right and y upwards.
    int64_t left = 0, top = 0;
    // How far the glyph moves the pen, in ems (the font's size).
    double advance = 0;
};

// A font whose glyphs are 1-bit rasters at a fixed resolution, drawn as a
// font of its own: a PDF file gets it as a Type 3 font with one image mask
// per glyph, shown as text (so that its text can be extracted). Its space
// has y upwards: a font matrix for a top-down canvas turns y over.
class CanvasBitmapFace {
public:
    // Fills in the glyph of a code; false when the font has none (it is
    // then drawn as nothing and does not move the pen).
    using GlyphSource = std::function<bool(uint32_t code, CanvasBitmapGlyph &glyph)>;
    // `pixelsAcross` and `pixelsUp` pixels per em; no glyph's ink lies
    // farther than `reach` ems from its origin in any direction (cairo
    // clips the glyphs it shows to that distance). Null when cairo cannot
    // make the font.
    static std::shared_ptr<CanvasBitmapFace> create(GlyphSource source, double pixelsAcross, double pixelsUp,
                                                    double reach);
    ~CanvasBitmapFace();
    CanvasBitmapFace(const CanvasBitmapFace &) = delete;
    CanvasBitmapFace &operator=(const CanvasBitmapFace &) = delete;
    cairo_font_face_t *cairoFace() const { return _face; }

private:
    CanvasBitmapFace() = default;
    cairo_font_face_t *_face = nullptr;
};

// A face at one font matrix, ready to draw with. cairo draws text with a
// font of the options of what it draws on: one made for a vector file (a
// PDF page, or a group of one) is the very font cairo draws the file's
// text with, where one made for no surface in particular has cairo make
// another of its own for each size.
class CanvasFont {
public:
    CanvasFont(const std::shared_ptr<FreeTypeFace> &face, const CanvasMatrix &fontMatrix, bool forVectorFile = false);
    CanvasFont(const std::shared_ptr<CanvasBitmapFace> &face, const CanvasMatrix &fontMatrix);
    ~CanvasFont();
    CanvasFont(const CanvasFont &) = delete;
    CanvasFont &operator=(const CanvasFont &) = delete;
    bool valid() const { return _font != nullptr; }
    cairo_scaled_font_t *scaledFont() const { return _font; }
    // The outline font file drawn from; null for bitmap faces.
    const std::shared_ptr<FreeTypeFace> &face() const { return _face; }

private:
    void scale(cairo_font_face_t *face, const CanvasMatrix &fontMatrix, bool forVectorFile = false);

    std::shared_ptr<FreeTypeFace> _face;
    std::shared_ptr<CanvasBitmapFace> _bitmapFace;
    cairo_scaled_font_t *_font = nullptr;
};

// Drawing on one cairo context. Coordinates are the device space of the
// surface (for a PDF surface: big points from the top left corner of the
// page, y downwards) unless a matrix is given.
class CairoCanvas {
public:
    explicit CairoCanvas(cairo_t *context);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas &) = delete;
    CairoCanvas &operator=(const CairoCanvas &) = delete;

    void save();
    void restore();
    void setMatrix(const CanvasMatrix &matrix);
    void resetMatrix();
    void setColour(const zkc::Colour &colour);

    // The rectangle (0, 0, width, height) under the matrix, filled.
    void fillRectangle(const CanvasMatrix &matrix, double width, double height, const zkc::Colour &colour);
    // Glyphs at device positions; `utf8` and the clusters tell which text
    // each glyph stands for (no clusters: none).
    void showGlyphs(const CanvasFont &font, const zkc::Colour &colour, const std::vector<CanvasGlyph> &glyphs,
                    const std::string &utf8, const std::vector<CanvasCluster> &clusters);
    // An 8-bit coverage mask of width x height pixels (rows from the top)
    // painted in `colour`, the mask's unit square mapped by `matrix`.
    void paintMask(const CanvasMatrix &matrix, const uint8_t *pixels, int width, int height, int stride,
                   const zkc::Colour &colour);

    // Fills the rectangle (0, 0, width, height) of the space that `matrix`
    // maps to the device with 32-bit pixels (alpha high, premultiplied,
    // rows from the top: the top row at y = height), smoothed between
    // pixel centres.
    void paintSmoothPixels(const CanvasMatrix &matrix, const uint32_t *pixels, int pixelWidth, int pixelHeight,
                           double width, double height);
    // The device box of the current clip: x0, y0, x1, y1.
    void clipExtents(double box[4]);
    // How many pixels per device unit a drawing made as pixels needs to
    // look smooth on this canvas: 1 on a bitmap, more on a vector file.
    double pixelsPerUnit() const;
    // True when the canvas writes a vector file (a PDF file), where glyphs
    // of bitmap fonts are kept as text; false for pixels.
    bool writesVectorFile() const;
    // Ends a pushGroup: what was drawn is painted through the soft mask of
    // 8-bit values `mask` (rows from the top), whose pixel (i, j) covers the
    // device square from (x0 + i / scale, y0 + j / scale); nothing is
    // painted outside it.
    void popGroupMasked(const uint8_t *mask, int width, int height, double x0, double y0, double scale);
    // Ends a pushGroup and keeps what was drawn, in device space, as a mask
    // for popGroupMaskedBy: on a vector file it stays vectors and text.
    std::shared_ptr<cairo_pattern_t> popGroupAsMask();
    // Ends a pushGroup: what was drawn is painted through the alpha of
    // `mask` (from popGroupAsMask); a null mask paints nothing.
    void popGroupMaskedBy(const std::shared_ptr<cairo_pattern_t> &mask);

    // Paths, in the space of the current matrix.
    void newPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();
    void fill(bool evenOdd, bool preserve);
    void stroke(bool preserve);
    void clip(bool evenOdd);
    void setLineWidth(double width);
    // 0 miter, 1 round, 2 bevel; 0 butt, 1 round, 2 square.
    void setLineJoin(int join);
    void setLineCap(int cap);
    void setMiterLimit(double limit);
    // No lengths: a solid line.
    void setDash(const std::vector<double> &lengths, double phase);
    // The PDF blend modes in their order: normal, multiply, screen, overlay,
    // darken, lighten, colour dodge, colour burn, soft light, hard light,
    // difference, exclusion, hue, saturation, colour, luminosity.
    void setBlendMode(int mode);
    // Paints a shading through the current clip, in the space of the
    // current matrix: along the line from (x0, y0) to (x1, y1), or from the
    // first circle to the second, with the stops' colours at their offsets
    // (0 to 1). The linear one goes on beyond its ends; the radial one
    // covers the second circle and no more.
    struct Stop {
        double offset;
        zkc::Colour colour;
    };
    void paintLinearShading(double x0, double y0, double x1, double y1, const std::vector<Stop> &stops);
    void paintRadialShading(double x0, double y0, double r0, double x1, double y1, double r1,
                            const std::vector<Stop> &stops);
    // A group whose drawing is composited at the end, as one, with `alpha`.
    void beginTransparencyGroup();
    void endTransparencyGroup(double alpha);

    // The drawing from here to popGroupOnto is collected and then painted
    // over a rectangle of `background` covering (0, 0, width, height).
    void pushGroup();
    void popGroupOver(const zkc::Colour &background, double width, double height);

    // Ends the page of a paged surface.
    void showPage();

    // The cairo context, for the other platform drawing of this folder.
    cairo_t *context() const { return _cr; }

    // The context's own failure, when it has one.
    std::string failure() const;

private:
    cairo_t *_cr;
};

// Drawing into pixels of the caller's: premultiplied 32-bit pixels, alpha
// in the high byte of each native-endian word, rows `stride` bytes apart.
class CairoImageCanvas {
public:
    ~CairoImageCanvas();
    CairoImageCanvas(const CairoImageCanvas &) = delete;
    CairoImageCanvas &operator=(const CairoImageCanvas &) = delete;
    // Null when cairo cannot draw into such pixels.
    static std::unique_ptr<CairoImageCanvas> create(uint8_t *pixels, int width, int height, int stride);
    CairoCanvas &canvas() { return *_canvas; }
    // Writes what was drawn into the pixels.
    void finish();

private:
    CairoImageCanvas() = default;
    cairo_surface_t *_surface = nullptr;
    std::unique_ptr<CairoCanvas> _canvas;
};

// A PDF file being written by cairo into a stream of our own.
class CairoPdfDocument {
public:
    ~CairoPdfDocument();
    CairoPdfDocument(const CairoPdfDocument &) = delete;
    CairoPdfDocument &operator=(const CairoPdfDocument &) = delete;

    // Writes to the open file (which the document does not close).
    static std::pair<std::unique_ptr<CairoPdfDocument>, std::shared_ptr<zkc::BaseError<>>>
    create(FILE *file, double width, double height);

    void setMetadata(const zkc::String &title, const zkc::String &author, const zkc::String &subject,
                     const zkc::String &creator);
    // The size of the page about to be drawn.
    void setPageSize(double width, double height);
    void showPage();
    // Writes the rest of the file; an error when cairo or the file failed at
    // any point.
    std::shared_ptr<zkc::BaseError<>> finish();

    CairoCanvas &canvas() { return *_canvas; }
    cairo_surface_t *surface() const { return _surface; }

private:
    CairoPdfDocument() = default;
    static int writeBytes(void *closure, const unsigned char *data, unsigned int length);
    // Writes out what writeBytes gathered; false (and the document failed)
    // when the file refuses it.
    bool flushPending();

    FILE *_file = nullptr;
    bool _writeFailed = false;
    // cairo hands its output over a few bytes at a time (an operator, a
    // number, a glyph string): gathered here and written in large blocks.
    std::vector<unsigned char> _pending;
    cairo_surface_t *_surface = nullptr;
    std::unique_ptr<CairoCanvas> _canvas;
};

} // namespace zkt
