#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

namespace zkc {

class Data;
class String;

// A forward-only source of bytes.
class Reader {
public:
    virtual ~Reader() = default;

    // True when no byte is left.
    virtual bool atEnd() = 0;
    // The next byte, consumed; at the end a filler byte (0, or 0xFF for a
    // BytesReader) without failing.
    virtual uint8_t readByte() = 0;
    // Reads exactly `count` bytes into `buffer`; false when they are not all
    // there (the default keeps whatever it stored before the end).
    virtual bool readBytes(void *buffer, size_t count);
};

// Reads the bytes of a Data, which it keeps alive.
class DataReader : public Reader {
public:
    DataReader() = default;
    bool init(std::shared_ptr<Data> data);

    bool atEnd() override;
    uint8_t readByte() override;
    // All or nothing: reads nothing when fewer than `count` bytes remain.
    bool readBytes(void *buffer, size_t count) override;

    size_t position() const { return _position; }

private:
    std::shared_ptr<Data> _data;
    size_t _position = 0;
};

// Reads a caller's buffer, which must outlive the reader.
class BytesReader : public Reader {
public:
    BytesReader() = default;
    void init(const uint8_t *bytes, size_t count);

    bool atEnd() override;
    uint8_t readByte() override; // 0xFF at the end
    // One copy; like the default, keeps what it stored before the end.
    bool readBytes(void *buffer, size_t count) override;

private:
    const uint8_t *_pointer = nullptr;
    size_t _remaining = 0;
};

// Reads a C stream that it does not own, one byte ahead.
class CStreamReader : public Reader {
public:
    CStreamReader() = default;
    // Takes the stream and reads its first byte ahead.
    void init(FILE *file);

    bool atEnd() override;
    uint8_t readByte() override;
    // One block read; like the default, keeps what it stored before the end.
    bool readBytes(void *buffer, size_t count) override;

private:
    FILE *_file = nullptr;
    int _lookahead = EOF;
};

// Reads a file that it opens and closes itself.
class FileReader : public Reader {
public:
    FileReader() = default;
    ~FileReader() override;
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // Opens the file for reading; false when it cannot be opened.
    bool open(const String &path);

    bool atEnd() override;
    uint8_t readByte() override;
    bool readBytes(void *buffer, size_t count) override;

private:
    CStreamReader _stream;
    FILE *_file = nullptr;
};

// Wraps another reader (not owned; it must outlive the wrapper) and reads
// text lines from it. Bytes pushed back are read again first, last pushed
// first.
class BufferedReader : public Reader {
public:
    explicit BufferedReader(Reader &source);

    bool atEnd() override;
    uint8_t readByte() override;

    // The next line without its end ("\n", "\r\n" or a lone "\r"), decoded as
    // UTF-8. At the end of input, or for bytes that are not UTF-8, the empty
    // string and false.
    std::tuple<String, bool> readLine();
    // readLine without leading and trailing whitespace and newlines.
    std::tuple<String, bool> readTrimmedLine();

private:
    Reader &_source;
    std::vector<uint8_t> _pushBack;
};

} // namespace zkc
