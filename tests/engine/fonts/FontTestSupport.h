#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/fonts/FontFileSource.h"

namespace zkt::test {

// Builds the bytes of a TFM file from its tables; the header words are
// computed from the tables unless a test overrides them.
struct TfmBuilder {
    struct CharInfo {
        uint8_t width = 0, height = 0, depth = 0, italic = 0, tag = 0, remainder = 0;
    };
    uint32_t bc = 65, ec = 67;
    uint32_t checksum = 0x12345678;
    int32_t designSize = 10 << 20; // 10pt
    std::vector<uint32_t> extraHeader;
    std::vector<CharInfo> chars;
    std::vector<int32_t> widths{0}, heights{0}, depths{0}, italics{0};
    std::vector<std::array<uint8_t, 4>> ligKern;
    std::vector<int32_t> kerns;
    std::vector<std::array<uint8_t, 4>> exten;
    std::vector<int32_t> params;
    // When set, written instead of the computed value.
    int32_t lfOverride = -1;
    int32_t lhOverride = -1;

    // Three characters A, B, C with distinct dimensions; seven parameters.
    static TfmBuilder simple()
    {
        TfmBuilder b;
        b.widths = {0, 1 << 19, 3 << 18, 1 << 20}; // 0, 0.5, 0.75, 1.0
        b.heights = {0, 7 << 17};                  // 0.875 (index 1)
        b.depths = {0, 1 << 16};                   // 0.0625
        b.italics = {0, 1 << 15};                  // 0.03125
        b.chars = {{1, 1, 1, 1, 0, 0}, {2, 1, 0, 0, 0, 0}, {3, 0, 1, 0, 0, 0}};
        b.params = {int32_t(0xFFFC0000), 1 << 18, 1 << 17, 1 << 16, 1 << 19, 1 << 20, 1 << 15};
        return b;
    }

    std::string bytes() const
    {
        std::string out;
        auto half = [&out](uint32_t v) {
            out.push_back(char((v >> 8) & 255));
            out.push_back(char(v & 255));
        };
        auto word = [&out](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(char((v >> s) & 255));
        };
        uint32_t lh = uint32_t(2 + extraHeader.size());
        uint32_t nc = uint32_t(chars.size());
        uint32_t lf = 6 + lh + nc +
                      uint32_t(widths.size() + heights.size() + depths.size() + italics.size() + ligKern.size() +
                               kerns.size() + exten.size() + params.size());
        half(lfOverride >= 0 ? uint32_t(lfOverride) : lf);
        half(lhOverride >= 0 ? uint32_t(lhOverride) : lh);
        half(bc);
        half(ec);
        half(uint32_t(widths.size()));
        half(uint32_t(heights.size()));
        half(uint32_t(depths.size()));
        half(uint32_t(italics.size()));
        half(uint32_t(ligKern.size()));
        half(uint32_t(kerns.size()));
        half(uint32_t(exten.size()));
        half(uint32_t(params.size()));
        word(checksum);
        word(uint32_t(designSize));
        for (uint32_t w : extraHeader)
            word(w);
        for (const CharInfo &c : chars) {
            out.push_back(char(c.width));
            out.push_back(char((c.height << 4) | (c.depth & 15)));
            out.push_back(char((c.italic << 2) | (c.tag & 3)));
            out.push_back(char(c.remainder));
        }
        for (const auto *table : {&widths, &heights, &depths, &italics})
            for (int32_t w : *table)
                word(uint32_t(w));
        for (const auto &l : ligKern)
            out.append(reinterpret_cast<const char *>(l.data()), 4);
        for (int32_t k : kerns)
            word(uint32_t(k));
        for (const auto &e : exten)
            out.append(reinterpret_cast<const char *>(e.data()), 4);
        for (int32_t p : params)
            word(uint32_t(p));
        return out;
    }
};

// A reader over a string's bytes (0 after the end).
struct StringSource {
    std::shared_ptr<zkc::Data> data;
    zkc::DataReader reader;
    explicit StringSource(const std::string &bytes) : data(std::make_shared<zkc::Data>(bytes.data(), bytes.size()))
    {
        reader.init(data);
    }
};

// Font files held in memory by file name ("x.tfm", "v.vf").
class MemoryFontFiles : public FontFileSource {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;

    std::shared_ptr<zkc::Data> dataForFontFile(const std::string &fileName) override
    {
        requests.push_back(fileName);
        auto it = files.find(fileName);
        if (it == files.end())
            return nullptr;
        return std::make_shared<zkc::Data>(it->second.data(), it->second.size());
    }
};

// The bytes of a VF file: preamble, then the given body, then a postamble.
inline std::string vfBytes(const std::string &body, bool postamble = true)
{
    std::string out;
    out.push_back(char(247));
    out.push_back(char(202));
    out.push_back(char(0));            // no comment
    out.append("\x01\x02\x03\x04", 4); // checksum
    out.append("\x00\xa0\x00\x00", 4); // design size 10pt
    out += body;
    if (postamble)
        out.push_back(char(248));
    return out;
}

} // namespace zkt::test
