#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Data.h"

namespace zkt::platform {

// The largest bitmap the engine decodes: each side and the pixel count are
// checked against these before any pixel memory is taken.
constexpr uint32_t maximumBitmapSide = 30000;
constexpr uint64_t maximumBitmapPixels = uint64_t(64) * 1024 * 1024;

// Every decoded bitmap of the process holds a claim on one budget of pixel
// memory, given back when the bitmap goes. A bitmap that would take the
// total past the budget is not decoded (its file is reported instead), so
// that a document of image bombs cannot take the machine's memory.
constexpr uint64_t defaultBitmapMemoryBudget = uint64_t(2) << 30;
void setBitmapMemoryBudget(uint64_t bytes);
uint64_t bitmapMemoryBudget();
// The pixel memory the decoded bitmaps hold now.
uint64_t bitmapMemoryInUse();

class BitmapMemoryClaim {
public:
    BitmapMemoryClaim() = default;
    ~BitmapMemoryClaim();
    BitmapMemoryClaim(const BitmapMemoryClaim &) = delete;
    BitmapMemoryClaim &operator=(const BitmapMemoryClaim &) = delete;
    // Claims `bytes` when they fit in what the budget has left.
    bool claim(uint64_t bytes);

private:
    uint64_t _bytes = 0;
};

// A decoded PNG or JPEG file: its pixels as 32-bit native-endian words,
// alpha in the high byte and colours premultiplied by it (cairo's ARGB32
// layout), rows from the top.
struct DecodedBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    // Pixels per inch from the file; 0 when it gives none.
    double dpiX = 0;
    double dpiY = 0;
    bool hasAlpha = false;
    // 1 grey, 3 colour, 4 CMYK (JPEG only): the components of the file.
    int components = 3;
    // A CMYK JPEG file stored inverted, as Adobe's programs write them.
    bool invertedCmyk = false;
    std::vector<uint32_t> pixels;
    // The pixels' share of the budget.
    BitmapMemoryClaim memory;
    // For a JPEG file, its bytes, so that a PDF can carry them unchanged.
    std::shared_ptr<zkc::Data> jpegData;
};

// A PNG file whose compressed rows a PDF can carry as they are (the PDF
// reader undoes PNG's row filters itself), so that writing it needs neither
// its pixels nor a second compression: not interlaced, no transparency, at
// most 8 bits a sample, and no gamma but the screen's, so that its colours
// are the ones its decoded pixels would have.
struct PngRows {
    uint32_t width = 0;
    uint32_t height = 0;
    double dpiX = 0;
    double dpiY = 0;
    // 1, 2, 4 or 8.
    int bitDepth = 8;
    // 0 grey, 2 colour, 3 palette.
    int colourType = 2;
    // For a palette image: 2^bitDepth RGB triples, the entries the file does
    // not give black.
    std::string palette;
    // The file's image data chunks joined: one zlib stream.
    std::shared_ptr<zkc::Data> compressed;
};

// The rows of a PNG file held in memory when it is such a file and its data
// checks whole (every chunk's checksum; the zlib stream inflated to its end,
// exactly one filter byte and row per line), without keeping any pixels.
// Null for any other file: it is decoded instead, which tells what is wrong
// with a damaged one.
std::shared_ptr<const PngRows> readPngRows(const std::shared_ptr<zkc::Data> &data);

// Decodes a PNG or JPEG file held in memory (told apart by their
// signatures). Empty, with the reason in `error`, when the bytes are neither,
// are damaged, or hold a bitmap larger than the limits above.
std::shared_ptr<DecodedBitmap> decodeBitmap(const std::shared_ptr<zkc::Data> &data, std::string &error);

// One page of a PDF document: its crop box in PDF units and its rotation in
// degrees (0, 90, 180 or 270).
struct PdfPageGeometry {
    double boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    int rotation = 0;
};

// The pages of a PDF document held in memory; false, with the reason in
// `error`, when it cannot be opened (damaged, or protected by a password).
bool readPdfPageGeometry(const std::shared_ptr<zkc::Data> &data, std::vector<PdfPageGeometry> &pages,
                         std::string &error);

} // namespace zkt::platform
