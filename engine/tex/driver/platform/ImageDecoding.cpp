#include "engine/tex/driver/platform/ImageDecoding.h"
#include "engine/output/platform/PdfFinishingModule.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <exception>
#include <limits>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace zkt::platform {

namespace {

std::atomic<uint64_t> memoryBudget{defaultBitmapMemoryBudget};
std::atomic<uint64_t> memoryInUse{0};

std::string megabytes(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// The claim on the budget for a bitmap's pixels (and the decoder's working
// copy, which lives as long as the decoding).
// `claimed` is what this image holds already (its pixels, when the claim is
// for the decoder's copy).
bool claimPixels(BitmapMemoryClaim &claim, uint64_t width, uint64_t height, std::string &error, uint64_t claimed = 0)
{
    uint64_t bytes = width * height * 4;
    if (claim.claim(bytes))
        return true;
    uint64_t used = memoryInUse.load();
    error = "the image would take " + megabytes(bytes) + " of memory, and the images already decoded hold " +
            megabytes(used > claimed ? used - claimed : 0) + " of the " + megabytes(memoryBudget.load()) +
            " images may take";
    return false;
}

bool sizeAllowed(uint64_t width, uint64_t height, std::string &error)
{
    if (width == 0 || height == 0) {
        error = "the image has no pixels";
        return false;
    }
    if (width > maximumBitmapSide || height > maximumBitmapSide || width * height > maximumBitmapPixels) {
        error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(maximumBitmapSide) + " on a side and " +
                std::to_string(maximumBitmapPixels) + " in all)";
        return false;
    }
    return true;
}

uint32_t readBigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The resolution of a PNG file from its pHYs chunk (pixels per metre),
// looked for among the chunks before the image data.
void pngResolution(const uint8_t *bytes, size_t length, double &dpiX, double &dpiY)
{
    size_t at = 8;
    while (at + 12 <= length) {
        uint32_t size = readBigEndian32(bytes + at);
        const uint8_t *type = bytes + at + 4;
        if (size > length - at - 12)
            return;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return;
        if (std::memcmp(type, "pHYs", 4) == 0 && size == 9) {
            const uint8_t *p = bytes + at + 8;
            if (p[8] == 1) {
                dpiX = readBigEndian32(p) * 0.0254;
                dpiY = readBigEndian32(p + 4) * 0.0254;
            }
            return;
        }
        at += size_t(size) + 12;
    }
}

std::shared_ptr<DecodedBitmap> decodePng(const std::shared_ptr<zkc::Data> &data, std::string &error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data->bytes(), data->length())) {
        error = std::string("the PNG file cannot be read: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    if (!sizeAllowed(image.width, image.height, error)) {
        png_image_free(&image);
        return nullptr;
    }
    auto bitmap = std::make_shared<DecodedBitmap>();
    // The pixels and the decoder's copy of them.
    BitmapMemoryClaim working;
    if (!claimPixels(bitmap->memory, image.width, image.height, error) ||
        !claimPixels(working, image.width, image.height, error, uint64_t(image.width) * image.height * 4)) {
        png_image_free(&image);
        return nullptr;
    }
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    bitmap->components = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    pngResolution(data->bytes(), data->length(), bitmap->dpiX, bitmap->dpiY);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        error = std::string("the PNG file is damaged: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    bitmap->pixels.resize(size_t(image.width) * image.height);
    for (size_t k = 0; k < bitmap->pixels.size(); k++) {
        const uint8_t *p = &rgba[k * 4];
        uint32_t a = p[3];
        auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
        bitmap->pixels[k] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
    }
    return bitmap;
}

// Inflates a PNG file's joined image data without keeping it: true when the
// stream holds exactly `height` lines of one filter byte (0 to 4) and
// `lineBytes` bytes each, and ends there. Of a large image only the first
// lines are checked, so that checking costs little beside carrying the data
// (its chunks' checksums have caught damage by then).
constexpr uint64_t pngLinesChecked = uint64_t(4) << 20;

bool pngDataChecks(const zkc::Data &compressed, uint32_t height, size_t lineBytes)
{
    if (compressed.length() > std::numeric_limits<uInt>::max())
        return false;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    std::vector<uint8_t> window(std::max<size_t>(size_t(1) << 16, lineBytes + 1));
    z.next_in = const_cast<Bytef *>(compressed.bytes());
    z.avail_in = uInt(compressed.length());
    uint64_t expected = uint64_t(height) * (lineBytes + 1), seen = 0;
    const bool whole = expected <= pngLinesChecked;
    // The offset within its line of the next byte out.
    size_t column = 0;
    bool good = true;
    int status = Z_OK;
    while (good && status != Z_STREAM_END && (whole || seen < pngLinesChecked)) {
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            good = false;
            break;
        }
        size_t produced = window.size() - z.avail_out;
        if (produced == 0 && status != Z_STREAM_END) {
            // No progress: the stream ends early.
            good = false;
            break;
        }
        seen += produced;
        if (seen > expected) {
            good = false;
            break;
        }
        for (size_t at = 0; at < produced;) {
            if (column == 0 && window[at] > 4) {
                good = false;
                break;
            }
            size_t step = std::min(produced - at, lineBytes + 1 - column);
            at += step;
            column = (column + step) % (lineBytes + 1);
        }
    }
    inflateEnd(&z);
    if (!whole)
        return good && !(status == Z_STREAM_END && seen != expected);
    return good && status == Z_STREAM_END && seen == expected && z.avail_in == 0;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings about damaged data (a file cut short, a corrupt segment) make the
// file unusable here: its pixels would be made up.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER ||
                      info->err->msg_code == JWRN_MUST_RESYNC || info->err->msg_code == JWRN_NOT_SEQUENTIAL))
        jpegFail(info);
}

// The function that sets the jump point holds only references and plain
// values: every object with a destructor lives in its caller, so a jump from
// libjpeg skips no destructor and clobbers no local.
bool decodeJpegInto(const zkc::Data &data, DecodedBitmap &bitmapOut, std::vector<uint8_t> &row, std::string &error)
{
    DecodedBitmap *const bitmap = &bitmapOut;
    jpeg_decompress_struct info;
    JpegError failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFail;
    failure.manager.emit_message = jpegMessage;
    failure.message[0] = 0;
    if (setjmp(failure.jump)) {
        error = std::string("the JPEG file is damaged: ") + failure.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.bytes(), (unsigned long)data.length());
    jpeg_read_header(&info, TRUE);
    if (!sizeAllowed(info.image_width, info.image_height, error) ||
        !claimPixels(bitmap->memory, info.image_width, info.image_height, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    bool inverted = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        bitmap->components = 1;
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        bitmap->components = 4;
        info.out_color_space = JCS_CMYK;
        inverted = info.saw_Adobe_marker;
        bitmap->invertedCmyk = inverted;
        break;
    default:
        bitmap->components = 3;
        info.out_color_space = JCS_RGB;
        break;
    }
    if (info.density_unit == 1) {
        bitmap->dpiX = info.X_density;
        bitmap->dpiY = info.Y_density;
    } else if (info.density_unit == 2) {
        bitmap->dpiX = info.X_density * 2.54;
        bitmap->dpiY = info.Y_density * 2.54;
    }
    jpeg_start_decompress(&info);
    bitmap->width = info.output_width;
    bitmap->height = info.output_height;
    bitmap->pixels.resize(size_t(bitmap->width) * bitmap->height);
    row.resize(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        size_t y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        uint32_t *out = &bitmap->pixels[y * bitmap->width];
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t r, g, b;
            if (info.output_components == 1) {
                r = g = b = row[x];
            } else if (info.output_components == 3) {
                r = row[x * 3];
                g = row[x * 3 + 1];
                b = row[x * 3 + 2];
            } else {
                // Inverted (Adobe) CMYK holds 255 - ink.
                uint32_t c = row[x * 4], m = row[x * 4 + 1], yl = row[x * 4 + 2], k = row[x * 4 + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yl = 255 - yl;
                    k = 255 - k;
                }
                r = c * k / 255;
                g = m * k / 255;
                b = yl * k / 255;
            }
            out[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::shared_ptr<DecodedBitmap> decodeJpeg(const std::shared_ptr<zkc::Data> &data, std::string &error)
{
    auto bitmap = std::make_shared<DecodedBitmap>();
    std::vector<uint8_t> row;
    if (!decodeJpegInto(*data, *bitmap, row, error))
        return nullptr;
    bitmap->jpegData = data;
    return bitmap;
}

} // namespace

void setBitmapMemoryBudget(uint64_t bytes)
{
    memoryBudget.store(bytes);
}
uint64_t bitmapMemoryBudget()
{
    return memoryBudget.load();
}
uint64_t bitmapMemoryInUse()
{
    return memoryInUse.load();
}

BitmapMemoryClaim::~BitmapMemoryClaim()
{
    if (_bytes)
        memoryInUse.fetch_sub(_bytes);
}

bool BitmapMemoryClaim::claim(uint64_t bytes)
{
    uint64_t used = memoryInUse.load();
    do {
        if (used + bytes > memoryBudget.load())
            return false;
    } while (!memoryInUse.compare_exchange_weak(used, used + bytes));
    _bytes += bytes;
    return true;
}

std::shared_ptr<DecodedBitmap> decodeBitmap(const std::shared_ptr<zkc::Data> &data, std::string &error)
{
    if (!data || data->length() < 4) {
        error = "the file is empty or too short to be an image";
        return nullptr;
    }
    const uint8_t *b = data->bytes();
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data->length() >= 8 && std::memcmp(b, pngSignature, 8) == 0)
        return decodePng(data, error);
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return decodeJpeg(data, error);
    error = "the file is neither a PNG nor a JPEG image";
    return nullptr;
}

std::shared_ptr<const PngRows> readPngRows(const std::shared_ptr<zkc::Data> &data)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || data->length() < 8 + 25 || std::memcmp(data->bytes(), signature, 8) != 0)
        return nullptr;
    const uint8_t *bytes = data->bytes();
    const size_t length = data->length();
    auto rows = std::make_shared<PngRows>();
    std::vector<std::pair<size_t, size_t>> idat;
    bool header = false, ended = false, imageDataClosed = false;
    int paletteEntries = -1;
    std::string palette;
    size_t at = 8;
    while (at + 12 <= length && !ended) {
        uint32_t size = readBigEndian32(bytes + at);
        if (size > length - at - 12)
            return nullptr;
        const uint8_t *type = bytes + at + 4;
        const uint8_t *body = bytes + at + 8;
        uint32_t stored = readBigEndian32(body + size);
        if (uint32_t(crc32(0, type, uInt(size) + 4)) != stored)
            return nullptr;
        auto is = [type](const char *name) { return std::memcmp(type, name, 4) == 0; };
        if (!header) {
            if (!is("IHDR") || size != 13)
                return nullptr;
            rows->width = readBigEndian32(body);
            rows->height = readBigEndian32(body + 4);
            rows->bitDepth = body[8];
            rows->colourType = body[9];
            // Compression and filter method 0; not interlaced.
            if (body[10] != 0 || body[11] != 0 || body[12] != 0)
                return nullptr;
            bool depthFits = rows->bitDepth == 1 || rows->bitDepth == 2 || rows->bitDepth == 4 || rows->bitDepth == 8;
            if (!depthFits || (rows->colourType != 0 && rows->colourType != 2 && rows->colourType != 3) ||
                (rows->colourType == 2 && rows->bitDepth != 8))
                return nullptr;
            header = true;
        } else if (is("IDAT")) {
            if (imageDataClosed)
                return nullptr;
            idat.emplace_back(at + 8, size);
        } else {
            if (!idat.empty())
                imageDataClosed = true;
            if (is("IEND")) {
                ended = true;
            } else if (is("tRNS")) {
                return nullptr;
            } else if (is("gAMA")) {
                // The screen's gamma (1/2.2) only: another is corrected when
                // decoded.
                if (size != 4 || readBigEndian32(body) < 45400 || readBigEndian32(body) > 45500)
                    return nullptr;
            } else if (is("PLTE")) {
                if (size % 3 != 0 || size == 0 || size > 768 || paletteEntries >= 0)
                    return nullptr;
                paletteEntries = int(size / 3);
                palette.assign(reinterpret_cast<const char *>(body), size);
            } else if (is("pHYs") && size == 9 && body[8] == 1) {
                rows->dpiX = readBigEndian32(body) * 0.0254;
                rows->dpiY = readBigEndian32(body + 4) * 0.0254;
            } else if (!(type[0] & 0x20)) {
                // A critical chunk this reader does not know.
                return nullptr;
            }
        }
        at += size_t(size) + 12;
    }
    if (!header || !ended || idat.empty())
        return nullptr;
    std::string unused;
    if (!sizeAllowed(rows->width, rows->height, unused))
        return nullptr;
    if (rows->colourType == 3) {
        if (paletteEntries <= 0 || paletteEntries > (1 << rows->bitDepth))
            return nullptr;
        palette.resize(size_t(3) << rows->bitDepth, '\0');
        rows->palette = std::move(palette);
    }
    size_t total = 0;
    for (const auto &[from, count] : idat)
        total += count;
    auto compressed = std::make_shared<zkc::Data>(nullptr, total);
    size_t filled = 0;
    for (const auto &[from, count] : idat) {
        std::memcpy(compressed->mutableBytes() + filled, bytes + from, count);
        filled += count;
    }
    int samples = rows->colourType == 2 ? 3 : 1;
    size_t lineBytes = (size_t(rows->width) * size_t(samples) * size_t(rows->bitDepth) + 7) / 8;
    if (!pngDataChecks(*compressed, rows->height, lineBytes))
        return nullptr;
    rows->compressed = std::move(compressed);
    return rows;
}

bool readPdfPageGeometry(const std::shared_ptr<zkc::Data> &data, std::vector<PdfPageGeometry> &pages,
                         std::string &error)
{
    pages.clear();
    // qpdf reads the file, in the module that finishes PDF files.
    const PdfFinishingModule *module = pdfFinishingModule(error);
    return module && module->readPdfPageGeometry(data, pages, error);
}

} // namespace zkt::platform
