#include "core/base/Writer.h"

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {

// DataWriter

bool DataWriter::init(std::shared_ptr<Data> data)
{
    _data = std::move(data);
    return true;
}

bool DataWriter::writeByte(uint8_t byte)
{
    _data->appendByte(byte);
    return true;
}

bool DataWriter::writeBytes(const void *bytes, size_t count)
{
    _data->appendBytes(bytes, count);
    return true;
}

// FileWriter

FileWriter::~FileWriter()
{
    close();
}

std::shared_ptr<BaseError<>> FileWriter::open(const String &path)
{
    close();
    _file = std::fopen(path.stdString().c_str(), "wb+");
    if (!_file)
        return makeError(String("Fopen failed for path: ") + path);
    return nullptr;
}

bool FileWriter::close()
{
    if (!_file)
        return true;
    bool ok = std::fclose(_file) == 0;
    _file = nullptr;
    return ok;
}

bool FileWriter::writeByte(uint8_t byte)
{
    if (!_file)
        return false;
    return std::fputc(byte, _file) == byte;
}

bool FileWriter::writeBytes(const void *bytes, size_t count)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < count; ++i) {
        if (!writeByte(p[i]))
            return false;
    }
    return true;
}

bool copyReaderToWriter(Reader &reader, Writer &writer)
{
    while (!reader.atEnd()) {
        if (!writer.writeByte(reader.readByte()))
            return false;
    }
    return true;
}

} // namespace zkc
