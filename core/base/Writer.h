#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace zkc {

class Data;
class Reader;
class String;
template <typename... E>
class BaseError;

// A sink of bytes.
class Writer {
public:
    virtual ~Writer() = default;

    virtual bool writeByte(uint8_t byte) = 0;
    virtual bool writeBytes(const void *bytes, size_t count) = 0;
};

// Appends to a Data, which it keeps alive; never refuses.
class DataWriter : public Writer {
public:
    DataWriter() = default;
    bool init(std::shared_ptr<Data> data);

    bool writeByte(uint8_t byte) override;
    bool writeBytes(const void *bytes, size_t count) override;

    const std::shared_ptr<Data> &data() const { return _data; }

private:
    std::shared_ptr<Data> _data;
};

// Writes a file that it opens and closes itself.
class FileWriter : public Writer {
public:
    FileWriter() = default;
    ~FileWriter() override;
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Creates or truncates the file.
    std::shared_ptr<BaseError<>> open(const String &path);
    // Closes the file if one is open; false when the last buffered bytes
    // could not be written.
    bool close();

    bool writeByte(uint8_t byte) override;
    // Byte by byte, stopping at the first refusal.
    bool writeBytes(const void *bytes, size_t count) override;

private:
    FILE *_file = nullptr;
};

// Copies every byte the reader yields into the writer; false when the writer
// refuses a byte.
bool copyReaderToWriter(Reader &reader, Writer &writer);

} // namespace zkc
