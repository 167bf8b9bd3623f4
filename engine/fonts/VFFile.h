#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/text/String.h"

namespace zkc {
class Reader;
}

namespace zkt {

class FontFileSource;

enum VFCommandKind : int32_t {
    vfMoveRight = 1,
    vfMoveDown = 2,
    vfMoveUp = 3,   // never produced by the reader
    vfMoveLeft = 4, // never produced by the reader
    vfPush = 5,
    vfPop = 6,
    vfSetCharacter = 7,
    vfSetRule = 8,
    vfPutCharacter = 9,
    vfPutRule = 10,
    vfSelectFont = 11,
};

// One command of a character's packet, as page output plays it.
//
// `arguments` hold the numbers as text: integers (character codes, local
// font numbers) in decimal, dimensions in units of the font's size as
// "%f" text (0.500000). `values` hold the same numbers exactly: integers as
// they are, dimensions as the DVI amount in units of 2^-20 of the font's
// size. A move has one value (the amount), a rule two (width, height), a
// character one (its code), a font selection one (the local font number).
struct VFCommand {
    int32_t kind = 0;
    std::vector<std::string> arguments;
    std::array<int64_t, 2> values{0, 0};
};

// A virtual font file read into memory: its local fonts and, for each
// character, its decoded packet. Not changed after it was read.
class VFFile {
public:
    struct LocalFont {
        // The font's name without its area.
        std::string name;
        // The definition's scaled size as a multiple of the virtual font's
        // size.
        double scaledSize = 0;
        // The same as the raw fix_word of the definition.
        int32_t scaledSizeFixWord = 0;
        uint32_t checksum = 0;
        int32_t designSizeFixWord = 0;
    };

    VFFile();
    // Reads the whole file; false when its preamble is wrong or a length in
    // it runs past the end of the file.
    bool initWithReader(zkc::Reader &reader);

    // The commands of a character, or null when it has no packet (and for
    // codes of 256 or more, which are logged).
    const std::vector<VFCommand> *commandsForCharacterIndex(uint32_t index) const;
    const std::map<uint32_t, LocalFont> &localFonts() const { return _localFonts; }
    // A copy of local font k; empty name and size 0 when k is not defined.
    LocalFont localFont(uint32_t k) const;

    uint32_t checksum() const { return _checksum; }
    // TeX points.
    double designSize() const { return _designSize; }
    uint32_t designSizeFixWord() const { return _designSizeWord; }

private:
    struct Character {
        bool present = false;
        std::vector<VFCommand> commands;
    };

    void decodePacket(const std::vector<uint8_t> &packet, std::vector<VFCommand> &commands);

    std::map<uint32_t, LocalFont> _localFonts;
    std::vector<Character> _characters;
    uint32_t _checksum = 0;
    double _designSize = 0;
    uint32_t _designSizeWord = 0;
};

// Finds VF files by font name and reads each once.
class VFManager {
public:
    explicit VFManager(std::shared_ptr<FontFileSource> source) : _source(std::move(source)) {}

    void setSearchPaths(std::shared_ptr<FontFileSource> source);
    // Empty when there is no virtual font of that name (or it is unreadable).
    std::shared_ptr<VFFile> vfFileForName(const zkc::String &name);
    void clearCache();
    // Names found to have no file are asked for again after this (at the
    // start of each job); within a job they are looked for once.
    void forgetMissingFiles();

private:
    // Guards the cache against clearCache from the file-change handling.
    std::mutex _mutex;
    std::shared_ptr<FontFileSource> _source;
    std::map<zkc::String, std::shared_ptr<VFFile>> _cache;
    std::set<zkc::String> _missing;
};

} // namespace zkt
