#include "engine/fonts/TypesetFont.h"

#include <cstring>

#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/files/BinaryRecord.h"

namespace zkt {

using zkc::makeError;

// ---- Identifiers

zkc::String TypesetFontIdentifier::description() const
{
    return name + zkc::String(" @ ") + zkc::String((long long)size);
}

bool TypesetFontIdentifier::operator<(const TypesetFontIdentifier &other) const
{
    if (size != other.size)
        return size < other.size;
    if (path < other.path)
        return true;
    if (other.path < path)
        return false;
    if (variant != other.variant)
        return variant < other.variant;
    if (overridesColour != other.overridesColour)
        return !overridesColour;
    if (overridesColour) {
        if (overrideColour < other.overrideColour)
            return true;
        if (other.overrideColour < overrideColour)
            return false;
    }
    return name < other.name;
}

std::shared_ptr<zkc::BaseError<>> TypesetFontIdentifier::serialiseTo(zkc::Writer &writer) const
{
    if (auto error = writeTextRecord(writer, name))
        return makeError("TypesetFontIdentifier::serialiseTo: unable to serialise the font name", error);
    if (!writer.writeByte(overridesColour ? 1 : 0))
        return makeError("TypesetFontIdentifier::serialiseTo: unable to serialise the override colour flag");
    if (overridesColour) {
        if (auto error = overrideColour.serialiseTo(writer))
            return makeError("TypesetFontIdentifier::serialiseTo: unable to serialise the override colour", error);
    }
    if (!writeLittleEndian<int64_t>(writer, size))
        return makeError("TypesetFontIdentifier::serialiseTo: unable to serialise the font size");
    if (!writeLittleEndian<int64_t>(writer, int64_t(variant)))
        return makeError("TypesetFontIdentifier::serialiseTo: unable to serialise the font variant");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TypesetFontIdentifier::initWithReader(zkc::Reader &reader)
{
    if (auto error = readTextRecord(reader, name))
        return makeError("TypesetFontIdentifier::initWithReader: unable to deserialise the font name", error);
    uint8_t flag = 0;
    if (!reader.readBytes(&flag, 1))
        return makeError("TypesetFontIdentifier::initWithReader: unable to deserialise the override colour flag");
    overridesColour = flag != 0;
    if (overridesColour) {
        if (auto error = overrideColour.initWithReader(reader))
            return makeError("TypesetFontIdentifier::initWithReader: unable to deserialise the override colour",
                             error);
    }
    if (!readLittleEndian<int64_t>(reader, size))
        return makeError("TypesetFontIdentifier::initWithReader: unable to deserialise the font size");
    int64_t v = 0;
    if (!readLittleEndian<int64_t>(reader, v))
        return makeError("TypesetFontIdentifier::initWithReader: unable to sdeerialise the font variant");
    uint32_t low = uint32_t(uint64_t(v));
    if (low > 3)
        return makeError("TypesetFontIdentifier::initWithReader: read bad font variant");
    variant = int32_t(low);
    path = zkc::String();
    return nullptr;
}

// ---- Character metrics

const TexCharacterMetrics &TexCharacterMetrics::empty()
{
    static const TexCharacterMetrics record;
    return record;
}

// ---- Fonts

void TypesetFont::growParameters(size_t entries)
{
    size_t old = _parameters.length();
    if (entries * 8 <= old)
        return;
    _parameters.setLength(entries * 8);
    std::memset(_parameters.mutableBytes() + old, 0, entries * 8 - old);
}

int64_t TypesetFont::fontParameter(int32_t n)
{
    if (n < 0)
        return 0;
    growParameters(size_t(n) + 1);
    int64_t v;
    std::memcpy(&v, _parameters.bytes() + size_t(n) * 8, 8);
    return v;
}

void TypesetFont::setFontParameter(int32_t n, int64_t value)
{
    if (n < 0)
        return;
    growParameters(size_t(n) + 1);
    std::memcpy(_parameters.mutableBytes() + size_t(n) * 8, &value, 8);
}

void TypesetFont::setIdentifier(const TypesetFontIdentifier &identifier)
{
    _identifier.name = identifier.name;
    _identifier.size = identifier.size;
    _identifier.variant = identifier.variant;
    _identifier.path = identifier.path;
    _identifier.overridesColour = identifier.overridesColour;
    _identifier.overrideColour = identifier.overrideColour;
}

void TypesetFont::resetParameters()
{
    _parameters.clear();
    initialiseParameters();
}

int32_t TypesetFont::convertFromVfIndexToTexIndex(int32_t vfIndex) const
{
    auto it = _vfIndexMap.find(vfIndex);
    if (it == _vfIndexMap.end()) {
        zkc::error("TypesetFont::convertFromVfIndexToTexIndex: unable to find font index = ", vfIndex);
        return 0;
    }
    return it->second;
}

std::shared_ptr<zkc::BaseError<>> TypesetFont::serialiseTo(zkc::Writer &writer) const
{
    uint64_t entries = _parameters.length() / 8;
    if (!writeLittleEndian<uint64_t>(writer, entries))
        return makeError("TypesetFont::serialiseTo: unable to write parameter table size");
    if (entries > 0 && !writer.writeBytes(_parameters.bytes(), entries * 8))
        return makeError("TypesetFont::serialiseTo: unable to write parameter entries");
    if (!writeLittleEndian<uint64_t>(writer, uint64_t(_vfIndexMap.size())))
        return makeError("TypesetFont::serialiseTo: unable to write table size");
    for (const auto &[vf, tex] : _vfIndexMap) {
        if (!writeLittleEndian<int32_t>(writer, vf))
            return makeError("TypesetFont::serialiseTo: unable to write table entry part 1");
        if (!writeLittleEndian<int32_t>(writer, tex))
            return makeError("TypesetFont::serialiseTo: unable to write table entry part 2");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TypesetFont::restoreFrom(zkc::Reader &reader)
{
    uint64_t entries = 0;
    if (!readLittleEndian<uint64_t>(reader, entries))
        return makeError("TypesetFont::restoreFrom: unable to read parameter table size");
    // A table is never larger than the parameter limit of the engine; a
    // bigger count can only come from a damaged record.
    if (entries > (uint64_t(1) << 24))
        return makeError("TypesetFont::restoreFrom: unable to read parameter entries");
    _parameters.setLength(size_t(entries * 8));
    if (entries > 0 && !reader.readBytes(_parameters.mutableBytes(), size_t(entries * 8)))
        return makeError("TypesetFont::restoreFrom: unable to read parameter entries");
    _vfIndexMap.clear();
    uint64_t count = 0;
    if (!readLittleEndian<uint64_t>(reader, count))
        return makeError("TypesetFont::restoreFrom: unable to read table size");
    for (uint64_t i = 0; i < count; i++) {
        int32_t vf = 0, tex = 0;
        if (!readLittleEndian<int32_t>(reader, vf))
            return makeError("TypesetFont::restoreFrom: unable to read table entry part 1");
        if (!readLittleEndian<int32_t>(reader, tex))
            return makeError("TypesetFont::restoreFrom: unable to read table entry part 2");
        _vfIndexMap.emplace(vf, tex);
    }
    return nullptr;
}

} // namespace zkt
