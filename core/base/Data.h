#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace zkc {

struct Range;
class String;

// The binary save-and-restore protocol: an object writes itself to a writer
// and fills itself from a reader. Objects are never destroyed through this
// base.
class BinarySerialisable {
public:
    virtual std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) = 0;
    virtual std::shared_ptr<BaseError<>> initWithReader(Reader &reader) = 0;

protected:
    ~BinarySerialisable() = default;
};

// A growable byte buffer. The block comes from the C allocator; bytes between
// the length and the capacity are unspecified.
class Data final : public BinarySerialisable {
public:
    Data() = default;
    // A copy of `count` bytes; with a null `bytes` the block of `count` bytes
    // is left for the caller to fill.
    Data(const void *bytes, size_t count);
    Data(const Data &other);
    Data(Data &&other) noexcept;
    // Every byte the reader yields.
    explicit Data(Reader &reader);
    ~Data();

    Data &operator=(const Data &other);
    Data &operator=(Data &&other) noexcept;

    size_t length() const { return _length; }
    size_t capacity() const { return _capacity; }
    const uint8_t *bytes() const { return _bytes; }
    uint8_t *mutableBytes() { return _bytes; }
    uint8_t *bytesAtOffset(size_t offset) { return _bytes + offset; }
    const uint8_t *bytesAtOffset(size_t offset) const { return _bytes + offset; }

    // Makes room for `n` bytes and sets the length to `n`.
    void setLength(size_t n);
    // Length 0; the block stays.
    void clear();
    void appendBytes(const void *bytes, size_t count);
    void appendByte(uint8_t byte)
    {
        if (_length < _capacity) {
            _bytes[_length++] = byte;
            return;
        }
        _appendByteGrowing(byte);
    }
    // Removes the bytes of the range (which must lie inside the data) and
    // inserts the replacement there.
    void replaceBytesInRange(const Range &range, const Data &replacement);
    void removeBytesInRange(size_t offset, size_t count);
    // The first offset of the needle: (0, true) for an empty needle, (0, false)
    // when it does not occur.
    std::tuple<size_t, bool> rangeOfData(const Data &needle) const;

    bool operator==(const Data &other) const;
    bool operator!=(const Data &other) const;

    // Makes the capacity at least `size`. The first block is exactly `size`;
    // a block that must grow doubles below 512 bytes, grows to 1,024 from 512
    // to 1,023, and from 1,024 on grows by half of itself, so appending byte
    // by byte costs amortised constant time. Never less than `size`.
    void _ensureAllocated(size_t size);

    // zlib-format compression and decompression; an empty pointer on failure.
    std::shared_ptr<Data> deflatedData() const;
    std::shared_ptr<Data> inflatedData() const;

    String base64EncodedString() const;
    static std::shared_ptr<Data> dataFromBase64String(const String &text);

    // Two upper-case hexadecimal digits per byte.
    std::string hexString() const;
    // Digits of either case, two per byte; an empty pointer for anything else
    // or an odd count.
    static std::shared_ptr<Data> dataFromHex(const String &text);

    Data sha1Digest() const;
    Data sha256Digest() const;
    Data sha512Digest() const;

    // Creates or truncates the file and writes the bytes; true on success.
    bool writeToPath(const String &path) const;

    // An 8-byte little-endian length, then the bytes.
    std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) override;
    std::shared_ptr<BaseError<>> initWithReader(Reader &reader) override;

private:
    void _appendByteGrowing(uint8_t byte);

    uint8_t *_bytes = nullptr;
    size_t _capacity = 0;
    size_t _length = 0;
};

} // namespace zkc
