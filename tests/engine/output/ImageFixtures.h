#pragma once

// Image files made in memory for the tests of included images: PNG (with
// zlib), JPEG (with libjpeg) and PDF files (written out, with exact
// cross-reference offsets).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "core/base/Data.h"

namespace zkt::test {

inline std::shared_ptr<zkc::Data> dataOf(const std::string &bytes)
{
    return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

inline void put32(std::string &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char((v >> s) & 0xFF));
}

inline std::string chunk(const char *type, const std::string &body)
{
    std::string out;
    put32(out, uint32_t(body.size()));
    std::string typed = std::string(type, 4) + body;
    out += typed;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()))));
    return out;
}

// An 8-bit RGB PNG file of grey pixels; `dpi` 0 writes no resolution.
// `claimed` sizes the header without changing the pixel data.
inline std::string pngFile(uint32_t width, uint32_t height, double dpi = 0, uint32_t claimedWidth = 0,
                           uint32_t claimedHeight = 0)
{
    std::string header;
    put32(header, claimedWidth ? claimedWidth : width);
    put32(header, claimedHeight ? claimedHeight : height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw;
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width * 3; x++)
            raw.push_back(char((x + y) & 0xFF));
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
             uLong(raw.size()));
    packed.resize(size);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += chunk("IHDR", header);
    if (dpi > 0) {
        std::string phys;
        put32(phys, uint32_t(dpi / 0.0254 + 0.5));
        put32(phys, uint32_t(dpi / 0.0254 + 0.5));
        phys.push_back(1);
        out += chunk("pHYs", phys);
    }
    out += chunk("IDAT", packed) + chunk("IEND", "");
    return out;
}

// A PNG file of any kind: colour type 0 (grey), 2 (colour), 3 (palette of
// `paletteSize` entries), 4 or 6 (with alpha) at `depth` bits a sample, rows
// unfiltered, `extra` chunks after the header, the compressed data cut into
// `pieces` image data chunks. An interlaced file should be 1 x 1 (its one
// pass is then laid out as a plain file).
struct PngSpec {
    uint32_t width = 6, height = 4;
    int colourType = 2;
    int depth = 8;
    int paletteSize = 0;
    bool interlaced = false;
    std::string extra;
    int pieces = 1;
};

// `samples`, when given, gets the rows' bytes without their filter bytes.
inline std::string pngOfKind(const PngSpec &spec, std::string *samples = nullptr, std::string *compressed = nullptr)
{
    int channels = spec.colourType == 2 ? 3 : spec.colourType == 4 ? 2 : spec.colourType == 6 ? 4 : 1;
    size_t lineBits = size_t(spec.width) * size_t(channels) * size_t(spec.depth);
    int limit = spec.colourType == 3 ? std::max(1, spec.paletteSize) : (1 << spec.depth);
    std::string raw, plain;
    for (uint32_t y = 0; y < spec.height; y++) {
        raw.push_back(0);
        std::string line((lineBits + 7) / 8, '\0');
        size_t bit = 0;
        for (uint32_t x = 0; x < spec.width; x++)
            for (int c = 0; c < channels; c++, bit += size_t(spec.depth)) {
                uint32_t v = (x * 7 + y * 3 + uint32_t(c) * 5) % uint32_t(limit);
                for (int b = spec.depth - 1; b >= 0; b--) {
                    size_t at = bit + size_t(spec.depth - 1 - b);
                    if ((v >> b) & 1)
                        line[at / 8] = char(line[at / 8] | (0x80 >> (at % 8)));
                }
            }
        raw += line;
        plain += line;
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
             uLong(raw.size()));
    packed.resize(size);
    std::string header;
    put32(header, spec.width);
    put32(header, spec.height);
    header.push_back(char(spec.depth));
    header.push_back(char(spec.colourType));
    header.push_back(0);
    header.push_back(0);
    header.push_back(spec.interlaced ? 1 : 0);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += chunk("IHDR", header) + spec.extra;
    if (spec.paletteSize > 0) {
        std::string palette;
        for (int k = 0; k < spec.paletteSize; k++)
            palette += std::string{char(k * 40), char(255 - k * 30), char(k * 17)};
        out += chunk("PLTE", palette);
    }
    size_t piece = (packed.size() + size_t(spec.pieces) - 1) / size_t(spec.pieces);
    for (size_t at = 0; at < packed.size(); at += piece)
        out += chunk("IDAT", packed.substr(at, piece));
    out += chunk("IEND", "");
    if (samples)
        *samples = plain;
    if (compressed)
        *compressed = packed;
    return out;
}

// A JPEG file made with libjpeg.
inline std::string jpegFile(int width, int height, int components)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width * components));
    while (info.next_scanline < info.image_height) {
        for (size_t x = 0; x < row.size(); x++)
            row[x] = (unsigned char)((x * 7 + info.next_scanline * 3) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char *>(buffer), size);
    std::free(buffer);
    return out;
}

// A PDF file of the given pages: each a media box, an optional crop box and
// a rotation. The cross-reference offsets are exact.
struct PageSpec {
    std::string mediaBox = "0 0 612 792";
    std::string cropBox;
    int rotate = 0;
    // Drawing operators of the page; none: an empty page.
    std::string content;
};
inline std::string pdfFile(const std::vector<PageSpec> &pages, const std::string &trailerExtra = "")
{
    std::vector<std::string> objects;
    std::ostringstream kids;
    for (size_t k = 0; k < pages.size(); k++)
        kids << (3 + k) << " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids.str() + "] /Count " + std::to_string(pages.size()) + " >>");
    // Content streams follow the pages.
    size_t nextContent = 3 + pages.size();
    std::vector<std::string> contents;
    for (const PageSpec &p : pages) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.mediaBox + "]";
        if (!p.content.empty()) {
            page += " /Contents " + std::to_string(nextContent++) + " 0 R";
            contents.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                               "\nendstream");
        }
        if (!p.cropBox.empty())
            page += " /CropBox [" + p.cropBox + "]";
        if (p.rotate)
            page += " /Rotate " + std::to_string(p.rotate);
        objects.push_back(page + " >>");
    }
    objects.insert(objects.end(), contents.begin(), contents.end());
    std::string body = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); k++) {
        offsets.push_back(body.size());
        body += std::to_string(k + 1) + " 0 obj " + objects[k] + " endobj\n";
    }
    size_t xref = body.size();
    body += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        body += line;
    }
    body += "trailer << /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return body;
}

} // namespace zkt::test
