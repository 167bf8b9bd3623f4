#include "engine/fonts/VFFile.h"

#include <algorithm>
#include <cstdio>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "engine/fonts/FontFileReader.h"
#include "engine/fonts/FontFileSource.h"

namespace zkt {

namespace {

// A packet's bytes, read as the font file reader reads its source: bytes
// asked for after the end read as 0.
class PacketCursor {
public:
    explicit PacketCursor(const std::vector<uint8_t> &bytes) : _bytes(bytes) {}
    bool atEnd() const { return _position >= _bytes.size(); }
    uint32_t byte() { return _position < _bytes.size() ? _bytes[_position++] : (_position++, 0u); }
    uint32_t unsignedOf(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 8) | byte();
        return v;
    }
    int32_t signedOf(int n)
    {
        uint32_t v = unsignedOf(n);
        if (n < 4 && (v & (1u << (8 * n - 1))))
            v |= ~((1u << (8 * n)) - 1);
        return int32_t(v);
    }
    void skip(uint64_t n)
    {
        size_t remaining = _position < _bytes.size() ? _bytes.size() - _position : 0;
        _position = n >= remaining ? _bytes.size() : _position + size_t(n);
    }

private:
    const std::vector<uint8_t> &_bytes;
    size_t _position = 0;
};

std::string dimensionText(int64_t raw)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(raw) / 1048576.0);
    return text;
}

VFCommand integerCommand(int32_t kind, int64_t value, bool asUnsigned)
{
    VFCommand c;
    c.kind = kind;
    c.values[0] = asUnsigned ? int64_t(uint32_t(value)) : value;
    c.arguments.push_back(std::to_string(c.values[0]));
    return c;
}

VFCommand moveCommand(int32_t kind, int64_t raw)
{
    VFCommand c;
    c.kind = kind;
    c.values[0] = raw;
    c.arguments.push_back(dimensionText(raw));
    return c;
}

VFCommand ruleCommand(int32_t kind, int32_t height, int32_t width)
{
    VFCommand c;
    c.kind = kind;
    c.values = {width, height};
    c.arguments.push_back(dimensionText(width));
    c.arguments.push_back(dimensionText(height));
    return c;
}

} // namespace

VFFile::VFFile() : _characters(256) {}

bool VFFile::initWithReader(zkc::Reader &source)
{
    FontFileReader r(source);
    _characters.assign(256, Character());
    if (r.readByte() != 247 || r.readByte() != 202)
        return false;
    r.readCountedString();
    _checksum = r.readUnsigned32();
    _designSizeWord = r.readUnsigned32();
    _designSize = double(_designSizeWord) / 1048576.0;
    if (r.readPastEnd())
        return false;
    while (!r.atEnd()) {
        uint32_t opcode = r.readByte();
        if (opcode <= 242) {
            uint64_t length;
            uint32_t code;
            if (opcode < 242) {
                length = opcode;
                code = r.readByte();
                r.readUnsigned24();
            } else {
                length = r.readUnsigned32();
                code = r.readUnsigned32();
                r.readUnsigned32();
            }
            // A packet cannot be longer than what is left of the file.
            std::vector<uint8_t> packet;
            for (uint64_t i = 0; i < length; i++) {
                if (r.atEnd())
                    return false;
                packet.push_back(uint8_t(r.readByte()));
            }
            if (r.readPastEnd())
                return false;
            // Codes beyond the character table are read and dropped.
            if (code < 256) {
                Character &character = _characters[code];
                character.present = true;
                character.commands.clear();
                decodePacket(packet, character.commands);
            }
        } else if (opcode >= 243 && opcode <= 246) {
            uint32_t k = opcode == 243   ? r.readByte()
                         : opcode == 244 ? r.readUnsigned16()
                         : opcode == 245 ? r.readUnsigned24()
                                         : r.readUnsigned32();
            LocalFont font;
            font.checksum = r.readUnsigned32();
            font.scaledSizeFixWord = r.readSigned32();
            font.scaledSize = double(font.scaledSizeFixWord) / 1048576.0;
            font.designSizeFixWord = r.readSigned32();
            uint32_t a = r.readByte();
            uint32_t l = r.readByte();
            r.readString(a);
            font.name = r.readString(l);
            if (r.readPastEnd())
                return false;
            _localFonts[k] = font;
        } else if (opcode == 248) {
            return true;
        } else {
            zkc::error("VFFile::initWithReader(): Unrecognised code ", int(opcode));
        }
    }
    return true;
}

void VFFile::decodePacket(const std::vector<uint8_t> &packet, std::vector<VFCommand> &commands)
{
    PacketCursor p(packet);
    // The spacing registers w, x, y, z are saved by push and restored by
    // pop, as DVI defines them.
    int64_t w = 0, x = 0, y = 0, z = 0;
    std::vector<std::array<int64_t, 4>> saved;
    while (!p.atEnd()) {
        uint32_t o = p.byte();
        if (o <= 127) {
            commands.push_back(integerCommand(vfSetCharacter, o, false));
        } else if (o <= 131) {
            int n = int(o - 127);
            commands.push_back(n < 4 ? integerCommand(vfSetCharacter, p.unsignedOf(n), false)
                                     : integerCommand(vfSetCharacter, p.signedOf(4), false));
        } else if (o == 132 || o == 137) {
            int32_t a = p.signedOf(4);
            int32_t b = p.signedOf(4);
            commands.push_back(ruleCommand(o == 132 ? vfSetRule : vfPutRule, a, b));
        } else if (o <= 136) {
            int n = int(o - 132);
            commands.push_back(n < 4 ? integerCommand(vfPutCharacter, p.unsignedOf(n), false)
                                     : integerCommand(vfPutCharacter, p.signedOf(4), false));
        } else if (o <= 140) {
            // no operation, and the page commands that have no place here
        } else if (o == 141) {
            saved.push_back({w, x, y, z});
            commands.push_back(VFCommand{vfPush, {}, {0, 0}});
        } else if (o == 142) {
            if (!saved.empty()) {
                w = saved.back()[0];
                x = saved.back()[1];
                y = saved.back()[2];
                z = saved.back()[3];
                saved.pop_back();
            }
            commands.push_back(VFCommand{vfPop, {}, {0, 0}});
        } else if (o <= 146) {
            commands.push_back(moveCommand(vfMoveRight, p.signedOf(int(o - 142))));
        } else if (o <= 156) {
            int64_t &reg = o <= 151 ? w : x;
            uint32_t base = o <= 151 ? 147 : 152;
            if (o != base)
                reg = p.signedOf(int(o - base));
            commands.push_back(moveCommand(vfMoveRight, reg));
        } else if (o <= 160) {
            commands.push_back(moveCommand(vfMoveDown, p.signedOf(int(o - 156))));
        } else if (o <= 170) {
            int64_t &reg = o <= 165 ? y : z;
            uint32_t base = o <= 165 ? 161 : 166;
            if (o != base)
                reg = p.signedOf(int(o - base));
            commands.push_back(moveCommand(vfMoveDown, reg));
        } else if (o <= 234) {
            commands.push_back(integerCommand(vfSelectFont, o - 171, true));
        } else if (o <= 238) {
            commands.push_back(integerCommand(vfSelectFont, p.unsignedOf(int(o - 234)), true));
        } else if (o <= 242) {
            p.skip(p.unsignedOf(int(o - 238)));
        }
        // 243 to 255: nothing, no operands
    }
}

const std::vector<VFCommand> *VFFile::commandsForCharacterIndex(uint32_t index) const
{
    if (index >= 256) {
        zkc::error("VFFile::commandsForCharacterIndex(): character index too high");
        return nullptr;
    }
    const Character &c = _characters[index];
    return c.present ? &c.commands : nullptr;
}

VFFile::LocalFont VFFile::localFont(uint32_t k) const
{
    auto it = _localFonts.find(k);
    return it == _localFonts.end() ? LocalFont() : it->second;
}

// ---- The manager

void VFManager::setSearchPaths(std::shared_ptr<FontFileSource> source)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _source = std::move(source);
    _missing.clear();
}

std::shared_ptr<VFFile> VFManager::vfFileForName(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _cache.find(name);
    if (it != _cache.end())
        return it->second;
    if (!_source || _missing.count(name))
        return nullptr;
    std::shared_ptr<zkc::Data> data = _source->dataForFontFile(name.stdString() + ".vf");
    if (!data) {
        _missing.insert(name);
        return nullptr;
    }
    zkc::DataReader reader;
    reader.init(data);
    auto file = std::make_shared<VFFile>();
    if (!file->initWithReader(reader))
        return nullptr;
    _cache[name] = file;
    return file;
}

void VFManager::clearCache()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _cache.clear();
    _missing.clear();
}

void VFManager::forgetMissingFiles()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _missing.clear();
}

} // namespace zkt
