#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zkt {

// Where nodes were made (file and line), kept beside the node memory for
// the SyncTeX records of the pages.
//
// Only two-word nodes (glue, kern, math, penalty) are noted, so no two live
// ones share a pointer's half: the table is indexed by p / 2. It is held in
// pages of a fixed size, made as the nodes' pointers reach them, so that a
// text filling the node memory never copies or doubles the table. A place
// takes four bytes in a page: the file as one of the first 1023 files that
// made nodes (10 bits), the line below 2^22. A page that is given a place
// beyond that holds eight bytes a place from then on.
class NodeSourceTable {
public:
    struct Place {
        int32_t fileId = 0;
        int32_t line = 0;
        bool operator==(const Place &) const = default;
    };

    static constexpr unsigned kPageShift = 15;
    static constexpr size_t kPageEntries = size_t(1) << kPageShift;

    void set(int32_t p, Place place)
    {
        if (p < 0)
            return;
        const uint32_t index = uint32_t(p) >> 1;
        Page &page = pageFor(index);
        const size_t at = index & (kPageEntries - 1);
        if (!page.wide) {
            uint32_t packed;
            if (pack(place, packed)) {
                page.packed[at] = packed;
                return;
            }
            widen(page);
        }
        page.wide[at] = place;
    }

    Place get(int32_t p) const
    {
        if (p < 0)
            return {};
        const uint32_t index = uint32_t(p) >> 1;
        const size_t number = index >> kPageShift;
        if (number >= _pages.size())
            return {};
        const Page &page = _pages[number];
        const size_t at = index & (kPageEntries - 1);
        if (page.wide)
            return page.wide[at];
        if (!page.packed)
            return {};
        return unpack(page.packed[at]);
    }

    // Every place forgotten and its memory given back.
    void release()
    {
        _pages = std::vector<Page>();
        _fileOfCode = std::vector<int32_t>();
        _codeOfFile = std::unordered_map<int32_t, uint32_t>();
        _lastFile = 0;
        _lastCode = 0;
    }

    // The bytes the table's pages take.
    size_t bytesHeld() const
    {
        size_t bytes = _pages.capacity() * sizeof(Page);
        for (const auto &page : _pages) {
            if (page.wide)
                bytes += kPageEntries * sizeof(Place);
            else if (page.packed)
                bytes += kPageEntries * sizeof(uint32_t);
        }
        return bytes;
    }

private:
    static constexpr unsigned kLineBits = 22;
    static constexpr uint32_t kFileCodes = 1u << (32 - kLineBits);

    struct Page {
        std::unique_ptr<uint32_t[]> packed;
        std::unique_ptr<Place[]> wide;
    };

    Page &pageFor(uint32_t index)
    {
        const size_t number = index >> kPageShift;
        if (number >= _pages.size())
            _pages.resize(number + 1);
        Page &page = _pages[number];
        if (!page.packed && !page.wide)
            page.packed = std::make_unique<uint32_t[]>(kPageEntries);
        return page;
    }

    // File 0 is code 0, so that an entry never written reads as no place.
    bool pack(Place place, uint32_t &packed)
    {
        if (uint32_t(place.line) >= (1u << kLineBits))
            return false;
        uint32_t code = 0;
        if (place.fileId == _lastFile) {
            code = _lastCode;
        } else if (place.fileId != 0) {
            auto found = _codeOfFile.find(place.fileId);
            if (found != _codeOfFile.end()) {
                code = found->second;
            } else {
                if (_fileOfCode.empty())
                    _fileOfCode.push_back(0);
                if (_fileOfCode.size() >= kFileCodes)
                    return false;
                code = uint32_t(_fileOfCode.size());
                _fileOfCode.push_back(place.fileId);
                _codeOfFile.emplace(place.fileId, code);
            }
            _lastFile = place.fileId;
            _lastCode = code;
        }
        packed = (code << kLineBits) | uint32_t(place.line);
        return true;
    }

    Place unpack(uint32_t packed) const
    {
        const uint32_t code = packed >> kLineBits;
        return {code == 0 ? 0 : _fileOfCode[code], int32_t(packed & ((1u << kLineBits) - 1))};
    }

    void widen(Page &page)
    {
        page.wide = std::make_unique<Place[]>(kPageEntries);
        for (size_t k = 0; k < kPageEntries; ++k)
            page.wide[k] = unpack(page.packed[k]);
        page.packed.reset();
    }

    std::vector<Page> _pages;
    // The files of the codes, and the codes of the files.
    std::vector<int32_t> _fileOfCode;
    std::unordered_map<int32_t, uint32_t> _codeOfFile;
    int32_t _lastFile = 0;
    uint32_t _lastCode = 0;
};

} // namespace zkt
