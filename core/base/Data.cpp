#include "core/base/Data.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/base/Panic.h"
#include "core/text/Range.h"
#include "core/text/String.h"

namespace zkc {

namespace {

// Above this, a serialised length is not trusted for one allocation: the
// bytes are read in steps of this size, so a corrupt length ends in a read
// error instead of an impossible allocation.
constexpr size_t kTrustedSerialisedLength = 16u << 20;

constexpr size_t kZlibChunk = 0x4000;

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The system's crypto library, opened when a digest is first taken: most
// programs that hold bytes never take one (a run of the engine, among
// them), and loading the library at every start cost its 21 000
// relocations and some 1.4 MB of resident mappings. A program that links
// the library for its own use gets the same copy; the library is never
// closed again.
struct DigestFunctions {
    int (*init)(uint64_t, const OPENSSL_INIT_SETTINGS *) = nullptr;
    int (*digest)(const void *, size_t, unsigned char *, unsigned int *, const EVP_MD *, ENGINE *) = nullptr;
    const EVP_MD *(*sha1)() = nullptr;
    const EVP_MD *(*sha256)() = nullptr;
    const EVP_MD *(*sha512)() = nullptr;
};

const DigestFunctions &digestFunctions()
{
    static const DigestFunctions functions = [] {
        DigestFunctions found;
        void *library = ::dlopen(ZK_CRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const char *why = ::dlerror();
            panic(makeError(String("Data::digest: cannot open the crypto library " ZK_CRYPTO_SONAME ": ") +
                            String(why ? why : "unknown reason")));
        }
        auto take = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            if (!function)
                panic(makeError(String("Data::digest: the crypto library has no ") + String(name)));
        };
        take(found.init, "OPENSSL_init_crypto");
        take(found.digest, "EVP_Digest");
        take(found.sha1, "EVP_sha1");
        take(found.sha256, "EVP_sha256");
        take(found.sha512, "EVP_sha512");
        // Its clean-up stays out of the program's exit, as for its other
        // users here.
        found.init(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return found;
    }();
    return functions;
}

Data digest(const EVP_MD *(*DigestFunctions::*kind)(), const Data &data)
{
    const DigestFunctions &functions = digestFunctions();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    static const unsigned char empty = 0;
    const void *bytes = data.length() ? static_cast<const void *>(data.bytes()) : &empty;
    if (functions.digest(bytes, data.length(), out, &outLength, (functions.*kind)(), nullptr) != 1)
        panic(makeError("Data::digest: the digest function failed"));
    return Data(out, outLength);
}

} // namespace

Data::Data(const void *bytes, size_t count)
{
    if (count == 0)
        return;
    _ensureAllocated(count);
    if (bytes)
        std::memcpy(_bytes, bytes, count);
    _length = count;
}

Data::Data(const Data &other) : Data(other._bytes, other._length) {}

Data::Data(Data &&other) noexcept : _bytes(other._bytes), _capacity(other._capacity), _length(other._length)
{
    other._bytes = nullptr;
    other._capacity = 0;
    other._length = 0;
}

Data::Data(Reader &reader)
{
    while (!reader.atEnd())
        appendByte(reader.readByte());
}

Data::~Data()
{
    std::free(_bytes);
}

Data &Data::operator=(const Data &other)
{
    if (this != &other) {
        Data copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Data &Data::operator=(Data &&other) noexcept
{
    if (this != &other) {
        std::free(_bytes);
        _bytes = other._bytes;
        _capacity = other._capacity;
        _length = other._length;
        other._bytes = nullptr;
        other._capacity = 0;
        other._length = 0;
    }
    return *this;
}

void Data::_ensureAllocated(size_t size)
{
    if (size == 0)
        return;
    size_t newCapacity;
    if (!_bytes) {
        newCapacity = size;
    } else if (_capacity >= size) {
        return;
    } else {
        size_t grown;
        if (_capacity < 1024) {
            grown = _capacity * 2 < 1024 ? _capacity * 2 : 1024;
        } else {
            grown = _capacity + _capacity / 2;
            if (grown < _capacity)
                grown = SIZE_MAX; // wrapped round
        }
        newCapacity = grown > size ? grown : size;
    }
    void *block = std::realloc(_bytes, newCapacity);
    if (!block) {
        panic(makeError(String::format("Data::_ensureAllocated(): realloc failed to allocate at size %i",
                                       static_cast<int32_t>(newCapacity))));
    }
    _bytes = static_cast<uint8_t *>(block);
    _capacity = newCapacity;
}

void Data::setLength(size_t n)
{
    _ensureAllocated(n);
    _length = n;
}

void Data::clear()
{
    _length = 0;
}

void Data::appendBytes(const void *bytes, size_t count)
{
    if (count == 0)
        return;
    // The source may lie inside this block, which growing can move.
    if (bytes >= static_cast<const void *>(_bytes) && bytes < static_cast<const void *>(_bytes + _capacity)) {
        size_t offset = static_cast<const uint8_t *>(bytes) - _bytes;
        _ensureAllocated(_length + count);
        std::memmove(_bytes + _length, _bytes + offset, count);
    } else {
        _ensureAllocated(_length + count);
        std::memcpy(_bytes + _length, bytes, count);
    }
    _length += count;
}

void Data::_appendByteGrowing(uint8_t byte)
{
    _ensureAllocated(_length + 1);
    _bytes[_length++] = byte;
}

void Data::replaceBytesInRange(const Range &range, const Data &replacement)
{
    if (range.location < 0 || static_cast<size_t>(range.location) > _length ||
        range.length > _length - static_cast<size_t>(range.location)) {
        panic(makeError("Data::replaceBytesInRange: range out of bounds"));
    }
    // Copy first: the replacement may be this data.
    Data inserted(replacement);
    size_t location = static_cast<size_t>(range.location);
    size_t tail = _length - location - range.length;
    size_t newLength = _length - range.length + inserted._length;
    _ensureAllocated(newLength);
    if (_bytes) {
        std::memmove(_bytes + location + inserted._length, _bytes + location + range.length, tail);
        if (inserted._length)
            std::memcpy(_bytes + location, inserted._bytes, inserted._length);
    }
    _length = newLength;
}

void Data::removeBytesInRange(size_t offset, size_t count)
{
    if (offset > _length || count > _length - offset)
        panic(makeError("Data::removeBytesInRange: range out of bounds"));
    if (count == 0)
        return;
    std::memmove(_bytes + offset, _bytes + offset + count, _length - offset - count);
    _length -= count;
}

std::tuple<size_t, bool> Data::rangeOfData(const Data &needle) const
{
    if (needle._length == 0)
        return {0, true};
    if (needle._length > _length)
        return {0, false};
    const uint8_t *end = _bytes + (_length - needle._length) + 1;
    for (const uint8_t *p = _bytes; p < end; ++p) {
        p = static_cast<const uint8_t *>(std::memchr(p, needle._bytes[0], end - p));
        if (!p)
            break;
        if (std::memcmp(p, needle._bytes, needle._length) == 0)
            return {static_cast<size_t>(p - _bytes), true};
    }
    return {0, false};
}

bool Data::operator==(const Data &other) const
{
    return _length == other._length && (_length == 0 || std::memcmp(_bytes, other._bytes, _length) == 0);
}

bool Data::operator!=(const Data &other) const
{
    return !(*this == other);
}

std::shared_ptr<Data> Data::deflatedData() const
{
    auto result = std::make_shared<Data>();
    if (_length == 0)
        return result;

    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return nullptr;

    uint8_t input[kZlibChunk];
    uint8_t output[kZlibChunk];
    size_t consumed = 0;
    bool failed = false;
    while (!failed && consumed < _length) {
        size_t chunk = _length - consumed < kZlibChunk ? _length - consumed : kZlibChunk;
        std::memcpy(input, _bytes + consumed, chunk);
        consumed += chunk;
        int flush = consumed == _length ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(chunk);
        do {
            stream.next_out = output;
            stream.avail_out = kZlibChunk;
            int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                failed = true;
                break;
            }
            result->appendBytes(output, kZlibChunk - stream.avail_out);
        } while (stream.avail_out == 0);
        if (stream.avail_in != 0)
            failed = true;
    }
    deflateEnd(&stream);
    if (failed)
        return nullptr;
    return result;
}

std::shared_ptr<Data> Data::inflatedData() const
{
    auto result = std::make_shared<Data>();
    if (_length == 0)
        return result;
    // zlib counts in 32 bits.
    if (_length > UINT_MAX)
        return nullptr;

    size_t n = _length;
    size_t step = n / 2 > 0 ? n / 2 : 1;
    result->_ensureAllocated(n + n / 2);

    z_stream stream{};
    stream.next_in = _bytes;
    stream.avail_in = static_cast<uInt>(n);
    if (inflateInit(&stream) != Z_OK)
        return nullptr;

    size_t produced = 0;
    int status;
    do {
        if (produced >= result->_capacity)
            result->_ensureAllocated(result->_capacity + step);
        size_t room = result->_capacity - produced;
        if (room > UINT_MAX)
            room = UINT_MAX;
        stream.next_out = result->_bytes + produced;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_SYNC_FLUSH);
        produced += room - stream.avail_out;
    } while (status == Z_OK);

    int endStatus = inflateEnd(&stream);
    if (status != Z_STREAM_END || endStatus != Z_OK)
        return nullptr;
    result->_length = produced;
    return result;
}

String Data::base64EncodedString() const
{
    if (_length == 0)
        return String();
    // Written through a pointer into text of the final size: large files
    // (a whole project is sent this way) are encoded at memory speed.
    std::string text((_length + 2) / 3 * 4, '=');
    char *out = text.data();
    size_t i = 0;
    for (; i + 3 <= _length; i += 3) {
        uint32_t group = (uint32_t(_bytes[i]) << 16) | (uint32_t(_bytes[i + 1]) << 8) | _bytes[i + 2];
        out[0] = kBase64Alphabet[(group >> 18) & 63];
        out[1] = kBase64Alphabet[(group >> 12) & 63];
        out[2] = kBase64Alphabet[(group >> 6) & 63];
        out[3] = kBase64Alphabet[group & 63];
        out += 4;
    }
    size_t rest = _length - i;
    if (rest > 0) {
        uint32_t group = uint32_t(_bytes[i]) << 16;
        if (rest == 2)
            group |= uint32_t(_bytes[i + 1]) << 8;
        out[0] = kBase64Alphabet[(group >> 18) & 63];
        out[1] = kBase64Alphabet[(group >> 12) & 63];
        if (rest == 2)
            out[2] = kBase64Alphabet[(group >> 6) & 63];
    }
    return String(text);
}

std::shared_ptr<Data> Data::dataFromBase64String(const String &text)
{
    std::string utf8 = text.stdString();
    auto result = std::make_shared<Data>();
    uint32_t bits = 0;
    size_t taken = 0;
    bool inPadding = false;
    for (unsigned char c : utf8) {
        if (c == 0)
            break;
        if (c == '=') {
            inPadding = true;
            continue;
        }
        if (inPadding) {
            if (taken % 4 == 1)
                return nullptr;
            inPadding = false;
        }
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            continue;
        int value = base64Value(c);
        if (value < 0)
            return nullptr;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        switch (taken % 4) {
        case 1: result->appendByte(static_cast<uint8_t>(bits >> 4)); break;
        case 2: result->appendByte(static_cast<uint8_t>(bits >> 2)); break;
        case 3: result->appendByte(static_cast<uint8_t>(bits)); break;
        default: break;
        }
        ++taken;
    }
    if (inPadding && taken % 4 == 1)
        return nullptr;
    return result;
}

std::string Data::hexString() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(_length * 2);
    for (size_t i = 0; i < _length; ++i) {
        text += digits[_bytes[i] >> 4];
        text += digits[_bytes[i] & 15];
    }
    return text;
}

std::shared_ptr<Data> Data::dataFromHex(const String &text)
{
    // Codepoints outside ASCII show up as bytes from 0x80 up, which are not
    // digits either.
    std::string utf8 = text.stdString();
    if (utf8.size() % 2 != 0)
        return nullptr;
    auto result = std::make_shared<Data>();
    for (size_t i = 0; i < utf8.size(); i += 2) {
        int high = hexValue(static_cast<uint8_t>(utf8[i]));
        int low = hexValue(static_cast<uint8_t>(utf8[i + 1]));
        if (high < 0 || low < 0)
            return nullptr;
        result->appendByte(static_cast<uint8_t>(high << 4 | low));
    }
    return result;
}

Data Data::sha1Digest() const
{
    return digest(&DigestFunctions::sha1, *this);
}

Data Data::sha256Digest() const
{
    return digest(&DigestFunctions::sha256, *this);
}

Data Data::sha512Digest() const
{
    return digest(&DigestFunctions::sha512, *this);
}

bool Data::writeToPath(const String &path) const
{
    FILE *file = std::fopen(path.stdString().c_str(), "wb");
    if (!file)
        return false;
    bool written = _length == 0 || std::fwrite(_bytes, _length, 1, file) == 1;
    // The bytes may only reach the disk when the stream is closed.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

std::shared_ptr<BaseError<>> Data::serialiseTo(Writer &writer)
{
    uint8_t lengthBytes[8];
    uint64_t length = _length;
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<uint8_t>(length >> (8 * i));
    if (!writer.writeBytes(lengthBytes, 8))
        return makeError("Data::serialiseTo: unable to write length");
    if (_length && !writer.writeBytes(_bytes, _length))
        return makeError("Data::serialiseTo: unable to write data");
    return nullptr;
}

std::shared_ptr<BaseError<>> Data::initWithReader(Reader &reader)
{
    uint8_t lengthBytes[8];
    if (!reader.readBytes(lengthBytes, 8))
        return makeError("Data::initWithReader: unable to read length");
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | lengthBytes[i];
    if (length > SIZE_MAX)
        return makeError("Data::initWithReader: unable to read data");

    if (length <= kTrustedSerialisedLength) {
        _ensureAllocated(static_cast<size_t>(length));
        if (length && !reader.readBytes(_bytes, static_cast<size_t>(length)))
            return makeError("Data::initWithReader: unable to read data");
        _length = static_cast<size_t>(length);
        return nullptr;
    }

    Data incoming;
    size_t remaining = static_cast<size_t>(length);
    while (remaining > 0) {
        size_t step = remaining < kTrustedSerialisedLength ? remaining : kTrustedSerialisedLength;
        size_t offset = incoming._length;
        incoming._ensureAllocated(offset + step);
        if (!reader.readBytes(incoming._bytes + offset, step))
            return makeError("Data::initWithReader: unable to read data");
        incoming._length = offset + step;
        remaining -= step;
    }
    *this = std::move(incoming);
    return nullptr;
}

} // namespace zkc
