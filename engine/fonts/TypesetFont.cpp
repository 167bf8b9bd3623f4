#include "engine/fonts/TypesetFont.h"

#include <algorithm>
#include <array>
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
            return makeError("TypesetFontIdentifier::initWithReader: unable to deserialise the override colour", error);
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
    if (entries > _parameterCount)
        _parameterCount = entries;
}

int64_t TypesetFont::fontParameter(int32_t n)
{
    if (n < 0)
        return 0;
    growParameters(size_t(n) + 1);
    return size_t(n) < _parameters.size() ? _parameters[size_t(n)] : 0;
}

void TypesetFont::setFontParameter(int32_t n, int64_t value)
{
    if (n < 0)
        return;
    growParameters(size_t(n) + 1);
    if (size_t(n) < _parameters.size())
        _parameters[size_t(n)] = value;
    else if (value != 0) {
        _parameters.resize(size_t(n) + 1, 0);
        _parameters[size_t(n)] = value;
    }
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
    _parameters.shrink_to_fit();
    _parameterCount = 0;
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
    // Every entry, 64 bits in the machine's byte order, the zeros of the
    // table's tail among them.
    uint64_t entries = _parameterCount;
    if (!writeLittleEndian<uint64_t>(writer, entries))
        return makeError("TypesetFont::serialiseTo: unable to write parameter table size");
    if (!_parameters.empty() && !writer.writeBytes(_parameters.data(), _parameters.size() * 8))
        return makeError("TypesetFont::serialiseTo: unable to write parameter entries");
    static const std::array<int64_t, 512> zeros{};
    for (uint64_t k = _parameters.size(); k < entries;) {
        uint64_t n = std::min<uint64_t>(entries - k, zeros.size());
        if (!writer.writeBytes(zeros.data(), size_t(n) * 8))
            return makeError("TypesetFont::serialiseTo: unable to write parameter entries");
        k += n;
    }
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
    // Read a block at a time; the zeros after the last entry that is not
    // are not kept.
    _parameters.clear();
    _parameterCount = size_t(entries);
    std::array<int64_t, 512> block;
    for (uint64_t k = 0; k < entries;) {
        size_t n = size_t(std::min<uint64_t>(entries - k, block.size()));
        if (!reader.readBytes(block.data(), n * 8))
            return makeError("TypesetFont::restoreFrom: unable to read parameter entries");
        size_t used = n;
        while (used > 0 && block[used - 1] == 0)
            used--;
        if (used > 0) {
            _parameters.resize(size_t(k), 0);
            _parameters.insert(_parameters.end(), block.begin(), block.begin() + ptrdiff_t(used));
        }
        k += n;
    }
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
