#include "engine/fonts/FontFileReader.h"

#include "core/base/Reader.h"

namespace zkt {

uint32_t FontFileReader::readByteFromSource()
{
    _bytesRead++;
    if (!_source || _source->atEnd()) {
        _readPastEnd = true;
        return 0;
    }
    return _source->readByte();
}

int32_t FontFileReader::readSigned8()
{
    return int32_t(int8_t(uint8_t(readByte())));
}

uint32_t FontFileReader::readUnsigned16()
{
    uint32_t a = readByte();
    return (a << 8) | readByte();
}

int32_t FontFileReader::readSigned16()
{
    return int32_t(int16_t(uint16_t(readUnsigned16())));
}

uint32_t FontFileReader::readUnsigned24()
{
    uint32_t a = readByte();
    uint32_t b = readByte();
    return (a << 16) | (b << 8) | readByte();
}

int32_t FontFileReader::readSigned24()
{
    int32_t v = int32_t(readUnsigned24());
    return v >= 0x800000 ? v - 0x1000000 : v;
}

uint32_t FontFileReader::readUnsigned32()
{
    uint32_t a = readByte();
    uint32_t b = readByte();
    uint32_t c = readByte();
    return (a << 24) | (b << 16) | (c << 8) | readByte();
}

int32_t FontFileReader::readSigned32()
{
    return int32_t(readUnsigned32());
}

int32_t FontFileReader::readFixWordAsScaled()
{
    return readSigned32() >> 4;
}

double FontFileReader::readFixWord()
{
    return double(readSigned32()) * (1.0 / 1048576.0);
}

std::string FontFileReader::readCountedString()
{
    return readString(readByte());
}

std::string FontFileReader::readString(uint64_t n)
{
    std::string s;
    for (uint64_t i = 0; i < n; i++)
        s.push_back(char(readByte()));
    return s;
}

bool FontFileReader::atEnd() const
{
    return _source ? _source->atEnd() : _next == _end;
}

} // namespace zkt
