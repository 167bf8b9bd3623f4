#include "core/base/Reader.h"

#include <cstring>

#include "core/base/Data.h"
#include "core/base/platform/PosixFiles.h"
#include "core/text/String.h"

namespace zkc {

bool Reader::readBytes(void *buffer, size_t count)
{
    if (count == 0)
        return true;
    if (atEnd())
        return false;
    auto *out = static_cast<uint8_t *>(buffer);
    size_t stored = 0;
    for (;;) {
        out[stored++] = readByte();
        if (stored == count)
            return true;
        if (atEnd())
            return false;
    }
}

// DataReader

bool DataReader::init(std::shared_ptr<Data> data)
{
    _data = std::move(data);
    _position = 0;
    return true;
}

bool DataReader::atEnd()
{
    return !_data || _position >= _data->length();
}

uint8_t DataReader::readByte()
{
    if (atEnd())
        return 0;
    return *_data->bytesAtOffset(_position++);
}

bool DataReader::readBytes(void *buffer, size_t count)
{
    if (count == 0)
        return true;
    size_t available = atEnd() ? 0 : _data->length() - _position;
    if (available < count)
        return false;
    std::memcpy(buffer, _data->bytesAtOffset(_position), count);
    _position += count;
    return true;
}

// BytesReader

void BytesReader::init(const uint8_t *bytes, size_t count)
{
    _pointer = bytes;
    _remaining = bytes ? count : 0;
}

bool BytesReader::atEnd()
{
    return _remaining == 0;
}

uint8_t BytesReader::readByte()
{
    if (_remaining == 0)
        return 0xFF;
    --_remaining;
    return *_pointer++;
}

bool BytesReader::readBytes(void *buffer, size_t count)
{
    if (count == 0)
        return true;
    size_t stored = count < _remaining ? count : _remaining;
    if (stored)
        std::memcpy(buffer, _pointer, stored);
    _pointer += stored;
    _remaining -= stored;
    return stored == count;
}

// CStreamReader

void CStreamReader::init(FILE *file)
{
    _file = file;
    _lookahead = file ? std::fgetc(file) : EOF;
}

bool CStreamReader::atEnd()
{
    return _lookahead == EOF;
}

uint8_t CStreamReader::readByte()
{
    if (_lookahead == EOF)
        return 0;
    int byte = _lookahead;
    _lookahead = std::fgetc(_file);
    return static_cast<uint8_t>(byte);
}

bool CStreamReader::readBytes(void *buffer, size_t count)
{
    if (count == 0)
        return true;
    if (_lookahead == EOF)
        return false;
    auto *out = static_cast<uint8_t *>(buffer);
    out[0] = static_cast<uint8_t>(_lookahead);
    size_t stored = 1;
    if (count > 1)
        stored += std::fread(out + 1, 1, count - 1, _file);
    if (stored < count) {
        _lookahead = EOF;
        return false;
    }
    _lookahead = std::fgetc(_file);
    return true;
}

// FileReader

FileReader::~FileReader()
{
    if (_file)
        std::fclose(_file);
}

bool FileReader::open(const String &path)
{
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
        _stream.init(nullptr);
    }
    // Only a regular file: a pipe would wait for a writer, a device give
    // bytes without end.
    _file = platform::openRegularFileStream(path.stdString());
    if (!_file)
        return false;
    _stream.init(_file);
    return true;
}

bool FileReader::atEnd()
{
    return !_file || _stream.atEnd();
}

uint8_t FileReader::readByte()
{
    if (!_file)
        return 0;
    return _stream.readByte();
}

bool FileReader::readBytes(void *buffer, size_t count)
{
    if (!_file)
        return false;
    return _stream.readBytes(buffer, count);
}

// BufferedReader

BufferedReader::BufferedReader(Reader &source) : _source(source) {}

bool BufferedReader::atEnd()
{
    return _pushBack.empty() && _source.atEnd();
}

uint8_t BufferedReader::readByte()
{
    if (!_pushBack.empty()) {
        uint8_t byte = _pushBack.back();
        _pushBack.pop_back();
        return byte;
    }
    return _source.readByte();
}

std::tuple<String, bool> BufferedReader::readLine()
{
    if (atEnd())
        return {String(), false};
    std::string line;
    while (!atEnd()) {
        uint8_t byte = readByte();
        if (byte == '\n')
            break;
        if (byte == '\r') {
            if (!atEnd()) {
                uint8_t next = readByte();
                if (next != '\n')
                    _pushBack.push_back(next);
            }
            break;
        }
        line += static_cast<char>(byte);
    }
    if (line.empty())
        return {String(), true};
    String text;
    if (!text.loadDataToUTF8Storage(reinterpret_cast<const uint8_t *>(line.data()), line.size()))
        return {String(), false};
    return {text, true};
}

std::tuple<String, bool> BufferedReader::readTrimmedLine()
{
    auto [line, ok] = readLine();
    if (!ok)
        return {String(), false};
    line.trimWhitespaceAndNewlines();
    return {line, true};
}

} // namespace zkc
